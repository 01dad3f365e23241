# ---- the view page, bundled and built into the program ---------------------
if(EXISTS ${PROJECT_SOURCE_DIR}/assets/build.mjs)
set(ASSETS_DIST ${CMAKE_BINARY_DIR}/assets-dist)
set(ASSETS_CPP ${CMAKE_BINARY_DIR}/embedded_assets.cpp)
file(GLOB_RECURSE ASSETS_INPUTS CONFIGURE_DEPENDS assets/src/*.ts)
file(GLOB ASSETS_TOP CONFIGURE_DEPENDS assets/*.html assets/*.css assets/*.mjs assets/package-lock.json
  assets/icon/tray.png)
list(APPEND ASSETS_INPUTS ${ASSETS_TOP})
find_program(NODE node REQUIRED)
add_custom_command(
  OUTPUT ${ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ASSETS_DIST}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/assets/build.mjs ${ASSETS_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/assets/icon/tray.png ${ASSETS_DIST}/tray.png
  COMMAND ${CMAKE_COMMAND} -DDIST=${ASSETS_DIST} -DOUT=${ASSETS_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${ASSETS_INPUTS} ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/assets
  COMMENT "Bundling the view page"
  VERBATIM)
add_library(pelkora_assets STATIC ${ASSETS_CPP})
target_include_directories(pelkora_assets PUBLIC src)
endif()

