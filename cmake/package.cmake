# The Debian package, built by CPack from the install rules. Its Depends are
# computed by dpkg-shlibdeps from the programs' own libraries.
set(PELKORA_DEBIAN ${PROJECT_SOURCE_DIR}/packaging/debian)

# Debian's documentation files: the changelog compressed as policy asks.
set(PELKORA_DEB_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${PELKORA_DEB_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/debian
  COMMAND ${GZIP} -9n -c ${PELKORA_DEBIAN}/changelog > ${PELKORA_DEB_CHANGELOG}
  DEPENDS ${PELKORA_DEBIAN}/changelog
  VERBATIM)
add_custom_target(pelkora_deb_docs ALL DEPENDS ${PELKORA_DEB_CHANGELOG})
add_dependencies(pelkora pelkora_deb_docs)
install(FILES ${PELKORA_DEBIAN}/copyright ${PELKORA_DEB_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PELKORA_DEBIAN}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pelkora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelkora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pelkora <pelkora@pelkora.lt>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program loads WebKit at run time: its dependencies come from a program
# that links every WebKit call it makes, built here and read at package time.
add_executable(pelkora_web_engine_probe ${PROJECT_SOURCE_DIR}/packaging/debian/web_engine_probe.cpp)
target_include_directories(pelkora_web_engine_probe PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pelkora_web_engine_probe PRIVATE PkgConfig::DESKTOP)
target_link_options(pelkora_web_engine_probe PRIVATE LINKER:--as-needed)
add_dependencies(pelkora pelkora_web_engine_probe)
file(READ ${PROJECT_SOURCE_DIR}/cmake/web_engine_depends.cmake.in PELKORA_WEB_ENGINE_DEPENDS)
string(REPLACE "@PROBE@" "$<TARGET_FILE:pelkora_web_engine_probe>" PELKORA_WEB_ENGINE_DEPENDS
  "${PELKORA_WEB_ENGINE_DEPENDS}")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/web_engine_depends.cmake CONTENT "${PELKORA_WEB_ENGINE_DEPENDS}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/web_engine_depends.cmake)
# A Secret Service keyring keeps the API key.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "answers about selected text at one key press")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pelkora lives in the notification area of an X11 desktop. Select text in
any program, press the hotkey of a mode, and an answer from Google's Gemini
streams into a small window near the pointer or replaces the selection.
The interface is Lithuanian; a free Gemini API key of your own is needed.
The package also holds pelkora-cli, which runs the same modes in a terminal.")
include(CPack)
