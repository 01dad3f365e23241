/*
 * Turns the JSON text of one event into a list of stream items. parse_event parses it and hands
 * the document to read_document, which settles on the first that applies: an API error, a blocked
 * prompt, or the content of the first candidate. No state is kept between events, and an event
 * with nothing recognised gives an empty list.
 */
#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "util/json_member.hpp"
#include "values/stream_item.hpp"

namespace pelkora {

namespace {

using json = nlohmann::json;

// The result points into v, so it must not outlive the document. Null means either no such member
// or one that is not a string.
const std::string* string_member(const json& v, const char* key) {
    const json* m = json_member(v, key);
    return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// A code that is no integer, negative, or too big to be an HTTP status is
// kept as 0 (classified as "other"): truncating it could forge a 429.
std::uint16_t error_code(const json& error) {
    const json* code = json_member(error, "code");
    if (!code) return 0;
    // Tested first because is_number_integer also accepts unsigned values. 429 stays 429, while
    // 65965 becomes 0; a bare cast would wrap it to 429.
    if (code->is_number_unsigned()) {
        auto n = code->get<std::uint64_t>();
        return n <= std::numeric_limits<std::uint16_t>::max() ? static_cast<std::uint16_t>(n) : 0;
    }
    // The parser stores a number as signed only when it has a minus sign, so parsed text reaching
    // this branch ends as 0.
    if (code->is_number_integer()) {
        auto n = code->get<std::int64_t>();
        return n >= 0 && n <= std::numeric_limits<std::uint16_t>::max()
                   ? static_cast<std::uint16_t>(n)
                   : 0;
    }
    return 0;
}

item::ApiError api_error(const json& error) {
    const std::string* message = string_member(error, "message");
    return {error_code(error), message ? *message : std::string()};
}

// Exact, case-sensitive match; a reason outside the list adds no item.
bool is_block_finish(const std::string& reason) {
    static constexpr std::array<std::string_view, 7> kBlocking = {
        "SAFETY", "OTHER", "SPII", "LANGUAGE", "BLOCKLIST", "RECITATION", "PROHIBITED_CONTENT"};
    for (std::string_view r : kBlocking)
        if (reason == r) return true;
    return false;
}

// Appends in a fixed order: text, sources, then the finish, so the last words of an answer precede
// the notice that it was cut off or blocked.
void read_candidate(const json& candidate, std::vector<StreamItem>& items) {
    std::string text;
    if (const json* content = json_member(candidate, "content")) {
        const json* parts = json_member(*content, "parts");
        if (parts && parts->is_array()) {
            for (const json& part : *parts) {
                const json* thought = json_member(part, "thought");
                // Only a boolean true marks a part to leave out; its text never joins the answer.
                if (thought && thought->is_boolean() && thought->get<bool>()) continue;
                if (const std::string* t = string_member(part, "text")) text += *t;
            }
        }
    }
    // The parts are joined first: "Hel" and "lo" give one Text item, "Hello".
    if (!text.empty()) items.emplace_back(item::Text{std::move(text)});

    std::vector<Source> sources;
    if (const json* grounding = json_member(candidate, "groundingMetadata")) {
        const json* chunks = json_member(*grounding, "groundingChunks");
        if (chunks && chunks->is_array()) {
            for (const json& chunk : *chunks) {
                const json* web = json_member(chunk, "web");
                if (!web) continue;
                const std::string* title = string_member(*web, "title");
                const std::string* uri = string_member(*web, "uri");
                // A source needs both strings; repeated ones are kept as they come.
                if (title && uri) sources.push_back({*title, *uri});
            }
        }
    }
    if (!sources.empty()) items.emplace_back(item::Sources{std::move(sources)});

    if (const std::string* finish = string_member(candidate, "finishReason")) {
        if (*finish == "MAX_TOKENS")
            items.emplace_back(item::Truncated{});
        else if (is_block_finish(*finish))
            items.emplace_back(item::Blocked{*finish});
    }
}

// An error or a block reason is returned alone, with any candidates in the same document ignored.
// Feedback without a block reason falls through to them.
std::vector<StreamItem> read_document(const json& doc) {
    std::vector<StreamItem> items;
    if (const json* error = json_member(doc, "error")) {
        items.emplace_back(api_error(*error));
        return items;
    }
    if (const json* feedback = json_member(doc, "promptFeedback")) {
        if (const std::string* reason = string_member(*feedback, "blockReason")) {
            items.emplace_back(item::Blocked{*reason});
            return items;
        }
    }
    const json* candidates = json_member(doc, "candidates");
    if (candidates && candidates->is_array() && !candidates->empty())
        read_candidate(candidates->front(), items);
    return items;
}

}  // namespace

std::vector<StreamItem> parse_event(std::string_view data) {
    // A malformed event is skipped, never fatal to the stream.
    json doc = json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return {};
    // Bad text was already caught as a discarded value; this guards the reading of members, and an
    // exception there loses the items gathered so far.
    try {
        return read_document(doc);
    } catch (const json::exception&) {
        return {};
    }
}

}  // namespace pelkora
