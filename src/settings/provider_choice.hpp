#pragma once
// Where answers come from, and what the settings keep for a newer version.

#include <nlohmann/json.hpp>
#include <string>

namespace pelkora {

// What a file from a newer Pelkora holds that this one cannot read, kept so
// that it goes back into the file as it was: members this version does not
// know, and values of known members it cannot read (the record takes the
// member's default meanwhile; the kept value is written back while the
// record still has that default). Null when nothing is kept. Never shown to
// the views, and never taken from them.
using KeptJson = nlohmann::ordered_json;

enum class ProviderKind { gemini, openai_compatible };

// Where answers come from: Gemini, or a server speaking OpenAI's chat
// completions at base_url (the prefix "/chat/completions" and "/models"
// follow) with the model named here. A server's key is kept in the keyring
// under its address, never here.
struct ProviderChoice {
    ProviderKind kind = ProviderKind::gemini;
    std::string base_url;
    std::string model;
    KeptJson kept{};
    bool operator==(const ProviderChoice&) const = default;
};

}  // namespace pelkora
