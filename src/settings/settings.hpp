#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/own_mode.hpp"
#include "settings/place.hpp"
#include "values/mode_id.hpp"

namespace pelkora {

enum class AnswerLanguage { lt, as_text };

inline constexpr std::size_t kRecentInstructionsMax = 10;
enum class Theme { light, dark };

std::string_view answer_language_text(AnswerLanguage v);
std::string_view theme_text(Theme v);
std::optional<AnswerLanguage> parse_answer_language(std::string_view text);
std::optional<Theme> parse_theme(std::string_view text);

struct ModeSettings {
    bool enabled = true;
    std::optional<std::string> hotkey;
    Place place = Place::window;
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
    bool operator==(const ProviderChoice&) const = default;
};

struct Settings {
    // std::map over the enum keeps catalogue order.
    std::map<ModeId, ModeSettings> modes;
    std::string menu_hotkey = "Ctrl+Space";
    // Opens the menu with its instruction field focused; none by default, as
    // every free combination is some desktop's or program's shortcut.
    std::optional<std::string> ask_hotkey;
    AnswerLanguage answer_language = AnswerLanguage::lt;
    std::string model = "gemini-3.5-flash-lite";
    bool start_with_windows = true;
    Theme theme = Theme::light;
    bool onboarded = false;
    ProviderChoice provider;
    // After the built-in modes everywhere they are listed; written only when there are any.
    std::vector<OwnMode> own_modes;
    // The instructions last typed in the menu, newest first, each one line;
    // written only when there are any.
    std::vector<std::string> recent_instructions;
    bool operator==(const Settings&) const = default;
};

ModeSettings default_mode_settings(ModeId id);
Settings default_settings();

}  // namespace pelkora
