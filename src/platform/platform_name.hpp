#pragma once
// Which desktop the program was built for, as the views name it: their texts
// for the sign-in switch and the logo key differ between the two.

#include <string_view>

namespace pelkora {

#if defined(_WIN32)
inline constexpr std::string_view PLATFORM_NAME = "windows";
#else
inline constexpr std::string_view PLATFORM_NAME = "linux";
#endif

}  // namespace pelkora
