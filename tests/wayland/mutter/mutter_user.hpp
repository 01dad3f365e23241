/*
 * Drives mutter's RemoteDesktop interface over the session bus to type chords. The constructor
 * creates a session and starts it, later calls address the object path it keeps, and the
 * destructor stops it. Check ok() before press(), since without a path there is no session to
 * notify.
 */
#pragma once
// The user at the keyboard on mutter: a remote-desktop session of the test's
// own, apart from the program's, that stays open (its keyboard joins the
// seat only while it is). Keys are evdev codes.

#include <gio/gio.h>

#include <string>
#include <utility>

namespace pelkora::test {

class MutterUser {
public:
    MutterUser() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GVariant* created = call("/org/gnome/Mutter/RemoteDesktop",
                                 "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr);
        if (!created) return;
        gchar* path = nullptr;
        // The format hands out a newly allocated copy of the path, so it is freed once session_
        // has its own.
        g_variant_get(created, "(o)", &path);
        session_ = path;
        g_free(path);
        g_variant_unref(created);
        if (GVariant* started = call(session_.c_str(), kSession, "Start", nullptr))
            g_variant_unref(started);
    }
    ~MutterUser() {
        if (!session_.empty())
            if (GVariant* stopped = call(session_.c_str(), kSession, "Stop", nullptr))
                g_variant_unref(stopped);
        if (bus_) g_object_unref(bus_);
    }
    MutterUser(const MutterUser&) = delete;
    MutterUser& operator=(const MutterUser&) = delete;

    bool ok() const { return !session_.empty(); }
    // Each notification waits for its reply before the next, which keeps the order: press(29, 30)
    // sends 29 down, 30 down, 30 up, 29 up.
    void press(unsigned modifier, unsigned key) {
        for (auto [code, down] :
             {std::pair{modifier, true}, {key, true}, {key, false}, {modifier, false}})
            if (GVariant* r = call(session_.c_str(), kSession, "NotifyKeyboardKeycode",
                                   g_variant_new("(ub)", code, down ? TRUE : FALSE)))
                g_variant_unref(r);
    }

private:
    static constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
    // Blocks for at most 2000 ms. A failed call gives null with its error dropped; any other reply
    // belongs to the caller, who must unref it.
    GVariant* call(const char* path, const char* iface, const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(bus_, "org.gnome.Mutter.RemoteDesktop", path, iface,
                                           method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                           nullptr, nullptr);
    }
    GDBusConnection* bus_ = nullptr;
    std::string session_;
};

}  // namespace pelkora::test
