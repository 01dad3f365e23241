/*
 * Converts text between Latin-1 and UTF-8 one character at a time. ASCII bytes are copied
 * unchanged in both directions; bytes from 0x80 up are split into two UTF-8 bytes one way and
 * joined again the other way.
 */
#include "platform/linux/latin1.hpp"

namespace pelkora {

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // For é, 0xE9: the top two bits give C3, the low six give A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += utf8[i++];
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // Two bytes reach U+07FF; Latin-1 ends at U+00FF, lead bytes C2 and C3.
        if (length == 2 && c <= 0xC3 && i + 1 < utf8.size())
            out += static_cast<char>(((c & 0x1F) << 6) |
                                     (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
        else
            out += '?';
        // Skipping the whole sequence makes € (E2 82 AC) one '?' and not three.
        i += length;
    }
    return out;
}

}  // namespace pelkora
