# Debian packages, made by `cpack` (scripts/package) from a built tree: quillora-server
# (the "server" install component) and quillora (the "app" component). Each layer's
# CMakeLists.txt installs its own files; this file only describes the packages.
include(GNUInstallDirs)

set(QUILLORA_MAINTAINER "Quillora developers <developers@quillora.example>")
set(QUILLORA_PACKAGE_RELEASE 1)
set(quillora_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

# Installs <file> compressed as Debian compresses documentation (<name>.gz). It is
# compressed when the component is installed, so that building never spends time on it.
function(quillora_install_compressed file destination component)
    get_filename_component(name ${file} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/package-docs/${name}.gz)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
    install(CODE "execute_process(COMMAND gzip -9nc \"${file}\" OUTPUT_FILE \"${compressed}\"
        COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${component})
    install(FILES ${compressed} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# quillora_install_package_docs(COMPONENT <component> PACKAGE <package> [DOCS <file>...])
# The files Debian wants of every package in /usr/share/doc/<package>: the copyright, a
# changelog, and DOCS, compressed.
function(quillora_install_package_docs)
    cmake_parse_arguments(ARG "" "COMPONENT;PACKAGE" "DOCS" ${ARGN})
    set(version "${PROJECT_VERSION}-${QUILLORA_PACKAGE_RELEASE}")
    set(staged ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ARG_PACKAGE})
    set(package ${ARG_PACKAGE})
    set(maintainer ${QUILLORA_MAINTAINER})
    configure_file(${quillora_packaging_dir}/changelog.in ${staged}/changelog.Debian @ONLY)
    quillora_install_compressed(${staged}/changelog.Debian ${docdir} ${ARG_COMPONENT})
    foreach(doc IN LISTS ARG_DOCS)
        quillora_install_compressed(${doc} ${docdir} ${ARG_COMPONENT})
    endforeach()
    install(FILES ${quillora_packaging_dir}/copyright DESTINATION ${docdir}
        COMPONENT ${ARG_COMPONENT})
    # These packages are not uploaded to Debian, so their changelog closes no Debian bug.
    file(WRITE ${staged}/${package}.overrides
        "${package}: initial-upload-closes-no-bugs [usr/${docdir}/changelog.Debian.gz:1]\n")
    install(FILES ${staged}/${package}.overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
        COMPONENT ${ARG_COMPONENT})
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillora)
set(CPACK_PACKAGE_VENDOR "Quillora")
set(CPACK_PACKAGE_CONTACT ${QUILLORA_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
if(QUILLORA_BUILD_CLIENT)
    list(APPEND CPACK_COMPONENTS_ALL app)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILLORA_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLORA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quillora-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# adduser makes the service's user; the rest comes from the libraries it links.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${quillora_packaging_dir}/server/conffiles
    ${quillora_packaging_dir}/server/postinst
    ${quillora_packaging_dir}/server/prerm
    ${quillora_packaging_dir}/server/postrm)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "object store of a school's Quillora apps
quillora-server keeps the records, accounts, sessions and files of the
Quillora apps of a school: a teacher's tasks and rewards, the students who
join the class and complete them, and the parents linked to them. It serves
JSON over HTTP or HTTPS, over a SQLite file or, for a district, a PostgreSQL
database shared by several servers.
.
The package runs it as a systemd service of its own user, with its settings
in /etc/quillora, its store in /var/lib/quillora and a nightly backup.")

set(CPACK_DEBIAN_APP_PACKAGE_NAME quillora)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION education)
# The window system plugins are a separate package of Qt's; the app brings its own Lato
# faces, and the Noto ones show other scripts and colour emoji.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-color-emoji")
set(CPACK_COMPONENT_APP_DESCRIPTION "tasks, points and rewards for a school class
Quillora links the three parties of a school class. A teacher sets tasks
and rewards; students join the class with a five-letter code, complete
tasks and spend the points they earn on rewards; parents link to their
children, follow their tasks and complete the tasks set for parents.
.
The app uses the store a school runs (quillora-server) or, without one, a
store of its own on this machine.")

include(CPack)
