/*
 * Copies a clipped rectangle out of an RGBA picture, row by row.
 */
#include "values/picture_crop.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pelkora {

Picture crop(const Picture& from, int x, int y, int width, int height) {
    // Clipping moves the edges, not the content: x = -5 with width 20 gives x0 = 0 and x1 = 15, so
    // 15 columns remain if the picture is that wide.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(from.width, x + width), y1 = std::min(from.height, y + height);
    Picture out;
    if (x1 <= x0 || y1 <= y0) return out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    const std::size_t row = static_cast<std::size_t>(out.width) * 4;
    for (int r = 0; r < out.height; ++r)
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(r) * row,
                    from.rgba.data() + (static_cast<std::size_t>(y0 + r) * from.width + x0) * 4,
                    row);
    return out;
}

}  // namespace pelkora
