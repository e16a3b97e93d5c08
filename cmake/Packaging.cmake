# `cpack -G DEB` in a build tree makes heartwell_<version>_<arch>.deb: the programs, their
# resources and translations, the desktop launcher, icon and user unit, the manual pages.
# Library dependencies come from dpkg-shlibdeps; the rest is named here.
set(CPACK_PACKAGE_NAME heartwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Moments widget of the heartwell gratitude journal, on the desktop and as PNG files")
set(CPACK_PACKAGE_DESCRIPTION
  "heartwell shows one photo memory of the journal a day: heartwell-desktop as a desktop
widget window (X11 and Wayland), heartwell-widget as PNG files for panels and wallpapers.")
set(CPACK_PACKAGE_CONTACT "heartwell developers <dev@heartwell.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Installed programs carry no debugging symbols, as Debian's own do.
set(CPACK_STRIP_FILES ON)
# What no library names: the widget's texts are set in DejaVu Sans; signing in and the
# photos go over HTTPS only, which libcurl cannot check without the CA certificates (it
# merely recommends them). GTK draws the SVG icon through librsvg. The Japanese and Chinese
# texts take their glyphs from a font that has them, through fontconfig's fallback.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "librsvg2-common, xdg-utils, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring | keepassxc, libsecret-tools")
include(CPack)
