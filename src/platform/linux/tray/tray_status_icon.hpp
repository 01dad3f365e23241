#pragma once
// The tray as a GtkStatusIcon, for panels that host XEmbed tray icons.

#include <gtk/gtk.h>

#include <memory>

#include "platform/linux/tray/tray_gtk_menu.hpp"
#include "platform/tray.hpp"

namespace pelkora {

// Event-loop thread only; GTK must be initialised before create().
class StatusIconTray final : public Tray {
public:
    StatusIconTray() = default;
    ~StatusIconTray() override;
    StatusIconTray(const StatusIconTray&) = delete;
    StatusIconTray& operator=(const StatusIconTray&) = delete;

    Result<void> create(TraySpec spec) override;
    Result<void> set_text(std::string_view id, std::string_view text) override;
    Result<void> set_tooltip(std::string_view text) override;

    // For tests and diagnostics; null before create().
    GtkStatusIcon* status_icon() const { return icon_; }
    const GtkTrayMenu* menu() const { return menu_.get(); }

private:
    static gboolean on_button_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
    static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self);

    GtkStatusIcon* icon_ = nullptr;
    std::unique_ptr<GtkTrayMenu> menu_;
    std::function<void()> on_double_click_;
};

}  // namespace pelkora
