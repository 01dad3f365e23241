#pragma once
// The request side of OpenAI's chat-completions protocol, which local model
// servers and most hosted services speak.

#include <string>
#include <string_view>

#include "gemini/request.hpp"
#include "util/result.hpp"

namespace pelkora {

// The parts of a server address ("http://localhost:11434/v1") that matter.
struct ServerAddress {
    bool https = false;
    std::string host;   // lower case; an IPv6 literal without its brackets
    unsigned port = 0;  // as written; 0 when none is
};

// Fails unless base is an absolute http(s) address: host, optional port and
// path, nothing else (no user info, query, fragment, space or control).
Result<ServerAddress> parse_server_address(std::string_view base);

// On this machine or the local network: loopback, private and link-local
// addresses, "localhost" and the mDNS ".local" names.
bool is_local_host(std::string_view host);
// A key may go to this address: it travels encrypted, or stays near.
bool key_may_travel(const ServerAddress& address);
// Past every proxy: a proxy is another machine, and a request to this one or
// the local network, or a key in the clear, has no business with it. Hosted
// https:// servers follow the proxy the user set.
bool must_go_direct(const ServerAddress& address, bool carries_key);

// base (without trailing '/') + "/chat/completions" and + "/models".
std::string chat_url(std::string_view base);
std::string chat_models_url(std::string_view base);

// {"messages":[system, user, then assistant and user for each turn of the
// conversation],"model":…,"stream":true}, max_tokens first when the request
// limits the answer; compact, raw UTF-8,
// ill-formed bytes as U+FFFD. Search and thinking are Gemini's and not sent.
// A picture makes the first user content a list: the text part, then
// {"image_url":{"url":"data:<mime>;base64,…"},"type":"image_url"}.
std::string build_chat_body(const GenerateRequest& request);

}  // namespace pelkora
