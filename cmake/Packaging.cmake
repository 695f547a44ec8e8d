# Desktop install (menu entry, icons, AppStream metainfo) and the Debian package.
include(GNUInstallDirs)

# The component id names the desktop entry, the metainfo and the icons; the
# command stays tachyboard. Application gives the same name to the desktop.
set(TACHY_APP_ID io.github.tachyboard.tachyboard)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TACHY_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TACHY_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  set(icon ${PROJECT_SOURCE_DIR}/app/icons/tachyboard-${size}.png)
  if(EXISTS ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${TACHY_APP_ID}.png)
  else()
    message(STATUS "Icon ${icon} missing: not installed")
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tachyboard)
set(CPACK_PACKAGE_VENDOR "Tachyboard developers")
set(CPACK_PACKAGE_CONTACT "Tachyboard developers <tachyboard@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live dashboard for the racing simulator Live for Speed")
set(CPACK_PACKAGE_DESCRIPTION
    "Tachyboard receives the OutGauge telemetry that Live for Speed sends over\n\
UDP port 4000 and shows engine speed, road speed, turbo and gear on one\n\
480x320 window of instruments, with a borderless full-screen view.\n\
The package also holds outgauge-send, which plays a demo drive to the\n\
dashboard without the simulator.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries come from dpkg-shlibdeps; the platform plugin is loaded at
# run time, so it is named here, with the fonts the instruments are drawn with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack names the build machine's architecture; a cross build names its target,
# and dpkg-shlibdeps then reads that architecture's libraries (multiarch).
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(FATAL_ERROR "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, fonts-liberation")
include(CPack)
