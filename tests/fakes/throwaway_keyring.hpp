/*
 * Wraps Secret Service calls over the session bus so tests can create, lock, re-alias and delete
 * collections. The constructor checks the environment, then the bus, then the default collection,
 * and stops at the first failure with a reason in why_not_ instead of throwing. Tests must look at
 * why_not() before calling the service, since the bus pointer is null after the first two
 * failures.
 */
#pragma once
// Helpers for tests that use the keyring started by scripts/lib/keyring-session.
// They refuse to run anywhere else, so a test can never touch a real user's keys.
// Header-only: plain GDBus calls to the Secret Service.

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace pelkora::test {

inline constexpr const char* kSecrets = "org.freedesktop.secrets";
inline constexpr const char* kServicePath = "/org/freedesktop/secrets";
inline constexpr const char* kServiceIface = "org.freedesktop.Secret.Service";

// One synchronous call; the reply (or none) and the error text.
inline std::optional<GVariant*> bus_call(GDBusConnection* bus, const char* dest, const char* path,
                                         const char* iface, const char* method, GVariant* args,
                                         std::string* error_text = nullptr) {
    // The call takes over a floating `args`, so callers do not free it; null means no arguments.
    // The reply type is not checked (null), and the wait ends after 10,000 ms. A returned reply
    // belongs to the caller, who must unref it.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    if (reply == nullptr) {
        if (error_text) *error_text = error ? error->message : "unknown D-Bus error";
        if (error) g_error_free(error);
        return std::nullopt;
    }
    return reply;
}

// The session bus of the throwaway keyring. Not owned: GLib shares it.
class ThrowawayKeyring {
public:
    ThrowawayKeyring() {
        if (std::getenv("PELKORA_THROWAWAY_KEYRING") == nullptr) {
            why_not_ =
                "needs the throwaway keyring: run under "
                "`dbus-run-session -- scripts/lib/keyring-session`";
            return;
        }
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus_ == nullptr) {
            why_not_ = std::string("no session bus: ") + (error ? error->message : "?");
            if (error) g_error_free(error);
            return;
        }
        // bus_ must be set by now, as default_collection() calls over it. It stays set on this
        // failure, so bus() is not null although why_not() has text.
        if (default_collection().empty()) why_not_ = "the Secret Service has no default collection";
    }
    ~ThrowawayKeyring() {
        if (bus_) g_object_unref(bus_);
    }
    // A copy would drop the same bus reference twice.
    ThrowawayKeyring(const ThrowawayKeyring&) = delete;
    ThrowawayKeyring& operator=(const ThrowawayKeyring&) = delete;

    // Empty when the keyring can be used, else why not.
    const std::string& why_not() const { return why_not_; }
    GDBusConnection* bus() const { return bus_; }

    // The object path the "default" alias points at; empty if none.
    std::string default_collection() const {
        auto reply = bus_call(bus_, kSecrets, kServicePath, kServiceIface, "ReadAlias",
                              g_variant_new("(s)", "default"));
        if (!reply) return {};
        const gchar* path = nullptr;
        // `&o` borrows the path from the reply, so it is copied into result before the unref.
        g_variant_get(*reply, "(&o)", &path);
        // The service answers "/" when the alias points at nothing, and that becomes an empty
        // string.
        std::string result = path && std::string_view(path) != "/" ? path : "";
        g_variant_unref(*reply);
        return result;
    }

    bool set_default_alias(const std::string& collection_or_root) const {
        // Passing "/" clears the alias, after which default_collection() returns an empty string.
        auto reply = bus_call(bus_, kSecrets, kServicePath, kServiceIface, "SetAlias",
                              g_variant_new("(so)", "default", collection_or_root.c_str()));
        if (reply) g_variant_unref(*reply);
        // The optional still holds the released pointer; only its presence is tested.
        return reply.has_value();
    }

    bool lock(const std::string& collection) const {
        // `^ao` reads a null-terminated array, so the nullptr ends a list of one path.
        const gchar* paths[] = {collection.c_str(), nullptr};
        auto reply = bus_call(bus_, kSecrets, kServicePath, kServiceIface, "Lock",
                              g_variant_new("(^ao)", paths));
        if (reply) g_variant_unref(*reply);
        // True means the service answered; what the reply holds is not read.
        return reply.has_value();
    }

    bool delete_collection(const std::string& collection) const {
        auto reply = bus_call(bus_, kSecrets, collection.c_str(),
                              "org.freedesktop.Secret.Collection", "Delete", nullptr);
        if (reply) g_variant_unref(*reply);
        return reply.has_value();
    }

    // A new collection, created unlocked without any prompt through
    // gnome-keyring's own interface; empty path on failure (error in `why`).
    std::string create_collection(const char* label, std::string* why) const {
        // A plain session carries secrets unencrypted, so no keys are exchanged. It is opened
        // first because the secret below has to name its session.
        auto session = bus_call(bus_, kSecrets, kServicePath, kServiceIface, "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")), why);
        if (!session) return {};
        GVariant* output = nullptr;
        const gchar* session_path = nullptr;
        // `output` comes as a new reference and needs its own unref, while session_path points
        // into the reply and must be copied before that is released.
        g_variant_get(*session, "(v&o)", &output, &session_path);
        const std::string session_copy = session_path;
        g_variant_unref(output);
        g_variant_unref(*session);

        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(label));
        const guchar password[] = "throwaway";
        // A secret is the session path, cipher parameters (none for plain), the value and its
        // content type. sizeof password - 1 leaves out the closing NUL, so 9 of the 10 bytes are
        // sent.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session_copy.c_str(),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, sizeof password - 1, 1),
            "text/plain");
        // Building the arguments also ends and frees `properties` and takes over the floating
        // secret, so neither is cleaned up here.
        auto created = bus_call(bus_, kSecrets, kServicePath,
                                "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                "CreateWithMasterPassword",
                                g_variant_new("(a{sv}@(oayays))", &properties, secret), why);
        if (!created) return {};
        const gchar* path = nullptr;
        g_variant_get(*created, "(&o)", &path);
        std::string result = path ? path : "";
        g_variant_unref(*created);
        return result;
    }

private:
    GDBusConnection* bus_ = nullptr;
    std::string why_not_;
};

}  // namespace pelkora::test
