#include "provider/choose.hpp"

#include "provider/chat_provider.hpp"
#include "provider/gemini_provider.hpp"

namespace pelkora {

std::unique_ptr<Provider> choose_provider(const ProviderChoice& choice,
                                          const std::shared_ptr<GeminiClient>& gemini,
                                          CallLimits chat_limits) {
    if (choice.kind == ProviderKind::openai_compatible)
        return std::make_unique<ChatProvider>(gemini->transport(), choice.base_url, chat_limits);
    return std::make_unique<GeminiProvider>(gemini);
}

const std::string& run_model(const Settings& settings) {
    return is_gemini(settings) ? settings.model : settings.provider.model;
}

bool is_gemini(const Settings& settings) {
    return settings.provider.kind == ProviderKind::gemini;
}

}  // namespace pelkora
