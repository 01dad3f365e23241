// The floor for start-up: a bare GTK program that grabs one key once GTK is
// up, as any tray program must at least do. startup_bench runs it beside
// the real program and compares.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return 1;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    XGrabKey(display, XKeysymToKeycode(display, XK_1), ControlMask | ShiftMask,
             DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    gtk_main();
    return 0;
}
