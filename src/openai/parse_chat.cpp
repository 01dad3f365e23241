#include "openai/parse_chat.hpp"

#include <nlohmann/json.hpp>

#include "util/json_member.hpp"

namespace pelkora {

namespace {

using json = nlohmann::json;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Servers send the error as an object with a message, as a bare string, or
// (some proxies) as an object without one.
std::string error_message(const json& error) {
    if (error.is_string()) return error.get<std::string>();
    if (const json* message = json_member(error, "message"); message && message->is_string())
        return message->get<std::string>();
    if (error.is_object() || error.is_array())
        return error.dump(-1, ' ', false, json::error_handler_t::replace);
    return {};
}

}  // namespace

ChatEvent read_chat_event(std::string_view data) {
    ChatEvent event;
    std::vector<ChatItem>& items = event.items;
    const std::string_view text = trimmed(data);
    if (text == "[DONE]") {
        items.emplace_back(chat::Done{});
        return event;
    }
    const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) {
        event.foreign = true;
        return event;
    }

    if (const json* error = json_member(doc, "error"); error && !error->is_null()) {
        items.emplace_back(chat::Error{error_message(*error)});
        return event;
    }
    const json* choices = json_member(doc, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return event;
    const json& choice = choices->front();

    // Only "content" is the answer: "reasoning_content" and "reasoning" are
    // the model thinking aloud.
    if (const json* delta = json_member(choice, "delta")) {
        if (const json* content = json_member(*delta, "content"); content && content->is_string()) {
            const auto& piece = content->get_ref<const std::string&>();
            if (!piece.empty()) items.emplace_back(item::Text{piece});
        }
    }
    if (const json* reason = json_member(choice, "finish_reason"); reason && reason->is_string()) {
        const auto& r = reason->get_ref<const std::string&>();
        if (r == "length")
            items.emplace_back(item::Truncated{});
        else if (r == "content_filter")
            items.emplace_back(item::Blocked{r});
        else
            items.emplace_back(chat::Finish{});
    }
    return event;
}

bool is_foreign_event(std::string_view data) {
    return read_chat_event(data).foreign;
}

std::vector<ChatItem> parse_chat_event(std::string_view data) {
    return read_chat_event(data).items;
}

}  // namespace pelkora
