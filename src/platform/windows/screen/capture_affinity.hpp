#pragma once
// Whether other programs' screen captures and screen sharing see a window.

#include <windows.h>

namespace pelkora {

// Hidden: the window is left out of captures (Windows 10 2004 and later),
// or on older systems shown there as a black area; shown: as any window.
// False when the system refused both.
bool set_capture_hidden(HWND window, bool hidden);

}  // namespace pelkora
