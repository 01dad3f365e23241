/*
 * Checks the two texts composed for a run. compose_system_instruction puts a language line in
 * place of the prompt's placeholder, and compose_user_text sets header lines before the user's
 * text. The mode decides which option becomes the first header, if any; a context follows it, and
 * the text comes last, byte for byte. Expected sizes and surroundings are worked out from the
 * catalogue's prompts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modes/catalogue.hpp"
#include "modes/prompt.hpp"

namespace pelkora {
namespace {

// Keeps the piece after the last newline even when it is empty, so n newlines give n + 1 lines:
// "a\nb\n" splits into "a", "b" and "".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    lines.push_back(text.substr(from));
    return lines;
}

TEST(ComposeSystemInstruction, ReplacesThePlaceholderWithTheLanguageLine) {
    const std::string lt = compose_system_instruction(ModeId::santrauka, AnswerLanguage::lt);
    const std::string same = compose_system_instruction(ModeId::santrauka, AnswerLanguage::as_text);
    // Index 4 is the fifth line, where the placeholder of this prompt stands; at() throws if there
    // are fewer lines.
    EXPECT_EQ(lines_of(lt).at(4), kLithuanianLine);
    EXPECT_EQ(lines_of(same).at(4), "Respond in the same language as the input.");
    // The prompt's 716 bytes, less the 8 of {{LANG}}, plus the 162 of the Lithuanian line make
    // 870; the 42-byte line gives 750.
    EXPECT_EQ(lt.size(), 716u - 8u + 162u);
    EXPECT_EQ(same.size(), 716u - 8u + 42u);

    for (const ModeSpec& spec : mode_catalogue()) {
        for (AnswerLanguage language : {AnswerLanguage::lt, AnswerLanguage::as_text}) {
            const std::string text = compose_system_instruction(spec.id, language);
            EXPECT_EQ(text.find("{{LANG}}"), std::string::npos) << mode_id_text(spec.id);
            // Only the placeholder changes: the text around it is kept.
            const auto at = spec.prompt.find("{{LANG}}");
            // The translation prompt ends its turn here: npos + 8 would wrap round to 7 and
            // compare the wrong tail.
            if (at == std::string_view::npos) continue;
            EXPECT_TRUE(text.starts_with(spec.prompt.substr(0, at)));
            EXPECT_TRUE(text.ends_with(spec.prompt.substr(at + 8)));
        }
    }
}

TEST(ComposeSystemInstruction, TranslationIgnoresTheAnswerLanguage) {
    const std::string lt = compose_system_instruction(ModeId::vertimas, AnswerLanguage::lt);
    EXPECT_EQ(lt, compose_system_instruction(ModeId::vertimas, AnswerLanguage::as_text));
    EXPECT_EQ(lt, mode_spec(ModeId::vertimas).prompt);
}

struct UserCase {
    const char* label;
    ModeId mode;
    std::string text;
    // An option left out differs from one given empty. With no tone a reply gets "Tone: mandagus",
    // while a tone of "" gives "Tone: " with nothing after it; likewise an empty context still
    // gets its heading.
    RunOptions options;
    std::string expected;
};

TEST(ComposeUserText, Cases) {
    const std::vector<UserCase> cases = {
        {"translation defaults to auto",
         ModeId::vertimas,
         "Labas",
         {},
         "Direction: auto\nText:\nLabas"},
        {"reply with tone and context",
         ModeId::atsakymas,
         "E",
         {.tone = "trumpas", .context = "C"},
         "Tone: trumpas\nAnalysis of the e-mail:\nC\nText:\nE"},
        {"summary has no header", ModeId::santrauka, "t", {}, "Text:\nt"},
        {"tone not given", ModeId::atsakymas, "x", {}, "Tone: mandagus\nText:\nx"},
        {"tone given empty", ModeId::atsakymas, "x", {.tone = ""}, "Tone: \nText:\nx"},
        {"style default", ModeId::perrasyti, "x", {}, "Style: aiskiau\nText:\nx"},
        {"style given", ModeId::perrasyti, "x", {.style = "trumpiau"}, "Style: trumpiau\nText:\nx"},
        {"direction given", ModeId::vertimas, "x", {.direction = "en"}, "Direction: en\nText:\nx"},
        {"any text is a tone",
         ModeId::atsakymas,
         "x",
         {.tone = "bet kas\n"},
         "Tone: bet kas\n\nText:\nx"},
        {"tone ignored by summary",
         ModeId::santrauka,
         "x",
         {.tone = "trumpas", .style = "trumpiau", .direction = "en"},
         "Text:\nx"},
        {"direction ignored by reply",
         ModeId::atsakymas,
         "x",
         {.direction = "en"},
         "Tone: mandagus\nText:\nx"},
        {"tone ignored by translation",
         ModeId::vertimas,
         "x",
         {.tone = "trumpas"},
         "Direction: auto\nText:\nx"},
        {"context for any mode",
         ModeId::santrauka,
         "x",
         {.context = "A"},
         "Analysis of the e-mail:\nA\nText:\nx"},
        {"empty context is given",
         ModeId::scam,
         "x",
         {.context = ""},
         "Analysis of the e-mail:\n\nText:\nx"},
        {"text kept verbatim",
         ModeId::istaisyti,
         "  \tąžuolas\r\n\n",
         {},
         "Text:\n  \tąžuolas\r\n\n"},
        {"empty text", ModeId::santrauka, "", {}, "Text:\n"},
    };
    // EXPECT lets the other cases run on after a failure, and the label tells which one failed.
    for (const UserCase& c : cases)
        EXPECT_EQ(compose_user_text(c.mode, c.text, c.options), c.expected) << c.label;
}

TEST(ComposeUserText, KeepsEmbeddedNulBytes) {
    const std::string text("a\0b", 3);
    // Six bytes for "Text:" and its newline plus three for the text make 9. Both literals need a
    // length, or they would be cut at the NUL.
    EXPECT_EQ(compose_user_text(ModeId::santrauka, text, {}), std::string("Text:\na\0b", 9));
}

}  // namespace
}  // namespace pelkora
