# `make deb` (cpack -G DEB): a Debian package of what the install rules put in
# place, its dependencies taken from the binary by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "Tarnwick")
set(CPACK_PACKAGE_CONTACT "Tarnwick maintainers <tarnwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen region capture to clipboard, image file or animated GIF")
set(CPACK_PACKAGE_DESCRIPTION "Tarnwick sits in the system tray of an X11 desktop and wakes on Alt+Shift+A:
drag a region of the screen, then copy it to the clipboard, save it as a BMP,
JPEG, PNG, TIFF or TGA file, or record it as an animated GIF.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARNWICK_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
