/*
 * Builds both halves of a built-in mode's prompt: the system text from the catalogue template with
 * the answer language filled in, and the user text from an option line, an optional analysis and
 * the selection. append_selected_text is shared with own modes and typed instructions, so their
 * user texts end alike.
 */
#include "modes/prompt.hpp"

#include "modes/catalogue.hpp"

namespace pelkora {

const std::string_view kLithuanianLine =
    "Always write in natural, fluent, grammatically correct Lithuanian with proper diacritics "
    "(ą, č, ę, ė, į, š, ų, ū, ž), whatever the language of the input.";
const std::string_view kSameLanguageLine = "Respond in the same language as the input.";

namespace {
constexpr std::string_view kPlaceholder = "{{LANG}}";
}  // namespace

std::string compose_system_instruction(ModeId mode, AnswerLanguage language) {
    const std::string_view prompt = mode_spec(mode).prompt;
    const std::string_view line =
        language == AnswerLanguage::lt ? kLithuanianLine : kSameLanguageLine;

    std::string out;
    out.reserve(prompt.size() + line.size());
    std::size_t from = 0;
    // Searches the template, not the output, and resumes after each marker. A template without
    // one, such as vertimas, skips the loop and is copied whole below.
    for (std::size_t at = prompt.find(kPlaceholder); at != std::string_view::npos;
         at = prompt.find(kPlaceholder, from)) {
        out.append(prompt.substr(from, at - from));
        out.append(line);
        from = at + kPlaceholder.size();
    }
    out.append(prompt.substr(from));
    return out;
}

std::string compose_user_text(ModeId mode, std::string_view text, const RunOptions& options) {
    std::string out;
    out.reserve(64 + (options.context ? options.context->size() : 0) + text.size());
    auto header = [&](std::string_view label, const std::optional<std::string>& value,
                      std::string_view fallback) {
        out.append(label);
        // An option given as an empty string is kept empty; the fallback serves only an option not
        // given.
        out.append(value ? std::string_view(*value) : fallback);
        out.push_back('\n');
    };
    switch (mode) {
        case ModeId::atsakymas:
            header("Tone: ", options.tone, "mandagus");
            break;
        case ModeId::perrasyti:
            header("Style: ", options.style, "aiskiau");
            break;
        case ModeId::vertimas:
            header("Direction: ", options.direction, "auto");
            break;
        default:
            break;
    }
    append_selected_text(out, text, options);
    return out;
}

// The selection goes last and unchanged, with nothing after it.
void append_selected_text(std::string& out, std::string_view text, const RunOptions& options) {
    if (options.context) {
        out.append("Analysis of the e-mail:\n");
        out.append(*options.context);
        out.push_back('\n');
    }
    out.append("Text:\n");
    out.append(text);
}

}  // namespace pelkora
