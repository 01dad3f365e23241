#include "modes/picture_prompt.hpp"

namespace pelkora {

const std::string_view kPictureLine =
    "The input is a picture (a part of the screen or a copied image), not typed text: first read "
    "all the text in it and take in what it shows, then treat that as the text to work on.";
const std::string_view kPictureInPlaceOfText =
    "(the attached picture: read its text and content first, and work on them)";

ModePrompt compose_picture_prompt(const RunnableMode& mode, AnswerLanguage language,
                                  const RunOptions& options) {
    ModePrompt prompt = compose_prompt(mode, language, kPictureInPlaceOfText, options);
    // The system prompt already ends with a line feed in each branch of compose_prompt, so this
    // one leaves a blank line before the picture line.
    prompt.system_instruction.append("\n");
    prompt.system_instruction.append(kPictureLine);
    return prompt;
}

}  // namespace pelkora
