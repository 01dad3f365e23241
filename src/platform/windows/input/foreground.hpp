#pragma once
// Making a window the foreground window while another program is in front,
// which the system refuses a plain SetForegroundWindow.

#include <windows.h>

namespace pelkora {

// Restores it if minimized, joins the input of the foreground window's
// thread, releases Alt, lifts the window above all and back, brings it to
// the top and makes it the foreground window. For our own windows.
void force_foreground(HWND window);

// Hands the focus back to another program's window: joins the foreground
// thread's input and makes it the foreground window. Its size, place and
// layering stay as the program left them. The caller has released Alt
// (restore_focus does): a second key-up would reach the program as well.
void give_focus_back(HWND window);

}  // namespace pelkora
