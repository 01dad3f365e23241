#pragma once
// The prompt of a run on a picture (a marked part of the screen, a copied
// image) instead of selected text.

#include <string_view>

#include "modes/own_modes.hpp"

namespace pelkora {

// Added to the mode's system prompt; the answer-language rules stay as they are.
extern const std::string_view kPictureLine;
// Stands in the user text where the selected text would.
extern const std::string_view kPictureInPlaceOfText;

// The mode's own prompt (a typed instruction's, an own mode's), with the
// picture line after its system prompt and the picture in place of the text.
ModePrompt compose_picture_prompt(const RunnableMode& mode, AnswerLanguage language,
                                  const RunOptions& options);

}  // namespace pelkora
