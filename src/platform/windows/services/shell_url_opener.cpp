#include "platform/windows/services/shell_url_opener.hpp"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cctype>

#include "platform/windows/messages.hpp"
#include "platform/windows/wide.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

}  // namespace

bool is_web_address(std::string_view url) {
    std::string_view rest;
    if (starts_with_nocase(url, "https://"))
        rest = url.substr(8);
    else if (starts_with_nocase(url, "http://"))
        rest = url.substr(7);
    else
        return false;
    if (rest.empty()) return false;
    // Spaces and control characters would let the shell read the address as
    // more than one thing.
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

Result<void> ShellUrlOpener::open(const std::string& url) {
    if (!is_web_address(url)) return fail("only http and https addresses are opened");
    if (!is_valid_utf8(url)) return fail("the address is not valid UTF-8");
    const std::wstring wide = win::widen(url);
    SetLastError(ERROR_SUCCESS);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    // Values of 32 and below are error codes of their own; the last error
    // is usually the more precise.
    const DWORD error = GetLastError();
    return fail("cannot open the address: " +
                system_message(error != ERROR_SUCCESS ? error : static_cast<DWORD>(result)));
}

}  // namespace pelkora
