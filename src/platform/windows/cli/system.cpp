/*
 * Sets up the console and supplies the Windows implementations behind the command line's
 * credential, HTTP and history interfaces, plus a local time formatter. The functions share no
 * state of their own.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "cli/system.hpp"
#include "gemini/winhttp/winhttp_transport.hpp"
#include "history/sqlite/sqlite_history.hpp"
#include "platform/paths.hpp"
#include "platform/windows/services/win_credentials.hpp"

namespace pelkora::cli {

void prepare_terminal() {
    // The answer is UTF-8 bytes: no newline translation, and a console that shows them.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

bool output_is_terminal() {
    DWORD mode = 0;
    // The call fails for a file or pipe, so success alone means a console; the mode itself is not
    // used.
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

std::unique_ptr<CredentialStore> make_key_store() {
    return std::make_unique<WinCredentials>();
}

std::unique_ptr<HttpTransport> make_transport() {
    return std::make_unique<WinHttpTransport>();
}

std::unique_ptr<HistoryFiles> make_history_files() {
    const auto dir = data_dir();
    // Callers must expect null: without a data directory there is no path for the history.
    if (!dir) return nullptr;
    return std::make_unique<SqliteHistoryFiles>(history_path(*dir));
}

std::string local_time_text(std::int64_t at_ms) {
    // Whole seconds are enough for a text that stops at minutes: 61500 ms becomes 61.
    const std::time_t seconds = static_cast<std::time_t>(at_ms / 1000);
    std::tm local{};
    if (localtime_s(&local, &seconds) != 0) return "?";
    std::array<char, 32> text{};
    const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M", &local);
    return std::string(text.data(), n);
}

}  // namespace pelkora::cli
