/*
 * Supplies the command line with its Linux pieces: the secret service for keys, curl for HTTP,
 * SQLite for history, and local time as text.
 */
#include <time.h>
#include <unistd.h>

#include <array>

#include "cli/system.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "history/sqlite/sqlite_history.hpp"
#include "platform/linux/services/secret_store.hpp"
#include "platform/paths.hpp"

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

std::unique_ptr<HistoryFiles> make_history_files() {
    const auto dir = data_dir();
    // Without a data directory there is no history, and the caller gets null.
    if (!dir) return nullptr;
    return std::make_unique<SqliteHistoryFiles>(history_path(*dir));
}

std::string local_time_text(std::int64_t at_ms) {
    // Whole seconds are enough for a text in minutes: 61500 ms becomes 61, shown in UTC as
    // 1970-01-01 00:01.
    const time_t seconds = static_cast<time_t>(at_ms / 1000);
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr) return "?";
    std::array<char, 32> text{};
    const std::size_t n = ::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M", &local);
    return std::string(text.data(), n);
}

}  // namespace pelkora::cli
