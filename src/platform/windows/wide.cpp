#include "platform/windows/wide.hpp"

#include <windows.h>

#include <climits>

namespace pelkora {

namespace {

// The conversion calls count in ints; longer input goes in pieces cut where
// no character is split.
constexpr std::size_t kPiece = INT_MAX / 4;

std::size_t utf8_cut(std::string_view s, std::size_t at) {
    // Back off over continuation bytes, at most three.
    for (int i = 0; i < 3 && at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; ++i)
        --at;
    return at;
}

std::size_t utf16_cut(std::wstring_view s, std::size_t at) {
    return at > 0 && s[at] >= 0xDC00 && s[at] <= 0xDFFF ? at - 1 : at;
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
    std::wstring out;
    while (!utf8.empty()) {
        const std::size_t n = utf8.size() <= kPiece ? utf8.size() : utf8_cut(utf8, kPiece);
        const int size = static_cast<int>(n);
        // Without MB_ERR_INVALID_CHARS ill-formed bytes become U+FFFD.
        const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(count));
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data() + start, count);
        utf8.remove_prefix(n);
    }
    return out;
}

std::string to_utf8(std::wstring_view wide) {
    std::string out;
    while (!wide.empty()) {
        const std::size_t n = wide.size() <= kPiece ? wide.size() : utf16_cut(wide, kPiece);
        const int size = static_cast<int>(n);
        // Lone surrogates become U+FFFD.
        const int count =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(count));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data() + start, count, nullptr,
                            nullptr);
        wide.remove_prefix(n);
    }
    return out;
}

}  // namespace pelkora
