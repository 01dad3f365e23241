/*
 * Reads the size that a PNG or JPEG header claims and tests it against the limits without decoding
 * a pixel. Data of neither format, or cut off before its size, passes with success, so success
 * means only that no oversized claim was found.
 */
#include "image/codec.hpp"

namespace pelkora {

// The side limits are tested before the product, which therefore stays within 32768 * 32768 and
// cannot overflow. 10000 by 6000 just passes; 10000 by 6001 does not.
bool decodable_size(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide &&
           width * height <= kMaxDecodedPixels;
}

namespace {

unsigned byte_at(std::string_view file, std::size_t at) {
    return static_cast<unsigned char>(file[at]);
}

unsigned big16(std::string_view file, std::size_t at) {
    return byte_at(file, at) << 8 | byte_at(file, at + 1);
}

}  // namespace

Result<void> check_claimed_size(std::string_view file) {
    const auto too_large = [] { return fail(std::string(image_text::too_large)); };
    // PNG: the signature, then IHDR's length and name, then width and height.
    if (file.size() >= 24 && file.substr(1, 3) == "PNG" && file.substr(12, 4) == "IHDR") {
        const auto big32 = [&](std::size_t at) {
            return static_cast<long long>(big16(file, at)) << 16 | big16(file, at + 2);
        };
        if (!decodable_size(big32(16), big32(20))) return too_large();
        return {};
    }
    // JPEG: the segments up to the first start-of-frame, which holds the size.
    if (file.size() < 4 || byte_at(file, 0) != 0xFF || byte_at(file, 1) != 0xD8) return {};
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
        if (byte_at(file, at) != 0xFF) return {};
        const unsigned marker = byte_at(file, at + 1);
        if (marker == 0xFF) {  // fill
            ++at;
            continue;
        }
        // These markers stand alone, with no length after them, so only their own two bytes are
        // skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > file.size()) return {};
            if (!decodable_size(big16(file, at + 7), big16(file, at + 5))) return too_large();
            return {};
        }
        // The length counts its own two bytes but not the marker's: 16 moves on by 18. Even a
        // length of 0 advances by 2, so the walk ends.
        at += 2 + big16(file, at + 2);
    }
    return {};
}

}  // namespace pelkora
