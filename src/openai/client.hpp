#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gemini/client.hpp"
#include "gemini/http_transport.hpp"
#include "openai/errors.hpp"
#include "util/cancel_signal.hpp"
#include "util/result.hpp"

namespace pelkora {

// A server speaking OpenAI's chat completions: Ollama, llama.cpp's server,
// LM Studio, vLLM and most hosted services. Like the Gemini client it holds
// no state between calls; the transport must outlive it.
class ChatClient {
public:
    // base: the address that "/chat/completions" and "/models" follow.
    ChatClient(HttpTransport& transport, std::string base, CallLimits limits = {});

    // One attempt. The key is optional: empty sends none. A fired cancel
    // signal ends the call at once with success (no Done); a stream past
    // `stream_bytes` ends as cut off.
    Result<CallOutcome, ChatError> stream_generate(std::string_view api_key,
                                                   const GenerateRequest& request,
                                                   const CancelSignal& cancel,
                                                   const StreamSink& sink);

    // The model identifiers the server offers, sorted and de-duplicated.
    Result<std::vector<std::string>, ChatError> list_models(std::string_view api_key,
                                                            const CancelSignal* cancel = nullptr);

    // A connection to the server, made before the call (the transport's warm()).
    void warm() { transport_.warm(base_); }

private:
    HttpTransport& transport_;
    std::string base_;
    CallLimits limits_;
};

}  // namespace pelkora
