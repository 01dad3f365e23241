#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/own_mode.hpp"
#include "settings/place.hpp"
#include "settings/provider_choice.hpp"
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
    KeptJson kept{};
    // The mode's own server; none: the settings' provider.
    std::optional<ProviderChoice> provider{};
    bool operator==(const ModeSettings&) const = default;
};

// The answers kept on this machine: whether at all, for how many days
// (none: until the user removes them) and at most how many.
struct HistorySettings {
    bool keep = true;
    std::optional<int> days = 30;
    int max_entries = 1000;
    bool operator==(const HistorySettings&) const = default;
};

// The lengths of time the settings offer; the file holds no other.
inline constexpr int kHistoryDayChoices[] = {7, 30, 90};
inline constexpr int kHistoryMaxEntriesLimit = 100000;

struct Settings {
    // std::map over the enum keeps catalogue order.
    std::map<ModeId, ModeSettings> modes;
    std::string menu_hotkey = "Ctrl+Space";
    // Opens the menu with its instruction field focused; none by default, as
    // every free combination is some desktop's or program's shortcut.
    std::optional<std::string> ask_hotkey;
    // Starts marking a part of the screen; none by default for the same
    // reason: Print and Shift+Print are the desktop's own screenshot keys,
    // and Ctrl+Shift+S is many programs' "save as".
    std::optional<std::string> region_hotkey;
    // Keeps our windows out of other programs' screen captures and sharing
    // where the system allows it; off, an answer can be screenshotted.
    bool hide_from_capture = false;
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
    HistorySettings history;
    // The instructions last typed in the menu, newest first, each one line;
    // written only when there are any.
    std::vector<std::string> recent_instructions;
    // Compares the maps too, so a record lacking a mode differs from one holding that mode's
    // defaults.
    bool operator==(const Settings&) const = default;
};

ModeSettings default_mode_settings(ModeId id);
// The modes whose changes can be reviewed one by one (Place::review).
bool may_review(ModeId id);
Settings default_settings();

}  // namespace pelkora
