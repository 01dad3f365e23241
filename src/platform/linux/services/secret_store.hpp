#pragma once
// The API key in the desktop's keyring (Secret Service, through libsecret):
// one item with the attributes target and user, in the default collection.

#include <libsecret/secret.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/credentials.hpp"

namespace pelkora {

inline constexpr std::string_view SECRET_SCHEMA_NAME = "lt.pelkora.Pelkora.ApiKey";
inline constexpr std::string_view SECRET_LABEL = "Pelkora";

// Texts for keyring states that libsecret itself reports silently or with
// a message that does not help the user.
inline constexpr std::string_view KEYRING_NOT_FOUND_TEXT = "Raktinėje nėra išsaugoto rakto.";
inline constexpr std::string_view KEYRING_LOCKED_TEXT =
    "Raktinė užrakinta – atrakink ją ir bandyk dar kartą.";
inline constexpr std::string_view KEYRING_NO_COLLECTION_TEXT =
    "Raktinėje nėra numatytosios kolekcijos – sukurk ją ir bandyk dar kartą.";
inline constexpr std::string_view KEYRING_WRITE_FAILED_TEXT = "Nepavyko įrašyti rakto į raktinę.";

// Every call is a blocking D-Bus round trip; call it off the GUI thread.
class SecretServiceStore final : public CredentialStore {
public:
    SecretServiceStore();

    std::optional<std::string> read_api_key() override;
    Result<void> write_api_key(std::string_view key) override;
    Result<void> remove_api_key() override;
    std::optional<std::string> read_server_key(std::string_view address) override;
    Result<void> write_server_key(std::string_view address, std::string_view key) override;
    Result<void> remove_server_key(std::string_view address) override;

private:
    std::optional<std::string> read_key(const char* target);
    Result<void> write_key(const char* target, std::string_view key);
    Result<void> remove_key(const char* target);

    SecretSchema schema_;
};

}  // namespace pelkora
