# `cmake --install` and the Debian package (`cpack -G DEB`, scripts/make-deb.sh): the two programs,
# the desktop entry, the AppStream metainfo, the icon, the file-manager actions, the manual page and the shell completion,
# under the usual XDG and FHS folders. Translations are compiled into the programs, so the installed
# programs find them wherever they are installed.
include(GNUInstallDirs)
# Installing (and CPack) takes the programs as they are built; scripts/make-deb.sh builds what the
# package holds, so a package never waits for the tests and benchmarks to build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
foreach(program auralens auralens-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
set(desktop_file ${CMAKE_SOURCE_DIR}/resources/com.tonewright.Auralens.desktop)
if(EXISTS ${desktop_file})
  install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
# What software centres show (AppStream); it names the desktop entry above as its launchable.
install(FILES ${CMAKE_SOURCE_DIR}/resources/com.tonewright.Auralens.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(app_icon ${CMAKE_SOURCE_DIR}/resources/icons/auralens.svg)
if(EXISTS ${app_icon})
  install(FILES ${app_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME com.tonewright.Auralens.svg)
endif()

# "Show in Auralens" in the context menu of Dolphin (a service menu) and Nemo (an action); every file
# manager also offers Auralens under "Open With" through the desktop entry's MIME types.
if(TARGET auralens)
  set(file_manager ${CMAKE_SOURCE_DIR}/resources/file-manager)
  install(FILES ${file_manager}/com.tonewright.Auralens.servicemenu.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus RENAME com.tonewright.Auralens.desktop)
  install(FILES ${file_manager}/com.tonewright.Auralens.nemo_action DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
  # Copied into the user's account by `auralens --install-file-manager-integration`.
  install(FILES ${file_manager}/auralens_nautilus.py DESTINATION ${CMAKE_INSTALL_DATADIR}/auralens/file-manager)
endif()

# The manual page of auralens-cli, with the project's version, compressed as Debian keeps manual pages.
if(TARGET auralens-cli)
  set(man_page ${CMAKE_BINARY_DIR}/man/auralens-cli.1)
  set(AURALENS_VERSION ${PROJECT_VERSION})
  configure_file(${CMAKE_SOURCE_DIR}/resources/man/auralens-cli.1 ${man_page} @ONLY)
  add_custom_command(
    OUTPUT ${man_page}.gz
    COMMAND gzip -9 -n -c ${man_page} > ${man_page}.gz
    DEPENDS ${man_page} ${CMAKE_SOURCE_DIR}/resources/man/auralens-cli.1
    VERBATIM)
  add_custom_target(manpage ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/completion/auralens-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME auralens-cli)
endif()

# The Debian package. Its library dependencies are computed by dpkg-shlibdeps from what the programs
# link; what they load at run time is named by hand: Qt's platform plugins (xcb) and image-format
# plugins (covers in WebP, TIFF …), and the accessibility bus that the file-manager selection reads.
set(AURALENS_PACKAGE_MAINTAINER "Tonewright <support@${AURALENS_WEB_HOST}>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME auralens)
set(CPACK_PACKAGE_VENDOR Tonewright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${AURALENS_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inspect audio files, edit their tags and play them")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n"
    "Select audio files in the file manager and press a key: a floating panel shows everything about\n"
    "them (codec, bit rate, sample rate, bit depth, channels, MP3 encoding, ReplayGain, measured\n"
    "loudness, every tag, the cover), plays them and edits their tags and covers with verified writes.\n"
    "auralens-cli prints the same report and writes tags and covers from the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${AURALENS_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${AURALENS_WEB_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, at-spi2-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debug information; the package does not.
set(CPACK_STRIP_FILES ON)
include(CPack)
