#pragma once
// The settings' other servers: the local presets and whether they run, a
// server's model list, and its key under its address.

#include <array>
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gemini/http_transport.hpp"
#include "platform/credentials.hpp"
#include "util/result.hpp"

namespace pelkora {

struct ServerPreset {
    std::string_view name;
    std::string_view base_url;
};

inline constexpr std::array<ServerPreset, 3> SERVER_PRESETS = {{
    {"Ollama", "http://localhost:11434/v1"},
    {"llama.cpp", "http://localhost:8080/v1"},
    {"LM Studio", "http://localhost:1234/v1"},
}};

// How long a preset may take to list its models before it counts as not
// running: a local server answers at once, and the view never waits on it.
inline constexpr std::chrono::milliseconds PROBE_LIMIT{1500};

struct ProbedPreset {
    ServerPreset preset;
    bool running = false;
};

// Every preset, asked side by side; those that answer first, in preset order.
std::vector<ProbedPreset> probe_presets(HttpTransport& transport,
                                        std::span<const ServerPreset> presets = SERVER_PRESETS,
                                        std::chrono::milliseconds limit = PROBE_LIMIT);

// The models of the server at base_url, asked with its stored key if any.
// The error is the one text the user reads.
Result<std::vector<std::string>> server_models(HttpTransport& transport, CredentialStore& store,
                                               std::string_view base_url);

}  // namespace pelkora
