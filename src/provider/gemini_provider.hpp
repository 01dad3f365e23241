/*
 * Declares the Gemini implementation of Provider, a thin layer that keeps no state besides its
 * handle to the client.
 */
#pragma once

#include <memory>

#include "gemini/client.hpp"
#include "provider/provider.hpp"

namespace pelkora {

// Gemini behind the seam, exactly as its client behaves.
class GeminiProvider final : public Provider {
public:
    explicit GeminiProvider(std::shared_ptr<GeminiClient> client) : client_(std::move(client)) {}

    Result<CallOutcome, ProviderError> stream_generate(std::string_view key,
                                                       const GenerateRequest& request,
                                                       const CancelSignal& cancel,
                                                       const StreamSink& sink) override;
    Result<std::vector<std::string>, ProviderError> list_models(std::string_view key) override;
    Result<KeyCheck, ProviderError> check_key(std::string_view key,
                                              const std::string& model) override;
    RunError empty_answer() const override;
    void warm() override { client_->warm(); }

private:
    // Shared with whoever else holds the client, so it lives at least as long as this provider.
    // The methods use it without a check, so it must not be null.
    std::shared_ptr<GeminiClient> client_;
};

// An overload beside the one for ChatError; the argument's type picks between them.
ProviderError provider_error(const GeminiError& error);

}  // namespace pelkora
