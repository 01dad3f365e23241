#pragma once
// Clipboard formats by name, for a snapshot that keeps every format as bytes.

#include <string>
#include <string_view>
#include <vector>

namespace pelkora {

// The system's formats by their constant's name ("CF_UNICODETEXT"),
// registered ones by their registered name ("PNG", "HTML Format"). Empty for
// formats whose data is not a block of memory (bitmaps, metafiles,
// palettes, private and GDI handles): those cannot be kept as bytes.
std::string clipboard_format_name(unsigned format);

// Whether a snapshot keeps the format `name`, listed after `kept` (the
// names kept so far, in the clipboard's order). Left out: what the system
// synthesises from a format listed before it (the other text encodings and
// the locale after a text, the other DIB after a DIB), which a restore
// would turn into real copies, and OLE's private formats, which describe
// objects of the owner's process and mean nothing once it is gone.
bool keep_in_snapshot(std::string_view name, const std::vector<std::string>& kept);

// The format for a name as clipboard_format_name gives it, registering it
// when needed; 0 when no format carried as bytes has that name.
unsigned clipboard_format_id(std::string_view name);

}  // namespace pelkora
