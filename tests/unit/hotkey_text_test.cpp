/*
 * Checks both directions between hotkey text and the Hotkey value: parse_hotkey reads free-form
 * text, hotkey_text prints one canonical spelling. Tables of accepted and rejected texts go
 * through the parser first; the last test sends keys and modifier sets through both functions, so
 * what is printed must be something the parser accepts.
 */
#include "values/hotkey_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pelkora {
namespace {

// The flags follow the order of Modifiers, and as bare booleans a swapped pair would still
// compile: hk(Key::Z, false, false, true) is Alt+Z.
Hotkey hk(Key key, bool ctrl = false, bool shift = false, bool alt = false, bool win = false) {
    return Hotkey{Modifiers{ctrl, shift, alt, win}, key};
}

TEST(ParseHotkey, AcceptedTexts) {
    struct Case {
        const char* text;
        Hotkey expected;
    };
    const Case cases[] = {
        {"Ctrl+Shift+1", hk(Key::d1, true, true)},
        {"ctrl + shift + 1", hk(Key::d1, true, true)},
        {"SHIFT+Control+1", hk(Key::d1, true, true)},
        {"Ctrl+Shift+F5", hk(Key::F5, true, true)},
        {"Win+Space", hk(Key::Space, false, false, false, true)},
        {"meta+space", hk(Key::Space, false, false, false, true)},
        {"Super+sPaCe", hk(Key::Space, false, false, false, true)},
        {"F13", hk(Key::F13)},
        {"Alt+Z", hk(Key::Z, false, false, true)},
        {"alt+z", hk(Key::Z, false, false, true)},
        {"A+Ctrl", hk(Key::A, true)},
        {"Shift+9+Alt", hk(Key::d9, false, true, true)},
        {"0", hk(Key::d0)},
        {"F", hk(Key::F)},  // a lone F is the letter
        {"Ctrl+F", hk(Key::F, true)},
        {"F1", hk(Key::F1)},
        {"f24", hk(Key::F24)},
        {"F05", hk(Key::F5)},
        {"F0000000000000000000000000005", hk(Key::F5)},
        {"F010", hk(Key::F10)},
        {"Ctrl+Shift+Alt+Win+Q", hk(Key::Q, true, true, true, true)},
        // Unicode white space around pieces is trimmed (NBSP, ideographic space, tab).
        {"\u00A0Ctrl\u3000+\tB\n", hk(Key::B, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_hotkey(c.text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(ParseHotkey, RejectedTextsNameTheInputExactly) {
    // F4294967297 is 2^32 + 1: a 32-bit number that wrapped would come out as 1 and pass for F1.
    // F00 and F25 lie just outside the range 1 to 24. A doubled modifier is refused even under two
    // names, as in Win+Super+A.
    const char* texts[] = {
        "Ctrl+F25", "Ctrl+F0", "F00", "Ctrl+Enter", "Ctrl+", "+A", "Ctrl+Shift", "Ctrl",
        "Ctrl+Ctrl+A", "Ctrl+Control+A", "Win+Super+A", "Ctrl++A", "", " ", "+", "A+B", "Ctrl+1+2",
        "F100", "F-1", "F+5", "F 5", "F5x", "Ctrl+Tab", "Ctrl+Esc", "Ctrl+,", "Ctrl+Num1",
        "Ctrl+Up", "Ctrl A", "Ctrl+AB", "ctrlx+A", "Ctrl+Spac", "F99999999999999999999999999",
        "F4294967297", "Ctrl + Shift + 1 +",
        // Letters of other scripts must not pass for Latin ones.
        "\u017Fhift+A",  // long s
        "Ctrl+\u0131",   // dotless i
        "Ctrl+\u212A",   // Kelvin sign
        "Ctrl+\uFF21",   // fullwidth A
        "Ctrl+\u0661",   // Arabic-Indic one
        "ctr\u0130+A",   // dotted capital I
        "Ctrl+\xFF",     // not UTF-8 at all
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto parsed = parse_hotkey(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message, std::string("netinkamas klavišas: ") + text);
    }
}

TEST(ParseHotkey, MessageKeepsTheTextAsReceived) {
    const std::string text = "  ctrl +\u00A0Enter ";
    auto parsed = parse_hotkey(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, "netinkamas klavišas:   ctrl +\u00A0Enter ");

    // The length 7 takes in the NUL and the A. Without it the string would end at "Ctrl+", which
    // is refused too, so the test would pass with no NUL ever reaching the parser.
    const std::string with_nul("Ctrl+\0A", 7);
    auto nul = parse_hotkey(with_nul);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().message, "netinkamas klavišas: " + with_nul);
}

TEST(HotkeyText, CanonicalFormAndRoundTrip) {
    EXPECT_EQ(hotkey_text(*parse_hotkey("shift + control + 1")), "Ctrl+Shift+1");
    // Modifiers come out as Ctrl, Shift, Alt, Win whatever order they went in, and the leading
    // zero of the number is dropped.
    EXPECT_EQ(hotkey_text(*parse_hotkey("super+alt+f07")), "Alt+Win+F7");
    EXPECT_EQ(hotkey_text(*parse_hotkey("SPACE+ctrl")), "Ctrl+Space");
    EXPECT_EQ(hotkey_text(*parse_hotkey("q")), "Q");

    // Every key with every set of modifiers survives text and back.
    for (int k = static_cast<int>(Key::d0); k <= static_cast<int>(Key::F24); ++k) {
        // Bits 1, 2, 4 and 8 stand for Ctrl, Shift, Alt and Win, so mask 5 is Ctrl+Alt and mask 0
        // a bare key. The outer loop counts through the enumerators, which relies on Key having no
        // gaps from d0 to F24.
        for (int mask = 0; mask < 16; ++mask) {
            Hotkey h = hk(static_cast<Key>(k), mask & 1, mask & 2, mask & 4, mask & 8);
            std::string text = hotkey_text(h);
            auto back = parse_hotkey(text);
            ASSERT_TRUE(back.ok()) << text;
            EXPECT_EQ(*back, h) << text;
        }
    }
}

}  // namespace
}  // namespace pelkora
