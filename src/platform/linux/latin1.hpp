#pragma once
// The clipboard's STRING type is Latin-1 on X11 and, by the same name, on
// Wayland; everything inside the program is UTF-8.

#include <string>
#include <string_view>

namespace pelkora {

std::string latin1_to_utf8(std::string_view latin1);
// `utf8` must be valid; characters beyond Latin-1 become '?'.
std::string utf8_to_latin1(std::string_view utf8);

}  // namespace pelkora
