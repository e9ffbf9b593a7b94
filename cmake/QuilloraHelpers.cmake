# Adds a folder when it has a CMakeLists.txt, so a layer can be built before the
# layers above it exist.
function(quillora_add_layer dir)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endfunction()

# quillora_test_suite(NAME <target> SOURCES_DIR <dir> LIBS <libs...> [QT])
# One GoogleTest executable per tested folder; every TEST becomes its own ctest
# case. QT suites run offscreen with a QApplication from quillora_testsupport.
function(quillora_test_suite)
    cmake_parse_arguments(SUITE "QT" "NAME;SOURCES_DIR" "LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${SUITE_SOURCES_DIR}/*.cpp)
    add_executable(${SUITE_NAME} ${sources})
    target_link_libraries(${SUITE_NAME} PRIVATE ${SUITE_LIBS} GTest::gtest GTest::gmock)
    # Every case has a time limit. An empty ENVIRONMENT value would swallow the TIMEOUT
    # key after it (ENVIRONMENT would be set to "TIMEOUT" and the case would run unbounded),
    # so the environment is only named when there is one.
    set(properties TIMEOUT 120)
    if(SUITE_QT)
        target_link_libraries(${SUITE_NAME} PRIVATE quillora_testsupport)
        list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    else()
        target_link_libraries(${SUITE_NAME} PRIVATE GTest::gtest_main)
    endif()
    include(GoogleTest)
    gtest_discover_tests(${SUITE_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${properties})
endfunction()
