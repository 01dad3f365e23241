#include "util/strict_json.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelkora
