/*
 * Holds two tables of server replies with the outcome expected of each: one for streamed chat
 * answers and refusals, one for model lists. Small builders turn literal bytes into a
 * ScriptedResponse, either a chunked event stream or a JSON body with a status, and the tables
 * pair it with the text or ids that should come out and, on failure, the Lithuanian message for
 * the user. The expected messages are partly shared constants, so a change of wording there
 * touches several samples at once. Nothing is sent or checked here; the tables are plain data,
 * built afresh on each call.
 */
#include "fakes/chat_wire_samples.hpp"

#include <utility>

namespace pelkora::test {

namespace {

// A 200 event stream written as the server writes it, one HTTP chunk per
// piece.
ScriptedResponse stream(std::vector<std::string> pieces) {
    // The status is left at what ScriptedResponse starts with, so an error told inside a stream
    // has to be found in its body, not by its status.
    ScriptedResponse r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    // Each piece stays an element of its own, so a tag or sentence split between two pieces also
    // arrives split. The vector was taken by value, which is why its strings can be moved out.
    for (std::string& piece : pieces) r.body.push_back({std::move(piece)});
    r.framing = Framing::chunked;
    return r;
}

// For replies that are one whole JSON document, mostly refusals. The body is passed on byte for
// byte, including a trailing newline where a sample has one, so the reader must accept whitespace
// after the JSON.
ScriptedResponse json_body(std::uint16_t status, std::string body) {
    ScriptedResponse r = body_response(status, std::move(body));
    // This assignment replaces the whole header list instead of adding to it, so it has to come
    // after body_response; any header set there is gone.
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

// Expected for a refused key: in the chat table for a 401, in the model list table for a 401 in
// JSON and for a 403 with an HTML page. The server's own words are not added to it. It is built
// during static initialisation, so the two table functions must not be called from another file's
// static initialiser.
const std::string kBadKey =
    "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį nustatymuose.";
// The first half of the message for a 429. It ends without a space because said() begins with one.
const std::string kRateLimited =
    "Serveris gavo per daug užklausų arba baigėsi limitas. Pabandyk po minutės.";

// Gives the tail of a message that quotes the server. The words go between Lithuanian quotation
// marks and a full stop follows the closing mark, whatever the words end with: words ending in
// "3.5s." give a full stop on both sides of the mark. The caller passes the words as they should
// be shown, with whitespace already reduced.
std::string said(std::string_view words) {
    // The view is copied into a string first because operator+ does not join a string with a
    // string_view here.
    return " Serverio paaiškinimas: „" + std::string(words) + "“.";
}

}  // namespace

// Each entry lists a title, where the shape comes from, the model asked for, the reply and the
// expected answer text; a failing one adds false and the message, a successful one leaves both
// out. In the raw literals a \n is two characters for the JSON parser to decode, while the
// ordinary "\n\n" beside them is the real blank line that ends an SSE event. No comma stands
// between the two, so they form one piece; a comma would split them. Comment lines starting with a
// colon and chunks with empty choices must add nothing to the text.
std::vector<WireSample> chat_wire_samples() {
    std::vector<WireSample> s;

    // ---- Ollama ---------------------------------------------------------
    s.push_back(
        {"Ollama: role chunk with empty content, text, an empty-delta finish chunk",
         "ollama/ollama openai/openai.go (toChunk, FinishChunk); middleware/openai.go writes "
         "\"data: %s\\n\\n\" and \"data: [DONE]\\n\\n\"",
         "llama3.2",
         stream({
             R"J(data: {"id":"chatcmpl-373","object":"chat.completion.chunk","created":1767571200,"model":"llama3.2","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":"Labas"},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-373","object":"chat.completion.chunk","created":1767571200,"model":"llama3.2","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"content":" rytas."},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-373","object":"chat.completion.chunk","created":1767571201,"model":"llama3.2","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Labas rytas."});
    // The first chunk carries an empty content beside its reasoning, the second has no content key
    // at all, and both must be read without error. The two reasoning fragments are left out of the
    // expected text, so just the content of the third chunk remains.
    s.push_back(
        {"Ollama 0.11 and later: the thinking in \"reasoning\", split from the content",
         "ollama/ollama openai/openai.go (ToStreamChunks: a reasoning chunk with content null, "
         "then the content chunk)",
         "qwen3:8b",
         stream({
             R"J(data: {"id":"chatcmpl-9","object":"chat.completion.chunk","created":1767571200,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":"","reasoning":"Naudotojas sveikinasi."},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-9","object":"chat.completion.chunk","created":1767571200,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"reasoning":" Atsakysiu trumpai."},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-9","object":"chat.completion.chunk","created":1767571201,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"content":"Sveiki!"},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-9","object":"chat.completion.chunk","created":1767571201,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Sveiki!"});
    // The pieces are "<th", then "ink>" with the thinking and "</thi", then "nk>" with two
    // newlines, then the answer. Neither tag is ever whole in one delta, so a search within single
    // deltas would miss both; a reader has to hold back "<th" until it knows what follows. The
    // newlines after the closing tag are dropped too, as the expected text starts directly with
    // "Laba".
    s.push_back(
        {"Ollama before 0.11: Qwen3's thinking inside the content, the tags split across deltas",
         "ollama/ollama openai/openai.go (content passed through as the model wrote it); "
         "Qwen3's output format <think>…</think> (Qwen/Qwen3 model card)",
         "qwen3:8b",
         stream({
             R"J(data: {"id":"chatcmpl-5","object":"chat.completion.chunk","created":1767571200,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":"<th"},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-5","object":"chat.completion.chunk","created":1767571200,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"content":"ink>\nGerai, vertimas.\n</thi"},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-5","object":"chat.completion.chunk","created":1767571200,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"content":"nk>\n\n"},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-5","object":"chat.completion.chunk","created":1767571201,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"content":"Laba diena."},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-5","object":"chat.completion.chunk","created":1767571201,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Laba diena."});
    // A 404 with its own advice: the message names the model and the pull command to run. The
    // server's English sentence is not quoted. Compare the vLLM sample further down, also a 404
    // for a missing model, where the expected message has no pull command because that server has
    // none.
    s.push_back(
        {"Ollama: a model that is not pulled",
         "ollama/ollama server/routes.go (\"model %q not found, try pulling it first\", 404) "
         "through middleware/openai.go writeError and openai.NewError",
         "qwen3",
         json_body(
             404,
             R"J({"error":{"message":"model \"qwen3\" not found, try pulling it first","type":"not_found_error","param":null,"code":null}})J"
             "\n"),
         "", false,
         "Serveryje nėra modelio „qwen3“. Parsisiųsk jį komanda „ollama pull qwen3“ arba "
         "nustatymuose pasirink kitą modelį."});
    // The body has two spaces after "again." and the expected quotation has one, so runs of
    // whitespace must be reduced before the words are shown. This 503 gets the general text with
    // the status number; the one for a model still loading gets a text of its own, so the status
    // alone cannot choose the message.
    s.push_back(
        {"Ollama: the queue is full (503 that is no model load)",
         "ollama/ollama server/sched.go (ErrMaxQueue) and server/routes.go (503)", "llama3.2",
         json_body(
             503,
             R"J({"error":{"message":"server busy, please try again.  maximum pending requests exceeded","type":"api_error","param":null,"code":null}})J"
             "\n"),
         "", false,
         "Serveris grąžino klaidą 503. Pabandyk po kelių sekundžių." +
             said("server busy, please try again. maximum pending requests exceeded")});
    // The J delimiter is needed here: the message ends in GiB) followed by a quote, which would
    // close a raw literal without a delimiter in the middle of the JSON. The expected literals
    // "(15.2 " and "GiB)" join into one, and the space at the end of the first must stay for the
    // sizes to match the body.
    s.push_back(
        {"Ollama: the model does not fit in memory",
         "ollama/ollama integration/utils_test.go (\"model requires more system memory\"); "
         "the sizes are made up",
         "llama3.1:70b",
         json_body(
             500,
             R"J({"error":{"message":"model requires more system memory (40.1 GiB) than is available (15.2 GiB)","type":"api_error","param":null,"code":null}})J"
             "\n"),
         "", false,
         "Serveris grąžino klaidą 500. Pabandyk po kelių sekundžių." +
             said("model requires more system memory (40.1 GiB) than is available (15.2 "
                  "GiB)")});

    // ---- llama.cpp's llama-server ----------------------------------------
    s.push_back(
        {"llama-server: role chunk with content null, a ping comment, timings on the last chunk",
         "ggml-org/llama.cpp tools/server/server-context.cpp (format_oai_sse: \"data: \" + json + "
         "\"\\n\\n\", the \":\\n\\n\" ping, \"data: [DONE]\\n\\n\") and server-task.cpp "
         "(timings)",
         "model.gguf",
         stream({
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"role":"assistant","content":null}}],"created":1767571200,"id":"chatcmpl-Xq1","model":"model.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk"})J"
             "\n\n",
             ":\n\n",
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"content":"Vilnius"}}],"created":1767571200,"id":"chatcmpl-Xq1","model":"model.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk"})J"
             "\n\n",
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"content":" yra sostinė."}}],"created":1767571200,"id":"chatcmpl-Xq1","model":"model.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk"})J"
             "\n\n",
             R"J(data: {"choices":[{"finish_reason":"stop","index":0,"delta":{}}],"created":1767571201,"id":"chatcmpl-Xq1","model":"model.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk","usage":{"completion_tokens":5,"prompt_tokens":31,"total_tokens":36},"timings":{"prompt_n":31,"prompt_ms":412.3,"prompt_per_token_ms":13.3,"prompt_per_second":75.2,"predicted_n":5,"predicted_ms":161.1,"predicted_per_token_ms":32.2,"predicted_per_second":31.0}})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Vilnius yra sostinė."});
    // The failure arrives on a line whose field is "error", not "data". The SSE standard has
    // readers ignore fields they do not know, so a plain reader would see a role chunk and [DONE]
    // and report an empty success. The expected message holds the server's words without the 400
    // from the body; errors told inside a stream carry no number, unlike those told by the HTTP
    // status.
    s.push_back(
        {"llama-server 2025 builds: a failure as an SSE \"error:\" field, then [DONE]",
         "ggml-org/llama.cpp tools/server/server.cpp of 2025 (handle_completions_impl: "
         "server_sent_event(sink, \"error\", error_data), then \"data: [DONE]\\n\\n\"); "
         "format_error_response's exceed_context_size_error",
         "model.gguf",
         stream({
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"role":"assistant","content":null}}],"created":1767571200,"id":"chatcmpl-Xq2","model":"model.gguf","system_fingerprint":"b5600-5787b5da","object":"chat.completion.chunk"})J"
             "\n\n",
             R"J(error: {"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error","n_prompt_tokens":4711,"n_ctx":4096})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "", false,
         "Serveris grąžino klaidą: the request exceeds the available context size, try increasing "
         "it"});
    // The stream ends right after the error, with no [DONE]. The message must still be the
    // server's own and not one about a cut connection, and the "Pra" received before it is kept as
    // the text.
    s.push_back(
        {"llama-server current builds: the failure as data {\"error\":…}, the stream ends",
         "ggml-org/llama.cpp tools/server/server-context.cpp (format_error: "
         "format_oai_sse(json {{\"error\", res_json}}), \"terminate on error\")",
         "model.gguf",
         stream({
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"content":"Pra"}}],"created":1767571200,"id":"chatcmpl-Xq3","model":"model.gguf","system_fingerprint":"b7000-aa11bb22","object":"chat.completion.chunk"})J"
             "\n\n",
             R"J(data: {"error":{"code":500,"message":"Failed to decode the batch","type":"server_error"}})J"
             "\n\n",
         }),
         "Pra", false, "Serveris grąžino klaidą: Failed to decode the batch"});
    // Here the thinking has no opening tag, so its first two deltas look like an answer when they
    // arrive. Only "</" in the second and "think>" in the third show that what came before was
    // thinking. The expected text is "Good morning." alone, so a reader must be able to drop text
    // it had taken for the answer, and must recognise the closing tag across the split.
    s.push_back(
        {"llama-server --reasoning-format none, R1 distill: thinking with no opening tag",
         "ggml-org/llama.cpp common/chat.cpp (thinking_forced_open: the template opens <think> "
         "in the prompt) and tools/server/README.md (--reasoning-format none)",
         "DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf",
         stream({
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"content":"Gerai, naudotojas prašo"}}],"created":1767571200,"id":"chatcmpl-Xq4","model":"DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk"})J"
             "\n\n",
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"content":" vertimo.\n</"}}],"created":1767571200,"id":"chatcmpl-Xq4","model":"DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk"})J"
             "\n\n",
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"content":"think>\n\n"}}],"created":1767571200,"id":"chatcmpl-Xq4","model":"DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk"})J"
             "\n\n",
             R"J(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"content":"Good morning."}}],"created":1767571201,"id":"chatcmpl-Xq4","model":"DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk"})J"
             "\n\n",
             R"J(data: {"choices":[{"finish_reason":"stop","index":0,"delta":{}}],"created":1767571201,"id":"chatcmpl-Xq4","model":"DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf","system_fingerprint":"b6400-1d0125bc","object":"chat.completion.chunk"})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Good morning."});
    // Same status as the full queue above, but the user is told that the model is still loading,
    // and neither the number nor the server's words are shown.
    s.push_back(
        {"llama-server: still loading the model",
         "ggml-org/llama.cpp tools/server/server.cpp (503 {\"code\":503,\"message\":"
         "\"Loading model\",\"type\":\"unavailable_error\"})",
         "model.gguf",
         json_body(
             503,
             R"J({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})J"),
         "", false, "Serveris dar įkelia modelį. Pabandyk po kelių sekundžių."});
    // The message is exactly kBadKey: "Invalid API Key" is not quoted after it, whereas the 429
    // sample does quote the server through said().
    s.push_back(
        {"llama-server --api-key: a wrong key",
         "ggml-org/llama.cpp tools/server/server-http.cpp (\"Invalid API Key\", "
         "ERROR_TYPE_AUTHENTICATION)",
         "model.gguf",
         json_body(
             401,
             R"J({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})J"),
         "", false, kBadKey});

    // ---- vLLM -------------------------------------------------------------
    s.push_back(
        {"vLLM with a reasoning parser: reasoning_content, then content, then stop_reason",
         "vllm-project/vllm vllm/entrypoints/openai/serving_chat.py "
         "(chat_completion_stream_generator: the role chunk, DeltaMessage.reasoning_content, "
         "json.dumps framing \"data: …\\n\\n\")",
         "Qwen/Qwen3-8B",
         stream({
             R"J(data: {"id":"chatcmpl-8f1","object":"chat.completion.chunk","created":1767571200,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"role":"assistant","content":""},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-8f1","object":"chat.completion.chunk","created":1767571200,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"reasoning_content":"Trumpas klausimas."},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-8f1","object":"chat.completion.chunk","created":1767571200,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"content":"Taip."},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-8f1","object":"chat.completion.chunk","created":1767571200,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"content":""},"logprobs":null,"finish_reason":"stop","stop_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-8f1","object":"chat.completion.chunk","created":1767571200,"model":"Qwen/Qwen3-8B","choices":[],"usage":{"prompt_tokens":20,"total_tokens":31,"completion_tokens":11}})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Taip."});
    // The event holds an error object and no choices, so a reader must look for the error before
    // it asks for a choice. The [DONE] that follows must not turn the failure into a success. The
    // spaces after colons and commas are valid JSON, so matching on the raw text of a chunk would
    // fail here.
    s.push_back(
        {"vLLM: an error inside the stream",
         "vllm-project/vllm vllm/entrypoints/openai/serving_engine.py "
         "(create_streaming_error_response: json.dumps({\"error\": …}))",
         "Qwen/Qwen3-8B",
         stream({
             R"J(data: {"error": {"object": "error", "message": "The decoder prompt (length 9000) is longer than the maximum model length of 8192.", "type": "BadRequestError", "param": null, "code": 400}})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "", false,
         "Serveris grąžino klaidą: The decoder prompt (length 9000) is longer than the "
         "maximum model length of 8192."});
    // The message lies at the top level of the body, where "error" is the value of "object" and
    // not a key holding an object. A reader that knows only the nested shape finds no message. The
    // user is told to choose another model, with the name asked for in the message.
    s.push_back(
        {"vLLM: a model it does not serve",
         "vllm-project/vllm vllm/entrypoints/openai/serving_engine.py (_check_model: "
         "NotFoundError, ErrorResponse with \"object\":\"error\")",
         "llama3.2",
         json_body(
             404,
             R"J({"object":"error","message":"The model `llama3.2` does not exist.","type":"NotFoundError","param":null,"code":404})J"),
         "", false, "Serveryje nėra modelio „llama3.2“. Nustatymuose pasirink kitą modelį."});

    // ---- LM Studio --------------------------------------------------------
    s.push_back(
        {"LM Studio: GLM 4.7 Flash writes only the closing tag",
         "lmstudio-ai/lmstudio-bug-tracker issue 1495 (\"only the closing </think> tag is "
         "generated\", also issue 1368 for MiniMax-M2.1)",
         "zai-org/glm-4.7-flash",
         stream({
             R"J(data: {"id":"chatcmpl-lm1","object":"chat.completion.chunk","created":1767571200,"model":"zai-org/glm-4.7-flash","system_fingerprint":"zai-org/glm-4.7-flash","choices":[{"index":0,"delta":{"role":"assistant","content":"The user greets me."},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-lm1","object":"chat.completion.chunk","created":1767571200,"model":"zai-org/glm-4.7-flash","system_fingerprint":"zai-org/glm-4.7-flash","choices":[{"index":0,"delta":{"content":"</think>"},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-lm1","object":"chat.completion.chunk","created":1767571200,"model":"zai-org/glm-4.7-flash","system_fingerprint":"zai-org/glm-4.7-flash","choices":[{"index":0,"delta":{"content":"Labas!"},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-lm1","object":"chat.completion.chunk","created":1767571200,"model":"zai-org/glm-4.7-flash","system_fingerprint":"zai-org/glm-4.7-flash","choices":[{"index":0,"delta":{},"logprobs":null,"finish_reason":"stop"}]})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Labas!"});
    // The empty block comes in four deltas, the tags and the newlines each alone, and nothing of
    // it may reach the text. The answer itself then mentions <think> within a sentence, and there
    // the tag has to stay: a block counts as thinking at the start of the answer, not after real
    // text has begun. Removing each tag wherever it stands would damage this sentence.
    s.push_back(
        {"LM Studio: Qwen3 with thinking off still sends its empty block",
         "lmstudio-ai/lmstudio-bug-tracker issue 1569 (<think>…</think> in the content stream); "
         "Qwen3's empty \"<think>\\n\\n</think>\\n\\n\" with /no_think (Qwen/Qwen3 model card)",
         "qwen/qwen3-8b",
         stream({
             R"J(data: {"id":"chatcmpl-lm2","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-8b","system_fingerprint":"qwen/qwen3-8b","choices":[{"index":0,"delta":{"role":"assistant","content":"<think>"},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-lm2","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-8b","system_fingerprint":"qwen/qwen3-8b","choices":[{"index":0,"delta":{"content":"\n\n"},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-lm2","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-8b","system_fingerprint":"qwen/qwen3-8b","choices":[{"index":0,"delta":{"content":"</think>"},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-lm2","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-8b","system_fingerprint":"qwen/qwen3-8b","choices":[{"index":0,"delta":{"content":"\n\n"},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-lm2","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-8b","system_fingerprint":"qwen/qwen3-8b","choices":[{"index":0,"delta":{"content":"Žymė `<think>` atveria mąstymą."},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-lm2","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-8b","system_fingerprint":"qwen/qwen3-8b","choices":[{"index":0,"delta":{},"logprobs":null,"finish_reason":"stop"}]})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Žymė `<think>` atveria mąstymą."});

    // ---- OpenRouter -------------------------------------------------------
    s.push_back(
        {"OpenRouter: processing comments, then the answer and a usage chunk",
         "https://openrouter.ai/docs/api-reference/streaming (\": OPENROUTER PROCESSING\" "
         "comments; the final chunk carries usage)",
         "openai/gpt-4o-mini",
         stream({
             ": OPENROUTER PROCESSING\n\n",
             ": OPENROUTER PROCESSING\n\n",
             R"J(data: {"id":"gen-1767571200-abc","provider":"OpenAI","model":"openai/gpt-4o-mini","object":"chat.completion.chunk","created":1767571200,"choices":[{"index":0,"delta":{"role":"assistant","content":"Labas"},"finish_reason":null,"native_finish_reason":null,"logprobs":null}]})J"
             "\n\n",
             R"J(data: {"id":"gen-1767571200-abc","provider":"OpenAI","model":"openai/gpt-4o-mini","object":"chat.completion.chunk","created":1767571200,"choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":"stop","native_finish_reason":"stop","logprobs":null}]})J"
             "\n\n",
             R"J(data: {"id":"gen-1767571200-abc","provider":"OpenAI","model":"openai/gpt-4o-mini","object":"chat.completion.chunk","created":1767571200,"choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null,"native_finish_reason":null,"logprobs":null}],"usage":{"prompt_tokens":14,"completion_tokens":2,"total_tokens":16}})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Labas"});
    // The last chunk has both an error object and a choice with finish_reason "error". The
    // expected message comes from the object, so it must win over the general text for an unusual
    // finish reason. The code is a string here, not a number, and there is no [DONE]. "Pusė" from
    // the first chunk is kept.
    s.push_back(
        {"OpenRouter: a provider fails mid-answer (error object and finish_reason \"error\")",
         "https://openrouter.ai/docs/api-reference/streaming (Handling Errors During "
         "Streaming)",
         "openai/gpt-4o-mini",
         stream({
             R"J(data: {"id":"cmpl-abc123","object":"chat.completion.chunk","created":1767571200,"model":"openai/gpt-4o-mini","provider":"openai","choices":[{"index":0,"delta":{"content":"Pusė"},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"cmpl-abc123","object":"chat.completion.chunk","created":1767571200,"model":"openai/gpt-4o-mini","provider":"openai","error":{"code":"server_error","message":"Provider disconnected unexpectedly"},"choices":[{"index":0,"delta":{"content":""},"finish_reason":"error"}]})J"
             "\n\n",
         }),
         "Pusė", false, "Serveris grąžino klaidą: Provider disconnected unexpectedly"});
    // For this refusal the message is the number, a colon and the server's words. The body has no
    // "type", so a reader may not require one.
    s.push_back(
        {"OpenRouter: no credits left",
         "https://openrouter.ai/docs/api-reference/errors (402: insufficient credits; "
         "{\"error\":{\"code\":…,\"message\":…}})",
         "openai/gpt-4o-mini",
         json_body(
             402,
             R"J({"error":{"code":402,"message":"Insufficient credits. Add more using https://openrouter.ai/credits"}})J"),
         "", false,
         "Serveris grąžino klaidą: 402: Insufficient credits. Add more using "
         "https://openrouter.ai/credits"});

    // ---- DeepSeek ---------------------------------------------------------
    s.push_back(
        {"DeepSeek reasoner: keep-alive comments while busy, reasoning_content, then content",
         "https://api-docs.deepseek.com/quick_start/rate_limit (\": keep-alive\" comments) and "
         "https://api-docs.deepseek.com/guides/reasoning_model (reasoning_content)",
         "deepseek-reasoner",
         stream({
             ": keep-alive\n\n",
             ": keep-alive\n\n",
             R"J(data: {"id":"5c1b7f3e","object":"chat.completion.chunk","created":1767571200,"model":"deepseek-reasoner","system_fingerprint":"fp_7e0991cad4_prod0820_fp8_kvcache","choices":[{"index":0,"delta":{"role":"assistant","content":null,"reasoning_content":""},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"5c1b7f3e","object":"chat.completion.chunk","created":1767571200,"model":"deepseek-reasoner","system_fingerprint":"fp_7e0991cad4_prod0820_fp8_kvcache","choices":[{"index":0,"delta":{"content":null,"reasoning_content":"Reikia išversti."},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"5c1b7f3e","object":"chat.completion.chunk","created":1767571200,"model":"deepseek-reasoner","system_fingerprint":"fp_7e0991cad4_prod0820_fp8_kvcache","choices":[{"index":0,"delta":{"content":"Labas vakaras.","reasoning_content":null},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"5c1b7f3e","object":"chat.completion.chunk","created":1767571200,"model":"deepseek-reasoner","system_fingerprint":"fp_7e0991cad4_prod0820_fp8_kvcache","choices":[{"index":0,"delta":{"content":"","reasoning_content":null},"logprobs":null,"finish_reason":"stop"}],"usage":{"prompt_tokens":12,"completion_tokens":20,"total_tokens":32,"completion_tokens_details":{"reasoning_tokens":14}}})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Labas vakaras."});
    // Nothing but the finish_reason tells of the failure: there is no error object, and [DONE]
    // follows as after a full answer. Treating any finish as success would pass off "Pradė" as
    // complete. The reason is shown in the message as the server wrote it, and the text so far is
    // kept.
    s.push_back(
        {"DeepSeek: the answer broken off for want of resources",
         "https://api-docs.deepseek.com/api/create-chat-completion (finish_reason "
         "\"insufficient_system_resource\": the request is interrupted)",
         "deepseek-chat",
         stream({
             R"J(data: {"id":"6a2","object":"chat.completion.chunk","created":1767571200,"model":"deepseek-chat","system_fingerprint":"fp_08f168e49b_prod0820_fp8_kvcache","choices":[{"index":0,"delta":{"role":"assistant","content":"Pradė"},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"6a2","object":"chat.completion.chunk","created":1767571200,"model":"deepseek-chat","system_fingerprint":"fp_08f168e49b_prod0820_fp8_kvcache","choices":[{"index":0,"delta":{"content":""},"logprobs":null,"finish_reason":"insufficient_system_resource"}]})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Pradė", false,
         "Serveris nutraukė atsakymą jo nebaigęs (priežastis: insufficient_system_resource). "
         "Pabandyk dar kartą."});
    // Shows where the number in the message comes from: the body's code is the string
    // "invalid_request_error", so the 402 can only be the HTTP status.
    s.push_back(
        {"DeepSeek: the balance is spent",
         "https://api-docs.deepseek.com/quick_start/error_codes (402 Insufficient Balance)",
         "deepseek-chat",
         json_body(
             402,
             R"J({"error":{"message":"Insufficient Balance","type":"unknown_error","param":null,"code":"invalid_request_error"}})J"),
         "", false, "Serveris grąžino klaidą: 402: Insufficient Balance"});

    // ---- Groq -------------------------------------------------------------
    s.push_back(
        {"Groq: x_groq on the first and last chunk, Qwen3 thinking raw in the content",
         "https://console.groq.com/docs/reasoning (reasoning_format \"raw\": <think> in the "
         "content) and https://console.groq.com/docs/api-reference (x_groq in stream chunks)",
         "qwen/qwen3-32b",
         stream({
             R"J(data: {"id":"chatcmpl-g1","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-32b","system_fingerprint":"fp_5523f58d3a","choices":[{"index":0,"delta":{"role":"assistant","content":""},"logprobs":null,"finish_reason":null}],"x_groq":{"id":"req_01k3a"}})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-g1","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-32b","system_fingerprint":"fp_5523f58d3a","choices":[{"index":0,"delta":{"content":"<think>\nPaprasta.\n</think>\n\n"},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-g1","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-32b","system_fingerprint":"fp_5523f58d3a","choices":[{"index":0,"delta":{"content":"Ačiū."},"logprobs":null,"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"chatcmpl-g1","object":"chat.completion.chunk","created":1767571200,"model":"qwen/qwen3-32b","system_fingerprint":"fp_5523f58d3a","choices":[{"index":0,"delta":{},"logprobs":null,"finish_reason":"stop"}],"x_groq":{"id":"req_01k3a","usage":{"queue_time":0.05,"prompt_tokens":18,"prompt_time":0.003,"completion_tokens":9,"completion_time":0.02,"total_tokens":27,"total_time":0.023}}})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Ačiū."});
    // The quotation must equal the body's message to the letter, although it is split over several
    // literals. That message ends in a full stop, so the whole ends with a full stop, the closing
    // mark and another full stop. The figures agree with each other: 11800 + 900 is 700 over
    // 12000, and at 12000 a minute, or 200 a second, 700 tokens take 3.5 seconds.
    s.push_back(
        {"Groq: the tokens-per-minute limit",
         "https://console.groq.com/docs/rate-limits (429 rate_limit_exceeded)",
         "llama-3.3-70b-versatile",
         json_body(
             429,
             R"J({"error":{"message":"Rate limit reached for model `llama-3.3-70b-versatile` in organization `org_01` service tier `on_demand` on tokens per minute (TPM): Limit 12000, Used 11800, Requested 900. Please try again in 3.5s.","type":"tokens","code":"rate_limit_exceeded"}})J"),
         "", false,
         kRateLimited +
             said("Rate limit reached for model `llama-3.3-70b-versatile` in organization "
                  "`org_01` service tier `on_demand` on tokens per minute (TPM): Limit "
                  "12000, Used 11800, Requested 900. Please try again in 3.5s.")});

    // ---- Azure OpenAI -----------------------------------------------------
    s.push_back(
        {"Azure OpenAI: prompt_filter_results first with empty choices, filter results per chunk",
         "https://learn.microsoft.com/azure/ai-services/openai/concepts/content-filter "
         "(streaming: prompt_filter_results, content_filter_results)",
         "gpt-4o",
         stream({
             R"J(data: {"choices":[],"created":0,"id":"","model":"","object":"","prompt_filter_results":[{"prompt_index":0,"content_filter_results":{"hate":{"filtered":false,"severity":"safe"},"self_harm":{"filtered":false,"severity":"safe"},"sexual":{"filtered":false,"severity":"safe"},"violence":{"filtered":false,"severity":"safe"}}}]})J"
             "\n\n",
             R"J(data: {"choices":[{"content_filter_results":{},"delta":{"content":"","refusal":null,"role":"assistant"},"finish_reason":null,"index":0,"logprobs":null}],"created":1767571200,"id":"chatcmpl-Az1","model":"gpt-4o-2024-11-20","object":"chat.completion.chunk","system_fingerprint":"fp_ee1d74bde0"})J"
             "\n\n",
             R"J(data: {"choices":[{"content_filter_results":{"hate":{"filtered":false,"severity":"safe"},"self_harm":{"filtered":false,"severity":"safe"},"sexual":{"filtered":false,"severity":"safe"},"violence":{"filtered":false,"severity":"safe"}},"delta":{"content":"Gerai."},"finish_reason":null,"index":0,"logprobs":null}],"created":1767571200,"id":"chatcmpl-Az1","model":"gpt-4o-2024-11-20","object":"chat.completion.chunk","system_fingerprint":"fp_ee1d74bde0"})J"
             "\n\n",
             R"J(data: {"choices":[{"content_filter_results":{},"delta":{},"finish_reason":"stop","index":0,"logprobs":null}],"created":1767571200,"id":"chatcmpl-Az1","model":"gpt-4o-2024-11-20","object":"chat.completion.chunk","system_fingerprint":"fp_ee1d74bde0"})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Gerai."});
    // Like the DeepSeek break above, this failure is told by finish_reason alone, but
    // "content_filter" has a message of its own, which advises another mode or a shorter passage
    // and does not name the reason. "Ne" is still expected as the text.
    s.push_back(
        {"Azure OpenAI: the output filter stops the answer",
         "https://learn.microsoft.com/azure/ai-services/openai/concepts/content-filter "
         "(finish_reason \"content_filter\")",
         "gpt-4o",
         stream({
             R"J(data: {"choices":[{"content_filter_results":{},"delta":{"content":"Ne"},"finish_reason":null,"index":0,"logprobs":null}],"created":1767571200,"id":"chatcmpl-Az2","model":"gpt-4o-2024-11-20","object":"chat.completion.chunk","system_fingerprint":"fp_ee1d74bde0"})J"
             "\n\n",
             R"J(data: {"choices":[{"content_filter_results":{"violence":{"filtered":true,"severity":"medium"}},"delta":{},"finish_reason":"content_filter","index":0,"logprobs":null}],"created":1767571200,"id":"chatcmpl-Az2","model":"gpt-4o-2024-11-20","object":"chat.completion.chunk","system_fingerprint":"fp_ee1d74bde0"})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Ne", false,
         "Serveris šio teksto neapdorojo. Pabandyk kitą režimą arba trumpesnę ištrauką."});

    // ---- Gemini's OpenAI-compatible endpoint ----------------------------
    s.push_back(
        {"Gemini's compatible endpoint: CRLF framing, usage on every chunk",
         "https://ai.google.dev/gemini-api/docs/openai (streaming); CRLF CRLF as Google's SSE "
         "frames it (the Gemini stand-in's framing)",
         "gemini-2.5-flash",
         stream({
             R"J(data: {"choices":[{"delta":{"content":"Sveiki","role":"assistant"},"index":0}],"created":1767571200,"id":"k5xwaM2","model":"gemini-2.5-flash","object":"chat.completion.chunk","usage":{"completion_tokens":2,"prompt_tokens":9,"total_tokens":11}})J"
             "\r\n\r\n",
             R"J(data: {"choices":[{"delta":{"content":", kaip sekasi?","role":"assistant"},"finish_reason":"stop","index":0}],"created":1767571200,"id":"k5xwaM2","model":"gemini-2.5-flash","object":"chat.completion.chunk","usage":{"completion_tokens":6,"prompt_tokens":9,"total_tokens":15}})J"
             "\r\n\r\n",
             "data: [DONE]\r\n\r\n",
         }),
         "Sveiki, kaip sekasi?"});
    // The body is an array with one element, so the message is found at the first element's
    // "error" and not at the top. The line breaks and indents inside the raw literal are part of
    // the body; they do not matter to JSON, but the opening bracket must stay the first thing in
    // it. The same words occur again under "details" and must be shown once. The \" in the body is
    // a JSON escape and the \" in the expected text a C++ one; both stand for a plain quote.
    s.push_back(
        {"Gemini's compatible endpoint: the error body is a list",
         "FuzzAnything/PromptFuzz issue 42 (the endpoint's 400 body, a JSON list of one error)",
         "gemini-2.5-flash", json_body(400, R"J([
  {
    "error": {
      "code": 400,
      "message": "Invalid JSON payload received. Unknown name \"web_search_options\": Cannot find field.",
      "status": "INVALID_ARGUMENT",
      "details": [
        {
          "@type": "type.googleapis.com/google.rpc.BadRequest",
          "fieldViolations": [
            {
              "description": "Invalid JSON payload received. Unknown name \"web_search_options\": Cannot find field."
            }
          ]
        }
      ]
    }
  }
]
)J"),
         "", false,
         "Serveris grąžino klaidą: 400: Invalid JSON payload received. Unknown name "
         "\"web_search_options\": Cannot find field."});

    // ---- Mistral ----------------------------------------------------------
    s.push_back(
        {"Mistral Magistral: content as typed parts, thinking beside text",
         "https://docs.mistral.ai/capabilities/reasoning/native (-2507 and later: "
         "{\"type\":\"thinking\",\"thinking\":[{\"type\":\"text\",…}]} beside "
         "{\"type\":\"text\",\"text\":…})",
         "magistral-medium-2509",
         stream({
             R"J(data: {"id":"c3b1","object":"chat.completion.chunk","created":1767571200,"model":"magistral-medium-2509","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"c3b1","object":"chat.completion.chunk","created":1767571200,"model":"magistral-medium-2509","choices":[{"index":0,"delta":{"content":[{"type":"thinking","thinking":[{"type":"text","text":"Naudotojas klausia apie orą."}]}]},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"c3b1","object":"chat.completion.chunk","created":1767571200,"model":"magistral-medium-2509","choices":[{"index":0,"delta":{"content":[{"type":"text","text":"Šiandien "}]},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"c3b1","object":"chat.completion.chunk","created":1767571200,"model":"magistral-medium-2509","choices":[{"index":0,"delta":{"content":"saulėta."},"finish_reason":null}]})J"
             "\n\n",
             R"J(data: {"id":"c3b1","object":"chat.completion.chunk","created":1767571200,"model":"magistral-medium-2509","choices":[{"index":0,"delta":{"content":""},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"total_tokens":40,"completion_tokens":30}})J"
             "\n\n",
             "data: [DONE]\n\n",
         }),
         "Šiandien saulėta."});
    // The model is unknown here too, but the status is 400, and the expected message is the
    // general one with the server's words, not the one that says the model is missing. The number
    // shown is again the status, not the "1500" in the body.
    s.push_back(
        {"Mistral: an unknown model",
         "https://docs.mistral.ai/api (error body {\"object\":\"error\",\"message\":…,"
         "\"type\":…,\"code\":…})",
         "magistral-x",
         json_body(
             400,
             R"J({"object":"error","message":"Invalid model: magistral-x","type":"invalid_model","param":null,"code":"1500"})J"),
         "", false, "Serveris grąžino klaidą: 400: Invalid model: magistral-x"});

    return s;
}

// Each entry lists a title, where the shape comes from, the reply and the expected ids; one that
// fails has no ids and adds a message and a flag. The flag is true where the refusal is a JSON
// error in the protocol's shape and false where it is an HTML page from some other web server,
// even if the user reads the same message for both.
std::vector<ModelListSample> model_list_samples() {
    std::vector<ModelListSample> s;
    // With "data" null the list is expected to be empty and there is no message: a server without
    // models is a success, not a reply in the wrong format. Code that goes straight to looping
    // over an array must allow for the null.
    s.push_back({"Ollama with no model pulled",
                 "ollama/ollama openai/openai.go (ListCompletion: a nil Data slice encodes as "
                 "null)",
                 json_body(200, "{\"object\":\"list\",\"data\":null}\n"),
                 {}});
    // The expected ids are in alphabetical order, the reverse of the body, where qwen3:8b comes
    // first. A list passed on in the server's order would not match.
    s.push_back(
        {"Ollama",
         "ollama/ollama openai/openai.go (ToListCompletion)",
         json_body(
             200,
             R"J({"object":"list","data":[{"id":"qwen3:8b","object":"model","created":1767571200,"owned_by":"library"},{"id":"llama3.2:latest","object":"model","created":1767571100,"owned_by":"library"}]})J"
             "\n"),
         {"llama3.2:latest", "qwen3:8b"}});
    // The same model appears in both arrays, but the entries of "models" have a name and no id.
    // Just "data" counts; reading both would list the model twice.
    s.push_back(
        {"llama-server: its Ollama-style \"models\" beside \"data\"",
         "ggml-org/llama.cpp tools/server/server-context.cpp (get_res_models)",
         json_body(
             200,
             R"J({"models":[{"name":"model.gguf","model":"model.gguf","modified_at":"","size":"","digest":"","type":"model","description":"","tags":[""],"capabilities":["completion"],"parameters":"","details":{"parent_model":"","format":"gguf","family":"","families":[""],"parameter_size":"","quantization_level":""}}],"object":"list","data":[{"id":"model.gguf","aliases":[],"tags":[],"object":"model","created":1767571200,"owned_by":"llamacpp","meta":{"vocab_type":2,"n_vocab":151936,"n_ctx":4096,"n_ctx_train":40960,"n_embd":1024,"n_params":596049920,"size":484220928}}]})J"),
         {"model.gguf"}});
    // The "models/" prefix belongs to the id and is kept. The entry has no "created", so that
    // field may not be required.
    s.push_back(
        {"Gemini's compatible endpoint",
         "https://ai.google.dev/gemini-api/docs/openai (List models: ids with the "
         "\"models/\" prefix)",
         json_body(
             200,
             R"J({"object":"list","data":[{"id":"models/gemini-2.5-flash","object":"model","owned_by":"google"}]})J"),
         {"models/gemini-2.5-flash"}});
    // The 401 has a JSON error in the expected shape, so the flag is true: the thing that answered
    // does speak the protocol and merely wants another key.
    s.push_back(
        {"llama-server --api-key: the list refused in the protocol's words",
         "ggml-org/llama.cpp tools/server/server-http.cpp (401 \"Invalid API Key\")",
         json_body(
             401,
             R"J({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})J"),
         {},
         kBadKey,
         true});
    // Compare the sample above: the message is the same kBadKey, yet the flag is false, because an
    // HTML page gives no sign of a model server. A caller that looked at the status or the message
    // alone could not tell the two apart.
    s.push_back({"Jenkins on 8080: a login wall, no model server",
                 "jenkinsci/jenkins core (anonymous access denied: 403 with an HTML "
                 "\"Authentication required\" page and X-Hudson headers)",
                 [] {
                     // body_response is called directly because json_body would label the page as
                     // JSON. The lambda runs at once, so the headers can be changed before the
                     // reply goes into the entry.
                     ScriptedResponse r = body_response(
                         403,
                         "<html><head><meta http-equiv='refresh' "
                         "content='1;url=/login?from=%2Fv1%2Fmodels'/><script id='redirect' "
                         "data-redirect-url='/login?from=%2Fv1%2Fmodels' "
                         "src='/static/6a6f6b16/scripts/redirect.js'></script></head><body "
                         "style='background-color:white; color:white;'>\n\nAuthentication "
                         "required\n<!--\n-->\n\n</body></html>\n");
                     // Replaces the header list, so the page is marked as HTML and carries the
                     // headers that identify this server.
                     r.headers = {{"Content-Type", "text/html;charset=utf-8"},
                                  {"X-Hudson", "1.395"},
                                  {"X-Jenkins", "2.462.3"}};
                     return r;
                 }(),
                 {},
                 kBadKey,
                 false});
    // A 404 in the chat table means a missing model, but here the body is not JSON, so the user is
    // sent to check the address instead, with the hint that it usually ends in /v1. The status
    // alone therefore cannot decide the message. The flag is false, as for the other HTML page.
    s.push_back({"A web server's own 404 page",
                 "nginx's default error page for a path it does not have",
                 [] {
                     ScriptedResponse r = body_response(
                         404,
                         "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
                         "<center><h1>404 Not Found</h1></center>\r\n<hr><center>nginx</center>"
                         "\r\n</body>\r\n</html>\r\n");
                     // Set after body_response, as above. There is no charset this time, so a
                     // check for HTML has to accept the type with and without a parameter.
                     r.headers = {{"Content-Type", "text/html"}};
                     return r;
                 }(),
                 {},
                 "Serveris atsakė ne OpenAI suderinamu formatu. Patikrink adresą nustatymuose: "
                 "dažniausiai jis baigiasi /v1.",
                 false});
    return s;
}

}  // namespace pelkora::test
