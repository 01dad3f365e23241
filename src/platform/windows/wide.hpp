#pragma once
// UTF-8 <-> UTF-16 for the wide Win32 calls. Invalid input never fails: a
// bad sequence becomes U+FFFD, as the system converters do.

#include <string>
#include <string_view>

namespace pelkora {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace pelkora
