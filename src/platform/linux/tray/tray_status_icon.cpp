#include "platform/linux/tray/tray_status_icon.hpp"

#include "platform/linux/tray/tray_parts.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the only XEmbed tray client GTK
// has; the warnings are silenced around its calls only.

namespace pelkora {

StatusIconTray::~StatusIconTray() {
    if (icon_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(icon_, this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon_, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(icon_);
}

Result<void> StatusIconTray::create(TraySpec spec) {
    if (icon_ != nullptr) return fail("the tray icon exists already");
    if (gdk_display_get_default() == nullptr) return fail("no display for the tray icon");
    auto parts = make_tray_parts(spec);
    if (!parts) return fail(parts.error());

    menu_ = std::move(parts->menu);
    on_double_click_ = std::move(spec.on_double_click);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    icon_ = gtk_status_icon_new_from_pixbuf(parts->image.get());
    gtk_status_icon_set_name(icon_, spec.id.c_str());
    gtk_status_icon_set_title(icon_, spec.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon_, spec.tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    // "activate" (a single left click, or Enter on a focused icon) is left
    // unconnected: a left click opens nothing.
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&StatusIconTray::on_button_press),
                     this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIconTray::on_popup_menu), this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {};
}

Result<void> StatusIconTray::set_text(std::string_view id, std::string_view text) {
    if (menu_ == nullptr) return fail("the tray icon has not been created");
    return menu_->set_text(id, text);
}

Result<void> StatusIconTray::set_tooltip(std::string_view text) {
    if (icon_ == nullptr) return fail("the tray icon has not been created");
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return fail("the tray tooltip is not valid UTF-8");
    const std::string tooltip(text);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_title(icon_, tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {};
}

// A double click arrives as press, press and a separate double-press event.
// Taking only the double press, and swallowing the left presses so GTK never
// turns them into "activate", makes one double click one call and a single
// click nothing.
gboolean StatusIconTray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    if (event->button != GDK_BUTTON_PRIMARY) return FALSE;  // right click: "popup-menu"
    auto* tray = static_cast<StatusIconTray*>(self);
    if (event->type == GDK_2BUTTON_PRESS && tray->on_double_click_) tray->on_double_click_();
    return TRUE;
}

void StatusIconTray::on_popup_menu(GtkStatusIcon*, guint, guint, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    // The current event is the press that asked for the menu; the menu takes
    // its seat and position from it.
    gtk_menu_popup_at_pointer(tray->menu_->widget(), nullptr);
}

}  // namespace pelkora
