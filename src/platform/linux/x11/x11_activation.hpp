#pragma once
// The window manager's activation request (EWMH _NET_ACTIVE_WINDOW).

#include <X11/Xlib.h>

namespace pelkora {

// Asks the window manager to activate `window` on behalf of the user: a
// pager's request, which window managers obey even while another program
// has the focus. `time` is a server timestamp newer than the user's last
// input, `active` the window that has the focus now (0 when none or not
// known). Flushed, not waited for.
void send_activation_request(Display* display, Window window, Time time, Window active);

}  // namespace pelkora
