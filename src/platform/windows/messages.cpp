#include "platform/windows/messages.hpp"

#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/windows/wide.hpp"

namespace pelkora {

namespace {

std::optional<std::string> format_message(DWORD source_flag, HMODULE module, DWORD code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, hence the cast. Inserts such as %1 stay as they are, since no
    // arguments are passed for them.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | source_flag,
                       module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) return std::nullopt;
    std::wstring_view text(buffer, n);
    // Every system text ends in a line break, some also in spaces.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'\t'))
        text.remove_suffix(1);
    // Converted before LocalFree, because the view points into the system's buffer.
    std::string utf8 = win::narrow(text);
    LocalFree(buffer);
    if (utf8.empty()) return std::nullopt;
    return utf8;
}

}  // namespace

std::string unknown_error_text(DWORD code) {
    // Code 5 gives "Windows klaida 5 (0x00000005)."; the largest code takes 39 characters.
    char text[64];
    std::snprintf(text, sizeof text, "Windows klaida %lu (0x%08lX).",
                  static_cast<unsigned long>(code), static_cast<unsigned long>(code));
    return text;
}

std::optional<std::string> find_message(HMODULE module, DWORD code) {
    // Wine ships many modules without a message table.
    if (module != nullptr) {
        if (auto text = format_message(FORMAT_MESSAGE_FROM_HMODULE, module, code)) return text;
    }
    return format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
}

std::string system_message(DWORD code) {
    return find_message(nullptr, code).value_or(unknown_error_text(code));
}

std::string module_message(HMODULE module, DWORD code) {
    return find_message(module, code).value_or(unknown_error_text(code));
}

}  // namespace pelkora
