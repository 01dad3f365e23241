#pragma once
// The terminal program's ties to the system it runs on: the key store, the
// HTTP transport and the terminal itself.

#include <memory>

#include "gemini/http_transport.hpp"
#include "platform/credentials.hpp"

namespace pelkora::cli {

// Standard input and output carry bytes unchanged, and the terminal shows UTF-8.
void prepare_terminal();
bool output_is_terminal();

std::unique_ptr<CredentialStore> make_key_store();
std::unique_ptr<HttpTransport> make_transport();

}  // namespace pelkora::cli
