// Corrections reviewed before they replace the selection: the user takes
// some and leaves others from the keyboard, and exactly that text is pasted
// into the editor, the clipboard given back afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using test::clipboard_text;
using test::eventually;
using test::Scenario;
using test::text_json;

class Review : public Scenario {
protected:
    void start_with(const std::string& text, const std::string& extra_settings = "") {
        onboarded(extra_settings);
        launch();
        ASSERT_TRUE(holds_hotkeys()) << diagnostics();
        editor = std::make_unique<test::Editor>(text);
        ASSERT_TRUE(editor->ready()) << editor->failure();
    }
    std::unique_ptr<test::Editor> editor;
};

TEST_F(Review, AProofreadingWithItsSecondChangeLeftPastesOnlyTheFirst) {
    ASSERT_NO_FATAL_FAILURE(start_with("Labs vakars visiems\nAntra eilutė.\n"));
    ASSERT_TRUE(test::set_clipboard("mano iškarpinė"));
    server.push(test::sse_response({text_json("Labas vakaras visiems")}));
    ASSERT_TRUE(editor->select_range(0, 19));
    ASSERT_TRUE(editor->press({"ctrl+shift+8"}));
    ASSERT_TRUE(page_shows("result", "Priimta 2 iš 2")) << page_text("result") << diagnostics();
    ASSERT_TRUE(eventually([&] { return shown("result").has_value(); }));

    // The second change left with the keyboard alone, then Enter.
    ASSERT_TRUE(keys("Right space"));
    ASSERT_TRUE(page_shows("result", "Priimta 1 iš 2")) << page_text("result");
    ASSERT_TRUE(keys("Return"));

    EXPECT_EQ(editor->save_until("Labas vakars visiems\nAntra eilutė.\n"),
              "Labas vakars visiems\nAntra eilutė.\n");
    EXPECT_TRUE(eventually([&] { return hidden("result"); }));
    EXPECT_TRUE(eventually([] { return clipboard_text() == "mano iškarpinė"; }))
        << clipboard_text();
}

// Placed "Peržiūrėti": the rewriting opens on its changes, Enter pastes them.
TEST_F(Review, ARewritingPlacedToBeReviewedOpensOnItsChangesAndEnterPastesThem) {
    ASSERT_NO_FATAL_FAILURE(start_with(
        "Atsiųskit dokumentus.\n",
        R"("modes": {"perrasyti": {"enabled": true, "hotkey": "Ctrl+Shift+9", "place": "window", "review": true}})"));
    ASSERT_TRUE(test::set_clipboard("mano iškarpinė"));
    server.push(test::sse_response({text_json("Prašome atsiųsti dokumentus.")}));
    ASSERT_TRUE(editor->select_range(0, 21));
    ASSERT_TRUE(editor->press({"ctrl+shift+9"}));
    ASSERT_TRUE(page_shows("result", "Priimta 2 iš 2")) << page_text("result") << diagnostics();
    ASSERT_TRUE(eventually([&] { return shown("result").has_value(); }));
    ASSERT_TRUE(keys("Return"));

    EXPECT_EQ(editor->save_until("Prašome atsiųsti dokumentus.\n"),
              "Prašome atsiųsti dokumentus.\n");
    EXPECT_TRUE(eventually([] { return clipboard_text() == "mano iškarpinė"; }))
        << clipboard_text();
}

}  // namespace
}  // namespace pelkora
