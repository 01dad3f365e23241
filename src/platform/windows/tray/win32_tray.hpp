#pragma once
// The notification-area icon through Shell_NotifyIconW, with its menu as a
// popup menu and its events on a hidden window of the UI thread.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.hpp"

namespace pelkora {

// UI thread only. The icon image is the PNG handed to create(), made into an
// icon of the small icon size for the scale of the tray window's monitor,
// and made again when that scale changes.
class Win32Tray final : public Tray {
public:
    Win32Tray() = default;
    ~Win32Tray() override;
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

    Result<void> create(TraySpec spec) override;
    Result<void> set_text(std::string_view id, std::string_view text) override;
    Result<void> set_tooltip(std::string_view text) override;
    // False while no taskbar runs (Explorer starting or restarting); the
    // icon is added when it announces itself.
    bool host_present() const override { return shown_; }

    // The hidden window that takes the icon's messages, and the message the
    // taskbar sends it (tests drive the icon through them).
    HWND window() const { return window_; }
    static constexpr UINT callback_message = WM_APP + 1;
    // The icon's edge in pixels as last made.
    int icon_size() const { return icon_size_; }

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT on_message(UINT message, WPARAM w, LPARAM l);
    Result<void> add_icon();
    // An icon for `dpi` in place of the one shown.
    Result<void> make_icon(unsigned dpi);
    void show_menu(int x, int y);

    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    int icon_size_ = 0;
    std::vector<std::uint8_t> png_;
    UINT taskbar_created_ = 0;
    bool shown_ = false;
    std::wstring tooltip_;
    std::vector<std::string> ids_;  // menu command n is ids_[n - 1]
    std::function<void(std::string_view)> on_menu_;
    std::function<void()> on_double_click_;
};

}  // namespace pelkora
