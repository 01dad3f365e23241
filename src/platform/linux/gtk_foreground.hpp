#pragma once
// Bringing a toplevel in front of the program the user is in.

#include <gtk/gtk.h>

namespace pelkora {

// Restores the window if minimized, shows it and asks the window manager to
// activate it as a direct user request with a fresh server timestamp, which
// focus-stealing prevention lets through. Without X11 it falls back to a
// plain present.
void bring_to_foreground(GtkWindow* window);

}  // namespace pelkora
