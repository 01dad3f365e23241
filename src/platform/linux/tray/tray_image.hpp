#pragma once
// Decodes the tray icon's PNG bytes.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <span>

#include "util/result.hpp"

namespace pelkora {

struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Fails on empty or undecodable bytes and on anything that is not a PNG.
Result<PixbufPtr> decode_png(std::span<const std::uint8_t> png);

}  // namespace pelkora
