/*
 * Turns an X image into 8-bit RGBA and darkens one without changing its layout. Both entry points
 * go over the raw bytes when each channel fills a byte of its own, and otherwise take pixels
 * through XGetPixel and split them with the shift and width that channel() works out from a mask.
 * They keep no state between calls.
 */
#include "platform/linux/x11/x11_region_pixels.hpp"

#include <X11/Xutil.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pelkora {

namespace {

struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    int bits = 0;
};

// The mask 0xf800 gives shift 11 and 5 bits. A zero mask returns early, since its count of
// trailing zeros would be the full width of the type, which is no valid shift.
Channel channel(unsigned long mask) {
    if (mask == 0) return {};
    return {mask, std::countr_zero(mask), std::popcount(mask)};
}

// Stretches a channel to 0..255 with rounding. For 5 bits top is 31, so 16 becomes (4080 + 15) /
// 31 = 132 and 31 becomes 255.
std::uint8_t scaled(unsigned long pixel, const Channel& c) {
    if (c.bits == 0) return 0;
    const unsigned long v = (pixel & c.mask) >> c.shift;
    if (c.bits == 8) return static_cast<std::uint8_t>(v);
    const unsigned long top = (1ul << c.bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
}

// Each channel a whole byte of a 32-bit pixel: read in place, the common case.
bool byte_channels(const XImage& image) {
    return image.bits_per_pixel == 32 && image.red_mask == 0xff0000 && image.green_mask == 0xff00 &&
           image.blue_mask == 0xff;
}

}  // namespace

Picture picture_from_ximage(XImage& image) {
    Picture out;
    if (image.format != ZPixmap || image.width <= 0 || image.height <= 0) return out;
    if (image.bits_per_pixel != 16 && image.bits_per_pixel != 24 && image.bits_per_pixel != 32)
        return out;
    if (!image.red_mask || !image.green_mask || !image.blue_mask) return out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    std::uint8_t* to = out.rgba.data();
    // With the low byte first, blue is at offset 0 and red at offset 2. The other byte order goes
    // through XGetPixel, which takes care of it.
    if (byte_channels(image) && image.byte_order == LSBFirst) {
        for (int y = 0; y < image.height; ++y) {
            // Rows are found by bytes_per_line because a row may end in padding.
            const auto* from = reinterpret_cast<const std::uint8_t*>(image.data) +
                               static_cast<std::size_t>(y) * image.bytes_per_line;
            for (int x = 0; x < image.width; ++x, from += 4, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = 255;
            }
        }
        return out;
    }
    const Channel r = channel(image.red_mask), g = channel(image.green_mask),
                  b = channel(image.blue_mask);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x, to += 4) {
            const unsigned long pixel = XGetPixel(&image, x, y);
            to[0] = scaled(pixel, r);
            to[1] = scaled(pixel, g);
            to[2] = scaled(pixel, b);
            to[3] = 255;
        }
    return out;
}

void dim_ximage(XImage& image) {
    // About 45 % of the light: the marked part stands out, the rest stays legible.
    constexpr unsigned kKeep = 115;  // of 256
    if (byte_channels(image)) {
        for (int y = 0; y < image.height; ++y) {
            auto* p = reinterpret_cast<std::uint8_t*>(image.data) +
                      static_cast<std::size_t>(y) * image.bytes_per_line;
            // The byte outside the masks is scaled as well, so the position of the channels, and
            // with it the byte order, makes no difference. A value of 200 becomes 23000 >> 8 = 89.
            for (int i = 0; i < image.width * 4; ++i)
                p[i] = static_cast<std::uint8_t>(p[i] * kKeep >> 8);
        }
        return;
    }
    const unsigned long masks[] = {image.red_mask, image.green_mask, image.blue_mask};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(&image, x, y);
            unsigned long out = 0;
            for (const unsigned long mask : masks) {
                const Channel c = channel(mask);
                if (!c.bits) continue;
                // Scales the channel at its own width and puts it back in its place: a 5-bit 31
                // becomes 3565 >> 8 = 13. Bits outside the three masks end up 0.
                out |= ((((pixel & mask) >> c.shift) * kKeep >> 8) << c.shift) & mask;
            }
            XPutPixel(&image, x, y, out);
        }
}

}  // namespace pelkora
