#include "platform/windows/input/win32_focus.hpp"

#include <windows.h>

#include "platform/windows/input/elevation.hpp"
#include "platform/windows/input/foreground.hpp"

namespace pelkora {

namespace {

HWND to_hwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowHandle from_hwnd(HWND window) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

}  // namespace

std::optional<ForegroundWindow> Win32Focus::foreground() {
    const HWND window = GetForegroundWindow();
    if (window == nullptr) return std::nullopt;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return ForegroundWindow{from_hwnd(window), process != 0 && process == GetCurrentProcessId()};
}

void Win32Focus::activate(WindowHandle window) {
    if (window == 0) return;
    give_focus_back(to_hwnd(window));
}

bool Win32Focus::paste_target_refused() {
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    // No window in front: nothing to refuse.
    if (process == 0) return false;
    return paste_refused(probe_elevation(process), probe_own_elevation());
}

}  // namespace pelkora
