#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "values/stream_item.hpp"

namespace pelkora {

namespace chat {
// The "[DONE]" event: the answer is complete.
struct Done {
    bool operator==(const Done&) const = default;
};
// Any other finish reason ("stop", "tool_calls" …): the answer is whole.
struct Finish {
    bool operator==(const Finish&) const = default;
};
// An "error" object inside the stream.
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};
}  // namespace chat

using ChatItem =
    std::variant<item::Text, item::Truncated, item::Blocked, chat::Finish, chat::Error, chat::Done>;

// One event's data text to its items: the first choice's content (reasoning
// is never part of it), then Truncated for finish_reason "length" or Blocked
// for "content_filter" or Finish for any other; or one Error; or Done. Anything else gives none.
std::vector<ChatItem> parse_chat_event(std::string_view data);

// A data text that is neither "[DONE]" nor a JSON object: the server does not
// speak the protocol.
bool is_foreign_event(std::string_view data);

// Both at once, reading the text once: what the client does with each event.
struct ChatEvent {
    bool foreign = false;
    std::vector<ChatItem> items;
};
ChatEvent read_chat_event(std::string_view data);

}  // namespace pelkora
