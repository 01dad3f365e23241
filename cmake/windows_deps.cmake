# Third-party pieces of the Windows cross build that Debian ships only as
# host packages: nlohmann's headers (header-only, the same on every system) and
# GoogleTest built from its sources with the cross compiler.

# Only nlohmann's own folder is made visible: the host's /usr/include must
# never shadow the Windows headers.
find_path(PELKORA_JSON_ROOT nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(json_shim ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${json_shim})
file(CREATE_LINK ${PELKORA_JSON_ROOT}/nlohmann ${json_shim}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${json_shim})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
