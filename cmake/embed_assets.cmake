# Writes OUT: a C++ file that embeds every file under DIST with .incbin and
# lists them by relative path. Run at build time, after the page is bundled,
# because the bundle's chunk names are only known then.
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)

set(asm "")
set(table "")
set(i 0)
foreach(rel ${files})
  get_filename_component(ext "${rel}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  if(ext STREQUAL ".html")
    set(mime "text/html")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(mime "text/javascript")
  elseif(ext STREQUAL ".css")
    set(mime "text/css")
  elseif(ext STREQUAL ".woff2")
    set(mime "font/woff2")
  elseif(ext STREQUAL ".png")
    set(mime "image/png")
  elseif(ext STREQUAL ".svg")
    set(mime "image/svg+xml")
  elseif(ext STREQUAL ".json")
    set(mime "application/json")
  else()
    continue()
  endif()
  string(APPEND asm
    "    \".section .rodata\\n\"\n"
    "    \".balign 16\\n\"\n"
    "    \"pelkora_asset_${i}_begin:\\n\"\n"
    "    \".incbin \\\"${DIST}/${rel}\\\"\\n\"\n"
    "    \"pelkora_asset_${i}_end:\\n\"\n"
    "    \".byte 0\\n\"\n")
  string(APPEND decls
    "extern \"C\" const std::uint8_t pelkora_asset_${i}_begin[];\n"
    "extern \"C\" const std::uint8_t pelkora_asset_${i}_end[];\n")
  string(APPEND table
    "    {\"${rel}\", \"${mime}\", pelkora_asset_${i}_begin, pelkora_asset_${i}_end},\n")
  math(EXPR i "${i} + 1")
endforeach()

if(i EQUAL 0)
  message(FATAL_ERROR "embed_assets: nothing to embed under ${DIST}")
endif()

file(WRITE "${OUT}.new"
"// Generated at build time from the bundled view page. Do not edit.
#include <cstdint>
#include <string_view>

#include \"platform/assets.hpp\"

asm(
${asm}    \".text\\n\");

${decls}
namespace pelkora {
namespace {
struct Entry {
    std::string_view path;
    std::string_view mime;
    const std::uint8_t* begin;
    const std::uint8_t* end;
};
const Entry kAssets[] = {
${table}};
}  // namespace

std::optional<Asset> find_embedded_asset(std::string_view path) {
    for (const Entry& e : kAssets) {
        if (e.path == path) {
            return Asset{e.mime, {e.begin, static_cast<std::size_t>(e.end - e.begin)}};
        }
    }
    return std::nullopt;
}

}  // namespace pelkora
")
file(RENAME "${OUT}.new" "${OUT}")
