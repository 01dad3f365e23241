#include "gemini/request.hpp"

#include <nlohmann/json.hpp>
#include <tuple>

#include "util/base64.hpp"

namespace pelkora {

namespace {

using json = nlohmann::json;

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Characters a path may carry raw: RFC 3986 pchar without '%', plus '/'.
bool is_plain_path_char(char c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
        case '/':
            return true;
        default:
            return false;
    }
}

bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The base must be an absolute http(s) address with a host, an optional
// port and an optional path; no credentials, query or fragment, since the
// generate and model-list paths are appended to it.
bool is_usable_base(std::string_view base) {
    const auto sep = base.find("://");
    if (sep == std::string_view::npos) return false;
    const std::string_view scheme = base.substr(0, sep);
    if (!iequals(scheme, "https") && !iequals(scheme, "http")) return false;

    std::string_view rest = base.substr(sep + 3);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : authority.substr(1, close - 1))
            if (!is_hex_digit(c) && c != ':' && c != '.') return false;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
            if (port.empty()) return false;
        }
    } else {
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty()) return false;
        }
        if (host.empty()) return false;
        for (char c : host)
            if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '-' && c != '.' && c != '_')
                return false;
    }
    if (port.size() > 5) return false;
    unsigned long number = 0;
    for (char c : port) {
        if (!is_ascii_digit(c)) return false;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (number > 65535) return false;

    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            if (i + 2 >= path.size() || !is_hex_digit(path[i + 1]) || !is_hex_digit(path[i + 2]))
                return false;
            continue;
        }
        if (!is_plain_path_char(c)) return false;
    }
    return true;
}

// The model is one path segment. Besides what the URL standard encodes in a
// path (controls, space, non-ASCII, " # < > ? ` { }), '/', '\', '%' and the
// other characters RFC 3986 does not allow raw are encoded too, so that no
// model text can leave /models/, start a query or fragment, or be
// re-decoded into something else on the way.
void append_segment_encoded(std::string& out, std::string_view segment) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : segment) {
        if (c != '/' && is_plain_path_char(c)) {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
}

json text_part(const std::string& text) {
    return json::array({json{{"text", text}}});
}

json safety_setting(const char* category) {
    return json{{"category", category}, {"threshold", "BLOCK_NONE"}};
}

}  // namespace

std::string build_request_body(const GenerateRequest& request) {
    // json keeps object members in a std::map<std::string, ...>, which orders
    // names by unsigned byte value: exactly the order the API body is written in.
    json generation_config = json::object();
    if (request.minimal_thinking)
        generation_config["thinkingConfig"] = json{{"thinkingLevel", "minimal"}};
    if (request.json_output) generation_config["responseMimeType"] = "application/json";

    json body = json::object();
    body["systemInstruction"] = json{{"parts", text_part(request.system_instruction)}};
    json first = text_part(request.user_text);
    if (request.image)
        first.insert(first.begin(),
                     json{{"inline_data", json{{"data", base64_encode(request.image->bytes)},
                                               {"mime_type", request.image->mime_type}}}});
    json contents = json::array({json{{"role", "user"}, {"parts", std::move(first)}}});
    for (const ConversationTurn& turn : request.conversation) {
        contents.push_back(json{{"role", "model"}, {"parts", text_part(turn.answer)}});
        contents.push_back(json{{"role", "user"}, {"parts", text_part(turn.question)}});
    }
    body["contents"] = std::move(contents);
    body["generationConfig"] = std::move(generation_config);
    body["safetySettings"] = json::array({
        safety_setting("HARM_CATEGORY_HARASSMENT"),
        safety_setting("HARM_CATEGORY_HATE_SPEECH"),
        safety_setting("HARM_CATEGORY_SEXUALLY_EXPLICIT"),
        safety_setting("HARM_CATEGORY_DANGEROUS_CONTENT"),
    });
    if (request.use_search) body["tools"] = json::array({json{{"google_search", json::object()}}});

    // The texts may hold ill-formed UTF-8 (a selection is whatever the other
    // program put on the clipboard): such bytes become U+FFFD instead of
    // making the writer throw.
    return body.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

Result<std::string> generate_url(std::string_view base, std::string_view model) {
    if (!is_usable_base(base)) return fail("the API address is not a usable URL");
    std::string url;
    url.reserve(base.size() + model.size() * 3 + 64);
    url.append(base);
    url.append("/models/");
    append_segment_encoded(url, model);
    url.append(":streamGenerateContent?alt=sse");
    return url;
}

std::string models_url(std::string_view base) {
    std::string url(base);
    url.append("/models?pageSize=1000");
    return url;
}

bool is_valid_header_value(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != 0x09 && (byte < 0x20 || byte > 0x7E)) return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> key_headers(std::string_view api_key,
                                                             bool json_body) {
    std::vector<std::pair<std::string, std::string>> headers;
    headers.reserve(2);
    headers.emplace_back(std::piecewise_construct, std::forward_as_tuple("x-goog-api-key"),
                         std::forward_as_tuple(api_key));
    if (json_body) headers.emplace_back("content-type", "application/json");
    return headers;
}

}  // namespace pelkora
