# A Debian package of the desktop client: `cpack -G DEB` in a build tree.
# It holds what `cmake --install` puts under the prefix: the programs, the
# language files, the desktop entry, the icon and the recording's MIME type.
set(CPACK_PACKAGE_NAME corvena-client)
set(CPACK_PACKAGE_VENDOR "Corvena")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Corvena ECG client: records, ECG views and printed reports of a remote ECG service")
set(CPACK_PACKAGE_CONTACT "Corvena support <support@corvena.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The reports print in Liberation fonts; the file type and icon caches are
# refreshed by the system's triggers for these folders.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
find_program(CORVENA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CORVENA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "fonts-liberation, libqt6widgets6, libqt6printsupport6, libqt6gui6, libqt6core6, libcurl4, libsodium23, libsqlite3-0, libsamplerate0, libfreetype6, libstdc++6, libc6")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
