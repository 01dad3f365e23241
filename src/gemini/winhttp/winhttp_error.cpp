#include "gemini/winhttp/winhttp_error.hpp"

#include <winhttp.h>

#include "platform/windows/messages.hpp"

namespace pelkora {

std::string winhttp_error_text(DWORD code) {
    auto text = find_message(GetModuleHandleW(L"winhttp.dll"), code);
    // The text goes mid-line, before the code: no full stop of its own.
    while (text && !text->empty() && (text->back() == '.' || text->back() == ' ')) text->pop_back();
    if (!text || text->empty()) return "WinHTTP error " + std::to_string(code);
    return *text + " (" + std::to_string(code) + ")";
}

HttpFailure winhttp_failure(std::string_view what, DWORD code) {
    return HttpFailure{code == ERROR_WINHTTP_TIMEOUT,
                       std::string(what) + ": " + winhttp_error_text(code)};
}

}  // namespace pelkora
