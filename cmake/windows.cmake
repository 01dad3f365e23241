# The Windows program, cross-built with MinGW-w64 (cmake/mingw-w64.cmake):
# the Win32 backend, the WinHTTP transport, the two programs, their tests
# (run under Wine) and the installer.

set(WIN32_SYSTEM_LIBS user32 gdi32 shell32 ole32 oleaut32 advapi32 shlwapi crypt32
  windowscodecs uuid comctl32 dwmapi shcore)

# The WebView2 SDK's headers, restored from NuGet once for every build here.
if(NOT PELKORA_WEBVIEW2_INCLUDE)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/lib/restore-webview2 ${PROJECT_SOURCE_DIR}/build/nuget
    OUTPUT_VARIABLE webview2_include OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE webview2_restored)
  if(NOT webview2_restored EQUAL 0)
    message(FATAL_ERROR "The WebView2 SDK could not be restored from NuGet")
  endif()
  set(PELKORA_WEBVIEW2_INCLUDE ${webview2_include} CACHE PATH "WebView2 SDK headers")
endif()

# SQLite for the kept answers: the native library restored from NuGet
# (scripts/lib/restore-sqlite), its declarations from Debian's sqlite3.h.
if(NOT PELKORA_SQLITE_DLL)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/lib/restore-sqlite ${PROJECT_SOURCE_DIR}/build/nuget
    OUTPUT_VARIABLE sqlite_dll OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE sqlite_restored)
  if(NOT sqlite_restored EQUAL 0)
    message(FATAL_ERROR "SQLite's Windows library could not be restored from NuGet")
  endif()
  set(PELKORA_SQLITE_DLL ${sqlite_dll} CACHE FILEPATH "SQLite's Windows x64 library (e_sqlite3.dll)")
endif()
# Only the one header is made visible, as for nlohmann's: the host's
# /usr/include must never shadow the Windows headers.
find_file(PELKORA_SQLITE_HEADER sqlite3.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(sqlite_shim ${CMAKE_BINARY_DIR}/third_party/sqlite)
file(MAKE_DIRECTORY ${sqlite_shim})
file(CREATE_LINK ${PELKORA_SQLITE_HEADER} ${sqlite_shim}/sqlite3.h SYMBOLIC)
# The programs and the tests load it from their own folder, as an install does.
get_filename_component(sqlite_dll_name ${PELKORA_SQLITE_DLL} NAME)
set(PELKORA_SQLITE_SHIPPED ${CMAKE_BINARY_DIR}/${sqlite_dll_name})
file(COPY_FILE ${PELKORA_SQLITE_DLL} ${PELKORA_SQLITE_SHIPPED} ONLY_IF_DIFFERENT)
# MinGW's linker reads the DLL's exports itself: no import library.
add_library(SQLite::SQLite3 SHARED IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
  IMPORTED_LOCATION ${PELKORA_SQLITE_SHIPPED}
  IMPORTED_IMPLIB ${PELKORA_SQLITE_SHIPPED}
  INTERFACE_INCLUDE_DIRECTORIES ${sqlite_shim})
add_library(pelkora_history_sqlite STATIC ${PROJECT_SOURCE_DIR}/src/history/sqlite/sqlite_history.cpp)
target_link_libraries(pelkora_history_sqlite PUBLIC pelkora_core SQLite::SQLite3)

# ---- Win32 backend -------------------------------------------------------
file(GLOB_RECURSE PLATFORM_WINDOWS_SOURCES CONFIGURE_DEPENDS src/platform/windows/*.cpp)
# core/ and cli/ belong to the core and the terminal program.
list(FILTER PLATFORM_WINDOWS_SOURCES EXCLUDE REGEX "/platform/windows/(core|cli)/")
if(PLATFORM_WINDOWS_SOURCES)
  add_library(pelkora_platform_windows STATIC ${PLATFORM_WINDOWS_SOURCES})
  target_link_libraries(pelkora_platform_windows PUBLIC pelkora_core ${WIN32_SYSTEM_LIBS})
  if(PELKORA_WEBVIEW2_INCLUDE)
    target_include_directories(pelkora_platform_windows SYSTEM PUBLIC ${PELKORA_WEBVIEW2_INCLUDE})
  endif()
endif()

# ---- HTTP over WinHTTP ---------------------------------------------------
file(GLOB WINHTTP_SOURCES CONFIGURE_DEPENDS src/gemini/winhttp/*.cpp)
if(WINHTTP_SOURCES)
  add_library(pelkora_http_winhttp STATIC ${WINHTTP_SOURCES})
  # The backend's message texts name WinHTTP's error codes too.
  target_link_libraries(pelkora_http_winhttp PUBLIC pelkora_core pelkora_platform_windows winhttp ws2_32)
  target_compile_definitions(pelkora_http_winhttp PRIVATE PELKORA_WIDE_VERSION=L"${PROJECT_VERSION}")
endif()

include(cmake/assets.cmake)

# ---- the programs ----------------------------------------------------------
if(EXISTS ${PROJECT_SOURCE_DIR}/src/main_windows.cpp AND TARGET pelkora_assets
   AND TARGET pelkora_platform_windows AND TARGET pelkora_http_winhttp)
  add_executable(pelkora WIN32 src/main_windows.cpp)
  target_link_libraries(pelkora PRIVATE pelkora_core pelkora_http_winhttp pelkora_platform_windows
    pelkora_assets pelkora_history_sqlite)
endif()

# Each program's resources: the manifest, the icon from the hicolor sizes,
# and the version information.
enable_language(RC)
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
set(PELKORA_ICO ${CMAKE_BINARY_DIR}/pelkora.ico)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs "")
foreach(size ${icon_sizes})
  list(APPEND icon_pngs ${PROJECT_SOURCE_DIR}/assets/icon/hicolor/${size}x${size}/apps/lt.pelkora.Pelkora.png)
endforeach()
add_custom_command(OUTPUT ${PELKORA_ICO}
  COMMAND ${IMAGEMAGICK_CONVERT} ${icon_pngs} ${PELKORA_ICO}
  DEPENDS ${icon_pngs} COMMENT "Packing the Windows icon" VERBATIM)
add_custom_target(pelkora_icon DEPENDS ${PELKORA_ICO})
function(pelkora_resources target name description)
  set(NAME ${name})
  set(DESCRIPTION ${description})
  set(MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/pelkora.manifest)
  set(ICON ${PELKORA_ICO})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/pelkora.rc.in ${CMAKE_BINARY_DIR}/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/${name}.rc)
  set_source_files_properties(${CMAKE_BINARY_DIR}/${name}.rc PROPERTIES
    OBJECT_DEPENDS "${PELKORA_ICO};${MANIFEST}")
  add_dependencies(${target} pelkora_icon)
endfunction()
if(TARGET pelkora)
  pelkora_resources(pelkora pelkora "Pelkora")
endif()

file(GLOB CLI_SOURCES CONFIGURE_DEPENDS src/cli/*.cpp)
file(GLOB CLI_WINDOWS_SOURCES CONFIGURE_DEPENDS src/platform/windows/cli/*.cpp)
if(CLI_SOURCES AND TARGET pelkora_platform_windows AND TARGET pelkora_http_winhttp)
  add_executable(pelkora-cli ${CLI_SOURCES} ${CLI_WINDOWS_SOURCES})
  target_link_libraries(pelkora-cli PRIVATE pelkora_core pelkora_http_winhttp pelkora_platform_windows
    pelkora_history_sqlite)
  pelkora_resources(pelkora-cli pelkora-cli "Pelkora terminal program")
endif()

if(TARGET pelkora AND TARGET pelkora-cli)
  include(cmake/windows_installer.cmake OPTIONAL)
endif()

if(NOT PELKORA_TESTS)
  return()
endif()

# ---- tests under Wine ------------------------------------------------------
enable_testing()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The fakes build here once their sockets have a Windows side (*_win.cpp).
file(GLOB FAKE_SOURCES CONFIGURE_DEPENDS tests/fakes/*.cpp)
file(GLOB FAKE_WINDOWS_SOURCES CONFIGURE_DEPENDS tests/fakes/*_win.cpp)
list(FILTER FAKE_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
if(FAKE_WINDOWS_SOURCES)
  add_library(pelkora_test_fakes STATIC ${FAKE_SOURCES})
  target_include_directories(pelkora_test_fakes PUBLIC tests)
  target_link_libraries(pelkora_test_fakes PUBLIC pelkora_core Threads::Threads ws2_32)
endif()

# Helper programs: a second process for tests (an editor, a hotkey holder...).
file(GLOB WINDOWS_TEST_HELPERS CONFIGURE_DEPENDS tests/windows/helpers/*.cpp)
set(helper_definitions "")
set(helper_targets "")
foreach(src ${WINDOWS_TEST_HELPERS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} WIN32 ${src})
  target_include_directories(${name} PRIVATE tests)
  target_link_libraries(${name} PRIVATE pelkora_core ${WIN32_SYSTEM_LIBS})
  string(TOUPPER ${name} upper)
  list(APPEND helper_definitions "PELKORA_HELPER_${upper}=\"$<TARGET_FILE:${name}>\"")
  list(APPEND helper_targets ${name})
endforeach()

# A stand-in for the WebView2 runtime's client library, laid out as a fixed
# runtime's folder, so that the real program runs under Wine.
add_library(stand_in_runtime SHARED tests/windows/runtime/stand_in_runtime.cpp)
set(STAND_IN_RUNTIME_DIR ${CMAKE_BINARY_DIR}/stand_in_runtime)
set_target_properties(stand_in_runtime PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView
  RUNTIME_OUTPUT_DIRECTORY ${STAND_IN_RUNTIME_DIR}/EBWebView/x64)
target_link_options(stand_in_runtime PRIVATE -static -static-libgcc -static-libstdc++)

# The portable unit suites, and the Windows backend's own; one test per
# program, since every Wine process start costs.
file(GLOB UNIT_TESTS CONFIGURE_DEPENDS tests/unit/*_test.cpp)
# Suites that lean on ICU, POSIX calls or the Wayland client check the Linux side only.
# The history file's rights are the profile's on Windows (private_file.cpp).
list(FILTER UNIT_TESTS EXCLUDE REGEX "(_icu_test|/settings_file_test|/session_kind_test|/desktop_text_scale_test|/sway_parsing_test|/sway_ipc_test|/shm_picture_test|/history_file_rights_test)\\.cpp$")
file(GLOB WINDOWS_TESTS CONFIGURE_DEPENDS tests/windows/*_test.cpp)
foreach(src ${UNIT_TESTS} ${WINDOWS_TESTS})
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  get_filename_component(kind ${dir} NAME)
  if(kind STREQUAL "windows")
    set(label windows)
  else()
    set(label unit)
  endif()
  add_executable(${name} ${src})
  target_include_directories(${name} PRIVATE tests)
  target_link_libraries(${name} PRIVATE pelkora_core gtest gtest_main gmock)
  foreach(lib pelkora_platform_windows pelkora_http_winhttp pelkora_test_fakes)
    if(label STREQUAL "windows" AND TARGET ${lib})
      target_link_libraries(${name} PRIVATE ${lib})
    endif()
  endforeach()
  target_compile_definitions(${name} PRIVATE PELKORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${helper_definitions})
  if(helper_targets)
    add_dependencies(${name} ${helper_targets})
  endif()
  if(name STREQUAL "resources_test" AND TARGET pelkora)
    target_compile_definitions(${name} PRIVATE PELKORA_EXE_PATH="$<TARGET_FILE:pelkora>"
      PELKORA_VERSION="${PROJECT_VERSION}")
    target_link_libraries(${name} PRIVATE version)
    add_dependencies(${name} pelkora)
  endif()
  if(name STREQUAL "cli_program_test" AND TARGET pelkora-cli)
    target_compile_definitions(${name} PRIVATE PELKORA_CLI_PATH="$<TARGET_FILE:pelkora-cli>")
    add_dependencies(${name} pelkora-cli)
  endif()
  if(name STREQUAL "cli_args_test")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/cli/args.cpp)
  endif()
  if(name MATCHES "^history_")
    target_link_libraries(${name} PRIVATE pelkora_history_sqlite)
  endif()
  if(name STREQUAL "webview2_environment_test")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows/stand_in_web_view.cpp)
  endif()
  add_test(NAME windows.${name} COMMAND ${name})
  set_tests_properties(windows.${name} PROPERTIES LABELS "windows;${label}" TIMEOUT 300)
  # The backend's suites share one Wine desktop: its focus, keys and clipboard.
  if(label STREQUAL "windows")
    set_tests_properties(windows.${name} PROPERTIES RESOURCE_LOCK wine_desktop)
  endif()
endforeach()

# The installer, silently installed and removed under Wine.
if(TARGET pelkora_installer AND TARGET key_probe AND TARGET instance_probe)
  add_test(NAME windows.installer
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/installer_check.sh ${PELKORA_SETUP} $<TARGET_FILE:key_probe>
            $<TARGET_FILE:instance_probe> ${STAND_IN_RUNTIME_DIR})
  set_tests_properties(windows.installer PROPERTIES LABELS "windows" TIMEOUT 300 RESOURCE_LOCK wine_desktop)
endif()
