# Adds a folder when it has a CMakeLists.txt, so a layer can be built before the
# layers above it exist.
function(quillora_add_layer dir)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endfunction()

# quillora_test_suite(NAME <target> SOURCES_DIR <dir> LIBS <libs...> [QT]
#                     [FIXTURES <fixture>] [ENVIRONMENT <NAME=VALUE>])
# One GoogleTest executable per tested folder; every TEST becomes its own ctest
# case, labelled with the suite's name (ctest -L server_tests). QT suites run offscreen with a QApplication from quillora_testsupport. Every
# case requires FIXTURES (a ctest fixture such as the shared PostgreSQL cluster).
function(quillora_test_suite)
    cmake_parse_arguments(SUITE "QT" "NAME;SOURCES_DIR;FIXTURES;ENVIRONMENT" "LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${SUITE_SOURCES_DIR}/*.cpp)
    add_executable(${SUITE_NAME} ${sources})
    target_link_libraries(${SUITE_NAME} PRIVATE ${SUITE_LIBS} GTest::gtest GTest::gmock)
    # Every case has a time limit. An empty ENVIRONMENT value would swallow the TIMEOUT
    # key after it (ENVIRONMENT would be set to "TIMEOUT" and the case would run unbounded),
    # so the environment is only named when there is one.
    set(properties TIMEOUT 120 LABELS ${SUITE_NAME})
    if(SUITE_QT)
        target_link_libraries(${SUITE_NAME} PRIVATE quillora_testsupport)
        list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    else()
        target_link_libraries(${SUITE_NAME} PRIVATE GTest::gtest_main)
        if(SUITE_ENVIRONMENT)
            list(APPEND properties ENVIRONMENT "${SUITE_ENVIRONMENT}")
        endif()
    endif()
    if(SUITE_FIXTURES)
        list(APPEND properties FIXTURES_REQUIRED ${SUITE_FIXTURES})
    endif()
    include(GoogleTest)
    gtest_discover_tests(${SUITE_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${properties})
endfunction()
