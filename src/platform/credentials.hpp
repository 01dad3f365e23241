#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

inline constexpr std::string_view CREDENTIAL_TARGET = "Pelkora/gemini-api-key";
inline constexpr std::string_view CREDENTIAL_USER = "Pelkora";

// The item of another server's key: one per address, as the settings hold it.
inline constexpr std::string_view SERVER_KEY_TARGET_PREFIX = "Pelkora/server-key/";

// The system's credential store, holding at most one Gemini API key and at
// most one key per other server address.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The key exactly as stored; none when absent, unreadable or not UTF-8.
    virtual std::optional<std::string> read_api_key() = 0;
    // Replaces the stored key. The error is the system's own text.
    virtual Result<void> write_api_key(std::string_view key) = 0;
    // Deleting when nothing is stored is an error like any other.
    virtual Result<void> remove_api_key() = 0;

    // The same for another server's key. A store that keeps none (a stand-in
    // in tests) reads none and refuses to write.
    virtual std::optional<std::string> read_server_key(std::string_view) { return std::nullopt; }
    virtual Result<void> write_server_key(std::string_view, std::string_view) {
        return fail("Šioje raktinėje negalima laikyti serverio rakto.");
    }
    virtual Result<void> remove_server_key(std::string_view) {
        return fail("Raktinėje nėra išsaugoto rakto.");
    }
};

}  // namespace pelkora
