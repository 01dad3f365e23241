#pragma once
// An icon handle from PNG bytes (the embedded tray image), decoded and scaled
// by the Windows Imaging Component.

#include <windows.h>

#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace pelkora {

// A square icon of `size` pixels with the image's alpha; release it with
// DestroyIcon. Fails on empty or undecodable bytes and on anything not PNG.
Result<HICON> icon_from_png(std::span<const std::uint8_t> png, int size);

}  // namespace pelkora
