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
// The server ended the answer unfinished for its own reasons: a
// finish_reason such as "error" or "insufficient_system_resource".
struct Cut {
    std::string reason;
    bool operator==(const Cut&) const = default;
};
// The server sent the model's thinking apart from the answer (a
// "reasoning_content" or "reasoning" field, a "thinking" part): its content
// then holds the answer alone. The thinking itself is never kept.
struct Reasoning {
    bool operator==(const Reasoning&) const = default;
};
}  // namespace chat

using ChatItem = std::variant<item::Text, item::Truncated, item::Blocked, chat::Finish, chat::Error,
                              chat::Done, chat::Cut, chat::Reasoning>;

// One event's data text to its items: Reasoning when the thinking came
// apart, the first choice's content (a string, or the "text" parts of a
// list of typed parts), then Truncated for finish_reason "length", Blocked
// for "content_filter", Cut for a reason that means the server broke off, or
// Finish for any other; or one Error; or Done. Anything else gives none.
std::vector<ChatItem> parse_chat_event(std::string_view data);

// The message of an "error" field's text (JSON with a message, or bare
// words), as the stream's Error.
chat::Error error_field(std::string_view text);

// A data text that is neither "[DONE]" nor a JSON object (nor a list that
// holds an error): the server does not speak the protocol.
bool is_foreign_event(std::string_view data);

// Both at once, reading the text once: what the client does with each event.
struct ChatEvent {
    bool foreign = false;
    std::vector<ChatItem> items;
};
ChatEvent read_chat_event(std::string_view data);

}  // namespace pelkora
