#pragma once
// The size of the notification-area icon for the scale of the monitor the
// tray's window is on. The calls that tell it came with Windows 10 1607 and
// are looked up at run time; without them the system's one scale applies.

#include <windows.h>

namespace pelkora {

// The window's DPI; the system's where Windows cannot tell per window.
unsigned window_dpi(HWND window);

// The small icon's edge in pixels at `dpi` (16 at 96 DPI).
int small_icon_size(unsigned dpi);

}  // namespace pelkora
