# The per-user installer, built with NSIS from the two programs and SQLite's library.
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(STATUS "makensis not found: no Windows installer")
  return()
endif()
set(PELKORA_SETUP ${CMAKE_BINARY_DIR}/pelkora-setup-${PROJECT_VERSION}.exe)
add_custom_command(
  OUTPUT ${PELKORA_SETUP}
  COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DBIN_DIR=$<TARGET_FILE_DIR:pelkora>
          -DOUT_FILE=${PELKORA_SETUP} ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi
  DEPENDS pelkora pelkora-cli ${PELKORA_SQLITE_SHIPPED} ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi
  COMMENT "Building the Windows installer"
  VERBATIM)
add_custom_target(pelkora_installer ALL DEPENDS ${PELKORA_SETUP})
