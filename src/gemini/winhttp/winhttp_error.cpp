/*
 * Looks the code up as message text, keeps its number in the result, and puts the caller's label
 * in front to form the failure.
 */
#include "gemini/winhttp/winhttp_error.hpp"

#include <winhttp.h>

#include "platform/windows/wide.hpp"

namespace pelkora {

std::string winhttp_error_text(DWORD code) {
    wchar_t buffer[512];
    // No insert arguments are passed, so placeholders such as %1 must stay unexpanded.
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const HMODULE module = GetModuleHandleW(L"winhttp.dll");
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    DWORD length =
        FormatMessageW(flags, module, code, 0, buffer, DWORD{std::size(buffer)}, nullptr);
    // Strips the usual ending so the number can follow inline: "Timed out.\r\n" becomes "Timed
    // out"; nothing left means the fallback.
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' ' || buffer[length - 1] == L'.'))
        --length;
    if (length == 0) return "WinHTTP error " + std::to_string(code);
    return win::narrow(std::wstring_view(buffer, length)) + " (" + std::to_string(code) + ")";
}

HttpFailure winhttp_failure(std::string_view what, DWORD code) {
    return HttpFailure{code == ERROR_WINHTTP_TIMEOUT,
                       std::string(what) + ": " + winhttp_error_text(code)};
}

}  // namespace pelkora
