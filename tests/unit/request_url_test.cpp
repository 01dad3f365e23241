/*
 * Checks the two URL builders and the header value test, mostly with tables of input and expected
 * result. generate_url treats its arguments differently: a model name is percent-encoded into the
 * path, while a base address is either kept as written or refused. Its result therefore has to
 * pass ok() before value() is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gemini/request.hpp"

namespace pelkora {
namespace {

constexpr std::string_view kSuffix = ":streamGenerateContent?alt=sse";

TEST(GenerateUrl, DefaultModel) {
    EXPECT_EQ(generate_url(API_BASE, "gemini-3.5-flash-lite").value(),
              "https://generativelanguage.googleapis.com/v1beta/models/"
              "gemini-3.5-flash-lite:streamGenerateContent?alt=sse");
}

// The model is always one path segment under /models/: nothing in it can
// change the path above it, the query or the fragment.
TEST(GenerateUrl, ModelIsEncodedAsOneSegment) {
    struct Case {
        std::string model;
        std::string segment;
    };
    const std::vector<Case> cases = {
        {"gemini x", "gemini%20x"},
        {"", ""},
        {"a.b-c_d~e:f@g!$&'()*+,;=", "a.b-c_d~e:f@g!$&'()*+,;="},
        {"../../x", "..%2F..%2Fx"},
        {"..", ".."},
        {"a\\..\\b", "a%5C..%5Cb"},
        {"m?key=1#frag", "m%3Fkey=1%23frag"},
        {"%2e%2e%2Fx", "%252e%252e%252Fx"},
        {"\"<>`{}^|[]", "%22%3C%3E%60%7B%7D%5E%7C%5B%5D"},
        {"\t\n\r\x7f", "%09%0A%0D%7F"},
        {std::string("\0", 1), "%00"},
        {"mod\u0117lis", "mod%C4%97lis"},
        {"\xFF", "%FF"},
    };
    for (const Case& c : cases) {
        const auto url = generate_url("https://h.example/v1beta", c.model);
        ASSERT_TRUE(url.ok()) << c.model;
        EXPECT_EQ(url.value(),
                  "https://h.example/v1beta/models/" + c.segment + std::string(kSuffix));
    }
}

TEST(GenerateUrl, BaseMustBeAnAbsoluteHttpAddress) {
    // Accepted bases come back unchanged, including upper-case letters, a port, an IPv6 host in
    // brackets and an existing %20.
    const std::vector<std::string> good = {
        "https://generativelanguage.googleapis.com/v1beta",
        "http://127.0.0.1:8080",
        "http://localhost:1/v1beta",
        "HTTPS://Example.COM/a/b%20c",
        "http://[::1]:9000/v1",
    };
    for (const std::string& base : good) {
        const auto url = generate_url(base, "m");
        ASSERT_TRUE(url.ok()) << base;
        EXPECT_EQ(url.value(), base + "/models/m" + std::string(kSuffix));
    }
    // Refused are a missing or different scheme, an empty host, user info, a port that is empty,
    // not a number or above 65535, spaces, a cut percent escape, an unclosed bracket and a
    // non-ASCII host. A query or fragment is refused too, as the path appended after it would
    // become part of it.
    const std::vector<std::string> bad = {
        "",
        "generativelanguage.googleapis.com/v1beta",
        "ftp://host/v1",
        "https://",
        "https:///v1",
        "https://user:pw@host/v1",
        "https://host:port/v1",
        "https://host:123456",
        "https://host:",
        "https://host/v1?x=1",
        "https://host/v1#f",
        "https://ho st/v1",
        "https://host/v 1",
        "https://host/v1%2",
        "https://[::1/v1",
        "https://h\u0117st/v1",
    };
    for (const std::string& base : bad) EXPECT_FALSE(generate_url(base, "m").ok()) << base;
}

TEST(ModelsUrl, AppendsTheListPath) {
    EXPECT_EQ(models_url(API_BASE),
              "https://generativelanguage.googleapis.com/v1beta/models?pageSize=1000");
}

TEST(HeaderValue, OnlyTabAndVisibleAscii) {
    struct Case {
        std::string value;
        bool ok;
    };
    // The limits are tested from both sides: space (0x20) and ~ (0x7e) pass, 0x1f and 0x7f fail,
    // and tab is the one control character let through. CR and LF must fail because they end a
    // header line.
    const std::vector<Case> cases = {
        {"AIzaSyA-0123456789_abcdefghijklmnopqrstu", true},
        {"", true},
        {"a\tb c~", true},
        {" !\x7e", true},
        {"a\nb", false},
        {"a\rb", false},
        {std::string("a\0b", 3), false},
        {"\x1f", false},
        {"\x7f", false},
        {"rakta\u0161", false},
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_header_value(c.value), c.ok) << c.value;
}

}  // namespace
}  // namespace pelkora
