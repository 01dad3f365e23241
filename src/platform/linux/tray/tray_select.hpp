#pragma once
// The tray the desktop can show: a StatusNotifierItem where the session bus
// has a watcher, an XEmbed tray icon otherwise. Chosen at create(); on a
// desktop with neither host, the XEmbed icon waits and the choice is made
// again when a watcher turns up first.

#include <gtk/gtk.h>

#include <memory>

#include "platform/tray.hpp"

namespace pelkora {

enum class TrayKind { none, status_notifier, xembed };

// Whether the session bus has an org.kde.StatusNotifierWatcher. False when
// there is no session bus. Blocks for one D-Bus round trip.
bool status_notifier_watcher_present();

// Whether the default screen has an XEmbed tray manager (an owner of
// _NET_SYSTEM_TRAY_S<screen>). GTK must be initialised.
bool xembed_tray_manager_present();

// Event-loop thread only.
class DesktopTray final : public Tray {
public:
    DesktopTray();
    ~DesktopTray() override;
    DesktopTray(const DesktopTray&) = delete;
    DesktopTray& operator=(const DesktopTray&) = delete;

    Result<void> create(TraySpec spec) override;
    Result<void> set_text(std::string_view id, std::string_view text) override;
    Result<void> set_tooltip(std::string_view text) override;
    bool host_present() const override { return host_; }

    // What is in use; none before create() or after it failed.
    TrayKind kind() const { return kind_; }

private:
    void wait_for_host(GtkStatusIcon* icon);
    void stop_waiting();
    void on_watcher_appeared();
    void on_embedded();

    std::unique_ptr<Tray> impl_;
    TrayKind kind_ = TrayKind::none;
    bool host_ = false;
    // Kept while waiting for a host, texts updated, to build the
    // StatusNotifier form from should a watcher come first.
    TraySpec spec_;
    guint watch_ = 0;
    GtkStatusIcon* waiting_icon_ = nullptr;  // the XEmbed icon, until a host embeds it
    gulong embedded_handler_ = 0;
};

}  // namespace pelkora
