#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "values/mode_id.hpp"

namespace pelkora {

// Each option is given (possibly empty) or not given. The initializers let
// callers name only the options they give: RunOptions{.tone = "trumpas"}.
struct RunOptions {
    std::optional<std::string> tone = std::nullopt;
    std::optional<std::string> style = std::nullopt;
    std::optional<std::string> direction = std::nullopt;
    std::optional<std::string> context = std::nullopt;
    // An instruction typed on the spot: the run carries it out in place of a mode's.
    std::optional<std::string> instruction = std::nullopt;
    bool operator==(const RunOptions&) const = default;
};

extern const std::string_view kLithuanianLine;
extern const std::string_view kSameLanguageLine;

std::string compose_system_instruction(ModeId mode, AnswerLanguage language);
std::string compose_user_text(ModeId mode, std::string_view text, const RunOptions& options);
// The part of the user text every mode ends with: the e-mail analysis when
// one is given, then the selected text.
void append_selected_text(std::string& out, std::string_view text, const RunOptions& options);

}  // namespace pelkora
