/*
 * Puts up a tray icon through the session bus watcher if there is one, else as an XEmbed icon, and
 * forwards later calls to the tray it made. If no XEmbed manager is found either, a copy of the
 * spec is kept while two events are awaited: the watcher's name appearing on the bus, and the icon
 * being embedded. The first to succeed settles the choice and ends the wait. Both callbacks carry
 * a bare this, so the wait has to end before the object goes.
 */
#include "platform/linux/tray/tray_select.hpp"

#include <gio/gio.h>

#include <string>

#include "platform/linux/tray/tray_indicator.hpp"
#include "platform/linux/tray/tray_status_icon.hpp"

// Last: Xlib's macros (None, Status) clash with the headers above.
#include <gdk/gdkx.h>

namespace pelkora {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

}  // namespace

bool status_notifier_watcher_present() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    // An error, or 2000 ms without an answer, gives a null reply and counts as no watcher.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return false;
    // g_variant_get writes a gboolean for "b", which is wider than a bool, so the variable needs
    // this type.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool xembed_tray_manager_present() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // Screen 0 gives the name _NET_SYSTEM_TRAY_S0. False lets Xlib create a missing atom, and a
    // selection nobody has claimed has the owner None.
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

DesktopTray::DesktopTray() = default;

DesktopTray::~DesktopTray() {
    // Runs before the members are destroyed, while the icon held by impl_ still exists to
    // disconnect from.
    stop_waiting();
}

Result<void> DesktopTray::create(TraySpec spec) {
    if (impl_ != nullptr) return fail("the tray icon exists already");
    if (status_notifier_watcher_present()) {
        auto indicator = std::make_unique<IndicatorTray>(g_get_user_runtime_dir());
        if (auto created = indicator->create(std::move(spec)); !created) return created;
        impl_ = std::move(indicator);
        kind_ = TrayKind::status_notifier;
        host_ = true;
        return {};
    }
    // Made even without a manager: GTK docks the icon once one appears.
    TraySpec kept = spec;
    auto icon = std::make_unique<StatusIconTray>();
    if (auto created = icon->create(std::move(spec)); !created) return created;
    GtkStatusIcon* status_icon = icon->status_icon();
    impl_ = std::move(icon);
    kind_ = TrayKind::xembed;
    host_ = xembed_tray_manager_present();
    if (!host_) {
        // The copy had to be taken before create(), which was given the original by move,
        // callbacks included.
        spec_ = std::move(kept);
        wait_for_host(status_icon);
    }
    return {};
}

Result<void> DesktopTray::set_text(std::string_view id, std::string_view text) {
    if (impl_ == nullptr) return fail("the tray icon has not been created");
    // Once the wait is over spec_.menu is empty and this loop does nothing.
    for (auto& entry : spec_.menu)
        if (entry.id == id) entry.text = text;
    return impl_->set_text(id, text);
}

Result<void> DesktopTray::set_tooltip(std::string_view text) {
    if (impl_ == nullptr) return fail("the tray icon has not been created");
    spec_.tooltip = text;
    return impl_->set_tooltip(text);
}

void DesktopTray::wait_for_host(GtkStatusIcon* icon) {
    // Without a session bus this never reports; the XEmbed side still can.
    watch_ = g_bus_watch_name(
        G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<DesktopTray*>(self)->on_watcher_appeared();
        },
        nullptr, this, nullptr);
    waiting_icon_ = icon;
    embedded_handler_ = g_signal_connect(icon, "notify::embedded",
                                         G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                                             static_cast<DesktopTray*>(self)->on_embedded();
                                         }),
                                         this);
}

// Zero and null mark what is not active, so a repeated call finds nothing to unwatch or
// disconnect.
void DesktopTray::stop_waiting() {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    watch_ = 0;
    if (waiting_icon_ != nullptr) g_signal_handler_disconnect(waiting_icon_, embedded_handler_);
    waiting_icon_ = nullptr;
    embedded_handler_ = 0;
    spec_ = {};
}

void DesktopTray::on_embedded() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const bool embedded = gtk_status_icon_is_embedded(waiting_icon_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!embedded) return;
    host_ = true;
    stop_waiting();
}

void DesktopTray::on_watcher_appeared() {
    auto indicator = std::make_unique<IndicatorTray>(g_get_user_runtime_dir());
    // A failure leaves the XEmbed icon waiting, as before.
    if (!indicator->create(spec_)) return;
    // Must come before impl_ is replaced, since that destroys the XEmbed icon waiting_icon_ points
    // to. It also clears spec_, so it has to follow create(), which works on a copy.
    stop_waiting();
    impl_ = std::move(indicator);
    kind_ = TrayKind::status_notifier;
    host_ = true;
}

}  // namespace pelkora
