/*
 * Keeps keys as items in the desktop's keyring through libsecret. The public methods only choose
 * the target attribute; read_key(), write_key() and remove_key() do the work with the shared
 * schema and one fixed user attribute. A failed write or delete is followed by a look at the
 * default collection, so that the user gets a text that fits its state. Reads give no reason:
 * every failure comes back as no key.
 */
#include "platform/linux/services/secret_store.hpp"

#include <optional>
#include <string>

#include "util/text.hpp"
#include "util/wipe.hpp"

namespace pelkora {

namespace {

// The attribute values are string literals, so their data() ends in NUL.
const char* target() {
    return CREDENTIAL_TARGET.data();
}
const char* user() {
    return CREDENTIAL_USER.data();
}
std::string server_target(std::string_view address) {
    return std::string(SERVER_KEY_TARGET_PREFIX) + std::string(address);
}

// Frees a GError on every path out.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error != nullptr) g_error_free(error);
    }
    // The fallback also covers an error whose message is empty.
    std::string message(std::string_view fallback) const {
        if (error != nullptr && error->message != nullptr && error->message[0] != '\0')
            return error->message;
        return std::string(fallback);
    }
};

// unknown means the service or the collection could not be asked, which is not proof of a fault in
// the keyring.
enum class DefaultCollection { usable, locked, missing, unknown };

// A locked keyring hides its items from lookups and deletes without a word,
// and a missing default collection cannot take an item without a prompter;
// both must not pass for "no key".
DefaultCollection default_collection_state() {
    ErrorHolder err;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err.error);
    if (service == nullptr) return DefaultCollection::unknown;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err.error);
    g_object_unref(service);
    // Null without an error means that no collection has the default alias; null with one means
    // the question itself failed.
    if (collection == nullptr)
        return err.error == nullptr ? DefaultCollection::missing : DefaultCollection::unknown;
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return locked ? DefaultCollection::locked : DefaultCollection::usable;
}

// The text for a default collection that cannot take or give up an item.
std::optional<std::string> collection_problem() {
    // usable and unknown give no text, which leaves the caller to report its own error.
    switch (default_collection_state()) {
        case DefaultCollection::locked:
            return std::string(KEYRING_LOCKED_TEXT);
        case DefaultCollection::missing:
            return std::string(KEYRING_NO_COLLECTION_TEXT);
        case DefaultCollection::usable:
        case DefaultCollection::unknown:
            break;
    }
    return std::nullopt;
}

}  // namespace

// The null name in the third entry ends the attribute list. The other two names must match those
// passed in each lookup, store and clear call. The schema only points at string literals, so there
// is nothing to free.
SecretServiceStore::SecretServiceStore() : schema_{} {
    schema_.name = SECRET_SCHEMA_NAME.data();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
}

std::optional<std::string> SecretServiceStore::read_api_key() {
    return read_key(target());
}
Result<void> SecretServiceStore::write_api_key(std::string_view key) {
    return write_key(target(), key);
}
Result<void> SecretServiceStore::remove_api_key() {
    return remove_key(target());
}

// Another server's key: one item, its target the prefix and the address.
std::optional<std::string> SecretServiceStore::read_server_key(std::string_view address) {
    // The temporary string lives until read_key() returns, so its c_str() stays valid for the
    // whole blocking call; the write and the delete below rely on the same.
    return read_key(server_target(address).c_str());
}
Result<void> SecretServiceStore::write_server_key(std::string_view address, std::string_view key) {
    return write_key(server_target(address).c_str(), key);
}
Result<void> SecretServiceStore::remove_server_key(std::string_view address) {
    return remove_key(server_target(address).c_str());
}

std::optional<std::string> SecretServiceStore::read_key(const char* target) {
    ErrorHolder err;
    SecretValue* value = secret_password_lookup_binary_sync(&schema_, nullptr, &err.error, "target",
                                                            target, "user", user(), nullptr);
    // Null stands for both no match and an error; the holder frees the error, and the caller sees
    // the same empty result.
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length, before the unref that may free the bytes, so a NUL inside does not cut the
    // key short.
    std::string key(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(value);
    // An item that is not UTF-8 counts as no key, and the copy made of it is wiped before it is
    // dropped.
    if (!is_valid_utf8(key)) {
        wipe(key);
        return std::nullopt;
    }
    return key;
}

Result<void> SecretServiceStore::write_key(const char* target, std::string_view key) {
    // Takes an explicit length, as a string_view need not end in NUL.
    SecretValue* value =
        secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain");
    ErrorHolder err;
    // An item with the same target and user is updated, not doubled, so replacing a key needs no
    // delete first.
    const gboolean stored = secret_password_store_binary_sync(
        &schema_, SECRET_COLLECTION_DEFAULT, SECRET_LABEL.data(), value, nullptr, &err.error,
        "target", target, "user", user(), nullptr);
    secret_value_unref(value);
    if (stored) return {};
    // The collection is asked only after a failure, and its text goes before libsecret's message.
    if (auto problem = collection_problem()) return fail(std::move(*problem));
    return fail(err.message(KEYRING_WRITE_FAILED_TEXT));
}

Result<void> SecretServiceStore::remove_key(const char* target) {
    ErrorHolder err;
    const gboolean removed = secret_password_clear_sync(&schema_, nullptr, &err.error, "target",
                                                        target, "user", user(), nullptr);
    if (removed) return {};
    // A false result with no error means that nothing matched. A real error is therefore reported
    // first; after that a locked or missing collection may explain the silence, and only then is
    // the key said not to exist.
    if (err.error != nullptr) return fail(err.message(KEYRING_NOT_FOUND_TEXT));
    if (auto problem = collection_problem()) return fail(std::move(*problem));
    return fail(std::string(KEYRING_NOT_FOUND_TEXT));
}

}  // namespace pelkora
