#pragma once
// UTF-8 (everywhere in the program) <-> UTF-16 (the Win32 W functions).

#include <string>
#include <string_view>

namespace pelkora::win {

// Ill-formed input becomes U+FFFD in both directions; never fails.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace pelkora::win
