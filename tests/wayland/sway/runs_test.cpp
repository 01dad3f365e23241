// A user's runs on sway: text selected in a native Wayland editor, a mode
// started by its hotkey (a sway binding) or by the command a desktop
// shortcut runs, the answer pasted back over the selection, and the user's
// clipboard as it was.

#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "wayland/program_scenario.hpp"
#include "wayland/sway/wayland_editor.hpp"

namespace pelkora {
namespace {

using test::sse_response;
using test::text_json;

class SwayRuns : public test::ProgramScenario {
protected:
    void SetUp() override {
        ProgramScenario::SetUp();
        if (IsSkipped()) return;
        auto made = VirtualKeyboard::create();
        ASSERT_TRUE(made) << made.error().message;
        keys = std::move(*made);
    }

    // The editor on `text` with its first line selected.
    void editor_with_first_line_selected(const std::string& text) {
        editor = std::make_unique<test::WaylandEditor>(text);
        ASSERT_TRUE(editor->ready()) << editor->failure();
        ASSERT_TRUE(test::eventually([&] { return editor->focused(); }));
        ASSERT_TRUE(keys->send_chord({"Control_L", "Home"}));
        ASSERT_TRUE(keys->send_chord({"Shift_L", "End"}));
    }

    std::string save_until(const std::string& expected) {
        test::eventually([&] {
            (void)keys->send_chord({"Control_L", "s"});
            return editor->file_text() == expected;
        });
        return editor->file_text().value_or("<no file>");
    }

    std::unique_ptr<VirtualKeyboard> keys;
    std::unique_ptr<test::WaylandEditor> editor;
};

TEST_F(SwayRuns, AnInlineModesHotkeyPastesTheAnswerOverTheSelectionAndKeepsTheClipboard) {
    ASSERT_TRUE(launch(
        R"("modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}})"))
        << diagnostics();
    ASSERT_NO_FATAL_FAILURE(editor_with_first_line_selected("Labs vakars\nAntra eilutė.\n"));
    ASSERT_TRUE(test::set_wayland_clipboard("mano iškarpinė"));
    server.push(sse_response({text_json("Labas vakaras")}));

    ASSERT_TRUE(keys->send_chord({"Control_L", "Shift_L", "8"}));
    ASSERT_TRUE(test::eventually([&] { return generations().size() == 1; })) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Labs vakars"), std::string::npos)
        << generations()[0].body;
    EXPECT_EQ(save_until("Labas vakaras\nAntra eilutė.\n"), "Labas vakaras\nAntra eilutė.\n")
        << diagnostics();
    EXPECT_TRUE(test::eventually([] { return test::wayland_clipboard() == "mano iškarpinė"; }))
        << test::wayland_clipboard();
}

// The primary selection outlives the selection (a terminal keeps it): where
// the copy keystroke reaches the editor, an old one is never answered and
// no run starts to insert an answer at the cursor.
TEST_F(SwayRuns, WithNothingSelectedAnOldPrimarySelectionIsNotTakenForTheSelection) {
    ASSERT_TRUE(launch(
        R"("modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}})"))
        << diagnostics();
    const std::string text = "Labs vakars\nAntra eilutė.\n";
    editor = std::make_unique<test::WaylandEditor>(text);
    ASSERT_TRUE(editor->ready()) << editor->failure();
    ASSERT_TRUE(keys->send_chord({"Control_L", "End"}));
    ASSERT_TRUE(test::set_wayland_primary("sena terminalo eilutė"));
    ASSERT_TRUE(test::set_wayland_clipboard("mano iškarpinė"));

    ASSERT_TRUE(keys->send_chord({"Control_L", "Shift_L", "8"}));
    EXPECT_TRUE(page_shows("result", "Nepažymėtas tekstas")) << diagnostics();
    EXPECT_TRUE(generations().empty()) << generations()[0].body;
    EXPECT_TRUE(test::eventually([] { return test::wayland_clipboard() == "mano iškarpinė"; }))
        << test::wayland_clipboard();
    test::clear_wayland_primary();
}

TEST_F(SwayRuns, TheCommandADesktopShortcutRunsTakesThePathOfTheHotkey) {
    ASSERT_TRUE(launch()) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(editor_with_first_line_selected("Susitikimas rytoj devintą.\nKita.\n"));
    server.push(sse_response({text_json("Susitikimas rytoj.")}));

    EXPECT_EQ(run_command("--run santrauka"), 0);
    ASSERT_TRUE(test::eventually([&] { return generations().size() == 1; })) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Susitikimas rytoj devintą."), std::string::npos);
    EXPECT_TRUE(page_shows("result", "Susitikimas rytoj.")) << diagnostics();
}

}  // namespace
}  // namespace pelkora
