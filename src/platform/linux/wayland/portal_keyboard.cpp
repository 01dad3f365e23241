/*
 * Sends key chords through the portal's RemoteDesktop session, which is opened at creation and
 * kept until destruction. The portal's three-step handshake yields a session handle, and each key
 * is then a blocking call that names it. mutex_ covers the handle and a whole chord, so keys from
 * two threads do not mix. A chord that fails is tried once more on a new session. Questions about
 * the user's own keys go to the shared hold object without taking the mutex.
 */
#include "platform/linux/wayland/portal_keyboard.hpp"

#include <linux/input-event-codes.h>

#include <utility>

namespace pelkora {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
// Serves both as the device type asked for and as the bit looked for in the granted mask.
constexpr guint32 kDeviceKeyboard = 1;

}  // namespace

Result<std::unique_ptr<PortalKeyboard>> PortalKeyboard::create(const ShortcutHold& hold,
                                                               std::chrono::milliseconds timeout) {
    auto bus = open_session_bus();
    if (!bus) return fail(bus.error().message);
    // Checked first, so that a portal without this interface fails before any session is created.
    if (auto version = portal_version(bus->get(), kInterface); !version)
        return fail(version.error().message);
    std::unique_ptr<PortalKeyboard> keyboard(new PortalKeyboard(std::move(*bus), hold, timeout));
    const std::lock_guard lock(keyboard->mutex_);
    if (auto started = keyboard->start_session(); !started) return fail(started.error().message);
    return keyboard;
}

PortalKeyboard::PortalKeyboard(BusPtr bus, const ShortcutHold& hold,
                               std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), hold_(hold), timeout_(timeout) {}

PortalKeyboard::~PortalKeyboard() {
    close_portal_session(bus_.get(), session_);
}

// Call with mutex_ held. session_ is empty from the first lines until all three requests have
// succeeded, so a non-empty value means a started session.
Result<void> PortalKeyboard::start_session() {
    close_portal_session(bus_.get(), session_);
    session_.clear();

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(portal_token("pelkora_keys").c_str()));
    auto created = portal_request(bus_.get(), kInterface, "CreateSession", {}, &options,
                                  "create a remote desktop session", timeout_);
    if (!created) return fail(created.error().message);
    auto handle = portal_session_handle(created->get(), "remote desktop session");
    if (!handle) return fail(handle.error().message);
    const std::string session = std::move(handle.value());

    // portal_request() ends the builder it is given, so each request needs it initialised again.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kDeviceKeyboard));
    auto selected = portal_request(bus_.get(), kInterface, "SelectDevices",
                                   {g_variant_new_object_path(session.c_str())}, &options,
                                   "select the keyboard", timeout_);
    if (!selected) {
        // The new handle is not in session_ yet, so the destructor would not close it; each
        // failure from here on has to do so itself.
        close_portal_session(bus_.get(), session);
        return fail(selected.error().message);
    }

    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    auto started =
        portal_request(bus_.get(), kInterface, "Start",
                       {g_variant_new_object_path(session.c_str()), g_variant_new_string("")},
                       &options, "start sending keys", timeout_);
    if (!started) {
        close_portal_session(bus_.get(), session);
        return fail(started.error().message);
    }
    // Only an answer that names devices without the keyboard is refused: 2 fails and 3 passes,
    // since 3 & 1 is 1. An answer with no "devices" entry is accepted.
    guint32 devices = 0;
    if (g_variant_lookup(started->get(), "devices", "u", &devices) &&
        (devices & kDeviceKeyboard) == 0) {
        close_portal_session(bus_.get(), session);
        return fail("the desktop gave the remote desktop session no keyboard");
    }
    session_ = session;
    return {};
}

// Call with mutex_ held; it does not lock, so that a chord can call it several times under one
// lock.
Result<void> PortalKeyboard::notify_key(int code, bool pressed) {
    if (session_.empty()) return fail("no remote desktop session");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GError* error = nullptr;
    // The a{sv} in the format takes the builder's address and ends it, so the empty options need
    // no freeing.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), kPortalName, kPortalPath, kInterface, "NotifyKeyboardKeycode",
        g_variant_new("(oa{sv}iu)", session_.c_str(), &options, code, pressed ? 1u : 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout_.count()), nullptr, &error);
    if (reply == nullptr) {
        std::string text = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return fail("the desktop portal refused a key: " + text);
    }
    g_variant_unref(reply);
    return {};
}

Result<void> PortalKeyboard::send_key(int code, bool pressed) {
    const std::lock_guard lock(mutex_);
    return notify_key(code, pressed);
}

// The lock spans both tries. The mutex is not recursive, so the chord must go through notify_key()
// and not send_key().
Result<void> PortalKeyboard::send_with_control(int code) {
    const std::lock_guard lock(mutex_);
    const auto chord = [&]() -> Result<void> {
        for (const auto& [key, pressed] :
             {std::pair{KEY_LEFTCTRL, true}, {code, true}, {code, false}, {KEY_LEFTCTRL, false}}) {
            // Stops at the first failure and returns that one; the results of the releases are
            // dropped so they cannot hide it.
            if (auto r = notify_key(key, pressed); !r) {
                // Nothing may stay down.
                (void)notify_key(code, false);
                (void)notify_key(KEY_LEFTCTRL, false);
                return r;
            }
        }
        return {};
    };
    // The second try repeats the chord from Control down, because a new session knows nothing of
    // keys pressed in the old one.
    if (auto sent = chord(); sent) return sent;
    // The portal ends a session when its peer restarts; one more try on a new one.
    if (auto started = start_session(); !started) return fail(started.error().message);
    return chord();
}

Result<void> PortalKeyboard::send_copy() {
    return send_with_control(KEY_C);
}

Result<void> PortalKeyboard::send_paste() {
    return send_with_control(KEY_V);
}

// Releases both Alt keys, as it is not known which one is down. Failures are ignored, and unlike a
// chord this does not open a new session.
void PortalKeyboard::release_alt() {
    const std::lock_guard lock(mutex_);
    (void)notify_key(KEY_LEFTALT, false);
    (void)notify_key(KEY_RIGHTALT, false);
}

bool PortalKeyboard::modifiers_down() {
    return hold_.held();
}

std::uint64_t PortalKeyboard::releases() {
    return hold_.releases();
}

// Waits without mutex_, so other threads can still send keys meanwhile.
bool PortalKeyboard::wait_release(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
    return hold_.wait_release(seen, until);
}

}  // namespace pelkora
