#pragma once
// The user's own modes next to the catalogue: what a run needs of a mode,
// whichever kind it is, and the prompt of an own mode.

#include <optional>
#include <string>
#include <string_view>

#include "modes/catalogue.hpp"
#include "modes/prompt.hpp"
#include "settings/settings.hpp"
#include "values/mode_ref.hpp"

namespace pelkora {

struct RunnableMode {
    explicit RunnableMode(ModeRef r) : ref(std::move(r)) {}
    ModeRef ref;
    std::string name;
    OutputKind output = OutputKind::markdown;  // an own mode's answer is Markdown in the window
    bool search = false;
    bool may_paste = false;      // its answer may go back over the selection
    std::optional<Place> place;  // as the settings have it; none: no entry
    std::optional<std::string> hotkey;
    std::optional<OwnMode> own;
};

// A built-in mode always; an own mode while the settings hold it (enabled or not).
std::optional<RunnableMode> find_mode(const Settings& settings, const ModeRef& ref);

// The catalogue's shared rules around the user's instruction: the answer
// language, the form of the answer for its place, the selection as data.
std::string compose_own_instruction(const OwnMode& mode, AnswerLanguage language);
// The shared rules, each on a line after a line feed, the last one ended too.
void append_shared_rules(std::string& out, AnswerLanguage language, Place place);
// "Text:" and the selection, after an e-mail analysis when one is given; an
// own mode has no tone, style or direction.
std::string compose_own_user_text(std::string_view text, const RunOptions& options);

struct ModePrompt {
    std::string system_instruction;
    std::string user_text;
};
// A typed instruction in the options takes the place of the mode's own.
ModePrompt compose_prompt(const RunnableMode& mode, AnswerLanguage language, std::string_view text,
                          const RunOptions& options);

}  // namespace pelkora
