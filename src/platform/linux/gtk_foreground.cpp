#include "platform/linux/gtk_foreground.hpp"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

namespace pelkora {

namespace {

// EWMH source indication: 2 is a pager or other tool acting for the user,
// which window managers obey even when another program has the focus.
constexpr long kSourceUserTool = 2;

void send_active_window_request(GdkWindow* window, guint32 timestamp) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
    const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = GDK_WINDOW_XID(window);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourceUserTool;
    event.xclient.data.l[1] = static_cast<long>(timestamp);
    event.xclient.data.l[2] = 0;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

}  // namespace

void bring_to_foreground(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    gtk_window_deiconify(window);
    gtk_widget_realize(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) {
        gtk_window_present(window);
        return;
    }
    // A timestamp from the server is newer than any input the user gave so
    // far, so the activation is not taken for a stale request.
    const guint32 now = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window, now);
    send_active_window_request(gdk_window, now);
}

}  // namespace pelkora
