/*
 * Checks the JSON text that build_request_body makes from a GenerateRequest, mostly byte for byte,
 * so member order and spacing count as well as content. The top-level members come in the order
 * contents, generationConfig, safetySettings, systemInstruction and, with search on, tools. Tests
 * build a request from its two texts, turn on the switches they need and compare the whole body or
 * a piece of it. The escaping and UTF-8 tests cut the user's text out of the body still escaped,
 * and the last test reads the body back through a parser.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gemini/request.hpp"
#include "util/text.hpp"

namespace pelkora {
namespace {

// Holds no comma at either end, so the expected bodies supply the ones around it. As a string_view
// it has to become a std::string before it can be joined with +.
constexpr std::string_view kSafety =
    R"("safetySettings":[)"
    R"({"category":"HARM_CATEGORY_HARASSMENT","threshold":"BLOCK_NONE"},)"
    R"({"category":"HARM_CATEGORY_HATE_SPEECH","threshold":"BLOCK_NONE"},)"
    R"({"category":"HARM_CATEGORY_SEXUALLY_EXPLICIT","threshold":"BLOCK_NONE"},)"
    R"({"category":"HARM_CATEGORY_DANGEROUS_CONTENT","threshold":"BLOCK_NONE"}])";

// Leaves the switches at their defaults, which AllSwitchesOff relies on being off.
GenerateRequest request_with(std::string system, std::string user) {
    GenerateRequest r;
    r.system_instruction = std::move(system);
    r.user_text = std::move(user);
    return r;
}

// The text member of contents[0].parts[0], as written.
std::string user_text_on_wire(const std::string& user) {
    const std::string body = build_request_body(request_with("S", user));
    const std::string head = R"({"contents":[{"parts":[{"text":")";
    // The user's text cannot match this early: a quote inside it is written with a backslash
    // before it, while the quotes here follow a bracket or comma directly.
    const std::string tail = R"("}],"role":"user"}])";
    EXPECT_TRUE(body.starts_with(head));
    const auto end = body.find(tail, head.size());
    // ASSERT cannot be used in a function that returns a value, so a miss does not stop here:
    // substr then returns everything after the head, and the caller's comparison fails showing it.
    EXPECT_NE(end, std::string::npos);
    return body.substr(head.size(), end - head.size());
}

TEST(RequestBody, AllSwitchesOff) {
    GenerateRequest r = request_with("Reply with OK.", "Ping");
    // With nothing to configure, generationConfig is still written as an empty object, while tools
    // is left out altogether.
    EXPECT_EQ(build_request_body(r),
              std::string(R"({"contents":[{"parts":[{"text":"Ping"}],"role":"user"}],)") +
                  R"("generationConfig":{},)" + std::string(kSafety) +
                  R"(,"systemInstruction":{"parts":[{"text":"Reply with OK."}]}})");
}

TEST(RequestBody, AllSwitchesOn) {
    GenerateRequest r = request_with("Reply with OK.", "Ping");
    r.json_output = true;
    r.use_search = true;
    r.minimal_thinking = true;
    EXPECT_EQ(build_request_body(r),
              std::string(R"({"contents":[{"parts":[{"text":"Ping"}],"role":"user"}],)") +
                  R"("generationConfig":{"responseMimeType":"application/json",)" +
                  R"("thinkingConfig":{"thinkingLevel":"minimal"}},)" + std::string(kSafety) +
                  R"(,"systemInstruction":{"parts":[{"text":"Reply with OK."}]},)" +
                  R"("tools":[{"google_search":{}}]})");
}

TEST(RequestBody, EachSwitchAddsOnlyItsMember) {
    GenerateRequest thinking = request_with("s", "u");
    thinking.minimal_thinking = true;
    // The closing braces are part of the searched text, so a responseMimeType slipping in beside
    // the thinking level would break the match.
    EXPECT_NE(build_request_body(thinking).find(
                  R"("generationConfig":{"thinkingConfig":{"thinkingLevel":"minimal"}},)"),
              std::string::npos);

    GenerateRequest json_only = request_with("s", "u");
    json_only.json_output = true;
    EXPECT_NE(build_request_body(json_only).find(
                  R"("generationConfig":{"responseMimeType":"application/json"},)"),
              std::string::npos);

    GenerateRequest search = request_with("s", "u");
    search.use_search = true;
    const std::string body = build_request_body(search);
    EXPECT_NE(body.find(R"("generationConfig":{},)"), std::string::npos);
    // Search adds nothing to generationConfig; its member comes after the system instruction and
    // closes the body.
    EXPECT_TRUE(body.ends_with(R"(]},"tools":[{"google_search":{}}]})"));
    EXPECT_EQ(build_request_body(request_with("s", "u")).find("tools"), std::string::npos);
}

TEST(RequestBody, EmptyTextsAreStillSent) {
    const std::string body = build_request_body(request_with("", ""));
    EXPECT_TRUE(body.starts_with(R"({"contents":[{"parts":[{"text":""}],"role":"user"}],)"));
    EXPECT_TRUE(body.ends_with(R"("systemInstruction":{"parts":[{"text":""}]}})"));
}

TEST(RequestBody, Escaping) {
    struct Case {
        // A std::string rather than a char pointer, because one case starts with a NUL byte and is
        // built with an explicit length of 3; a pointer would read it as empty.
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"eil\u0117 1\neil\u0117 2", "eil\u0117 1\\neil\u0117 2"},
        {"\"kabut\u0117s\" ir \\", "\\\"kabut\u0117s\\\" ir \\\\"},
        {"\t\r\b\f", "\\t\\r\\b\\f"},
        {std::string("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        // Everything from U+0020 up is written as it is.
        {" /<>&'\x7f", " /<>&'\x7f"},
        {"\u0105\u010d\u0119\u0117\u012f\u0161\u0173\u016b\u017e \u2014 \u2192 \U0001F600",
         "\u0105\u010d\u0119\u0117\u012f\u0161\u0173\u016b\u017e \u2014 \u2192 \U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(user_text_on_wire(c.in), c.out) << c.out;
}

// A selection may hold any bytes; the body is still written, with each
// ill-formed piece replaced the way a decoder would.
TEST(RequestBody, IllFormedUtf8BecomesReplacementCharacters) {
    // The first literal is split because a hex escape takes every hex digit after it: written
    // together, the b would join FF into one number too big for a byte.
    const std::vector<std::string> inputs = {
        "a\xFF"
        "b",
        "\xC4",  // cut at the end
        "\xE2\x82"
        "x",                  // cut in the middle: one replacement
        "\xF0\x9F\x98",       // cut four-byte sequence at the end
        "\xC0\xAF",           // overlong
        "\xED\xA0\x80",       // surrogate
        "\xF4\x90\x80\x80",   // above U+10FFFF
        "\x80\x80 \xC4\x85",  // stray continuation bytes, then a good letter
    };
    for (const std::string& in : inputs) {
        const std::string wire = user_text_on_wire(in);
        EXPECT_TRUE(is_valid_utf8(wire));
        // Raw wire text can be compared directly because no input holds a quote, backslash or
        // control character. An input with one would be escaped on the wire and differ from
        // to_valid_utf8's result.
        EXPECT_EQ(wire, to_valid_utf8(in));
    }
    // The system instruction gets the same treatment: the single byte FF becomes U+FFFD, which is
    // EF BF BD in UTF-8.
    GenerateRequest r = request_with("\xFF", "ok");
    EXPECT_TRUE(build_request_body(r).ends_with("{\"text\":\"\xEF\xBF\xBD\"}]}}"));
}

TEST(RequestBody, RoundTripsThroughAParser) {
    GenerateRequest r = request_with("sistema\n\u2014", "tekstas \"\u0105\"\n");
    r.json_output = r.use_search = r.minimal_thinking = true;
    const auto parsed = nlohmann::json::parse(build_request_body(r));
    EXPECT_EQ(parsed["systemInstruction"]["parts"][0]["text"], r.system_instruction);
    EXPECT_EQ(parsed["contents"][0]["parts"][0]["text"], r.user_text);
    // Five members because search is on; without tools there would be four.
    EXPECT_EQ(parsed.size(), 5u);
}

}  // namespace
}  // namespace pelkora
