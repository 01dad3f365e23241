/*
 * Builds a GTK context menu from a list of entries and passes the id of an activated item to a
 * callback. The entries are checked first; then each item gets its own copy of its id and a
 * handler that carries the GtkTrayMenu pointer. The map from id to item serves later label
 * changes, while a click goes the other way and reads the id off the item.
 */
#include "platform/linux/tray/tray_gtk_menu.hpp"

namespace pelkora {

namespace {

constexpr const char* ID_KEY = "pelkora-tray-id";

// Given a length, g_utf8_validate also refuses embedded NUL bytes, so a text that passes is not
// cut short by a later c_str().
bool is_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

GtkTrayMenu::GtkTrayMenu(GtkMenu* menu, OnChosen on_chosen)
    : menu_(menu), on_chosen_(std::move(on_chosen)) {}

Result<std::unique_ptr<GtkTrayMenu>> GtkTrayMenu::build(const std::vector<TrayMenuEntry>& entries,
                                                        OnChosen on_chosen) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TrayMenuEntry& e = entries[i];
        if (e.is_separator()) continue;
        if (!is_utf8(e.text) || !is_utf8(e.id))
            return fail("tray menu entry \"" + std::string(is_utf8(e.id) ? e.id : "?") +
                        "\" is not valid UTF-8");
        // With the ids open, quit, open, the third entry meets the first at j = 0 and the build
        // fails before a widget exists.
        for (std::size_t j = 0; j < i; ++j)
            if (entries[j].id == e.id) return fail("tray menu id \"" + e.id + "\" is used twice");
    }

    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    // Made before the items because their handlers need its address, which stays the same when the
    // unique_ptr is returned.
    std::unique_ptr<GtkTrayMenu> self(new GtkTrayMenu(GTK_MENU(menu), std::move(on_chosen)));
    for (const TrayMenuEntry& e : entries) {
        if (e.is_separator()) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
            continue;
        }
        // Plain labels: an underscore in a text is shown, not taken as a mnemonic.
        GtkWidget* item = gtk_menu_item_new_with_label(e.text.c_str());
        gtk_widget_set_sensitive(item, e.enabled);
        g_object_set_data_full(G_OBJECT(item), ID_KEY, g_strdup(e.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(&GtkTrayMenu::on_activate), self.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        self->items_.emplace(e.id, GTK_MENU_ITEM(item));
    }
    gtk_widget_show_all(menu);
    return self;
}

GtkTrayMenu::~GtkTrayMenu() {
    // The handlers hold a bare this, so they must go while the items still exist.
    for (auto& [id, item] : items_) g_signal_handlers_disconnect_by_data(item, this);
    // The reference taken in build() keeps the menu object valid through this call.
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
}

GtkMenuItem* GtkTrayMenu::item(std::string_view id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

Result<void> GtkTrayMenu::set_text(std::string_view id, std::string_view text) {
    GtkMenuItem* target = item(id);
    if (target == nullptr) return fail("no tray menu item \"" + std::string(id) + "\"");
    if (!is_utf8(text))
        return fail("the text for tray menu item \"" + std::string(id) + "\" is not valid UTF-8");
    gtk_menu_item_set_label(target, std::string(text).c_str());
    return {};
}

void GtkTrayMenu::on_activate(GtkMenuItem* item, gpointer self) {
    // GTK's own menu never activates a disabled item, but the D-Bus menu
    // bridge activates whatever a host sends a click for.
    if (!gtk_widget_is_sensitive(GTK_WIDGET(item))) return;
    auto* menu = static_cast<GtkTrayMenu*>(self);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ID_KEY));
    if (id != nullptr && menu->on_chosen_) menu->on_chosen_(id);
}

}  // namespace pelkora
