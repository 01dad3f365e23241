#pragma once
// Bringing a toplevel in front of the program the user is in.

#include <gtk/gtk.h>

namespace pelkora {

// Restores the window if minimized, shows it and asks the window manager to
// activate it as a direct user request with a fresh server timestamp, which
// focus-stealing prevention lets through. Without X11 it falls back to a
// plain present.
void bring_to_foreground(GtkWindow* window);

// Sets the focus, which the window has just been given, again with a server
// timestamp newer than the one it was given with. Hiding a focused window
// makes the window manager hand the focus to the program before it, which
// takes it late and with the manager's timestamp; when the manager focused
// our next window within the same millisecond, that late answer is no older
// than our focus and takes it away. Once our focus is newer, it is refused.
// Nothing without X11.
void hold_focus(GtkWindow* window);

}  // namespace pelkora
