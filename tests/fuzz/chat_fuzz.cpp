// A chat-completions server's bytes: the stream cut at points taken from the
// input's first bytes, every event parsed, and the same bytes as an error
// body under the status they start with. Texts handed on must be valid UTF-8,
// and the shown message of any error too; the thinking filter over the texts
// shows valid UTF-8 and never more than it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gemini/sse.hpp"
#include "openai/errors.hpp"
#include "openai/parse_chat.hpp"
#include "openai/think_filter.hpp"
#include "util/text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_items(const std::vector<pelkora::ChatItem>& items) {
    check(items.size() <= 3);
    for (const auto& item : items) {
        if (auto* text = std::get_if<pelkora::item::Text>(&item))
            check(!text->text.empty() && pelkora::is_valid_utf8(text->text));
        if (auto* error = std::get_if<pelkora::chat::Error>(&item))
            check(pelkora::is_valid_utf8(error->message));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t cut = data[0] * stream.size() / 255;

    pelkora::SseReader reader;
    std::vector<pelkora::SseFields> events = reader.push_fields(stream.substr(0, cut));
    for (auto& e : reader.push_fields(stream.substr(cut))) events.push_back(std::move(e));
    pelkora::ThinkFilter thinking(data[1] & 2);
    std::size_t given = 0;
    std::string shown;
    for (const auto& event : events) {
        check(pelkora::is_valid_utf8(pelkora::error_field(event.error).message));
        (void)pelkora::is_foreign_event(event.data);
        const auto items = pelkora::parse_chat_event(event.data);
        check_items(items);
        for (const auto& item : items) {
            if (auto* text = std::get_if<pelkora::item::Text>(&item)) {
                given += text->text.size();
                shown += thinking.push(text->text);
            } else if (std::holds_alternative<pelkora::chat::Reasoning>(item)) {
                shown += thinking.thinking_apart();
            }
        }
    }
    shown += thinking.finish(data[1] & 4);
    check(shown.size() <= given && pelkora::is_valid_utf8(shown));
    check_items(pelkora::parse_chat_event(stream));

    const auto status = static_cast<std::uint16_t>(400 + data[1] * 2);
    const pelkora::ChatError error =
        pelkora::classify_chat_http_error(status, stream, stream.substr(0, 50), data[1] & 1);
    check(pelkora::is_valid_utf8(pelkora::error_message(error)));
    return 0;
}
