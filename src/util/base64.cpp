/*
 * Encodes bytes as base64 text, three bytes to four characters, with a padded last group for a
 * remainder.
 */
#include "util/base64.hpp"

namespace pelkora {

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.resize((bytes.size() + 2) / 3 * 4);
    char* to = out.data();
    // Unsigned, so bytes from 0x80 up do not sign-extend into the other bits.
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 3; left -= 3, from += 3) {
        const unsigned v = (unsigned(from[0]) << 16) | (unsigned(from[1]) << 8) | from[2];
        *to++ = kAlphabet[(v >> 18) & 63];
        *to++ = kAlphabet[(v >> 12) & 63];
        *to++ = kAlphabet[(v >> 6) & 63];
        *to++ = kAlphabet[v & 63];
    }
    if (left > 0) {
        // One left byte 0x4D gives indexes 19 and 16, hence TQ==.
        const unsigned v = (unsigned(from[0]) << 16) | (left == 2 ? unsigned(from[1]) << 8 : 0u);
        *to++ = kAlphabet[(v >> 18) & 63];
        *to++ = kAlphabet[(v >> 12) & 63];
        *to++ = left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *to++ = '=';
    }
    return out;
}

}  // namespace pelkora
