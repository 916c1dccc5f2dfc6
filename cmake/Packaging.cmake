# The Debian package: `cpack -G DEB` in the build folder (or the `package` target) makes
# nimbrel_<version>-<build>_<arch>.deb. The executable goes where the updater looks for an
# installed copy (NIMBREL_INSTALLED_EXECUTABLE), with the resource bundle beside it.
get_filename_component(nimbrel_install_dir "${NIMBREL_INSTALLED_EXECUTABLE}" DIRECTORY)
get_filename_component(nimbrel_install_name "${NIMBREL_INSTALLED_EXECUTABLE}" NAME)
string(REGEX REPLACE "^/" "" nimbrel_install_dir "${nimbrel_install_dir}")

install(TARGETS nimbrel RUNTIME DESTINATION ${nimbrel_install_dir} COMPONENT application)
# The seller centre's web engine module, which the application loads from its own folder.
install(TARGETS nimbrel_sellercenter_web LIBRARY DESTINATION ${nimbrel_install_dir} COMPONENT application)
if(NOT nimbrel_install_name STREQUAL "nimbrel")
  message(FATAL_ERROR "NIMBREL_INSTALLED_EXECUTABLE must end in /nimbrel, the executable's name")
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/src/app/NimbrelClientMac_NimbrelClientMac.bundle
  DESTINATION ${nimbrel_install_dir} COMPONENT application)
set(nimbrel_desktop_entry ${CMAKE_BINARY_DIR}/packaging/nimbrel.desktop)
file(WRITE ${nimbrel_desktop_entry} "[Desktop Entry]
Type=Application
Name=Nimbrel
Comment=Live-stream order labels
Exec=${NIMBREL_INSTALLED_EXECUTABLE}
Icon=nimbrel
Terminal=false
Categories=Office;
")
install(FILES ${nimbrel_desktop_entry} DESTINATION usr/share/applications COMPONENT application)
# The icon is 512 × 512 pixels: it belongs in the folder of that size.
install(FILES ${CMAKE_SOURCE_DIR}/resources/brand/AppIcon.png DESTINATION usr/share/icons/hicolor/512x512/apps
  RENAME nimbrel.png COMPONENT application)

# What Debian asks of every package: the copyright file and the changelog, compressed.
set(nimbrel_doc_dir ${CMAKE_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${nimbrel_doc_dir})
file(WRITE ${nimbrel_doc_dir}/copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: nimbrel
Upstream-Contact: Nimbrel <support@nimbrel.invalid>

Files: *
Copyright: 2026 Nimbrel
License: proprietary
 All rights reserved. This program is distributed to the merchants who use it
 under the terms of their agreement with Nimbrel.
")
string(TIMESTAMP nimbrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${nimbrel_doc_dir}/changelog.Debian "nimbrel (${NIMBREL_VERSION}-${NIMBREL_BUILD_NUMBER}) stable; urgency=medium

  * Build ${NIMBREL_BUILD_NUMBER} of version ${NIMBREL_VERSION}.

 -- Nimbrel <support@nimbrel.invalid>  ${nimbrel_changelog_date}
")
execute_process(COMMAND gzip -9nf ${nimbrel_doc_dir}/changelog.Debian RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "could not compress the package's changelog")
endif()
install(FILES ${nimbrel_doc_dir}/copyright ${nimbrel_doc_dir}/changelog.Debian.gz
  DESTINATION usr/share/doc/nimbrel PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT application)
# An add-on application outside Debian's archive lives under /opt (the updater finds the installed
# copy there); lintian's rule against /opt is for the archive's own packages.
file(WRITE ${nimbrel_doc_dir}/nimbrel.lintian-overrides "nimbrel: dir-or-file-in-opt [opt/nimbrel/*]\n")
install(FILES ${nimbrel_doc_dir}/nimbrel.lintian-overrides DESTINATION usr/share/lintian/overrides RENAME nimbrel
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT application)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbrel)
set(CPACK_PACKAGE_VENDOR "Nimbrel")
set(CPACK_PACKAGE_CONTACT "Nimbrel <support@nimbrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Prints order labels from the comments of live video streams")
set(CPACK_PACKAGE_DESCRIPTION "Nimbrel is a desktop application for merchants who sell during live
video streams on TikTok, Shopee and Facebook. While the merchant is live
it reads the viewers' comments, decides by the merchant's rules which
comments are orders and prints a label for each on a thermal label
printer, keeping a local print history. It also prints seller-centre
order labels, writes buyer remarks and offers sorting batches, a
dashboard and a blacklist of buyers.")
set(CPACK_PACKAGE_VERSION ${NIMBREL_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_COMPONENTS_ALL application)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NIMBREL_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries' packages come from dpkg-shlibdeps; the QML modules are derived from the
# application's QML imports (cmake/QmlPackageDependencies.cmake); the rest is what the program
# loads or starts by name: the fonts of the interface's languages (Chinese, Thai, Khmer, Lao,
# Myanmar), the icon font, the desktop's opener for downloaded updates, and libthai, which Qt opens
# at run time to break Thai text into lines (no linked library names it, so dpkg-shlibdeps cannot).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(${CMAKE_SOURCE_DIR}/cmake/QmlPackageDependencies.cmake)
file(GLOB_RECURSE nimbrel_qml_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.qml)
nimbrel_qml_package_dependencies(nimbrel_qml_packages "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}" ${nimbrel_qml_sources})
set(nimbrel_named_packages fonts-noto-cjk fonts-noto-ui-core fonts-material-design-icons-iconfont xdg-utils libthai0)
list(JOIN nimbrel_qml_packages ", " nimbrel_qml_depends)
list(JOIN nimbrel_named_packages ", " nimbrel_named_depends)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${nimbrel_qml_depends}, ${nimbrel_named_depends}")
message(STATUS "Package dependencies besides shared libraries: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
# Shopee and Facebook capture drive a Chromium-family browser; printing, TikTok capture and the
# seller centres run without one, and Google Chrome (outside Debian's archive) serves as well, so
# a browser is recommended (installed by default) rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium | google-chrome-stable")
include(CPack)
