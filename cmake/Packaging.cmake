# Packages built by CPack from the install rules (cmake/Install.cmake):
#   Linux:   `cpack -G DEB` -> nabri_<version>_<arch>.deb
# Run cpack in a build tree, best a release one (`cmake --preset release`).

set(CPACK_PACKAGE_NAME nabri)
set(CPACK_PACKAGE_VENDOR morrowfen)
set(CPACK_PACKAGE_CONTACT "morrowfen")
set(CPACK_PACKAGE_HOMEPAGE_URL "${NABRI_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "to-do list whose tasks come back on their schedule")
set(CPACK_PACKAGE_DESCRIPTION
    "Nabri (Nabri待办清单) is a to-do list in one small window, with its interface in Simplified Chinese. Tasks can be ticked off, edited in place, moved and filtered; every task repeats on a schedule and comes back unticked on the first start on a later day when it is due.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Nabri)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Nabri)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_VERBATIM_VARIABLES TRUE)
set(CPACK_GENERATOR DEB)

# Debian package. Libraries come from dpkg-shlibdeps; the QML modules that the
# program loads at run time are no linked libraries, so they are listed here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's QML module packages do not depend on one another, so the list holds
# the modules imported, those they import, and the Basic style's own imports
# (Templates, Controls.impl); the package test checks it against a real start.
set(NABRI_DEBIAN_QML_PACKAGES
    qml6-module-qtqml
    qml6-module-qtqml-models
    qml6-module-qtqml-workerscript
    qml6-module-qtquick
    qml6-module-qtquick-controls
    qml6-module-qtquick-layouts
    qml6-module-qtquick-templates
)
list(JOIN NABRI_DEBIAN_QML_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The Chinese texts and the 🎉 come from the system's fonts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji, qt6-wayland")

include(CPack)
