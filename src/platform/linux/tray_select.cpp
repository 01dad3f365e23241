/*
 * Asks the session bus once whether a StatusNotifier watcher is there, makes the matching kind of
 * tray and forwards text changes to it.
 */
#include "platform/linux/tray_select.hpp"

#include <gio/gio.h>

#include "platform/linux/tray_indicator.hpp"
#include "platform/linux/tray_status_icon.hpp"

namespace pelkora {

bool status_notifier_watcher_present() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    // A null reply, after an error or 2000 ms without an answer, is taken as no watcher.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

DesktopTray::DesktopTray() = default;
DesktopTray::~DesktopTray() = default;

Result<void> DesktopTray::create(TraySpec spec) {
    if (impl_ != nullptr) return fail("the tray icon exists already");
    // Held in a local until create() succeeds: after a failure impl_ is still null and kind_ still
    // none, so create() can be called again.
    std::unique_ptr<Tray> impl;
    TrayKind kind;
    if (status_notifier_watcher_present()) {
        impl = std::make_unique<IndicatorTray>(g_get_user_runtime_dir());
        kind = TrayKind::status_notifier;
    } else {
        // No XEmbed manager is looked for here, so success does not mean that a panel shows the
        // icon.
        impl = std::make_unique<StatusIconTray>();
        kind = TrayKind::xembed;
    }
    auto created = impl->create(std::move(spec));
    if (!created) return created;
    impl_ = std::move(impl);
    kind_ = kind;
    return {};
}

Result<void> DesktopTray::set_text(std::string_view id, std::string_view text) {
    if (impl_ == nullptr) return fail("the tray icon has not been created");
    return impl_->set_text(id, text);
}

}  // namespace pelkora
