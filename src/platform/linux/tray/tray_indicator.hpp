#pragma once
// The tray as a StatusNotifierItem through libayatana-appindicator, for
// desktops whose session bus has a StatusNotifierWatcher. Such hosts show the
// menu on a click; they send no double clicks to the program.

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <memory>

#include "platform/linux/tray/tray_gtk_menu.hpp"
#include "platform/tray.hpp"

namespace pelkora {

// Event-loop thread only; GTK must be initialised before create().
class IndicatorTray final : public Tray {
public:
    // The icon file is written into a private folder made under `runtime_dir`.
    explicit IndicatorTray(std::filesystem::path runtime_dir);
    ~IndicatorTray() override;
    IndicatorTray(const IndicatorTray&) = delete;
    IndicatorTray& operator=(const IndicatorTray&) = delete;

    Result<void> create(TraySpec spec) override;
    Result<void> set_text(std::string_view id, std::string_view text) override;
    Result<void> set_tooltip(std::string_view text) override;

    AppIndicator* indicator() const { return indicator_; }
    const GtkTrayMenu* menu() const { return menu_.get(); }
    // The folder holding the icon file; empty before create().
    const std::filesystem::path& icon_dir() const { return icon_dir_; }

private:
    void remove_icon_dir();

    std::filesystem::path runtime_dir_;
    std::filesystem::path icon_dir_;
    AppIndicator* indicator_ = nullptr;
    std::unique_ptr<GtkTrayMenu> menu_;
};

}  // namespace pelkora
