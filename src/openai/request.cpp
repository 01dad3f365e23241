#include "openai/request.hpp"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "util/base64.hpp"

namespace pelkora {

namespace {

using json = nlohmann::json;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Printable ASCII that may stand raw in a path (the '%' escapes included).
bool is_path_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    return c != '?' && c != '#' && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
           c != '`' && c != '{' && c != '|' && c != '}';
}

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::optional<std::array<int, 4>> ipv4(std::string_view host) {
    std::array<int, 4> parts{};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= host.size() || host[at] != '.') return std::nullopt;
            ++at;
        }
        const char* begin = host.data() + at;
        const char* end = host.data() + host.size();
        // curl and inet_aton read a leading zero as octal: "010" is 8, not 10.
        if (end - begin > 1 && begin[0] == '0' && begin[1] >= '0' && begin[1] <= '9')
            return std::nullopt;
        auto [next, ec] = std::from_chars(begin, end, parts[i]);
        if (ec != std::errc() || next == begin || next - begin > 3 || parts[i] > 255)
            return std::nullopt;
        at += static_cast<std::size_t>(next - begin);
    }
    if (at != host.size()) return std::nullopt;
    return parts;
}

std::string trimmed_base(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

}  // namespace

Result<ServerAddress> parse_server_address(std::string_view base) {
    ServerAddress address;
    std::string_view rest;
    if (starts_with_ci(base, "https://")) {
        address.https = true;
        rest = base.substr(8);
    } else if (starts_with_ci(base, "http://")) {
        rest = base.substr(7);
    } else {
        return fail("the address does not start with http:// or https://");
    }
    const std::size_t slash = rest.find('/');
    std::string authority = lowered(rest.substr(0, slash));
    const std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    for (char c : path)
        if (!is_path_char(c)) return fail("the address path holds a character it may not");

    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return fail("the address has an unclosed IPv6 literal");
        address.host = authority.substr(1, close - 1);
        for (char c : address.host)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.'))
                return fail("the address has a broken IPv6 literal");
        std::string_view after = std::string_view(authority).substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("the address has text after its host");
            port = after.substr(1);
            if (port.empty()) return fail("the address has an empty port");
        }
    } else {
        const std::size_t colon = authority.find(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = std::string_view(authority).substr(colon + 1);
            if (port.empty()) return fail("the address has an empty port");
        }
        for (char c : address.host)
            if (!is_host_char(c)) return fail("the address host holds a character it may not");
    }
    if (address.host.empty()) return fail("the address has no host");
    if (!port.empty()) {
        unsigned number = 0;
        auto [next, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (ec != std::errc() || next != port.data() + port.size() || number == 0 || number > 65535)
            return fail("the address has an unusable port");
        address.port = number;
    }
    return address;
}

bool is_local_host(std::string_view host) {
    const std::string h = lowered(host);
    if (h == "localhost" || ends_with(h, ".localhost") || ends_with(h, ".local")) return true;
    if (auto v4 = ipv4(h)) {
        const auto& p = *v4;
        return p[0] == 127 || p[0] == 10 || (p[0] == 172 && p[1] >= 16 && p[1] <= 31) ||
               (p[0] == 192 && p[1] == 168) || (p[0] == 169 && p[1] == 254);
    }
    if (h.find(':') != std::string::npos) {
        if (h == "::1") return true;
        // fc00::/7 (unique local) and fe80::/10 (link-local); a shorter first
        // group has leading zeros left out ("fc1" is 0fc1).
        if (h.find(':') != 4) return false;
        if (h.substr(0, 2) == "fc" || h.substr(0, 2) == "fd") return true;
        if (h.substr(0, 2) == "fe" && (h[2] == '8' || h[2] == '9' || h[2] == 'a' || h[2] == 'b'))
            return true;
    }
    return false;
}

bool key_may_travel(const ServerAddress& address) {
    return address.https || is_local_host(address.host);
}

bool must_go_direct(const ServerAddress& address, bool carries_key) {
    return is_local_host(address.host) || (carries_key && !address.https);
}

std::string chat_url(std::string_view base) {
    return trimmed_base(base) + "/chat/completions";
}

std::string chat_models_url(std::string_view base) {
    return trimmed_base(base) + "/models";
}

std::string build_chat_body(const GenerateRequest& request) {
    // json orders members by byte value: max_tokens, messages, model, stream.
    json body = json::object();
    if (request.max_output_tokens > 0) body["max_tokens"] = request.max_output_tokens;
    body["model"] = request.model;
    body["stream"] = true;
    json first = request.user_text;
    if (request.image) {
        std::string url = "data:" + request.image->mime_type + ";base64,";
        url += base64_encode(request.image->bytes);
        first = json::array(
            {json{{"text", request.user_text}, {"type", "text"}},
             json{{"image_url", json{{"url", std::move(url)}}}, {"type", "image_url"}}});
    }
    json messages = json::array({json{{"role", "system"}, {"content", request.system_instruction}},
                                 json{{"role", "user"}, {"content", std::move(first)}}});
    for (const ConversationTurn& turn : request.conversation) {
        messages.push_back(json{{"role", "assistant"}, {"content", turn.answer}});
        messages.push_back(json{{"role", "user"}, {"content", turn.question}});
    }
    body["messages"] = std::move(messages);
    return body.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

}  // namespace pelkora
