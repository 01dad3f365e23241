// The system's texts for error codes, and what stands in where there is none.

#include "platform/windows/messages.hpp"

#include <windows.h>
#include <gtest/gtest.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "gemini/winhttp/winhttp_error.hpp"

namespace pelkora {
namespace {

bool ends_in_space(const std::string& text) {
    return !text.empty() && std::string(" \t\r\n").find(text.back()) != std::string::npos;
}

TEST(MessagesTest, KnownCodesGiveTheSystemsTextTrimmed) {
    for (DWORD code : {static_cast<DWORD>(ERROR_ACCESS_DENIED), static_cast<DWORD>(ERROR_NOT_FOUND),
                       static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED)}) {
        SCOPED_TRACE(code);
        const std::string text = system_message(code);
        EXPECT_NE(text, unknown_error_text(code));
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(ends_in_space(text));
        EXPECT_EQ(text.find('\0'), std::string::npos);
    }
}

TEST(MessagesTest, CodesWithoutATextNameTheCode) {
    EXPECT_EQ(unknown_error_text(0x2FFFFFFF), "Windows klaida 805306367 (0x2FFFFFFF).");
    EXPECT_EQ(system_message(0x2FFFFFFF), unknown_error_text(0x2FFFFFFF));
    // A module without a message table falls back to the system's, then to
    // the code: this program has none.
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_EQ(module_message(self, ERROR_ACCESS_DENIED), system_message(ERROR_ACCESS_DENIED));
    EXPECT_EQ(module_message(self, 0x2FFFFFFF), unknown_error_text(0x2FFFFFFF));
    EXPECT_EQ(module_message(nullptr, ERROR_NOT_FOUND), system_message(ERROR_NOT_FOUND));
}

// The transport's failures read the same tables, mid-line before the code.
TEST(MessagesTest, WinHttpFailuresGiveTheTextWithoutItsFullStopThenTheCode) {
    std::string denied = system_message(ERROR_ACCESS_DENIED);
    while (!denied.empty() && denied.back() == '.') denied.pop_back();
    EXPECT_EQ(winhttp_error_text(ERROR_ACCESS_DENIED), denied + " (5)");
    EXPECT_EQ(winhttp_error_text(0x2FFFFFFF), "WinHTTP error 805306367");

    const HttpFailure timeout = winhttp_failure("WinHttpReceiveResponse", ERROR_WINHTTP_TIMEOUT);
    EXPECT_TRUE(timeout.timeout);
    EXPECT_EQ(timeout.message.rfind("WinHttpReceiveResponse: ", 0), 0u) << timeout.message;
    EXPECT_FALSE(winhttp_failure("WinHttpConnect", ERROR_ACCESS_DENIED).timeout);
}

}  // namespace
}  // namespace pelkora
