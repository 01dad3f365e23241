#include "util/text.hpp"

#include <gtest/gtest.h>

namespace pelkora {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8Repair, ReplacesEachMaximalSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Labas", "Labas"},
        {"\xC4\x85\xC5\xBE", "\xC4\x85\xC5\xBE"},         // ąž untouched
        {"\xE2\x82\x41", FFFD + "A"},                     // truncated 3-byte then ASCII
        {"\xF0\x80\x80", FFFD + FFFD + FFFD},             // overlong lead: each byte alone
        {"\xED\xA0\x80", FFFD + FFFD + FFFD},             // surrogate
        {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // above U+10FFFF
        {"\xC0\xAF", FFFD + FFFD},                        // C0 is never valid
        {"\xF0\x9F\x98", FFFD},                           // one truncated 4-byte sequence
        {"a\xFF"
         "b",
         "a" + FFFD + "b"},
        {"\x80\x80", FFFD + FFFD},  // lone continuations
        {"\xE2\x82", FFFD},         // cut at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
    }
}

TEST(UnicodeSpace, TrimsEveryWhiteSpaceCharacter) {
    // tab, LF, VT, FF, CR, space, NBSP, em space, line separator, ideographic space
    const std::string ws = "\t\n\v\f\r \xC2\xA0\xE2\x80\x83\xE2\x80\xA8\xE3\x80\x80";
    EXPECT_EQ(trim_unicode_space(ws + "raktas ąž" + ws), "raktas ąž");
    EXPECT_EQ(trim_leading_unicode_space(ws + "x "), "x ");
    EXPECT_EQ(trim_trailing_unicode_space(" x" + ws), " x");
    EXPECT_EQ(trim_unicode_space(ws), "");
    EXPECT_TRUE(
        contains_unicode_space("ab\xE2\x80\x83"
                               "cd"));
    EXPECT_FALSE(contains_unicode_space("abc\xC4\x85"));
    // zero-width space is not White_Space
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
}

TEST(UnicodeLower, IsFullLowerCasing) {
    EXPECT_EQ(unicode_lower("API Key NOT Valid"), "api key not valid");
    EXPECT_EQ(unicode_lower("ĄČĘĖĮŠŲŪŽ"), "ąčęėįšųūž");
    EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");  // İ lower-cases to two code points
    EXPECT_EQ(unicode_lower("PerDay"), "perday");
}

TEST(Scalars, CountAndCutByScalarValue) {
    const std::string s = "ab\xC4\x85\xF0\x9F\x98\x80";  // a b ą 😀
    EXPECT_EQ(scalar_count(s), 4u);
    EXPECT_EQ(first_scalars(s, 3), "ab\xC4\x85");
    EXPECT_EQ(first_scalars(s, 10), s);
    EXPECT_EQ(first_scalars(s, 0), "");
    EXPECT_EQ(last_scalars(s, 2), "\xC4\x85\xF0\x9F\x98\x80");
    EXPECT_EQ(last_scalars(s, 10), s);
    EXPECT_EQ(last_scalars(s, 0), "");
}

TEST(TerminalLine, NeutralisesWhatATerminalWouldObey) {
    EXPECT_EQ(terminal_line("plain ąčę"), "plain ąčę");
    EXPECT_EQ(terminal_line("a\tb\r\nc"), "a b  c");
    // OSC 52 (a clipboard write), CSI from C1, DEL, a bidi override, bad bytes.
    EXPECT_EQ(terminal_line("\x1b]52;c;aGk=\x07"), "\xEF\xBF\xBD]52;c;aGk=\xEF\xBF\xBD");
    EXPECT_EQ(terminal_line("\xc2\x9b"
                            "2J\x7f"),
              "\xEF\xBF\xBD"
              "2J\xEF\xBF\xBD");
    EXPECT_EQ(terminal_line("\xe2\x80\xae"
                            "abc\xe2\x81\xa6"),
              "\xEF\xBF\xBD"
              "abc\xEF\xBF\xBD");
    EXPECT_EQ(terminal_line("\xff"), "\xEF\xBF\xBD");
    EXPECT_EQ(terminal_line(std::string("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
}  // namespace pelkora
