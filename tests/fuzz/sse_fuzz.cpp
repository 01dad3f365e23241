// Feeds arbitrary bytes to the stream reader, cut at points taken from the
// input's first bytes, and parses every event. Chunked and whole pushing must
// agree, and everything handed on must be valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gemini/sse.hpp"
#include "util/text.hpp"
#include "values/stream_item.hpp"

namespace {

using pelkora::SseReader;
using Events = std::vector<std::string>;

void check(bool ok) {
    if (!ok) std::abort();
}

void append(Events& all, Events more) {
    for (auto& e : more) all.push_back(std::move(e));
}

void check_items(const std::vector<pelkora::StreamItem>& items) {
    check(items.size() <= 3);
    for (const auto& item : items) {
        if (auto* text = std::get_if<pelkora::item::Text>(&item)) check(!text->text.empty());
        if (auto* sources = std::get_if<pelkora::item::Sources>(&item))
            check(!sources->sources.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t n = stream.size();

    std::vector<std::size_t> cuts = {data[0] * n / 255, data[1] * n / 255, data[2] * n / 255};
    std::sort(cuts.begin(), cuts.end());

    Events chunked;
    SseReader reader;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        append(chunked, reader.push(stream.substr(from, cut - from)));
        from = cut;
    }
    append(chunked, reader.push(stream.substr(from)));
    reader.end();
    check(reader.buffered() == 0);

    SseReader whole;
    Events at_once = whole.push(stream);
    check(chunked == at_once);

    if (n <= 4096) {
        SseReader bytewise;
        Events single;
        for (std::size_t i = 0; i < n; ++i) append(single, bytewise.push(stream.substr(i, 1)));
        check(single == at_once);
    }

    for (const auto& event : at_once) {
        check(!event.empty() && pelkora::is_valid_utf8(event));
        check_items(pelkora::parse_event(event));
    }
    // Raw bytes straight to the parser: it must cope with anything.
    check_items(pelkora::parse_event(stream));
    return 0;
}
