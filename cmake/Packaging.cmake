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
install(FILES ${CMAKE_SOURCE_DIR}/resources/brand/AppIcon.png DESTINATION usr/share/icons/hicolor/256x256/apps
  RENAME nimbrel.png COMPONENT application)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbrel)
set(CPACK_PACKAGE_VENDOR "Nimbrel")
set(CPACK_PACKAGE_CONTACT "Nimbrel <support@nimbrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Prints order labels from the comments of live video streams")
set(CPACK_PACKAGE_VERSION ${NIMBREL_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_COMPONENTS_ALL application)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NIMBREL_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries' packages come from dpkg-shlibdeps; these are what the program loads or
# starts by name: QML modules, fonts, the desktop's opener for downloaded updates.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtqml-workerscript, fonts-noto-cjk, fonts-material-design-icons-iconfont, xdg-utils")
include(CPack)
