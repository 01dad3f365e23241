/*
 * Feeds JSON documents to parse_event and compares the returned stream items by value and order.
 * The table rows call it directly on strings, some of them built by candidate(), while two later
 * tests push raw bytes through an SseReader first and parse the single event it cuts out. An empty
 * expected list covers both unreadable documents and readable ones with nothing to report, so the
 * caller sees no difference between them. Where several items come from one document, text
 * precedes sources and the finish item comes last.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "gemini/sse.hpp"
#include "values/stream_item.hpp"

namespace pelkora {

// Readable failure output for items.
void PrintTo(const StreamItem& item, std::ostream* os) {
    // The branches are independent tests on one type, so a single one prints. The decay is needed
    // because i is a const reference, and is_same_v would otherwise be false in every branch. An
    // alternative without a branch here would print nothing.
    std::visit(
        [os](const auto& i) {
            using T = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<T, item::Text>) *os << "Text(" << i.text << ")";
            if constexpr (std::is_same_v<T, item::Sources>) {
                *os << "Sources(";
                for (const auto& s : i.sources) *os << "[" << s.title << " " << s.uri << "]";
                *os << ")";
            }
            if constexpr (std::is_same_v<T, item::Truncated>) *os << "Truncated";
            if constexpr (std::is_same_v<T, item::Blocked>) *os << "Blocked(" << i.reason << ")";
            if constexpr (std::is_same_v<T, item::ApiError>)
                *os << "ApiError(" << i.code << ", " << i.message << ")";
        },
        item);
}

namespace {

using Items = std::vector<StreamItem>;

struct Case {
    // Becomes the suffix of the generated test name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::string data;
    // Expected items in the exact order of delivery; empty when the document must give none.
    Items items;
};

// Without this overload gtest would dump the raw bytes of the struct. It is found through the
// argument's namespace, so it has to stay beside Case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ParseEventCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParseEventCases, Items) {
    EXPECT_EQ(parse_event(GetParam().data), GetParam().items);
}

// Body must be one complete JSON object, as it becomes the sole array element:
// {"finishReason":"STOP"} turns into {"candidates":[{"finishReason":"STOP"}]}.
std::string candidate(const std::string& body) {
    return R"({"candidates":[)" + body + "]}";
}

const item::Text kHello{"Labas"};

// The rows fix precedence as well as values. An "error" key counts by its presence, even when
// null, and beats candidates; a string blockReason beats them too. A source needs both title and
// uri as strings, so two of the five chunks in SourcesInOrderBadChunksLeftOut survive. The
// RECITATION row writes its keys in reverse to show that item order does not follow key order.
// InvalidUtf8InString gives nothing, although the same document with valid text would give an
// ApiError.
INSTANTIATE_TEST_SUITE_P(
    Documents, ParseEventCases,
    ::testing::Values(
        // Text
        Case{"TextPartsJoined",
             candidate(R"({"content":{"parts":[{"text":"La"},{"text":"bas"}],"role":"model"}})"),
             {kHello}},
        Case{"ThoughtPartSkipped",
             candidate(R"({"content":{"parts":[{"text":"hmm","thought":true},{"text":"Labas"}]}})"),
             {kHello}},
        Case{"ThoughtOnlyWhenBooleanTrue",
             candidate(R"({"content":{"parts":[{"text":"La","thought":false},)"
                       R"({"text":"bas","thought":"true"}]}})"),
             {kHello}},
        Case{"NonStringTextAndTextlessPartsGiveNothing",
             candidate(R"({"content":{"parts":[{"text":5},{"inlineData":{}},"x",{"text":""}]}})"),
             {}},
        Case{"PartsNotAnArray", candidate(R"({"content":{"parts":{"text":"Labas"}}})"), {}},
        Case{"OnlyFirstCandidateRead",
             R"({"candidates":[{"content":{"parts":[{"text":"Labas"}]}},)"
             R"({"content":{"parts":[{"text":"other"}]},"finishReason":"SAFETY"}]})",
             {kHello}},
        // Finish reasons
        Case{"TextThenTruncated",
             candidate(R"({"content":{"parts":[{"text":"Labas"}]},"finishReason":"MAX_TOKENS"})"),
             {kHello, item::Truncated{}}},
        Case{"TextThenBlocked",
             candidate(R"({"content":{"parts":[{"text":"Labas"}]},"finishReason":"SAFETY"})"),
             {kHello, item::Blocked{"SAFETY"}}},
        Case{"StopAddsNothing", candidate(R"({"finishReason":"STOP"})"), {}},
        Case{"FinishReasonCaseSensitive", candidate(R"({"finishReason":"safety"})"), {}},
        Case{"FinishReasonNotString", candidate(R"({"finishReason":3})"), {}},
        // Sources
        Case{"SourcesInOrderBadChunksLeftOut",
             candidate(R"({"groundingMetadata":{"groundingChunks":[)"
                       R"({"web":{"title":"A","uri":"https://a"}},)"
                       R"({"retrievedContext":{}},)"
                       R"({"web":{"uri":"https://nontitle"}},)"
                       R"({"web":{"title":1,"uri":"https://n"}},)"
                       R"({"web":{"title":"B","uri":"https://b"}}]}})"),
             {item::Sources{{{"A", "https://a"}, {"B", "https://b"}}}}},
        Case{"NoQualifyingChunkNoSources",
             candidate(R"({"groundingMetadata":{"groundingChunks":[{"web":{"title":"A"}},{}]}})"),
             {}},
        Case{"TextSourcesBlockedInThatOrder",
             candidate(
                 R"({"finishReason":"RECITATION","groundingMetadata":{"groundingChunks":)"
                 R"([{"web":{"title":"A","uri":"u"}}]},"content":{"parts":[{"text":"Labas"}]}})"),
             {kHello, item::Sources{{{"A", "u"}}}, item::Blocked{"RECITATION"}}},
        // Errors
        Case{"ErrorWinsOverCandidates",
             R"({"error":{"code":429,"message":"Quota exceeded","status":"RESOURCE_EXHAUSTED"},)"
             R"("candidates":[{"content":{"parts":[{"text":"Labas"}]}}]})",
             {item::ApiError{429, "Quota exceeded"}}},
        Case{"ErrorAsString", R"({"error":"boom"})", {item::ApiError{0, ""}}},
        Case{"ErrorNull", R"({"error":null})", {item::ApiError{0, ""}}},
        Case{"ErrorCodeLargestStatus", R"({"error":{"code":65535}})", {item::ApiError{65535, ""}}},
        // A code that does not fit is no status; wrapping 65965 would forge a 429.
        Case{"ErrorCodeTooBig",
             R"({"error":{"code":65965,"message":"m"}})",
             {item::ApiError{0, "m"}}},
        Case{"ErrorCodeNegative", R"({"error":{"code":-429}})", {item::ApiError{0, ""}}},
        Case{"ErrorCodeFloat", R"({"error":{"code":429.0}})", {item::ApiError{0, ""}}},
        Case{"ErrorCodeString", R"({"error":{"code":"429","message":7}})", {item::ApiError{0, ""}}},
        // Prompt feedback
        Case{"BlockReasonWinsOverCandidates",
             R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"},)"
             R"("candidates":[{"content":{"parts":[{"text":"Labas"}]}}]})",
             {item::Blocked{"PROHIBITED_CONTENT"}}},
        Case{"AnyBlockReasonString",
             R"({"promptFeedback":{"blockReason":"NEW_REASON"}})",
             {item::Blocked{"NEW_REASON"}}},
        Case{"NonStringBlockReasonIgnored",
             R"({"promptFeedback":{"blockReason":1},)"
             R"("candidates":[{"content":{"parts":[{"text":"Labas"}]}}]})",
             {kHello}},
        // Not a usable document
        Case{"WhiteSpaceAround",
             " \r\n\t" + candidate(R"({"content":{"parts":[{"text":"Labas"}]}})") + "\n ",
             {kHello}},
        Case{
            "TrailingGarbage", candidate(R"({"content":{"parts":[{"text":"Labas"}]}})") + " x", {}},
        Case{"NotJson", "[DONE]", {}}, Case{"Empty", "", {}},
        Case{"NotAnObject", R"([{"error":{}}])", {}},
        Case{"CandidatesEmpty", R"({"candidates":[]})", {}},
        Case{"CandidatesNotArray", R"({"candidates":{"content":{"parts":[{"text":"x"}]}}})", {}},
        Case{"InvalidUtf8InString", "{\"error\":\"\xFF\"}", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each reason must come back unchanged inside Blocked. Adding a blocking reason to the parser
// calls for adding it here, since the table names only some of them.
TEST(ParseEvent, EveryBlockingFinishReason) {
    for (const char* reason :
         {"SAFETY", "OTHER", "SPII", "LANGUAGE", "BLOCKLIST", "RECITATION", "PROHIBITED_CONTENT"}) {
        // The std::string wrapper makes the first + a string concatenation; a literal and a const
        // char* cannot be added. For SAFETY the body is {"finishReason":"SAFETY"}.
        EXPECT_EQ(parse_event(candidate(std::string(R"({"finishReason":")") + reason + "\"}")),
                  Items{item::Blocked{reason}})
            << reason;
    }
}

// The reader repairs the bytes, so a broken byte in the answer costs one
// character, not the event.
TEST(ParseEvent, InvalidUtf8RepairedByReaderBecomesReplacementCharacter) {
    SseReader reader;
    // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
    // the b and a of "bas" are hex digits.
    auto events = reader.push("data: " +
                              candidate("{\"content\":{\"parts\":[{\"text\":\"La\xFF"
                                        "bas\"}]}}") +
                              "\r\n\r\n");
    // Must stop the test on failure, as the next line indexes the first event.
    ASSERT_EQ(events.size(), 1u);
    // The one bad byte has become the three bytes of U+FFFD, and the text on both sides of it is
    // intact.
    EXPECT_EQ(parse_event(events[0]), Items{item::Text{"La\xEF\xBF\xBD"
                                                       "bas"}});
}

// The reader joins the two data values with a line feed. Here it falls between a colon and its
// value, where JSON allows white space, so the joined text still parses.
TEST(ParseEvent, DocumentSplitOverTwoDataLines) {
    SseReader reader;
    auto events = reader.push(
        "data: {\"candidates\":[{\"content\":\ndata: {\"parts\":[{\"text\":"
        "\"Labas\"}]}}]}\n\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(parse_event(events[0]), Items{kHello});
}

// Hostile nesting must neither crash nor overflow the stack.
TEST(ParseEvent, DeepNestingGivesNothing) {
    // Deep enough that a parser or destructor using one stack frame per level would be likely to
    // exhaust the stack.
    const std::size_t depth = 200000;
    // An array at the top is no usable document at any depth, so this case alone would not show
    // how nested objects are handled; the second input covers those.
    EXPECT_EQ(parse_event(std::string(depth, '[') + std::string(depth, ']')), Items{});
    std::string objects;
    // Each level opens an object under the same key, and the closing braces match the count: two
    // levels would give {"a":{"a":1}}.
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    EXPECT_EQ(parse_event(objects), Items{});
}

}  // namespace
}  // namespace pelkora
