/*
 * Types copy and paste chords by calling mutter's remote-desktop session over a private bus
 * connection. The first key sent creates and starts a session, which later calls reuse; a
 * background thread stops it after keep_open_ without use. One mutex guards the session path, the
 * time of last use and the closing flag, and it is held through the D-Bus calls, so a session
 * cannot be stopped in the middle of a chord.
 */
#include "platform/linux/wayland/mutter_keyboard.hpp"

#include <gio/gio.h>

#include <string>

namespace pelkora {

namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr int kCallTimeoutMs = 2000;

// evdev key codes
constexpr unsigned kLeftCtrl = 29;
constexpr unsigned kLeftAlt = 56;
constexpr unsigned kKeyC = 46;
constexpr unsigned kKeyV = 47;

// Takes over the error and frees it; the caller's pointer dangles afterwards, so callers return at
// once.
std::string take_message(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// On success the caller owns the reply and must unref it. A floating `args` is consumed by the
// call, so it needs no unref.
Result<GVariant*> call(GDBusConnection* bus, const char* path, const char* interface,
                       const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kService, path, interface, method, args,
                                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return fail(std::string("mutter remote desktop: ") + method + ": " + take_message(error));
    return reply;
}

}  // namespace

Result<std::unique_ptr<MutterKeyboard>> MutterKeyboard::create(
    std::chrono::milliseconds keep_open) {
    GError* error = nullptr;
    // A connection of our own: its calls block only the caller, on any thread.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return fail("mutter remote desktop: no session bus: " + take_message(error));
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) return fail("mutter remote desktop: no session bus: " + take_message(error));
    // With exit-on-close set, GIO would end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);

    // The question goes to the bus daemon and not to mutter, so asking cannot start the service. A
    // failed query counts as an absent service.
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    gboolean present = FALSE;
    if (owner) {
        g_variant_get(owner, "(b)", &present);
        g_variant_unref(owner);
    } else {
        g_clear_error(&error);
    }
    if (!present) {
        g_object_unref(bus);
        return fail("mutter remote desktop: the session bus has no org.gnome.Mutter.RemoteDesktop");
    }
    return std::unique_ptr<MutterKeyboard>(new MutterKeyboard(bus, keep_open));
}

// The thread starts in the initialiser list and uses the mutex, the condition and the session at
// once. closer_ must therefore stay the last member declared.
MutterKeyboard::MutterKeyboard(GDBusConnection* bus, std::chrono::milliseconds keep_open)
    : bus_(bus), keep_open_(keep_open), closer_([this] { close_when_idle(); }) {}

// The order matters: the closer may still be using bus_ until it is joined, so the connection is
// closed only after that. closing_ is set under the lock so that the closer cannot miss it between
// its check and its wait.
MutterKeyboard::~MutterKeyboard() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        stop_session();
    }
    changed_.notify_all();
    closer_.join();
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
}

void MutterKeyboard::close_when_idle() {
    std::unique_lock lock(mutex_);
    while (!closing_) {
        if (session_.empty()) {
            changed_.wait(lock);
        } else if (std::chrono::steady_clock::now() >= last_use_ + keep_open_) {
            stop_session();
        } else {
            // Later keys move last_use_ without a notify, so the deadline is worked out anew after
            // each wake. With 10 s to keep open, keys at 0 s and 4 s wake it at 10 s, and it then
            // sleeps until 14 s.
            changed_.wait_until(lock, last_use_ + keep_open_);
        }
    }
}

void MutterKeyboard::stop_session() {
    if (session_.empty()) return;
    // Stop also lets go of every key the session still holds.
    if (auto stopped = call(bus_, session_.c_str(), kSessionInterface, "Stop", nullptr))
        g_variant_unref(*stopped);
    session_.clear();
}

bool MutterKeyboard::session_open() {
    std::lock_guard lock(mutex_);
    return !session_.empty();
}

Result<void> MutterKeyboard::send(std::initializer_list<Key> keys) {
    std::lock_guard lock(mutex_);
    if (session_.empty()) {
        auto created =
            call(bus_, kPath, "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr);
        if (!created) return fail(created.error());
        gchar* session = nullptr;
        g_variant_get(*created, "(o)", &session);
        g_variant_unref(*created);
        const std::string path = session;
        g_free(session);
        auto started = call(bus_, path.c_str(), kSessionInterface, "Start", nullptr);
        if (!started) return fail(started.error());
        g_variant_unref(*started);
        // Stored only once Start has answered: after a failure session_ stays empty and the next
        // send creates a new session.
        session_ = path;
        changed_.notify_all();
    }
    // Set before the lock is let go, so the closer woken above does not measure the new session by
    // the old one's last use.
    last_use_ = std::chrono::steady_clock::now();
    for (const Key& key : keys) {
        auto sent = call(bus_, session_.c_str(), kSessionInterface, "NotifyKeyboardKeycode",
                         g_variant_new("(ub)", key.code, key.down ? TRUE : FALSE));
        if (!sent) {
            // A chord that breaks off after Control went down would leave it held; stopping the
            // session releases it, and the next send opens a fresh one.
            stop_session();
            return fail(sent.error());
        }
        g_variant_unref(*sent);
    }
    return {};
}

Result<void> MutterKeyboard::send_copy() {
    return send({{kLeftCtrl, true}, {kKeyC, true}, {kKeyC, false}, {kLeftCtrl, false}});
}

Result<void> MutterKeyboard::send_paste() {
    return send({{kLeftCtrl, true}, {kKeyV, true}, {kKeyV, false}, {kLeftCtrl, false}});
}

// Goes through send(), so it too opens a session when there is none and restarts the idle time.
void MutterKeyboard::release_alt() {
    (void)send({{kLeftAlt, false}});
}

}  // namespace pelkora
