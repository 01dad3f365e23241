#include "fakes/chat_stand_in.hpp"

#include <nlohmann/json.hpp>

namespace pelkora::test {

using json = nlohmann::json;

std::string chat_base(const GeminiStandIn& server) {
    return "http://" + server.host() + "/v1";
}

std::string delta_json(std::string_view content, std::string_view finish_reason) {
    json choice = {{"index", 0}, {"delta", {{"role", "assistant"}, {"content", content}}}};
    // Both arms are json values so that the conditional has one type; an empty reason becomes a
    // real null, not an empty string.
    choice["finish_reason"] = finish_reason.empty() ? json(nullptr) : json(finish_reason);
    return json{{"id", "chatcmpl-1"},
                {"object", "chat.completion.chunk"},
                {"model", "m"},
                {"choices", json::array({choice})}}
        .dump();
}

std::string reasoning_json(std::string_view field, std::string_view text) {
    json choice = {
        {"index", 0}, {"delta", {{std::string(field), text}}}, {"finish_reason", nullptr}};
    return json{{"object", "chat.completion.chunk"}, {"choices", json::array({choice})}}.dump();
}

std::string chat_error_json(std::string_view message, std::string_view type) {
    return json{{"error", {{"message", message}, {"type", type}, {"code", nullptr}}}}.dump();
}

ScriptedResponse chat_response(const std::vector<std::string>& chunks, bool done) {
    ScriptedResponse r = sse_response(chunks);
    if (done) r.body.push_back({"data: [DONE]\n\n"});
    return r;
}

ScriptedResponse models_response(const std::vector<std::string>& ids) {
    // Starting from an explicit array keeps the list [] when ids is empty; a default json would be
    // dumped as null.
    json data = json::array();
    for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "x"}});
    return body_response(200, json{{"object", "list"}, {"data", data}}.dump());
}

}  // namespace pelkora::test
