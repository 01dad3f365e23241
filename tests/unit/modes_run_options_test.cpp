/*
 * Checks reading run options from JSON and writing them back. Input may be an object with named
 * keys or an array of four positions, given as text or as an already parsed value. A table covers
 * both the accepted and the rejected shapes, and the final test sends written options through the
 * reader again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modes/run_options_json.hpp"

namespace pelkora {
namespace {

struct ReadCase {
    const char* json_text;
    // An accepted input with nothing set is RunOptions{}, which is a different expectation from
    // nullopt.
    std::optional<RunOptions> expected;  // nullopt: rejected
};

TEST(ReadRunOptions, FromJsonText) {
    // A null means the same as a missing key, yet a repeated key is rejected even when both values
    // are null. Unknown keys are ignored whatever their type, and names are case-sensitive, so
    // "Tone":5 passes. The array form is tone, style, direction, context and needs exactly four
    // entries. The \xFF row fails because that byte never occurs in UTF-8.
    const std::vector<ReadCase> cases = {
        {R"({"tone":"trumpas","style":"oficialiau","direction":"en","context":"C"})",
         RunOptions{"trumpas", "oficialiau", "en", "C"}},
        {R"({})", RunOptions{}},
        {R"({"tone":null,"style":null,"direction":null,"context":null})", RunOptions{}},
        {R"({"direction":"lt"})", RunOptions{.direction = "lt"}},
        {R"({"tone":""})", RunOptions{.tone = ""}},
        {R"({"tone":"a","runId":7,"Tone":5,"extra":{"x":[1]}})", RunOptions{.tone = "a"}},
        {R"({"context":"Laiško \"analizė\"\n"})", RunOptions{.context = "Laiško \"analizė\"\n"}},
        {R"(["a","b","c","d"])", RunOptions{"a", "b", "c", "d"}},
        {R"([null,"",null,"ctx"])", RunOptions{.style = "", .context = "ctx"}},
        {R"([null,null,null,null])", RunOptions{}},
        // Rejected.
        {R"({"tone":"a","tone":"b"})", std::nullopt},
        {R"({"tone":null,"tone":null})", std::nullopt},
        {R"({"tone":1})", std::nullopt},
        {R"({"style":true})", std::nullopt},
        {R"({"direction":["en"]})", std::nullopt},
        {R"({"context":{}})", std::nullopt},
        {R"(["a","b","c"])", std::nullopt},
        {R"(["a","b","c","d","e"])", std::nullopt},
        {R"([])", std::nullopt},
        {R"(["a",1,"c","d"])", std::nullopt},
        {R"(null)", std::nullopt},
        {R"("tone")", std::nullopt},
        {R"(4)", std::nullopt},
        {R"({"tone":"a"} x)", std::nullopt},
        {R"({"tone":)", std::nullopt},
        {"", std::nullopt},
        {"{\"tone\":\"\xFF\"}", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.json_text);
        // The string_view picks the overload that parses text; a char pointer could also convert
        // to a JSON string value.
        const Result<RunOptions> got = read_run_options(std::string_view(c.json_text));
        // Has to stop the test on a mismatch, because the branches below read the value or the
        // error according to this outcome.
        ASSERT_EQ(got.ok(), c.expected.has_value());
        if (got.ok())
            EXPECT_EQ(got.value(), *c.expected);
        else
            EXPECT_FALSE(got.error().message.empty());
    }
}

TEST(ReadRunOptions, ErrorsNameTheProblem) {
    // Takes the error without checking for one, so pass only text that is rejected.
    auto message = [](const char* text) {
        return read_run_options(std::string_view(text)).error().message;
    };
    EXPECT_NE(message(R"({"style":3})").find("style"), std::string::npos);
    EXPECT_NE(message(R"(["a","b","c"])").find("four"), std::string::npos);
    EXPECT_NE(message(R"({"context":"a","context":"b"})").find("context"), std::string::npos);
}

TEST(ReadRunOptions, FromParsedValue) {
    const nlohmann::json value = {{"tone", "draugiskas"}, {"context", nullptr}};
    EXPECT_EQ(read_run_options(value).value(), RunOptions{.tone = "draugiskas"});
    EXPECT_FALSE(read_run_options(nlohmann::json::array({"a", "b"})).ok());
}

TEST(RunOptionsToJson, WritesAllFourKeysInOrder) {
    // Comparing dumped text pins the key order as well. A plain nlohmann::json object would sort
    // its keys and put context first.
    EXPECT_EQ(run_options_to_json(RunOptions{}).dump(),
              R"({"tone":null,"style":null,"direction":null,"context":null})");
    EXPECT_EQ(run_options_to_json(RunOptions{.tone = "", .direction = "en", .context = "ą"}).dump(),
              R"({"tone":"","style":null,"direction":"en","context":"ą"})");
    const RunOptions options{"a", "b", "c", "d"};
    EXPECT_EQ(read_run_options(run_options_to_json(options).dump()).value(), options);
}

}  // namespace
}  // namespace pelkora
