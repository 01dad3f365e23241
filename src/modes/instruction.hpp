#pragma once
// An instruction the user types on the spot: a run of its own, with the
// instruction sent as the user's words beside the selection, never inside
// the system prompt, so that a selection cannot pass for it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "modes/own_modes.hpp"

namespace pelkora {

inline constexpr std::size_t kInstructionMax = kOwnModeInstructionMax;  // characters
inline constexpr std::string_view kInstructionModeName = "Savas prašymas";

// The instruction as it is sent: one line, its line breaks and other
// controls as spaces, no space at either end. Empty when nothing is left.
std::string instruction_line(std::string_view typed);

// The system prompt: carry out the instruction on the selection, with the
// catalogue's shared rules for the answer's language and its place.
std::string compose_instruction_system(AnswerLanguage language, Place place);
// "Instruction: …" on its own line, then the selected-text tail.
std::string compose_instruction_user_text(std::string_view instruction, std::string_view text,
                                          const RunOptions& options);

// What a run of a typed instruction is: Markdown in the window, or plain
// text pasted in place; no web search (see the note in the .cpp).
RunnableMode instruction_mode(Place place);

// The mode a run with these options carries out: the typed instruction when
// the options hold one, else the mode the reference names.
std::optional<RunnableMode> find_run_mode(const Settings& settings, const ModeRef& ref,
                                          const RunOptions& options);

}  // namespace pelkora
