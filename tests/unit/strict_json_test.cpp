#include "util/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pelkora {
namespace {

TEST(StrictJson, RejectsRepeatedKeysAtAnyDepth) {
    EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").ok());
    EXPECT_FALSE(parse_json_strict(R"({"x":{"b":1,"b":1}})").ok());
    EXPECT_FALSE(parse_json_strict(R"([{"b":1},{"c":{"d":[{"e":1,"e":1}]}}])").ok());
    // the empty name is a key like any other, and a later repeat is still named
    EXPECT_FALSE(parse_json_strict(R"({"":1,"":2})").ok());
    EXPECT_FALSE(parse_json_strict(R"({"x":{"":1,"":2}})").ok());
    auto later = parse_json_strict(R"({"":1,"":2,"a":1,"a":2})");
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().message, R"(repeated key "")");
    // the same key in sibling objects is fine
    auto ok = parse_json_strict(R"([{"b":1},{"b":2}])");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value()[1]["b"], 2);
}

TEST(StrictJson, AllowsSurroundingWhiteSpaceOnly) {
    EXPECT_TRUE(parse_json_strict(" \r\n\t{\"a\": null} \n").ok());
    EXPECT_FALSE(parse_json_strict("{} x").ok());
    EXPECT_FALSE(parse_json_strict("").ok());
    EXPECT_FALSE(parse_json_strict("{\"a\":1,}").ok());
    EXPECT_FALSE(parse_json_strict("{\"a\":\"\xFF\"}").ok());  // invalid UTF-8 in a string
}

std::string nested(int levels, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += "1";
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

// Copying or writing such a value would recurse once per level, so a page or
// a file must not be able to choose the depth.
TEST(StrictJson, RefusesNestingDeeperThanTheLimit) {
    struct Case {
        int levels;
        const char* open;
        const char* close;
        bool ok;
    };
    for (const Case& c :
         {Case{kMaxJsonDepth, "[", "]", true}, Case{kMaxJsonDepth, "{\"a\":", "}", true},
          Case{kMaxJsonDepth + 1, "[", "]", false}, Case{kMaxJsonDepth + 1, "{\"a\":", "}", false},
          Case{200'000, "[", "]", false}, Case{100'000, "{\"a\":[", "]}", false}}) {
        SCOPED_TRACE(std::to_string(c.levels) + " x " + c.open);
        const auto parsed = parse_json_strict(nested(c.levels, c.open, c.close));
        EXPECT_EQ(parsed.ok(), c.ok);
        if (!c.ok) EXPECT_EQ(parsed.error().message, "nested deeper than 256 levels");
    }
}

}  // namespace
}  // namespace pelkora
