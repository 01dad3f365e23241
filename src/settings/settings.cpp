/*
 * Maps the settings' enums to the texts the file holds and back, and builds the default record.
 * Parsing gives nullopt for a text it does not know, which leaves the choice between failing and a
 * default to the caller. default_settings gives each mode in kAllModes its entry.
 */
#include "settings/settings.hpp"

#include <string>

namespace pelkora {

std::string_view answer_language_text(AnswerLanguage v) {
    return v == AnswerLanguage::lt ? "lt" : "as_text";
}

std::string_view theme_text(Theme v) {
    return v == Theme::light ? "light" : "dark";
}

std::string_view place_text(Place v) {
    // The review is written as the window, with a flag beside it.
    return v == Place::inline_ ? "inline" : "window";
}

std::optional<AnswerLanguage> parse_answer_language(std::string_view text) {
    if (text == "lt") return AnswerLanguage::lt;
    if (text == "as_text") return AnswerLanguage::as_text;
    return std::nullopt;
}

std::optional<Theme> parse_theme(std::string_view text) {
    if (text == "light") return Theme::light;
    if (text == "dark") return Theme::dark;
    return std::nullopt;
}

// The text "review" is not accepted: the review is reached through the flag beside place.
std::optional<Place> parse_place(std::string_view text) {
    if (text == "window") return Place::window;
    if (text == "inline") return Place::inline_;
    return std::nullopt;
}

bool may_review(ModeId id) {
    return id == ModeId::istaisyti || id == ModeId::perrasyti;
}

ModeSettings default_mode_settings(ModeId id) {
    // Digits 1..9 then 0 follow the catalogue, so the tenth mode gets "0".
    const auto index = static_cast<std::size_t>(id);
    // Index 0 gives 1, index 8 gives 9, index 9 gives 10 % 10 = 0; an eleventh mode would repeat
    // 1.
    const char digit = static_cast<char>('0' + (index + 1) % 10);
    return ModeSettings{true, std::string("Ctrl+Shift+") + digit, Place::window};
}

Settings default_settings() {
    Settings settings;
    for (ModeId id : kAllModes) settings.modes.emplace(id, default_mode_settings(id));
    return settings;
}

}  // namespace pelkora
