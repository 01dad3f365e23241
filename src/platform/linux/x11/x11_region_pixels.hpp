#pragma once
// The screen's pixels as an X server hands them over, turned into a picture,
// and the dimmed copy the marking is drawn over.

#include <X11/Xlib.h>

#include "values/picture.hpp"
#include "values/picture_crop.hpp"

namespace pelkora {

// Straight RGBA from a ZPixmap image of a TrueColor visual (any channel
// masks, 16, 24 or 32 bits a pixel); an empty picture for anything else.
Picture picture_from_ximage(XImage& image);

// Darkens the image in place, as the screen looks behind the marking.
void dim_ximage(XImage& image);

}  // namespace pelkora
