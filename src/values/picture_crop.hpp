#pragma once
// A rectangle cut out of a picture.

#include "values/picture.hpp"

namespace pelkora {

// The part of `from` at (x, y) of the given size, clipped to the picture; an
// empty picture when nothing of it lies inside.
Picture crop(const Picture& from, int x, int y, int width, int height);

}  // namespace pelkora
