#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "gemini/errors.hpp"

namespace pelkora {

enum class ChatErrorKind {
    not_running,       // a local address refused or dropped the connection
    network,           // a remote address could not be reached
    cut,               // the connection broke mid-answer
    timeout,           // silence past the limit; detail: the limit in seconds
    bad_address,       // the address in the settings is no usable URL
    key_unsafe,        // a key would travel unencrypted beyond the local network
    bad_key,           // 401, 403
    model_missing,     // 404 naming the model
    model_not_pulled,  // the same from Ollama, which can fetch it
    no_model,          // the settings name no model (a server that listed none)
    rate_limited,      // 429
    loading,           // 503: the server is still loading the model
    server_error,      // other 5xx
    not_protocol,      // a body that is not the chat-completions protocol
    stream_error,      // an "error" object inside the stream
    blocked,           // finish_reason "content_filter"
    empty,
    slow_start,  // no response head within its limit; detail: the limit in seconds
    server_cut,  // the server broke the answer off; detail: its finish reason
    no_vision,   // a picture sent to a model or server that takes none; detail: the model
    other,
};

struct ChatError {
    ChatError(ChatErrorKind k = ChatErrorKind::other, std::string d = {}, std::string r = {})
        : kind(k), detail(std::move(d)), reason(std::move(r)) {}

    ChatErrorKind kind = ChatErrorKind::other;
    std::string detail;  // the model, the status or the server's message
    // The server's own words on a refusal whose text is ours (a 5xx, a 429),
    // made safe to show: one line, no control characters, bounded.
    std::string reason;
    bool operator==(const ChatError&) const = default;
};

// A server's words as a reason: valid UTF-8 on one line, controls and
// direction overrides taken out, at most `limit` characters with "…" past it.
std::string server_words(std::string_view text, std::size_t limit = 300);

// The user-facing triple for "run:error"; the kind ids the views know
// (bad_key, model_gone …) are reused where the meaning is the same.
RunError to_run_error(const ChatError& error);
std::string error_message(const ChatError& error);

// A non-200 response. model is what the call asked for; ollama whether the
// server is an Ollama one (which can pull a missing model).
// The words servers refuse a picture with (llama.cpp without its projector,
// Ollama and vLLM on a text-only model, LM Studio, OpenAI), in an error
// body or message.
bool refuses_images(std::string_view server_text);

ChatError classify_chat_http_error(std::uint16_t status, std::string_view body,
                                   std::string_view model, bool ollama);

}  // namespace pelkora
