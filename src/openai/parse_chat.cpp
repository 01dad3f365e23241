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

// The "text" parts of a content list; a "thinking" part is the model's
// thinking, told apart and dropped.
std::string text_parts(const json& parts, bool& thinking) {
    std::string text;
    for (const json& part : parts) {
        const json* type = json_member(part, "type");
        if (!type || !type->is_string()) continue;
        const auto& t = type->get_ref<const std::string&>();
        if (t == "thinking") {
            thinking = true;
        } else if (t == "text") {
            if (const json* piece = json_member(part, "text"); piece && piece->is_string())
                text += piece->get_ref<const std::string&>();
        }
    }
    return text;
}

bool has_text(const json* field) {
    return field && field->is_string() && !field->get_ref<const std::string&>().empty();
}

// Reasons with which a server says it broke the answer off: DeepSeek's
// "insufficient_system_resource", OpenRouter's "error", vLLM's "abort".
bool is_cut_reason(const std::string& reason) {
    return reason == "error" || reason == "insufficient_system_resource" || reason == "abort";
}

}  // namespace

chat::Error error_field(std::string_view text) {
    const std::string_view t = trimmed(text);
    const json doc = json::parse(t, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return {std::string(t)};
    if (const json* inner = json_member(doc, "error"); inner && !inner->is_null())
        return {error_message(*inner)};
    return {error_message(doc)};
}

ChatEvent read_chat_event(std::string_view data) {
    ChatEvent event;
    std::vector<ChatItem>& items = event.items;
    const std::string_view text = trimmed(data);
    if (text == "[DONE]") {
        items.emplace_back(chat::Done{});
        return event;
    }
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Gemini's compatible endpoint wraps its errors in a list.
    if (doc.is_array() && doc.size() == 1 && json_member(doc.front(), "error"))
        doc = json(doc.front());
    if (!doc.is_object()) {
        event.foreign = true;
        return event;
    }

    if (const json* error = json_member(doc, "error"); error && !error->is_null()) {
        items.emplace_back(chat::Error{error_message(*error)});
        return event;
    }
    // vLLM's and Mistral's own error shape: {"object":"error","message":…}.
    if (const json* object = json_member(doc, "object");
        object && object->is_string() && object->get_ref<const std::string&>() == "error") {
        items.emplace_back(chat::Error{error_message(doc)});
        return event;
    }
    const json* choices = json_member(doc, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return event;
    const json& choice = choices->front();

    // Only "content" is the answer: "reasoning_content" and "reasoning" are
    // the model thinking aloud.
    if (const json* delta = json_member(choice, "delta")) {
        bool thinking = has_text(json_member(*delta, "reasoning_content")) ||
                        has_text(json_member(*delta, "reasoning"));
        std::string piece;
        if (const json* content = json_member(*delta, "content"); content) {
            if (content->is_string())
                piece = content->get<std::string>();
            else if (content->is_array())
                piece = text_parts(*content, thinking);
        }
        if (thinking) items.emplace_back(chat::Reasoning{});
        if (!piece.empty()) items.emplace_back(item::Text{std::move(piece)});
    }
    if (const json* reason = json_member(choice, "finish_reason"); reason && reason->is_string()) {
        const auto& r = reason->get_ref<const std::string&>();
        if (r == "length")
            items.emplace_back(item::Truncated{});
        else if (r == "content_filter")
            items.emplace_back(item::Blocked{r});
        else if (is_cut_reason(r))
            items.emplace_back(chat::Cut{r});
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
