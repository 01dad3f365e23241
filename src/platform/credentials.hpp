#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

inline constexpr std::string_view CREDENTIAL_TARGET = "Pelkora/gemini-api-key";
inline constexpr std::string_view CREDENTIAL_USER = "Pelkora";

// The system's credential store, holding at most one API key.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The key exactly as stored; none when absent, unreadable or not UTF-8.
    virtual std::optional<std::string> read_api_key() = 0;
    // Replaces the stored key. The error is the system's own text.
    virtual Result<void> write_api_key(std::string_view key) = 0;
    // Deleting when nothing is stored is an error like any other.
    virtual Result<void> remove_api_key() = 0;
};

}  // namespace pelkora
