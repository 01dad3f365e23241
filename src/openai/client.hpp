#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gemini/client.hpp"
#include "gemini/http_transport.hpp"
#include "openai/errors.hpp"
#include "util/cancel_signal.hpp"
#include "util/result.hpp"

namespace pelkora {

// Local servers send the response head only with the first token, after
// loading the model and reading the whole prompt: on a CPU with a long
// selection that takes minutes. The silence limit between events stays.
inline constexpr std::chrono::milliseconds CHAT_HEAD_LIMIT{180'000};

// CallLimits{} with the head limit of CHAT_HEAD_LIMIT.
CallLimits chat_call_limits();

// A server speaking OpenAI's chat completions: Ollama, llama.cpp's server,
// LM Studio, vLLM and most hosted services. Like the Gemini client it holds
// no state between calls; the transport must outlive it.
class ChatClient {
public:
    // base: the address that "/chat/completions" and "/models" follow.
    ChatClient(HttpTransport& transport, std::string base, CallLimits limits = chat_call_limits());

    // One attempt, never repeated here: a second would load the model again.
    // The key is optional: empty sends none. A fired cancel
    // signal ends the call at once with success (no Done); a stream past
    // `stream_bytes` ends as cut off.
    Result<CallOutcome, ChatError> stream_generate(std::string_view api_key,
                                                   const GenerateRequest& request,
                                                   const CancelSignal& cancel,
                                                   const StreamSink& sink);

    // The model identifiers the server offers, sorted and de-duplicated.
    Result<std::vector<std::string>, ChatError> list_models(std::string_view api_key,
                                                            const CancelSignal* cancel = nullptr);

    // Whether a server of this protocol answers here, asked without a key:
    // a model list, or a refusal in the protocol's own JSON (a server that
    // wants a key). Any other page, a login wall's 401 or 403 included, is
    // some other program on that port.
    bool speaks_protocol();
    // A connection to the server, made before the call (the transport's warm()).
    void warm() { transport_.warm(base_); }

private:
    struct Reply {
        std::uint16_t status = 0;
        std::string body;
    };
    Result<Reply, ChatError> fetch_models(std::string_view api_key, const CancelSignal* cancel);

    HttpTransport& transport_;
    std::string base_;
    CallLimits limits_;
};

}  // namespace pelkora
