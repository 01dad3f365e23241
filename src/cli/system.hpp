#pragma once
// The terminal program's ties to the system it runs on: the key store, the
// HTTP transport and the terminal itself.

#include <cstdint>
#include <memory>
#include <string>

#include "gemini/http_transport.hpp"
#include "history/store.hpp"
#include "platform/credentials.hpp"

namespace pelkora::cli {

// Standard input and output carry bytes unchanged, and the terminal shows UTF-8.
void prepare_terminal();
bool output_is_terminal();

std::unique_ptr<CredentialStore> make_key_store();
std::unique_ptr<HttpTransport> make_transport();

// The history's files in the per-user data directory; none where this build
// keeps no history or there is no such directory.
std::unique_ptr<HistoryFiles> make_history_files();

// "YYYY-MM-DD HH:MM" in the machine's own time zone.
std::string local_time_text(std::int64_t at_ms);

}  // namespace pelkora::cli
