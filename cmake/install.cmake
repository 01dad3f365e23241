# Where `cmake --install` puts the programs and what a desktop needs to find
# them: the menu entry, the icon theme's icons, AppStream metadata and the
# manual pages (compressed at build time, as Debian installs them).
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(PELKORA_APP_ID lt.pelkora.Pelkora)
set(PELKORA_DATA ${PROJECT_SOURCE_DIR}/packaging/linux)

install(TARGETS pelkora pelkora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PELKORA_DATA}/${PELKORA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PELKORA_DATA}/${PELKORA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/pelkora.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${PELKORA_APP_ID}.svg)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/icon/hicolor/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

find_program(GZIP gzip REQUIRED)
set(PELKORA_MAN_PAGES)
foreach(page pelkora.1 pelkora-cli.1)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  # -n leaves the name and time out, so the same page gives the same bytes.
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${GZIP} -9n -c ${PELKORA_DATA}/${page} > ${out}
    DEPENDS ${PELKORA_DATA}/${page}
    VERBATIM)
  list(APPEND PELKORA_MAN_PAGES ${out})
endforeach()
add_custom_target(pelkora_man_pages ALL DEPENDS ${PELKORA_MAN_PAGES})
add_dependencies(pelkora pelkora_man_pages)
install(FILES ${PELKORA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
