#include "commands/servers.hpp"

#include <algorithm>
#include <future>

#include "openai/client.hpp"
#include "util/wipe.hpp"

namespace pelkora {

std::vector<ProbedPreset> probe_presets(HttpTransport& transport,
                                        std::span<const ServerPreset> presets,
                                        std::chrono::milliseconds limit) {
    CallLimits limits = chat_call_limits();
    limits.models = limit;
    std::vector<std::future<bool>> answers;
    for (const ServerPreset& preset : presets) {
        answers.push_back(std::async(std::launch::async, [&transport, limits, preset] {
            ChatClient client(transport, std::string(preset.base_url), limits);
            // A local server asks for no key; one that asks for a key still
            // runs, but only a refusal in the protocol's words tells it from
            // another program on the port.
            return client.speaks_protocol();
        }));
    }
    std::vector<ProbedPreset> out;
    for (std::size_t i = 0; i < presets.size(); ++i) out.push_back({presets[i], answers[i].get()});
    std::stable_partition(out.begin(), out.end(), [](const ProbedPreset& p) { return p.running; });
    return out;
}

Result<std::vector<std::string>> server_models(HttpTransport& transport, CredentialStore& store,
                                               std::string_view base_url) {
    std::string key = store.read_server_key(base_url).value_or(std::string());
    const WipeOnExit wipe_key(key);
    ChatClient client(transport, std::string(base_url));
    auto models = client.list_models(key);
    if (!models) return fail(error_message(models.error()));
    return std::move(*models);
}

}  // namespace pelkora
