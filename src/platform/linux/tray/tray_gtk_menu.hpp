#pragma once
// The tray's context menu as a GtkMenu, shared by both tray kinds. Lives and
// is used on the event-loop thread only.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.hpp"
#include "util/result.hpp"

namespace pelkora {

class GtkTrayMenu {
public:
    using OnChosen = std::function<void(std::string_view id)>;

    // Fails on a duplicate id or a text that is not UTF-8.
    static Result<std::unique_ptr<GtkTrayMenu>> build(const std::vector<TrayMenuEntry>& entries,
                                                      OnChosen on_chosen);
    ~GtkTrayMenu();
    GtkTrayMenu(const GtkTrayMenu&) = delete;
    GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

    GtkMenu* widget() const { return menu_; }
    // The item with `id`, or null.
    GtkMenuItem* item(std::string_view id) const;
    Result<void> set_text(std::string_view id, std::string_view text);

private:
    GtkTrayMenu(GtkMenu* menu, OnChosen on_chosen);
    static void on_activate(GtkMenuItem* item, gpointer self);

    GtkMenu* menu_;  // owned (sunk reference)
    OnChosen on_chosen_;
    std::map<std::string, GtkMenuItem*, std::less<>> items_;
};

}  // namespace pelkora
