#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"
#include "values/encoded_image.hpp"

namespace pelkora {

inline constexpr std::string_view API_BASE = "https://generativelanguage.googleapis.com/v1beta";

// A later step of a conversation: the model's answer, then what the user
// said to it.
struct ConversationTurn {
    std::string answer;
    std::string question;
    bool operator==(const ConversationTurn&) const = default;
};

struct GenerateRequest {
    std::string model = "gemini-3.5-flash-lite";
    std::string system_instruction;
    std::string user_text;
    bool json_output = false;
    bool use_search = false;
    bool minimal_thinking = false;
    // Another server's answer at most this long (max_tokens); 0 leaves it to
    // the server. Gemini's request does not carry it.
    unsigned max_output_tokens = 0;
    // After the first user turn, in order; none for a run's own request.
    std::vector<ConversationTurn> conversation;
    // A picture the first user turn carries beside its text, already scaled
    // and encoded; shared, as follow-ups send it again.
    std::shared_ptr<const EncodedImage> image;
    bool operator==(const GenerateRequest&) const = default;
};

// Compact JSON, members in ascending byte order at every level, raw UTF-8.
// The conversation follows the first user turn as alternating "model" and
// "user" contents. A picture goes first in the first user turn, as
// {"inline_data":{"data":base64,"mime_type":…}}, its text part after it.
std::string build_request_body(const GenerateRequest& request);

// base + "/models/" + model + ":streamGenerateContent?alt=sse". The model is
// percent-encoded as one path segment: what the URL standard encodes in a
// path, and also '/', '\', '%' and the rest RFC 3986 forbids raw, so no model
// text can leave /models/ or add a query. Fails when base is not an absolute
// http(s) address (host, optional port and path; no user info, query or
// fragment); every model text gives a usable URL.
Result<std::string> generate_url(std::string_view base, std::string_view model);
// base + "/models?pageSize=1000".
std::string models_url(std::string_view base);

// The headers of a call with `api_key` (and a JSON body, if it has one),
// the key's built in place in a list sized once: no block freed on the way
// holds the key. The transport wipes them once the call is over.
std::vector<std::pair<std::string, std::string>> key_headers(std::string_view api_key,
                                                             bool json_body);

// A header value may hold only TAB and 0x20..0x7E.
bool is_valid_header_value(std::string_view value);

}  // namespace pelkora
