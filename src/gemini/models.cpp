/*
 * Fetches the server's model list and reduces it to a sorted list of identifiers. list_models
 * drives one GET on the calling thread, gathers the whole body under a single deadline, and only
 * then looks at the status: a 200 body is parsed and filtered, anything else goes to
 * classify_http_error. The filter helpers treat a missing or mistyped member as an unusable entry,
 * so one odd entry does not spoil the list.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "gemini/client.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

using std::chrono::steady_clock;

// The real list is a few hundred kilobytes; a body far past that is not an
// answer worth holding in memory.
constexpr std::size_t max_list_body = 16 * 1024 * 1024;

constexpr std::string_view name_prefix = "models/";
// Matched as case-sensitive substrings anywhere in the identifier: "x-flash-image" is dropped
// although it contains "flash".
constexpr std::array<std::string_view, 5> excluded = {"tts", "image", "omni", "audio", "live"};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool supports_generate(const nlohmann::json& model) {
    const auto methods = model.find("supportedGenerationMethods");
    if (methods == model.end() || !methods->is_array()) return false;
    return std::any_of(methods->begin(), methods->end(), [](const nlohmann::json& m) {
        return m.is_string() && m.get_ref<const std::string&>() == "generateContent";
    });
}

// The identifier of a usable model, or empty.
std::string usable_id(const nlohmann::json& model) {
    if (!model.is_object() || !supports_generate(model)) return {};
    const auto name = model.find("name");
    if (name == model.end() || !name->is_string()) return {};
    // A view into the JSON document's own string; only the return copies it. The loop strips a
    // repeated prefix too, so "models/models/x-flash" gives "x-flash", and a name without the
    // prefix stays whole.
    std::string_view id = name->get_ref<const std::string&>();
    while (id.substr(0, name_prefix.size()) == name_prefix) id.remove_prefix(name_prefix.size());
    if (!contains(id, "flash")) return {};
    for (std::string_view word : excluded)
        if (contains(id, word)) return {};
    return std::string(id);
}

// Valid JSON of another shape gives an empty list, not an error.
std::vector<std::string> usable_models(const nlohmann::json& doc) {
    std::vector<std::string> ids;
    if (!doc.is_object()) return ids;
    const auto models = doc.find("models");
    if (models == doc.end() || !models->is_array()) return ids;
    for (const nlohmann::json& model : *models) {
        std::string id = usable_id(model);
        if (!id.empty()) ids.push_back(std::move(id));
    }
    // std::unique drops only adjacent equals, so the sort must come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// nlohmann's texts start with an internal tag, "[json.exception.parse_error.101] ".
std::string describe(const nlohmann::json::exception& e) {
    std::string_view text = e.what();
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

}  // namespace

Result<std::vector<std::string>, GeminiError> GeminiClient::list_models(std::string_view api_key) {
    // Checked before anything is sent, since a line break in the key could end its header and
    // begin another. An empty key passes.
    if (!is_valid_header_value(api_key)) return fail(GeminiError{ErrorKind::network, {}});

    // One limit for the whole exchange, the body included.
    const Deadline deadline = steady_clock::now() + limits_.models;
    auto exchange =
        transport_.start(HttpRequest{"GET", models_url(base_), key_headers(api_key, false), {}});

    auto failed = [](bool timeout) {
        return fail(GeminiError{timeout ? ErrorKind::timeout : ErrorKind::network, {}});
    };

    // With no cancel signal, the caller can be held here and in the body loop until the deadline.
    HeadWait head = exchange->wait_head(deadline, nullptr);
    if (std::holds_alternative<HttpDeadline>(head)) return failed(true);
    if (auto* failure = std::get_if<HttpFailure>(&head)) return failed(failure->timeout);
    if (!std::holds_alternative<HttpHead>(head)) return failed(false);
    const std::uint16_t status = std::get<HttpHead>(head).status;

    std::string body;
    for (;;) {
        ChunkWait wait = exchange->next_chunk(deadline, nullptr);
        if (auto* chunk = std::get_if<HttpChunk>(&wait)) {
            body += chunk->bytes;
            // Tested after the append, so the body can exceed the limit by one chunk before the
            // exchange is dropped.
            if (body.size() > max_list_body) return failed(false);
            continue;
        }
        if (std::holds_alternative<HttpEnd>(wait)) break;
        if (std::holds_alternative<HttpDeadline>(wait)) return failed(true);
        if (auto* failure = std::get_if<HttpFailure>(&wait)) return failed(failure->timeout);
        return failed(false);
    }

    // Judged only once the body is complete, because the classification reads an error's body as
    // well.
    if (status != 200) return fail(classify_http_error(status, to_valid_utf8(body), now_()));

    try {
        return usable_models(nlohmann::json::parse(body));
    } catch (const nlohmann::json::exception& e) {
        // The parser's message can quote raw bytes of the body, hence the UTF-8 repair.
        return fail(GeminiError{ErrorKind::other, to_valid_utf8(describe(e))});
    }
}

}  // namespace pelkora
