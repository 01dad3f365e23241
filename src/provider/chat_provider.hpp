#pragma once

#include <string>

#include "openai/client.hpp"
#include "provider/provider.hpp"

namespace pelkora {

// A server speaking OpenAI's chat completions behind the seam.
class ChatProvider final : public Provider {
public:
    ChatProvider(HttpTransport& transport, std::string base_url,
                 CallLimits limits = chat_call_limits())
        : client_(transport, std::move(base_url), limits) {}

    Result<CallOutcome, ProviderError> stream_generate(std::string_view key,
                                                       const GenerateRequest& request,
                                                       const CancelSignal& cancel,
                                                       const StreamSink& sink) override;
    Result<std::vector<std::string>, ProviderError> list_models(std::string_view key) override;
    // The model list where it asks for a key; where it does not, one token
    // from `model`.
    Result<KeyCheck, ProviderError> check_key(std::string_view key,
                                              const std::string& model) override;
    RunError empty_answer() const override;
    void warm() override { client_.warm(); }

private:
    ChatClient client_;
};

ProviderError provider_error(const ChatError& error);

}  // namespace pelkora
