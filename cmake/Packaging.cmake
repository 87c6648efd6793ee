# Installation and the Debian package.
#
# Components:
#   Runtime    the two programs, their desktop entries, the desktop icon, the autostart entry and
#              the licences (copyright; the default install and the package);
#   Developer  the agent simulator, only on request:
#              cmake --install <build> --component Developer [--prefix <dir>].
# Pictures, fonts, the style sheet and the translations are compiled into the programs, so the
# files installed beside them are only those the desktop needs.
include(GNUInstallDirs)
# Documentation goes where Debian looks for a package's: share/doc/<package> (GNUInstallDirs'
# DOCDIR would use the project name).
set(ORV_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavero-orv-workstation)

option(ORV_INSTALL_AUTOSTART
    "Start the workstation program at every user's login (an XDG autostart entry)" ON)
set(ORV_PACKAGE_MAINTAINER "Tavero Orvian Workstation developers <orv-workstation@tavero.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

# The simulator is a developer tool: never part of the default install or the package.
install(TARGETS orv-agent-sim
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT Developer EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/tools/agentsim/README.md
    DESTINATION ${ORV_INSTALL_DOCDIR}/agentsim
    COMPONENT Developer EXCLUDE_FROM_ALL)

if(ORV_COMMUNICATION_ONLY)
    return()
endif()

set(ORV_PROGRAMS tavero-orv-workstation tavero-lyn-workstation)
set(ORV_ICON_NAME com.tavero.orv.workstation)

if(APPLE)
    # Each program is a self-contained application bundle; the toolkit's deployment tool copies the
    # frameworks into Contents/Frameworks and the plug-ins into Contents/PlugIns, where the
    # runtime environment points the toolkit at start.
    install(TARGETS ${ORV_PROGRAMS} BUNDLE DESTINATION . COMPONENT Runtime)
    foreach(program IN LISTS ORV_PROGRAMS)
        if(Qt6_VERSION VERSION_LESS 6.5)
            qt_generate_deploy_app_script(TARGET ${program}
                FILENAME_VARIABLE orv_deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
        else()
            qt_generate_deploy_app_script(TARGET ${program}
                OUTPUT_SCRIPT orv_deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
        endif()
        install(SCRIPT ${orv_deploy_script} COMPONENT Runtime)
    endforeach()
    return()
endif()

install(TARGETS ${ORV_PROGRAMS}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT Runtime)

# Desktop entries name the programs by their full installed path: an autostart at login does not
# depend on the session's search path.
set(ORV_DESKTOP_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(ORV_DESKTOP_SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/Resources/Desktop)
set(ORV_DESKTOP_BUILD_DIR ${PROJECT_BINARY_DIR}/desktop)
configure_file(${ORV_DESKTOP_SOURCE_DIR}/com.tavero.orv.workstation.desktop.in
    ${ORV_DESKTOP_BUILD_DIR}/applications/com.tavero.orv.workstation.desktop @ONLY)
configure_file(${ORV_DESKTOP_SOURCE_DIR}/com.tavero.lyn.workstation.desktop.in
    ${ORV_DESKTOP_BUILD_DIR}/applications/com.tavero.lyn.workstation.desktop @ONLY)
configure_file(${ORV_DESKTOP_SOURCE_DIR}/com.tavero.orv.workstation-autostart.desktop.in
    ${ORV_DESKTOP_BUILD_DIR}/autostart/com.tavero.orv.workstation.desktop @ONLY)
# Read by the tests, which validate every entry.
set(ORV_DESKTOP_ENTRIES
    ${ORV_DESKTOP_BUILD_DIR}/applications/com.tavero.orv.workstation.desktop
    ${ORV_DESKTOP_BUILD_DIR}/applications/com.tavero.lyn.workstation.desktop
    ${ORV_DESKTOP_BUILD_DIR}/autostart/com.tavero.orv.workstation.desktop)

install(FILES
        ${ORV_DESKTOP_BUILD_DIR}/applications/com.tavero.orv.workstation.desktop
        ${ORV_DESKTOP_BUILD_DIR}/applications/com.tavero.lyn.workstation.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT Runtime)
# The icon theme's folders as rendered by scripts/make-images (PNG sizes and the scalable SVG).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/Resources/Icons/hicolor
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
    COMPONENT Runtime)
# Debian's place for a package's licences, machine-readable: the program's and the fonts' OFL.
install(FILES ${PROJECT_SOURCE_DIR}/src/Resources/copyright
    DESTINATION ${ORV_INSTALL_DOCDIR}
    COMPONENT Runtime)
# Debian wants a changelog beside it, compressed without a time stamp (gzip -n).
find_program(ORV_GZIP gzip)
if(ORV_GZIP AND NOT APPLE)
    configure_file(${PROJECT_SOURCE_DIR}/src/Resources/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
    execute_process(COMMAND ${ORV_GZIP} -9nc ${PROJECT_BINARY_DIR}/debian/changelog
        OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${ORV_INSTALL_DOCDIR}
        COMPONENT Runtime)
endif()
# The fonts are embedded in the programs; their licence travels with them.
install(FILES ${PROJECT_SOURCE_DIR}/src/Resources/Fonts/OFL.txt
    DESTINATION ${ORV_INSTALL_DOCDIR}/fonts
    COMPONENT Runtime)

# The system-wide XDG autostart folder: the program lives in the tray of every session. A user
# turns it off for himself with a copy in ~/.config/autostart that says Hidden=true (what the
# desktops' "startup applications" settings write).
# Under the prefix the destination stays relative, so that "cmake --install --prefix" moves it
# along; for the prefix /usr it is /etc, outside the prefix.
set(ORV_AUTOSTART_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)
if(CMAKE_INSTALL_FULL_SYSCONFDIR STREQUAL "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}")
    set(orv_autostart_destination ${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart)
else()
    set(orv_autostart_destination ${ORV_AUTOSTART_DIR})
endif()
if(ORV_INSTALL_AUTOSTART)
    install(FILES ${ORV_DESKTOP_BUILD_DIR}/autostart/com.tavero.orv.workstation.desktop
        DESTINATION ${orv_autostart_destination}
        COMPONENT Runtime)
endif()

# Debian package (scripts/package): monolithic, so the Developer component (excluded from the
# default install) stays out of it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavero-orv-workstation)
set(CPACK_PACKAGE_VENDOR Tavero)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tavero Orvian Workstation user interface")
set(CPACK_PACKAGE_CONTACT ${ORV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The tray program of a managed workstation: shows the workstation's support\n\
state and agent version, sets how support specialists may reach the machine,\n\
answers support-session and agent update requests, and chats with\n\
specialists. It talks only to the local agent service on the loopback address.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries the programs link come from dpkg-shlibdeps; the platform plug-in is loaded at run time
# and so is declared by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_STRIP_FILES ON)
# /etc is outside the prefix: stage the absolute destination under the package root, and keep an
# administrator's change to the autostart entry across upgrades.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
if(ORV_INSTALL_AUTOSTART)
    file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles
        "${ORV_AUTOSTART_DIR}/com.tavero.orv.workstation.desktop\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
endif()
include(CPack)
