#pragma once
// UTF-8 <-> UTF-16 for the wide Win32 calls. Invalid input never fails: each
// bad sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace pelkora {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace pelkora
