#pragma once
// Making a picture smaller for a request, in portable code: each new pixel is
// the average of the area of the old ones it covers (a box filter), weighted
// by their opacity so that see-through pixels lend no colour to the edges.

#include "values/picture.hpp"

namespace pelkora {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size with the long side at most `max_side`, the aspect kept (each side
// at least 1); the size itself when it already fits.
PictureSize fitted_size(int width, int height, int max_side);

// The picture at `size`, which is not larger than it on either side.
Picture scale_down(const Picture& picture, PictureSize size);

}  // namespace pelkora
