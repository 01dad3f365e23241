#pragma once
// UTF-8 (ours) to UTF-16 (the wide Win32 calls) and back.

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

// Fails on text that is not valid UTF-8; embedded NULs are kept.
Result<std::wstring> to_wide(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace pelkora
