# `cmake --install`: the two programs, the desktop entry and the icon under the usual XDG folders.
# Translations are compiled into the programs, so there is nothing else to put in place.
include(GNUInstallDirs)
foreach(program auralens auralens-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
set(desktop_file ${CMAKE_SOURCE_DIR}/resources/com.tonewright.Auralens.desktop)
if(EXISTS ${desktop_file})
  install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
set(app_icon ${CMAKE_SOURCE_DIR}/resources/icons/auralens.svg)
if(EXISTS ${app_icon})
  install(FILES ${app_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME com.tonewright.Auralens.svg)
endif()
