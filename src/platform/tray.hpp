#pragma once
// The notification-area icon and its menu.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pelkora {

struct TrayMenuEntry {
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = true;
    static TrayMenuEntry separator() { return {}; }
    bool is_separator() const { return id.empty(); }
};

struct TraySpec {
    std::string id;
    std::span<const std::uint8_t> png;  // the icon image, PNG with alpha
    std::string tooltip;
    std::vector<TrayMenuEntry> menu;
    // Both run on the event-loop thread.
    std::function<void(std::string_view id)> on_menu;
    std::function<void()> on_double_click;
};

class Tray {
public:
    virtual ~Tray() = default;
    // Right click opens the menu, left click nothing, a double click calls
    // on_double_click. Any failure is returned.
    virtual Result<void> create(TraySpec spec) = 0;
    virtual Result<void> set_text(std::string_view id, std::string_view text) = 0;
    // What the icon says when pointed at (a StatusNotifier host shows it as
    // the item's title).
    virtual Result<void> set_tooltip(std::string_view text) = 0;
    // False while the desktop has no tray area at all, so the icon cannot be
    // seen; it shows by itself once a tray host turns up.
    virtual bool host_present() const { return true; }
};

}  // namespace pelkora
