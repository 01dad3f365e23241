#pragma once
// The tray the desktop can show: a StatusNotifierItem where the session bus
// has a watcher, an XEmbed tray icon otherwise. Chosen once, at create().

#include <filesystem>
#include <memory>

#include "platform/tray.hpp"

namespace pelkora {

enum class TrayKind { none, status_notifier, xembed };

// Whether the session bus has an org.kde.StatusNotifierWatcher. False when
// there is no session bus. Blocks for one D-Bus round trip.
bool status_notifier_watcher_present();

// Event-loop thread only.
class DesktopTray final : public Tray {
public:
    DesktopTray();
    ~DesktopTray() override;

    Result<void> create(TraySpec spec) override;
    Result<void> set_text(std::string_view id, std::string_view text) override;

    // What create() chose; none before it or after it failed.
    TrayKind kind() const { return kind_; }

private:
    std::unique_ptr<Tray> impl_;
    TrayKind kind_ = TrayKind::none;
};

}  // namespace pelkora
