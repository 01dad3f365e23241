#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "cli/system.hpp"
#include "gemini/winhttp/winhttp_transport.hpp"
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
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

std::unique_ptr<CredentialStore> make_key_store() {
    return std::make_unique<WinCredentials>();
}

std::unique_ptr<HttpTransport> make_transport() {
    return std::make_unique<WinHttpTransport>();
}

}  // namespace pelkora::cli
