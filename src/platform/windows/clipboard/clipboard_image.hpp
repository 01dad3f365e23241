#pragma once
// Images as the clipboard carries them: PNG files and device-independent
// bitmaps (DIBs), converted through the Windows Imaging Component. Any
// thread may call these.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

// Rows from the top, four bytes a pixel in the order blue, green, red,
// alpha; the alpha is not premultiplied.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string bgra;
    bool operator==(const Pixels&) const = default;
};

Result<Pixels> decode_png(std::string_view png);
Result<std::string> encode_png(const Pixels& pixels);

// A version 5 DIB with an alpha mask, rows from the bottom, as programs
// that paste images read it. `pixels` must hold width * height * 4 bytes.
std::string dibv5_from(const Pixels& pixels);
// Any DIB the clipboard holds: the older and newer headers, every depth the
// system's bitmap decoder reads. A 32-bit DIB without an alpha mask comes
// out opaque: most programs leave that byte undefined.
Result<Pixels> decode_dib(std::string_view dib);

}  // namespace pelkora
