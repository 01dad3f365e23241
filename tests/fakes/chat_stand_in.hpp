#pragma once
// The local stand-in speaking OpenAI's chat completions: the same scripted
// server as for Gemini, with the other protocol's events and error shapes.
//
//     GeminiStandIn server;
//     server.push(chat_response({delta_json("Labas")}));
//     ChatClient client(transport, chat_base(server));

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/gemini_stand_in.hpp"

namespace pelkora::test {

// "http://127.0.0.1:<port>/v1"
std::string chat_base(const GeminiStandIn& server);

// One chunk of the stream with the content delta and, when given, a finish
// reason (finish_reason is null otherwise, as servers send it).
std::string delta_json(std::string_view content, std::string_view finish_reason = {});
// A chunk carrying only the model's reasoning under `field`.
std::string reasoning_json(std::string_view field, std::string_view text);
// {"error":{"message":…,"type":…,"code":…}} as OpenAI and llama.cpp send it.
std::string chat_error_json(std::string_view message,
                            std::string_view type = "invalid_request_error");

// A 200 event stream of the chunks, one piece each, then "data: [DONE]"
// unless done is false.
ScriptedResponse chat_response(const std::vector<std::string>& chunks, bool done = true);
// {"object":"list","data":[{"id":…,"object":"model"},…]}
ScriptedResponse models_response(const std::vector<std::string>& ids);

}  // namespace pelkora::test
