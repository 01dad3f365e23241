#pragma once
// Playing a StatusNotifier host in tests: a session bus connection of the
// test's own, calls that keep the main context running (the item under test
// answers from the same process), and the menu as GetLayout gives it.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/tray_fixture.hpp"

namespace pelkora::test {

inline constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
inline constexpr const char* MENU_IFACE = "com.canonical.dbusmenu";

using Variant = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

inline Variant own(GVariant* v) {
    return {v, &g_variant_unref};
}

// A host's view of the bus: a connection of its own, and calls that keep the
// default main context running, since the item under test lives in this
// process and answers from it.
class Host {
public:
    Host() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            bus_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (error != nullptr) {
            error_ = error->message;
            g_error_free(error);
        }
    }
    ~Host() {
        for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
        if (bus_ != nullptr) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    GDBusConnection* bus() const { return bus_; }
    const std::string& error() const { return error_; }

    // The reply, or null with the D-Bus error in `*error`.
    Variant call(const std::string& dest, const std::string& path, const char* iface,
                 const char* method, GVariant* args, std::string* error = nullptr) {
        struct Pending {
            GVariant* reply = nullptr;
            std::string error;
            bool done = false;
        };
        auto* pending = new Pending;
        g_dbus_connection_call(
            bus_, dest.c_str(), path.c_str(), iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
            CALL_MS, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* e = nullptr;
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
                if (e != nullptr) {
                    p->error = e->message;
                    g_error_free(e);
                }
                p->done = true;
            },
            pending);
        // GDBus ends the call at CALL_MS; past that the callback is lost and
        // the leak is the lesser harm.
        if (!spin_until([&] { return pending->done; }, CALL_MS + 5000)) {
            if (error != nullptr) *error = "no reply at all";
            return own(nullptr);
        }
        Variant reply = own(pending->reply);
        if (error != nullptr) *error = pending->error;
        delete pending;
        return reply;
    }

    Variant property(const std::string& dest, const std::string& path, const char* iface,
                     const char* name, std::string* error = nullptr) {
        Variant reply = call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", iface, name), error);
        if (!reply) return reply;
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        return own(value);
    }

    // Counts the signals `member` of `iface` from `sender`.
    void count_signal(const std::string& sender, const char* iface, const char* member,
                      int* count) {
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            bus_, sender.c_str(), iface, member, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer data) { ++*static_cast<int*>(data); },
            count, nullptr));
        // The bus installs the match before it answers a later call on the
        // same connection: a signal sent after this returns is counted.
        if (GVariant* id = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_MS, nullptr, nullptr))
            g_variant_unref(id);
    }

private:
    static constexpr int CALL_MS = 10000;
    GDBusConnection* bus_ = nullptr;
    std::string error_;
    std::vector<guint> subscriptions_;
};

// One menu entry as GetLayout gives it.
struct Shown {
    gint32 id = 0;
    std::string label;
    bool enabled = true;
    bool visible = true;
    bool separator = false;
};

inline std::vector<Shown> children(GVariant* layout_reply) {
    guint revision = 0;
    GVariant* root = nullptr;
    g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &root);
    Variant root_owned = own(root);
    Variant kids = own(g_variant_get_child_value(root, 2));
    std::vector<Shown> out;
    for (gsize i = 0; i < g_variant_n_children(kids.get()); ++i) {
        Variant boxed = own(g_variant_get_child_value(kids.get(), i));
        Variant node = own(g_variant_get_variant(boxed.get()));
        Shown s;
        Variant props = own(nullptr);
        {
            GVariant* p = nullptr;
            g_variant_get(node.get(), "(i@a{sv}@av)", &s.id, &p, nullptr);
            props = own(p);
        }
        GVariantDict dict;
        g_variant_dict_init(&dict, props.get());
        const gchar* text = nullptr;
        if (g_variant_dict_lookup(&dict, "label", "&s", &text)) s.label = text;
        gboolean flag = TRUE;
        if (g_variant_dict_lookup(&dict, "enabled", "b", &flag)) s.enabled = flag;
        flag = TRUE;
        if (g_variant_dict_lookup(&dict, "visible", "b", &flag)) s.visible = flag;
        const gchar* type = nullptr;
        if (g_variant_dict_lookup(&dict, "type", "&s", &type))
            s.separator = std::string(type) == "separator";
        g_variant_dict_clear(&dict);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace pelkora::test
