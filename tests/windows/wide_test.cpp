// UTF-8 <-> UTF-16 for the wide calls: every character both ways, and what
// is ill-formed on either side becomes U+FFFD instead of failing.

#include "platform/windows/wide.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pelkora {
namespace {

TEST(Wide, WellFormedTextGoesBothWaysUnchanged) {
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"", L""},
        {"Labas", L"Labas"},
        {"ąčęėįšųūž ĄČĘĖĮŠŲŪŽ", L"ąčęėįšųūž ĄČĘĖĮŠŲŪŽ"},
        {"漢字 „kabutės“ – brūkšnys", L"漢字 „kabutės“ – brūkšnys"},
        // Beyond the basic plane: a surrogate pair in UTF-16.
        {"😀𝄞", L"\U0001F600\U0001D11E"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& [utf8, wide] : cases) {
        EXPECT_EQ(win::widen(utf8), wide) << utf8;
        EXPECT_EQ(win::narrow(wide), utf8) << utf8;
    }
}

TEST(Wide, IllFormedInputBecomesTheReplacementCharacter) {
    const std::vector<std::pair<std::string, std::wstring>> utf8_cases = {
        {"a\xff"
         "b",
         L"a\uFFFDb"},
        // A sequence cut short at the end.
        {"ąž\xC4", L"ąž\uFFFD"},
        // A continuation byte on its own.
        {"\x80x", L"\uFFFDx"},
    };
    for (const auto& [utf8, wide] : utf8_cases) EXPECT_EQ(win::widen(utf8), wide);

    const std::vector<std::pair<std::wstring, std::string>> utf16_cases = {
        // A lone high surrogate, and a lone low one.
        {std::wstring(L"a") + wchar_t(0xD83D) + L"b",
         "a\xEF\xBF\xBD"
         "b"},
        {std::wstring(1, wchar_t(0xDE00)), "\xEF\xBF\xBD"},
    };
    for (const auto& [wide, utf8] : utf16_cases) EXPECT_EQ(win::narrow(wide), utf8);
}

}  // namespace
}  // namespace pelkora
