// The per-user Run key of the test's throwaway Wine prefix.

#include <windows.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows/services/registry_autostart.hpp"

namespace pelkora {
namespace {

// The value name is spelled out here rather than taken from the class, so if the class writes
// under another name, run_value() finds nothing and the tests fail.
constexpr wchar_t kValue[] = L"lt.pelkora.Pelkora";

struct RunValue {
    DWORD type = 0;
    std::wstring data;
};

// Reads the value through the registry API itself, past the class under test. A missing key, a
// missing value and a failed read all come back as nullopt.
std::optional<RunValue> run_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    RunValue v;
    DWORD bytes = 0;
    std::optional<RunValue> found;
    // The first query passes no buffer and fetches just the type and the size in bytes; the second
    // fills a string of that size.
    if (RegQueryValueExW(key, kValue, nullptr, &v.type, nullptr, &bytes) == ERROR_SUCCESS) {
        // The size is in bytes and counts a stored terminator: two letters and a terminator are 6
        // bytes, so 3 characters, and the loop below trims the last.
        std::wstring data(bytes / sizeof(wchar_t), L'\0');
        if (RegQueryValueExW(key, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                             &bytes) == ERROR_SUCCESS) {
            while (!data.empty() && data.back() == L'\0') data.pop_back();
            v.data = data;
            found = v;
        }
    }
    RegCloseKey(key);
    return found;
}

class AutostartTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a value written by one test is not left for the next.
    void TearDown() override { (void)RegistryAutostart().set_enabled(false); }
};

TEST_F(AutostartTest, EnableWritesTheQuotedProgramAndDisableRemovesIt) {
    RegistryAutostart autostart(L"C:\\Program Files\\Pelkora\\pelkora.exe");
    ASSERT_TRUE(autostart.set_enabled(true).ok());
    auto v = run_value();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v->data, L"\"C:\\Program Files\\Pelkora\\pelkora.exe\"");
    ASSERT_TRUE(autostart.set_enabled(true).ok()) << "enabling again rewrites the same value";

    ASSERT_TRUE(autostart.set_enabled(false).ok());
    EXPECT_FALSE(run_value().has_value());
    EXPECT_TRUE(autostart.set_enabled(false).ok()) << "an absent value is already disabled";
}

TEST_F(AutostartTest, ByDefaultTheRunningProgramIsStarted) {
    auto program = running_program();
    ASSERT_TRUE(program.ok()) << program.error().message;
    EXPECT_TRUE(program->is_absolute());
    EXPECT_EQ(program->extension(), L".exe");

    ASSERT_TRUE(RegistryAutostart().set_enabled(true).ok());
    auto v = run_value();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->data, L"\"" + program->native() + L"\"");
}

TEST(RunCommandTest, OnlyAnAbsolutePathWithoutQuotesIsAccepted) {
    struct Case {
        std::wstring program;
        bool accepted;
    };
    // A network path counts as absolute, a bare file name does not. A quote within the path would
    // end the quoted program early, so that case must be refused.
    const std::vector<Case> cases = {
        {L"C:\\Users\\Jonas\\AppData\\Local\\Programs\\Pelkora\\pelkora.exe", true},
        {L"C:\\Users\\Žemyna Ąžuolė\\Pelkora (2)\\pelkora.exe", true},
        {L"\\\\server\\share\\pelkora.exe", true},
        {L"pelkora.exe", false},
        {L"", false},
        {L"C:\\odd\"name\\pelkora.exe", false},
    };
    for (const Case& c : cases) {
        auto command = run_command(c.program);
        EXPECT_EQ(command.ok(), c.accepted) << std::string(c.program.begin(), c.program.end());
        if (command.ok()) {
            EXPECT_EQ(*command, L"\"" + c.program + L"\"");
        }
    }
}

}  // namespace
}  // namespace pelkora
