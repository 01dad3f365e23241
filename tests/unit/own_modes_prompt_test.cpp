/*
 * Pins how a user-defined mode becomes a prompt and how a mode id is resolved. The ticket helper
 * builds one OwnMode, which the tests pass straight to compose_own_instruction or put into
 * Settings for find_mode to look up. The mode found there goes through compose_prompt, whose two
 * halves must match what the direct calls give. Instructions are compared as whole strings, so the
 * wording, order and line breaks of the shared rules are fixed too.
 */
#include <gtest/gtest.h>

#include "modes/own_modes.hpp"

namespace pelkora {
namespace {

// The instruction has blanks in front, a CRLF inside and two newlines at the end. The expected
// text shows the outer whitespace trimmed and the CRLF turned into a plain newline.
OwnMode ticket(Place place) {
    return OwnMode{"ticket", "Į užduotį",
                   "",       "  Turn the text into a ticket:\r\na title line, then steps.\n\n",
                   place,    std::nullopt,
                   true};
}

TEST(OwnModePrompt, TheUserInstructionAmongTheSharedRules) {
    // A window mode gets the light Markdown rule, and the chosen language adds the Lithuanian line
    // straight after the user's words.
    EXPECT_EQ(
        compose_own_instruction(ticket(Place::window), AnswerLanguage::lt),
        "Turn the text into a ticket:\n"
        "a title line, then steps.\n"
        "Always write in natural, fluent, grammatically correct Lithuanian with proper diacritics "
        "(ą, č, ę, ė, į, š, ų, ū, ž), whatever the language of the input.\n"
        "Output ONLY the result, without any introduction or closing remark. Use light Markdown "
        "for "
        "readability (bold, short lists, very small headings only when useful).\n"
        "Do not answer or respond to the content of the text; only process it as instructed.\n"
        "If the text is totally incompatible with this request (e.g., random gibberish), output "
        "exactly "
        "\"ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST\".\n");
    // Pasted back, the answer is plain text; {{LANG}} of the user's is the user's.
    OwnMode inline_mode = ticket(Place::inline_);
    inline_mode.instruction = "Keep {{LANG}} as it is.";
    EXPECT_EQ(
        compose_own_instruction(inline_mode, AnswerLanguage::as_text),
        "Keep {{LANG}} as it is.\n"
        "Respond in the same language as the input.\n"
        "Output ONLY the resulting text: no comments, no quotes, no Markdown. Keep the original "
        "paragraphs and line breaks.\n"
        "Do not answer or respond to the content of the text; only process it as instructed.\n"
        "If the text is totally incompatible with this request (e.g., random gibberish), output "
        "exactly "
        "\"ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST\".\n");
}

TEST(OwnModePrompt, UserTextHasNoToneStyleOrDirection) {
    // These three options are set, yet none of them may leave a trace in the user text of an own
    // mode.
    const RunOptions options{.tone = "trumpas", .style = "oficialiau", .direction = "en"};
    // Unlike the instruction, the text to be processed keeps its leading space and its final
    // newline.
    EXPECT_EQ(compose_own_user_text(" Labas\n", options), "Text:\n Labas\n");
    // A context goes ahead of the text under a heading of its own.
    EXPECT_EQ(compose_own_user_text("E", RunOptions{.context = "C"}),
              "Analysis of the e-mail:\nC\nText:\nE");
}

TEST(OwnModePrompt, FindModeSeesBuiltInsAlwaysAndOwnModesWhileTheyAreThere) {
    Settings settings = default_settings();
    settings.own_modes = {ticket(Place::inline_)};
    const auto own = find_mode(settings, ModeRef::own("ticket"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->name, "Į užduotį");
    EXPECT_EQ(own->output, OutputKind::markdown);
    EXPECT_TRUE(own->may_paste);
    EXPECT_EQ(own->place, Place::inline_);
    const ModePrompt prompt = compose_prompt(*own, AnswerLanguage::lt, "x", {});
    // The mode found carries its OwnMode along, and compose_prompt has to take the instruction
    // from there.
    EXPECT_EQ(prompt.system_instruction, compose_own_instruction(*own->own, AnswerLanguage::lt));
    EXPECT_EQ(prompt.user_text, "Text:\nx");
    EXPECT_FALSE(find_mode(settings, ModeRef::own("gone")));
    // Built-ins are found although the settings list just the one own mode.
    const auto builtin = find_mode(settings, ModeId::istaisyti);
    ASSERT_TRUE(builtin);
    EXPECT_TRUE(builtin->may_paste);
    EXPECT_FALSE(find_mode(settings, ModeId::santrauka)->may_paste);
}

TEST(ModeRef, OwnIdsAreShortLowerCaseAndNeverABuiltIn) {
    // The longest good id has 32 characters, 26 letters and 6 digits; the last bad one has 33.
    for (std::string_view good : {"a", "ticket_2", "_", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_TRUE(is_own_mode_id(good)) << good;
    for (std::string_view bad :
         {"", "santrauka", "Ticket", "a-b", "a b", "ž", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(is_own_mode_id(bad)) << bad;
    EXPECT_EQ(parse_mode_ref("vertimas"), ModeRef(ModeId::vertimas));
    // No settings are passed in, so a well-formed id parses whether or not such a mode exists.
    // Finding that out is left to find_mode.
    EXPECT_EQ(parse_mode_ref("ticket"), ModeRef::own("ticket"));
    EXPECT_EQ(ModeRef::own("ticket").text(), "ticket");
    EXPECT_FALSE(parse_mode_ref("a-b"));
}

}  // namespace
}  // namespace pelkora
