#pragma once
// What both tray kinds make of a TraySpec before they show anything.

#include <memory>

#include "platform/linux/tray/tray_gtk_menu.hpp"
#include "platform/linux/tray/tray_image.hpp"
#include "platform/tray.hpp"
#include "util/result.hpp"

namespace pelkora {

struct TrayParts {
    PixbufPtr image;
    std::unique_ptr<GtkTrayMenu> menu;
};

// Fails on a tooltip that is not UTF-8, an image that is not a PNG, or a
// menu that cannot be built. The menu takes over spec.on_menu.
Result<TrayParts> make_tray_parts(TraySpec& spec);

}  // namespace pelkora
