/*
 * Turns a Win32 error code into text for messages: the system's own wording with the number after
 * it, or the number alone.
 */
#include "platform/windows/win32_error.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace pelkora {

std::string win32_error_text(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to a block it allocates, hence the cast; on
    // failure length is 0.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) LocalFree(buffer);
    // In English, code 5 reads "Access is denied.\r\n" and becomes "Access is denied (error 5)".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    const std::string number = "error " + std::to_string(code);
    // Some systems (Wine among them) have no message table for every code.
    if (text.empty()) return number;
    return win::narrow(text) + " (" + number + ")";
}

std::string last_error_text() {
    return win32_error_text(GetLastError());
}

}  // namespace pelkora
