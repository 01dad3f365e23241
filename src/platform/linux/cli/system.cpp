#include <unistd.h>

#include "cli/system.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "platform/linux/services/secret_store.hpp"

namespace pelkora::cli {

void prepare_terminal() {}

bool output_is_terminal() {
    return ::isatty(STDOUT_FILENO);
}

std::unique_ptr<CredentialStore> make_key_store() {
    return std::make_unique<SecretServiceStore>();
}

std::unique_ptr<HttpTransport> make_transport() {
    return std::make_unique<CurlTransport>();
}

}  // namespace pelkora::cli
