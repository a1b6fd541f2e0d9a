# The Debian package (cpack -G DEB, or scripts/package): everything the
# install rules put under the prefix, installed under /usr. Its dependencies
# are computed from the binaries by dpkg-shlibdeps; what the binaries load at
# run time without linking it (Qt's Wayland platform plugin) is recommended.
# The desktop, MIME and icon caches are refreshed by the triggers of
# desktop-file-utils, shared-mime-info and the hicolor theme, so the package
# needs no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmor")
set(CPACK_PACKAGE_CONTACT "Velmor Zuvadir developers <zuvadir@velmor.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and analyser of COMTRADE disturbance recordings")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmor)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_PACKAGE_DESCRIPTION
  "Velmor Zuvadir opens power-system disturbance recordings in the COMTRADE
format (IEEE C37.111, revisions 1991, 1999 and 2013) for protection and
commissioning engineers on computers without internet access: waveforms with
cursors and measurements, phasors, harmonics, fault detection and
classification, and the protection analyses. The package holds the desktop
program (velmor), the command-line tools (velmor-cli) and three sample
recordings.")
include(CPack)
