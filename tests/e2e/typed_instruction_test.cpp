// An instruction typed in the menu, and a follow-up typed under an answer,
// as a user types them over a selection in the editor.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::Scenario;
using test::text_json;

class TypedInstruction : public Scenario {
protected:
    // A fatal assertion returns only from this method, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The hotkeys must be held before the editor opens,
    // or a later press could reach the editor as plain input.
    void start_with(const std::string& text, const std::string& extra_settings = "") {
        onboarded(extra_settings);
        launch();
        ASSERT_TRUE(holds_hotkeys()) << diagnostics();
        editor = std::make_unique<test::Editor>(text);
        ASSERT_TRUE(editor->ready()) << editor->failure();
    }
    // Compares the whole class attribute, so an element with a second class would not match.
    bool focused(const std::string& label, const std::string& cls) {
        return eventually([&] {
            const auto r =
                read(label, "document.activeElement && document.activeElement.className");
            return r && r->value == cls;
        });
    }
    // Outlives the program: TearDown() ends the instances before the fixture's members are
    // destroyed.
    std::unique_ptr<test::Editor> editor;
};

TEST_F(TypedInstruction, TabIntoTheMenusFieldTypeAndEnterAnswersInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start_with("Jonas atvyks pirmadieni, Ona antradieni.\n"));
    server.push(test::sse_response({text_json("- **Jonas**\n- **Ona**")}));
    ASSERT_TRUE(editor->select_all());
    ASSERT_TRUE(editor->press({"ctrl+space"}));
    ASSERT_TRUE(page_shows("menu", "Ką daryti su tekstu?")) << diagnostics();
    // Page text can be read while the window is still off screen, so visibility is awaited
    // separately before any key is sent.
    ASSERT_TRUE(eventually([&] { return shown("menu").has_value(); }));
    ASSERT_TRUE(keys("Tab"));
    ASSERT_TRUE(focused("menu", "ask-field"));
    // Digits go into the field now; they pick no mode.
    ASSERT_TRUE(type("List the 2 names"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(generations_reach(1)) << diagnostics();
    const auto body = nlohmann::json::parse(generations()[0].body);
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"],
              "Instruction: List the 2 names\nText:\nJonas atvyks pirmadieni, Ona antradieni.\n");
    ASSERT_TRUE(page_shows("result", "Savas prašymas")) << page_text("result");
    EXPECT_TRUE(page_shows("result", "List the 2 names"));
    EXPECT_TRUE(page_shows("result", "Jonas"));
    EXPECT_TRUE(eventually([&] { return hidden("menu"); }));
    // Without a readable settings file the empty object yields null, which fails the comparison
    // instead of throwing.
    EXPECT_EQ(settings().value_or(nlohmann::json{})["recent_instructions"],
              nlohmann::json::array({"List the 2 names"}));
}

TEST_F(TypedInstruction, ItsOwnHotkeyOpensTheFieldAndShiftEnterPastesInPlace) {
    ASSERT_NO_FATAL_FAILURE(start_with("labs rytas\n", R"("ask_hotkey": "Ctrl+Alt+K")"));
    server.push(test::sse_response({text_json("Labas rytas")}));
    // Covers the ten characters of "labs rytas" but not the newline, which is why the saved file
    // still ends in one.
    ASSERT_TRUE(editor->select_range(0, 10));
    ASSERT_TRUE(editor->press({"ctrl+alt+k"}));
    ASSERT_TRUE(eventually([&] { return shown("menu").has_value(); })) << diagnostics();
    ASSERT_TRUE(focused("menu", "ask-field"));
    ASSERT_TRUE(type("Fix the spelling"));
    ASSERT_TRUE(keys("shift+Return"));
    ASSERT_TRUE(generations_reach(1)) << diagnostics();
    EXPECT_NE(generations()[0].body.find("no Markdown"), std::string::npos);
    EXPECT_EQ(editor->save_until("Labas rytas\n"), "Labas rytas\n");
    // Looks once, so it comes after the paste has landed; any earlier it could pass before a
    // window had time to open.
    EXPECT_TRUE(hidden("result"));
}

TEST_F(TypedInstruction, ASummaryThenAFollowUpTypedInItsWindowIsAnsweredBelowIt) {
    ASSERT_NO_FATAL_FAILURE(
        start_with("Sutartis galioja metus. Nutraukti galima ispejus prie 30 d.\n"));
    server.push(test::sse_response({text_json("Sutartis galioja **vienerius metus**.")}));
    ASSERT_TRUE(editor->select_all());
    ASSERT_TRUE(editor->press({"ctrl+shift+1"}));
    ASSERT_TRUE(page_shows("result", "vienerius metus")) << diagnostics();
    // The field may appear later than the answer's text, and Tab needs it there to land on.
    ASSERT_TRUE(eventually([&] {
        const auto r = read("result", "!!document.querySelector('.follow-field')");
        return r && r->value == "true";
    }));
    server.push(test::sse_response({text_json("Ispejus prie **30 dienu**.")}));
    ASSERT_TRUE(keys("Tab"));
    ASSERT_TRUE(focused("result", "follow-field"));
    ASSERT_TRUE(type("How to cancel it?"));
    ASSERT_TRUE(keys("Return"));
    // The summary counts as the first request, so the follow-up is the second, at index 1.
    ASSERT_TRUE(generations_reach(2)) << diagnostics();
    const auto body = nlohmann::json::parse(generations()[1].body);
    // Three turns: the original request, the model's answer and the new question. Being fatal, it
    // guards the indexing below.
    ASSERT_EQ(body["contents"].size(), 3u) << body.dump();
    EXPECT_EQ(body["contents"][0], nlohmann::json::parse(generations()[0].body)["contents"][0]);
    EXPECT_EQ(body["contents"][1]["role"], "model");
    // The history carries the answer with its Markdown marks, while the page is searched for the
    // words without them.
    EXPECT_EQ(body["contents"][1]["parts"][0]["text"], "Sutartis galioja **vienerius metus**.");
    EXPECT_NE(body["contents"][2]["parts"][0]["text"].get<std::string>().find("How to cancel it?"),
              std::string::npos);
    ASSERT_TRUE(page_shows("result", "30 dienu")) << page_text("result");
    EXPECT_TRUE(page_shows("result", "How to cancel it?"));
    EXPECT_TRUE(page_shows("result", "vienerius metus"));
}

}  // namespace
}  // namespace pelkora
