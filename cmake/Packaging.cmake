# The Debian package: `cpack -G DEB` in the build folder writes gprs-zalvo3_<version>_<arch>.deb.
# Its dependencies come from the programs' shared libraries (dpkg-shlibdeps, package dpkg-dev).
set(CPACK_PACKAGE_NAME ${ZALVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KEBO")
set(CPACK_PACKAGE_CONTACT "KEBO support <support@kebo.example>")
# Debian's lines: the summary and every line of the long description within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configurator for the Zalvo3 GSM/GPRS alarm communicator")
set(CPACK_PACKAGE_DESCRIPTION
    "The desktop tool with which alarm installers configure and watch the Zalvo3
GSM/GPRS alarm communicator over USB or through a relay server, the command
line zalvo3ctl on the same core, and the module and relay emulators
zalvo3-modsim and zalvo3-relaysim.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://updates.kebo.example/")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_FILE_NAME_IS_DEBIAN_DEFAULT ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The configuration goes to /etc, outside the /usr prefix: installing into a staging root with
# DESTDIR keeps the install rules' own choice of folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CPACK_PACKAGE_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps cannot see the plugins Qt loads at run time: the SVG image and icon plugins
# that draw the pictures of the windows come with libqt6svg6; the site book's SQLite driver
# with libqt6sql6-sqlite, and a team's PostgreSQL book needs libqt6sql6-psql.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
# postinst: udev applies the rule at once. conffiles: an administrator's edits of
# /etc/zalvo3/zalvo3.conf survive upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
