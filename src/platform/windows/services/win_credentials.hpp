#pragma once
// The API key as one generic credential of the current user in the
// Credential Manager.

#include <optional>
#include <string>
#include <string_view>

#include "platform/credentials.hpp"

namespace pelkora {

// Each call is one blocking call into the credential store; any thread.
class WinCredentials final : public CredentialStore {
public:
    std::optional<std::string> read_api_key() override;
    Result<void> write_api_key(std::string_view key) override;
    Result<void> remove_api_key() override;
    // Another server's key: the target is the prefix and the address.
    std::optional<std::string> read_server_key(std::string_view address) override;
    Result<void> write_server_key(std::string_view address, std::string_view key) override;
    Result<void> remove_server_key(std::string_view address) override;
};

}  // namespace pelkora
