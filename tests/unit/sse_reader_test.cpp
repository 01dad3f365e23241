#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "gemini/sse.hpp"

namespace pelkora {
namespace {

using Events = std::vector<std::string>;

Events push_whole(std::string_view stream) {
    SseReader reader;
    return reader.push(stream);
}

struct Case {
    const char* name;
    std::string stream;
    Events events;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SseReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(SseReaderCases, WholeStream) {
    EXPECT_EQ(push_whole(GetParam().stream), GetParam().events);
}

// Every way of cutting the stream into three chunks gives the same events.
TEST_P(SseReaderCases, EverySplitIntoThreeChunks) {
    const std::string& s = GetParam().stream;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        for (std::size_t j = i; j <= s.size(); ++j) {
            SseReader reader;
            Events got = reader.push(s.substr(0, i));
            for (auto& e : reader.push(s.substr(i, j - i))) got.push_back(e);
            for (auto& e : reader.push(s.substr(j))) got.push_back(e);
            ASSERT_EQ(got, GetParam().events) << "cuts at " << i << " and " << j;
        }
    }
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cutting, SseReaderCases,
    ::testing::Values(
        Case{"ThreeEventsInOrder", "data: 1\n\ndata: 2\r\n\r\ndata: 3\n\n", {"1", "2", "3"}},
        Case{"LeadingWhiteSpaceVariants", "data: x\n\ndata:x\n\ndata:\t  x\n\n", {"x", "x", "x"}},
        Case{"UnicodeWhiteSpaceStripped", "data:\xC2\xA0\xE3\x80\x80 x \n\n", {"x "}},
        Case{"CommentOnly", ": keep-alive text\n\n", {}},
        Case{"OtherFieldsIgnored", "event: msg\nid: 7\nretry: 10\n\ndata: a\nevent: b\n\n", {"a"}},
        Case{"DataIsCaseSensitiveAndAtLineStart", "Data: a\n data: b\nDATA:c\n\n", {}},
        Case{"JsonOverTwoLines", "data: {\"a\":\ndata: 1}\n\n", {"{\"a\":\n1}"}},
        Case{"CrLfLinesInsideEvent", "data: a\r\ndata: b\r\n\r\n", {"a\nb"}},
        Case{"LoneCrKept", "data: a\rb\n\n", {"a\rb"}},
        // LF LF wins when it starts first; the CR before it stays in the last line.
        Case{"LfLfAfterCr", "data: a\r\n\ndata: b\n\n", {"a\r", "b"}},
        Case{"CrLfCrLfAfterLf", "data: a\n\r\n\r\ndata: b\n\n", {"a", "b"}},
        Case{"MixedTerminators", "data: a\n\ndata: b\r\n\r\ndata: c\n\n", {"a", "b", "c"}},
        Case{"EmptyValueYieldsNothing", "data:\n\ndata:   \n\n\n\n", {}},
        Case{"TwoEmptyValuesJoin", "data:\ndata:\n\n", {"\n"}},
        Case{"LastEventWithoutBlankLineLost", "data: a\n\ndata: b\n", {"a"}},
        Case{"TruncatedTwoByteSequence",
             "data: \xE2\x82"
             "A\n\n",
             {kFffd + "A"}},
        Case{"OverlongPrefix", "data: \xF0\x80\x80!\n\n", {kFffd + kFffd + kFffd + "!"}},
        Case{"Surrogate", "data: \xED\xA0\x80\n\n", {kFffd + kFffd + kFffd}},
        Case{"InvalidByteInJsonText",
             "data: {\"text\":\"a\xFF"
             "b\"}\n\n",
             {"{\"text\":\"a" + kFffd + "b\"}"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SseReader, EventHeldUntilTerminatorCompletes) {
    SseReader reader;
    EXPECT_TRUE(reader.push("data: {\"a\":1}\r\n\r").empty());
    EXPECT_TRUE(reader.push("").empty());
    EXPECT_EQ(reader.push("\n"), Events{"{\"a\":1}"});
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(SseReader, EndDropsPartialEvent) {
    SseReader reader;
    EXPECT_EQ(reader.push("data: a\n\ndata: b\n"), Events{"a"});
    EXPECT_GT(reader.buffered(), 0u);
    reader.end();
    EXPECT_EQ(reader.buffered(), 0u);
    // The dropped bytes do not leak into the next event.
    EXPECT_EQ(reader.push("\ndata: c\n\n"), Events{"c"});
}

// Many events fed byte by byte, and in chunks that leave part of an event
// behind, so the consumed front of the buffer is dropped while bytes remain.
TEST(SseReader, ManyEventsInSmallAndOddChunks) {
    std::string stream;
    Events expected;
    for (int i = 0; i < 3000; ++i) {
        std::string value = "event number " + std::to_string(i) + std::string(i % 50, 'z');
        stream += (i % 2 ? "data: " : "data:") + value + (i % 3 ? "\r\n\r\n" : "\n\n");
        expected.push_back(value);
    }
    for (std::size_t chunk : {1, 997, 5003}) {
        SseReader reader;
        Events got;
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk)
            for (auto& e : reader.push(std::string_view(stream).substr(pos, chunk)))
                got.push_back(std::move(e));
        EXPECT_EQ(got, expected) << "chunks of " << chunk;
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

// A stream that never ends its event must not grow the reader without bound;
// the oversized event is skipped whole, its tail included, and the events
// around it come through.
TEST(SseReader, OversizedEventSkippedWithBoundedBuffer) {
    const std::string huge =
        "data: " + std::string(SseReader::max_event + 100, 'x') + "\ndata: tail";
    const std::string stream = "data: before\n\n" + huge + "\r\n\r\ndata: after\n\n";
    for (std::size_t chunk : {1u << 16, 4099u, 1u << 20}) {
        SseReader reader;
        Events got;
        std::size_t most = 0;
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            for (auto& e : reader.push(std::string_view(stream).substr(pos, chunk)))
                got.push_back(std::move(e));
            most = std::max(most, reader.buffered());
        }
        EXPECT_EQ(got, (Events{"before", "after"})) << "chunks of " << chunk;
        EXPECT_LE(most, SseReader::max_event + chunk) << "chunks of " << chunk;
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

// llama.cpp's 2025 builds write a failure as an "error" field; only the chat
// client asks for it, and an event with neither field is none.
TEST(SseReader, ErrorFieldsComeBesideTheData) {
    const std::string stream =
        "data: {\"a\":1}\n\n: ping\n\nerror: {\"message\":\"x\"}\r\n\r\n"
        "event: e\nerrors: no\n\ndata: [DONE]\n\n";
    for (std::size_t chunk : {1u, 3u, 1024u}) {
        SseReader fields_reader;
        SseReader data_reader;
        std::vector<SseFields> fields;
        Events data;
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            const auto piece = std::string_view(stream).substr(pos, chunk);
            for (auto& f : fields_reader.push_fields(piece)) fields.push_back(std::move(f));
            for (auto& e : data_reader.push(piece)) data.push_back(std::move(e));
        }
        EXPECT_EQ(fields, (std::vector<SseFields>{
                              {"{\"a\":1}", ""}, {"", "{\"message\":\"x\"}"}, {"[DONE]", ""}}))
            << "chunks of " << chunk;
        EXPECT_EQ(data, (Events{"{\"a\":1}", "[DONE]"})) << "chunks of " << chunk;
    }
}

}  // namespace
}  // namespace pelkora
