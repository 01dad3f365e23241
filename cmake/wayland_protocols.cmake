# Client code for the Wayland protocols the Linux backend speaks, made by
# wayland-scanner: our own wire descriptions of the wlroots protocols
# (src/platform/linux/wayland/protocols/), and KWin's fake input and the
# stable viewporter as the system ships them. Headers are included as "wayland/<name>-client.h".
enable_language(C)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_get_variable(PLASMA_PROTOCOLS_DIR plasma-wayland-protocols pkgdatadir)
if(NOT PLASMA_PROTOCOLS_DIR)
  set(PLASMA_PROTOCOLS_DIR /usr/share/plasma-wayland-protocols)
endif()

pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  set(WAYLAND_PROTOCOLS_DIR /usr/share/wayland-protocols)
endif()

set(WAYLAND_PROTOCOL_XMLS
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/data-control.xml
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/virtual-keyboard.xml
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/screencopy.xml
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/layer-shell.xml
  ${WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml
  ${PLASMA_PROTOCOLS_DIR}/fake-input.xml)

set(protocol_out ${CMAKE_CURRENT_BINARY_DIR}/wayland_protocols)
file(MAKE_DIRECTORY ${protocol_out}/wayland)
set(protocol_sources)
foreach(xml IN LISTS WAYLAND_PROTOCOL_XMLS)
  get_filename_component(name ${xml} NAME_WE)
  set(header ${protocol_out}/wayland/${name}-client.h)
  set(code ${protocol_out}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header} ${code}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  list(APPEND protocol_sources ${header} ${code})
endforeach()

add_library(pelkora_wayland_protocols STATIC ${protocol_sources})
set_target_properties(pelkora_wayland_protocols PROPERTIES LINKER_LANGUAGE C POSITION_INDEPENDENT_CODE ON)
target_include_directories(pelkora_wayland_protocols PUBLIC ${protocol_out})
target_link_libraries(pelkora_wayland_protocols PUBLIC PkgConfig::WAYLAND)
