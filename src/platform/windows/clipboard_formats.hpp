#pragma once
// Clipboard formats by name, for a snapshot that keeps every format as bytes.

#include <string>
#include <string_view>

namespace pelkora {

// The system's formats by their constant's name ("CF_UNICODETEXT"),
// registered ones by their registered name ("PNG", "HTML Format"). Empty for
// formats whose data is not a block of memory (bitmaps, metafiles,
// palettes, private and GDI handles): those cannot be kept as bytes.
std::string clipboard_format_name(unsigned format);

// The format for a name as clipboard_format_name gives it, registering it
// when needed; 0 when no format carried as bytes has that name.
unsigned clipboard_format_id(std::string_view name);

}  // namespace pelkora
