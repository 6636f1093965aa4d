# What `cmake --install` and the .deb place, in the GNU layout: programs in bin, the system-wide
# configuration template in /etc/zalvo3 (where ProgramPaths::systemConfigurationFolder looks),
# the desktop entry and its icon, the udev rule, the man pages and the documentation.
include(GNUInstallDirs)

set(ZALVO_PACKAGE_NAME gprs-zalvo3)
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZALVO_PACKAGE_NAME})

install(TARGETS GPRS_Zalvo3_Velorin zalvo3ctl zalvo3-modsim zalvo3-relaysim
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The programs carry the shipped file built in. The installed file is the administrator's: every
# value in it is the built-in one, commented out, so that nothing it holds outlives an upgrade
# of the programs (a new publisher key above all), and the publisher's key is left out unless an
# administrator puts one there. The programs read /etc/zalvo3 only, so the file goes there for
# the system prefixes and beside the documentation, as an example, for any other.
set(ZALVO_SHIPPED_CONFIGURATION ${PROJECT_SOURCE_DIR}/resources/config/zalvo3.conf)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZALVO_SHIPPED_CONFIGURATION})
file(READ ${ZALVO_SHIPPED_CONFIGURATION} zalvo_configuration)
string(REGEX REPLACE "\n([A-Za-z][A-Za-z0-9_]*=)" "\n;\\1" zalvo_configuration
       "${zalvo_configuration}")
string(REGEX REPLACE "\n;PublicKey=[^\n]*" "\n;PublicKey=" zalvo_configuration
       "${zalvo_configuration}")
set(ZALVO_INSTALLED_CONFIGURATION ${CMAKE_BINARY_DIR}/installed/zalvo3.conf)
file(WRITE ${ZALVO_INSTALLED_CONFIGURATION}
     "; The values built into the programs, commented out: take the ';' away to change one.\n"
     "; PublicKey is empty on purpose: the programs carry the publisher's keys themselves.\n"
     "${zalvo_configuration}")
install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" OR CMAKE_INSTALL_PREFIX STREQUAL \"/\")
        file(INSTALL DESTINATION /etc/zalvo3 TYPE FILE FILES \"${ZALVO_INSTALLED_CONFIGURATION}\")
    else()
        file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\" TYPE FILE
             FILES \"${ZALVO_INSTALLED_CONFIGURATION}\" RENAME zalvo3.conf.example)
    endif()
")

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/gprs-zalvo3.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/app-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME gprs-zalvo3.svg)
# udev reads /usr/lib/udev/rules.d whatever the library folder of the architecture is.
install(FILES ${PROJECT_SOURCE_DIR}/resources/udev/70-zalvo3.rules
        DESTINATION lib/udev/rules.d)

# The daily maintenance sweep as a systemd user timer and service. They go under
# share/systemd/user, which systemd searches for user units under every usual prefix (/usr,
# /usr/local, ~/.local); the service names the zalvo3ctl of the prefix installed to, which is
# known only when installing.
set(ZALVO_SWEEP_SERVICE ${PROJECT_SOURCE_DIR}/resources/systemd/zalvo3-sweep.service.in)
install(FILES ${PROJECT_SOURCE_DIR}/resources/systemd/zalvo3-sweep.timer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/systemd/user)
install(CODE "
    set(ZALVO_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${ZALVO_SWEEP_SERVICE}\"
                   \"${CMAKE_BINARY_DIR}/systemd/zalvo3-sweep.service\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/systemd/user\"
         TYPE FILE FILES \"${CMAKE_BINARY_DIR}/systemd/zalvo3-sweep.service\")
")

set(ZALVO_MAN_PAGES
    ${PROJECT_SOURCE_DIR}/docs/man/GPRS_Zalvo3_Velorin.1
    ${PROJECT_SOURCE_DIR}/docs/man/zalvo3ctl.1
    ${PROJECT_SOURCE_DIR}/docs/man/zalvo3-modsim.1
    ${PROJECT_SOURCE_DIR}/docs/man/zalvo3-relaysim.1)
# Installed compressed, as Debian's policy has man pages and changelogs: gzip -9n keeps no
# name or time stamp, so that two builds give the same bytes.
find_program(ZALVO_GZIP gzip REQUIRED)
set(ZALVO_GZIPPED)
function(zalvo_gzip source target)
    add_custom_command(OUTPUT ${target}
                       COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${ZALVO_GZIP} ${source}
                               ${target}
                       DEPENDS ${source} VERBATIM)
    set(ZALVO_GZIPPED ${ZALVO_GZIPPED} ${target} PARENT_SCOPE)
endfunction()
set(ZALVO_MAN_GZ)
foreach(page ${ZALVO_MAN_PAGES})
    get_filename_component(name ${page} NAME)
    zalvo_gzip(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
    list(APPEND ZALVO_MAN_GZ ${CMAKE_BINARY_DIR}/man/${name}.gz)
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog
               @ONLY)
zalvo_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
add_custom_target(zalvo_compressed_docs ALL DEPENDS ${ZALVO_GZIPPED})
install(FILES ${ZALVO_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/user-guide.md
              ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}
        OPTIONAL FILES_MATCHING PATTERN "*.png")
