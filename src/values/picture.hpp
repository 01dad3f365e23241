#pragma once
// A picture taken from the screen or the clipboard, before it is scaled and
// encoded for a request: straight (not premultiplied) RGBA, 8 bits a channel,
// rows top to bottom with no padding, so `rgba.size() == width * height * 4`.

#include <cstdint>
#include <vector>

namespace pelkora {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Picture&) const = default;
};

}  // namespace pelkora
