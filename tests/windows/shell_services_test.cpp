// The configuration folder and which addresses the URL opener hands on.

#include <windows.h>
#include <gtest/gtest.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/platform_name.hpp"
#include "platform/windows/services/shell_url_opener.hpp"

namespace pelkora {
namespace {

// These tests compare what the platform layer reports with what Windows itself answers, and run a
// table of addresses through is_web_address. The opener is then called once, with an address from
// the table that must be refused.
TEST(PathsTest, TheConfigurationFolderIsTheAppIdUnderRoamingAppData) {
    wchar_t* roaming = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming), S_OK);
    const std::filesystem::path expected = std::filesystem::path(roaming) / L"lt.pelkora.Pelkora";
    // The path above holds its own copy, so the shell's buffer can go before the checks run.
    CoTaskMemFree(roaming);

    auto dir = config_dir();
    // Stops here on failure, since the lines below dereference the result.
    ASSERT_TRUE(dir.ok()) << dir.error().message;
    EXPECT_EQ(*dir, expected);
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_EQ(settings_path(*dir), expected / L"settings.json");
}

TEST(PlatformNameTest, IsWindows) {
    EXPECT_EQ(PLATFORM_NAME, "windows");
}

TEST(UrlOpenerTest, OnlyWebAddressesAreHandedOn) {
    struct Case {
        std::string url;
        bool web;
    };
    // Near misses sit beside the valid forms: no host, one slash, a leading space. The explicit
    // length 22 keeps the NUL and the x after the 20 visible characters; without it the string
    // would end at the slash.
    const std::vector<Case> cases = {
        {"https://aistudio.google.com/apikey", true},
        {"http://example.com/", true},
        {"HTTPS://Example.com/Path?q=1#x", true},
        {"https://lt.wikipedia.org/wiki/%C5%BDemaitija", true},
        {"https://", false},
        {"http:/example.com", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"ms-settings:privacy", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {" https://example.com", false},
        {"https://example.com/ a", false},
        {"https://example.com/\n", false},
        {std::string("https://example.com/\0x", 22), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_web_address(c.url), c.web) << c.url;

    ShellUrlOpener opener;
    auto refused = opener.open("file:///C:/Windows/System32/calc.exe");
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().message.empty());
}

}  // namespace
}  // namespace pelkora
