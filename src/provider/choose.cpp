/*
 * Works out which server a run talks to and how that server is named. settings_for_mode lays a
 * mode's own server over the general one; the other functions look only at what they are given, so
 * they see that server only when handed its result.
 */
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

Settings settings_for_mode(Settings settings, const ModeRef& mode) {
    std::optional<ProviderChoice> own;
    if (const auto id = mode.builtin()) {
        if (const auto it = settings.modes.find(*id); it != settings.modes.end())
            own = it->second.provider;
    } else if (const std::string* own_id = mode.own_id()) {
        // A mode that names no server, or an id the settings do not hold, leaves `own` empty and
        // the general provider in force.
        for (const OwnMode& m : settings.own_modes)
            if (m.id == *own_id) own = m.provider;
    }
    if (own) settings.provider = std::move(*own);
    return settings;
}

std::string server_label(const Settings& settings) {
    if (is_gemini(settings)) return "Gemini";
    return settings.provider.base_url + " · " + settings.provider.model;
}

// The reference points into `settings`, so it must not outlive them.
const std::string& run_model(const Settings& settings) {
    return is_gemini(settings) ? settings.model : settings.provider.model;
}

bool is_gemini(const Settings& settings) {
    return settings.provider.kind == ProviderKind::gemini;
}

}  // namespace pelkora
