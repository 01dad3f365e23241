#include "platform/linux/gtk/gtk_foreground.hpp"

#include <gdk/gdkx.h>

#include "platform/linux/x11/x11_activation.hpp"

namespace pelkora {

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
    send_activation_request(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), now, 0);
}

void hold_focus(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
    // The server counts milliseconds: a moment's wait makes ours strictly newer.
    g_usleep(2000);
    const guint32 now = gdk_x11_get_server_time(gdk_window);
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    // Gone from the screen meanwhile: the server refuses it, and that is fine.
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), RevertToParent,
                   now);
    gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace pelkora
