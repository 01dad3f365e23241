#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gemini/errors.hpp"

namespace pelkora {

enum class ChatErrorKind {
    not_running,  // a local address refused or dropped the connection
    network,      // a remote address could not be reached
    cut,          // the connection broke mid-answer
    timeout,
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
    other,
};

struct ChatError {
    ChatErrorKind kind = ChatErrorKind::other;
    std::string detail;  // the model, the status or the server's message
    bool operator==(const ChatError&) const = default;
};

// The user-facing triple for "run:error"; the kind ids the views know
// (bad_key, model_gone …) are reused where the meaning is the same.
RunError to_run_error(const ChatError& error);
std::string error_message(const ChatError& error);

// A non-200 response. model is what the call asked for; ollama whether the
// server is an Ollama one (which can pull a missing model).
ChatError classify_chat_http_error(std::uint16_t status, std::string_view body,
                                   std::string_view model, bool ollama);

}  // namespace pelkora
