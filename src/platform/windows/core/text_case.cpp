// Lower-casing through the system's own tables, which map one code unit to
// one. The two code points whose full lower case holds an ASCII letter are
// mapped first, so that matching lower-cased text against ASCII words gives
// what ICU gives on Linux.
#include <windows.h>

#include "platform/windows/wide.hpp"
#include "util/text.hpp"

namespace pelkora {

std::string unicode_lower(std::string_view text) {
    std::wstring wide;
    for (wchar_t c : win::widen(text)) {
        if (c == L'\u0130')
            wide += L"i\u0307";
        else if (c == L'\u212A')
            wide += L'k';
        else
            wide += c;
    }
    if (wide.empty()) return std::string(text);
    const int size = static_cast<int>(wide.size());
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), size, nullptr,
                                0, nullptr, nullptr, 0);
    if (n <= 0) return std::string(text);
    std::wstring lower(static_cast<std::size_t>(n), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), size, lower.data(), n,
                  nullptr, nullptr, 0);
    return win::narrow(lower);
}

}  // namespace pelkora
