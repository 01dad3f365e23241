#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/own_mode.hpp"
#include "settings/place.hpp"
#include "values/mode_id.hpp"

namespace pelkora {

// What a file from a newer Pelkora holds that this one cannot read, kept so
// that it goes back into the file as it was: members this version does not
// know, and values of known members it cannot read (the record takes the
// member's default meanwhile; the kept value is written back while the
// record still has that default). Null when nothing is kept. Never shown to
// the views, and never taken from them.
using KeptJson = nlohmann::ordered_json;

enum class AnswerLanguage { lt, as_text };
enum class Theme { light, dark };

std::string_view answer_language_text(AnswerLanguage v);
std::string_view theme_text(Theme v);
std::optional<AnswerLanguage> parse_answer_language(std::string_view text);
std::optional<Theme> parse_theme(std::string_view text);

struct ModeSettings {
    bool enabled = true;
    std::optional<std::string> hotkey;
    Place place = Place::window;
    KeptJson kept{};
    bool operator==(const ModeSettings&) const = default;
};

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

struct Settings {
    // std::map over the enum keeps catalogue order.
    std::map<ModeId, ModeSettings> modes;
    std::string menu_hotkey = "Ctrl+Space";
    AnswerLanguage answer_language = AnswerLanguage::lt;
    std::string model = "gemini-3.5-flash-lite";
    bool start_with_windows = true;
    Theme theme = Theme::light;
    bool onboarded = false;
    ProviderChoice provider;
    // After the built-in modes everywhere they are listed; written only when there are any.
    std::vector<OwnMode> own_modes;
    // Ids of own modes the user deleted: a new mode never gets one of them, so
    // a binding or an old answer's re-run made for the deleted mode cannot run
    // another instruction. Written only when there are any.
    std::vector<std::string> retired_own_ids;
    // Top-level members kept (see KeptJson), the entries of `modes` kept
    // (unknown mode ids, and entries of known ones that could not be read),
    // and own modes that could not be read, written back after the others.
    KeptJson kept{};
    KeptJson kept_modes{};
    std::vector<KeptJson> kept_own_modes;
    bool operator==(const Settings&) const = default;
};

ModeSettings default_mode_settings(ModeId id);
Settings default_settings();

}  // namespace pelkora
