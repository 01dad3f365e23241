// The reader against a plain implementation that rescans its buffer from the
// front for every event, over random streams and random chunkings.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "gemini/sse.hpp"
#include "util/text.hpp"

namespace pelkora {
namespace {

using Events = std::vector<std::string>;

// Holds nothing but the unconsumed bytes, so there is no scan position that could go stale between
// pushes. It has no event size limit, so it can stand for SseReader only on events below
// SseReader::max_event.
class RescanningReader {
public:
    Events push(std::string_view bytes) {
        buffer_.append(bytes);
        Events events;
        for (;;) {
            // A terminator cut by a chunk boundary is found on a later push, because the search
            // starts again from the front.
            std::size_t crlf = buffer_.size() >= 4 ? buffer_.find("\r\n\r\n") : std::string::npos;
            std::size_t lflf = buffer_.size() >= 2 ? buffer_.find("\n\n") : std::string::npos;
            if (crlf == std::string::npos && lflf == std::string::npos) break;
            // npos is the largest size_t, so a missing terminator loses to a present one. The two
            // can't start at the same place, as one begins with CR and the other with LF.
            bool crlf_first = crlf < lflf;
            std::size_t at = crlf_first ? crlf : lflf;
            std::string event = buffer_.substr(0, at);
            buffer_.erase(0, at + (crlf_first ? 4 : 2));
            // Repair comes after cutting, so a character split over two chunks is whole again by
            // now and is not replaced.
            std::string data = event_data(to_valid_utf8(event));
            // A lone empty value gives no event, but two join to a single line feed and do.
            if (!data.empty()) events.push_back(data);
        }
        return events;
    }
    std::size_t buffered() const { return buffer_.size(); }

private:
    static std::string event_data(const std::string& text) {
        std::vector<std::string> lines;
        std::string line;
        for (char c : text) {
            if (c == '\n') {
                // Drops just the CR of a CR LF pair. The last line never passes here, so "data:
                // a\r\n\n" is cut before its LF and yields "a\r".
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        lines.push_back(line);
        std::vector<std::string> values;
        for (const auto& l : lines)
            if (l.rfind("data:", 0) == 0)
                values.emplace_back(trim_leading_unicode_space(std::string_view(l).substr(5)));
        std::string joined;
        for (std::size_t i = 0; i < values.size(); ++i) joined += (i ? "\n" : "") + values[i];
        return joined;
    }

    std::string buffer_;
};

// Pieces chosen to make terminators, near-terminators, line prefixes, white
// space and broken UTF-8 meet at every kind of boundary.
const std::array<std::string_view, 22> kPieces = {
    "data:",    "data: ",       "data:\t ", "Data:",    ":c",       "event: e",    " ", "\t",
    "\r",       "\n",           "\r\n",     "\r\n\r\n", "\n\n",     "\r\r",        "x", "{\"a\":1}",
    "\xC2\xA0", "\xE3\x80\x80", "\xE2\x82", "\xFF",     "\xC4\x97", "\xED\xA0\x80"};

std::string random_stream(std::mt19937& rng, int pieces) {
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::string s;
    for (int i = 0; i < pieces; ++i) s += kPieces[pick(rng)];
    return s;
}

// The chunks always concatenate to the input. One size range is drawn per stream, from single
// bytes up to the whole stream.
std::vector<std::string> random_chunks(std::mt19937& rng, const std::string& s) {
    std::vector<std::string> chunks;
    std::uniform_int_distribution<int> style(0, 4);
    int mode = style(rng);
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t max_len = mode == 0   ? 1
                              : mode == 1 ? 4
                              : mode == 2 ? 32
                              : mode == 3 ? 2000
                                          : s.size();
        // Zero is allowed, so empty pushes are tested too; they leave pos where it is and the loop
        // draws again.
        std::size_t len = std::uniform_int_distribution<std::size_t>(0, max_len)(rng);
        len = std::min(len, s.size() - pos);
        chunks.push_back(s.substr(pos, len));
        pos += len;
    }
    return chunks;
}

// Comparing after each push also catches an event delivered too late or bytes consumed too early,
// which a comparison of the final lists would miss.
TEST(SseReaderProperty, SameEventsAsRescanningReaderPerPush) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        // Lengths cycle through 1 to 60 pieces: round 59 uses 60 and round 60 starts again at 1.
        std::string stream = random_stream(rng, 1 + round % 60);
        SseReader reader;
        RescanningReader reference;
        for (const auto& chunk : random_chunks(rng, stream)) {
            ASSERT_EQ(reader.push(chunk), reference.push(chunk)) << "round " << round;
            ASSERT_EQ(reader.buffered(), reference.buffered()) << "round " << round;
        }
    }
}

// Long events make the reader compact its buffer between pushes.
TEST(SseReaderProperty, SameEventsOverLongStreams) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::string stream;
        for (int e = 0; e < 40; ++e)
            stream += "data: " + std::string(rng() % 3000, 'q') + random_stream(rng, 8) + "\n\n";
        SseReader reader;
        RescanningReader reference;
        for (const auto& chunk : random_chunks(rng, stream))
            ASSERT_EQ(reader.push(chunk), reference.push(chunk)) << "round " << round;
    }
}

}  // namespace
}  // namespace pelkora
