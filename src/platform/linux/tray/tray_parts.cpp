/*
 * Checks a tray's tooltip, image and menu in that order and returns the decoded image with the
 * finished menu.
 */
#include "platform/linux/tray/tray_parts.hpp"

#include <utility>

namespace pelkora {

Result<TrayParts> make_tray_parts(TraySpec& spec) {
    if (!g_utf8_validate(spec.tooltip.data(), static_cast<gssize>(spec.tooltip.size()), nullptr))
        return fail("the tray tooltip is not valid UTF-8");
    auto image = decode_png(spec.png);
    if (!image) return fail(image.error());
    // Done last, so a bad tooltip or image leaves spec.on_menu with the caller.
    auto menu = GtkTrayMenu::build(spec.menu, std::move(spec.on_menu));
    if (!menu) return fail(menu.error());
    return TrayParts{std::move(image.value()), std::move(menu.value())};
}

}  // namespace pelkora
