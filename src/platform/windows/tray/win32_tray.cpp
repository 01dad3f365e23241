/*
 * Puts an icon in the notification area and turns the taskbar's messages about it into calls of
 * the menu and double-click handlers. create() builds the menu, the hidden window and the image in
 * that order, then add_icon() hands them to the taskbar. window_proc() finds the object through
 * the window's user data, and on_message() sorts what arrives. shown_ records that the taskbar has
 * the icon; make_icon() and set_tooltip() send it changes only while that is set. A
 * "TaskbarCreated" broadcast clears it and adds the icon again from the stored image and tooltip.
 */
#include "platform/windows/tray/win32_tray.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>

#include "platform/windows/messages.hpp"
#include "platform/windows/tray/png_icon.hpp"
#include "platform/windows/tray/tray_dpi.hpp"
#include "platform/windows/wide.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

constexpr wchar_t kClassName[] = L"lt.pelkora.Pelkora.Tray";
constexpr UINT kIconId = 1;
constexpr UINT kCallback = Win32Tray::callback_message;

void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception&) {
        // A fault in one handler must not take the event loop down.
    }
}

// Window and kIconId together identify the icon to the taskbar, so every call about it must start
// from the same pair. uFlags is left at 0: the caller sets a flag for each field it fills.
NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kIconId;
    return data;
}

}  // namespace

Win32Tray::~Win32Tray() {
    if (shown_) {
        NOTIFYICONDATAW data = icon_data(window_);
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (window_ != nullptr) {
        // With the pointer cleared, the messages DestroyWindow sends go to DefWindowProcW and not
        // to an object being torn down.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    // The menu was never attached to the window, so DestroyWindow does not free it.
    if (menu_ != nullptr) DestroyMenu(menu_);
    if (icon_ != nullptr) DestroyIcon(icon_);
}

Result<void> Win32Tray::create(TraySpec spec) {
    if (window_ != nullptr) return fail("the tray icon exists already");
    if (!is_valid_utf8(spec.tooltip)) return fail("the tray tooltip is not valid UTF-8");
    // The tooltip field holds 127 characters and its terminator.
    tooltip_ = win::widen(spec.tooltip).substr(0, std::size(NOTIFYICONDATAW{}.szTip) - 1);

    std::vector<std::wstring> texts;
    // The entries are checked and widened before the popup menu is made, so a bad one fails with
    // no menu behind it. Ids must be unique because set_text() takes the first match.
    for (std::size_t i = 0; i < spec.menu.size(); ++i) {
        const TrayMenuEntry& e = spec.menu[i];
        if (e.is_separator()) continue;
        if (!is_valid_utf8(e.text) || !is_valid_utf8(e.id))
            return fail("tray menu entry \"" + std::string(is_valid_utf8(e.id) ? e.id : "?") +
                        "\" is not valid UTF-8");
        for (std::size_t j = 0; j < i; ++j)
            if (spec.menu[j].id == e.id) return fail("tray menu id \"" + e.id + "\" is used twice");
        texts.push_back(win::widen(e.text));
    }

    menu_ = CreatePopupMenu();
    if (menu_ == nullptr)
        return fail("cannot make the tray menu: " + system_message(GetLastError()));
    // texts has no slot for a separator, so this index moves on only for real items.
    std::size_t next_text = 0;
    for (const TrayMenuEntry& e : spec.menu) {
        BOOL added = FALSE;
        if (e.is_separator()) {
            added = AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        } else {
            // The id is stored before the item is appended, so ids_.size() is its command number:
            // 1 for the first item, 2 for the second. 0 stays free, since TrackPopupMenuEx returns
            // it when nothing was chosen.
            ids_.push_back(e.id);
            const UINT flags = MF_STRING | (e.enabled ? MF_ENABLED : MF_GRAYED);
            added = AppendMenuW(menu_, flags, ids_.size(), texts[next_text++].c_str());
        }
        if (!added) return fail("cannot make the tray menu: " + system_message(GetLastError()));
    }

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Tray::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    // The class outlives the window, so a later tray in the same process finds it registered; that
    // counts as success.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the tray window class: " + system_message(GetLastError()));
    // A top-level window, never shown: message-only windows miss the
    // "TaskbarCreated" broadcast.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"Pelkora", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, wc.hInstance, nullptr);
    if (window_ == nullptr)
        return fail("cannot create the tray window: " + system_message(GetLastError()));
    // Messages sent during CreateWindowExW came before this and went to DefWindowProcW.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The bytes are copied because make_icon() decodes them again whenever the icon size changes.
    png_.assign(spec.png.begin(), spec.png.end());
    if (auto made = make_icon(window_dpi(window_)); !made) return made;
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // An elevated copy hears Explorer's broadcast only when it lets it in.
    if (taskbar_created_ != 0)
        ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);

    on_menu_ = std::move(spec.on_menu);
    on_double_click_ = std::move(spec.on_double_click);

    if (auto added = add_icon(); !added) {
        // No taskbar yet (a start at sign-in can beat Explorer): the icon is
        // added when it announces itself. Any other refusal is a failure.
        if (FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr) return added;
    }
    return {};
}

// Needs window_, icon_ and tooltip_ in place. It sends the whole icon each time, so it serves the
// first add and a restarted taskbar alike.
Result<void> Win32Tray::add_icon() {
    NOTIFYICONDATAW data = icon_data(window_);
    // Under version 4 the shell hides the standard tooltip unless NIF_SHOWTIP asks for it.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kCallback;
    data.hIcon = icon_;
    // tooltip_ holds at most 127 characters, so the terminator lands at index 127 at the latest,
    // the last of szTip.
    std::copy(tooltip_.begin(), tooltip_.end(), data.szTip);
    data.szTip[tooltip_.size()] = L'\0';
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
        // A taskbar that restarted may still know the icon from before.
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("the taskbar refused the tray icon");
    }
    shown_ = true;
    // Version 4 reports a right click as WM_CONTEXTMENU with the anchor point.
    data.uVersion = NOTIFYICON_VERSION_4;
    // Has to follow the add: a new icon starts with the old behaviour, where WPARAM carries the
    // icon's id and not the point on_message() reads.
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return {};
}

// A new DPI that leads to the same edge keeps the icon. If decoding fails, the old icon and size
// stay in use.
Result<void> Win32Tray::make_icon(unsigned dpi) {
    const int size = small_icon_size(dpi);
    if (icon_ != nullptr && size == icon_size_) return {};
    auto icon = icon_from_png(png_, size);
    if (!icon) return fail(icon.error());
    // The taskbar gets the new handle before the old one is destroyed, so it is not left pointing
    // at a dead icon.
    if (shown_) {
        NOTIFYICONDATAW data = icon_data(window_);
        data.uFlags = NIF_ICON;
        data.hIcon = *icon;
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = *icon;
    icon_size_ = size;
    return {};
}

Result<void> Win32Tray::set_tooltip(std::string_view text) {
    if (window_ == nullptr) return fail("the tray icon has not been created");
    if (!is_valid_utf8(text)) return fail("the tray tooltip is not valid UTF-8");
    // Cut as in create(), so the copies into szTip here and in add_icon() fit.
    tooltip_ = win::widen(text).substr(0, std::size(NOTIFYICONDATAW{}.szTip) - 1);
    if (!shown_) return {};  // added with it once the taskbar is there
    NOTIFYICONDATAW data = icon_data(window_);
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    std::copy(tooltip_.begin(), tooltip_.end(), data.szTip);
    data.szTip[tooltip_.size()] = L'\0';
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("the taskbar refused the tooltip");
    return {};
}

Result<void> Win32Tray::set_text(std::string_view id, std::string_view text) {
    if (menu_ == nullptr) return fail("the tray icon has not been created");
    const auto found = std::find(ids_.begin(), ids_.end(), id);
    if (found == ids_.end()) return fail("no tray menu item \"" + std::string(id) + "\"");
    if (!is_valid_utf8(text))
        return fail("the text for tray menu item \"" + std::string(id) + "\" is not valid UTF-8");
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    // dwTypeData wants a writable pointer, and the text must live until SetMenuItemInfoW returns.
    std::wstring wide = win::widen(text);
    info.dwTypeData = wide.data();
    // Back from index to command number: the id at index 2 is command 3. FALSE below makes Windows
    // look the item up by command, not by position, so separators do not matter.
    const UINT command = static_cast<UINT>(found - ids_.begin()) + 1;
    if (!SetMenuItemInfoW(menu_, command, FALSE, &info))
        return fail(system_message(GetLastError()));
    return {};
}

void Win32Tray::show_menu(int x, int y) {
    // Without the foreground the menu would not close when the user clicks
    // elsewhere; the WM_NULL lets a second right click open it again.
    SetForegroundWindow(window_);
    // TPM_RETURNCMD brings the choice back as the return value and not as a WM_COMMAND. The call
    // returns once the menu has closed.
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
    flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const auto command =
        static_cast<std::size_t>(TrackPopupMenuEx(menu_, flags, x, y, window_, nullptr));
    PostMessageW(window_, WM_NULL, 0, 0);
    if (command == 0 || command > ids_.size() || !on_menu_) return;
    // A grayed item cannot be chosen; nothing else is checked here.
    const std::string id = ids_[command - 1];
    // The handler gets a view of the local copy, good only for the duration of the call.
    run_guarded([&] { on_menu_(id); });
}

LRESULT Win32Tray::on_message(UINT message, WPARAM w, LPARAM l) {
    if (message == kCallback) {
        // In version 4 the low word of LPARAM is the event, and WPARAM packs the anchor point as
        // two signed 16-bit numbers. The macros keep the sign, which monitors left of or above the
        // primary one need: 0xFF9C reads as -100.
        switch (LOWORD(l)) {
            case WM_CONTEXTMENU:
                show_menu(GET_X_LPARAM(w), GET_Y_LPARAM(w));
                break;
            case WM_LBUTTONDBLCLK:
                if (on_double_click_) run_guarded(on_double_click_);
                break;
            default:
                break;  // single clicks, hovering: nothing
        }
        return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        // The new taskbar does not have the icon yet. Clearing the flag first keeps make_icon()
        // from modifying a missing entry, and leaves host_present() false if the add fails.
        shown_ = false;
        // Explorer starts again after some scale changes.
        (void)make_icon(window_dpi(window_));
        (void)add_icon();
        return 0;
    }
    // The low word of WPARAM is the new DPI, for example 144 at 150 percent scale.
    if (message == WM_DPICHANGED) {
        // The window is never shown, so the suggested rectangle is ignored.
        (void)make_icon(LOWORD(w));
        return 0;
    }
    return DefWindowProcW(window_, message, w, l);
}

LRESULT CALLBACK Win32Tray::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, w, l);
    return self->on_message(message, w, l);
}

}  // namespace pelkora
