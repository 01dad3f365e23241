// A user's runs on KWin: text selected in a native Wayland editor, a mode
// started by its hotkey (a GlobalShortcuts portal shortcut) or by the
// command a desktop shortcut runs, the answer pasted back over the selection
// through the RemoteDesktop portal, and the user's clipboard as it was.

#include <linux/input-event-codes.h>

#include "wayland/kwin/kwin_editor.hpp"
#include "wayland/kwin/portal_user.hpp"
#include "wayland/program_scenario.hpp"

namespace pelkora {
namespace {

using test::sse_response;
using test::text_json;

class KwinRuns : public test::ProgramScenario {
protected:
    void SetUp() override {
        ProgramScenario::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(user_.start(), "");
    }

    // The user's own keys.
    void press(std::initializer_list<int> codes) { user_.press(codes); }

    // The editor on `text` with its first line selected (its primary
    // selection then holds the line).
    void editor_with_first_line_selected(const std::string& text, const std::string& first_line) {
        editor = std::make_unique<test::KwinEditor>(text);
        ASSERT_TRUE(editor->running()) << editor->log();
        ASSERT_TRUE(test::eventually([&] {
            press({KEY_LEFTCTRL, KEY_HOME});
            press({KEY_LEFTSHIFT, KEY_END});
            return test::output_of("timeout 3 wl-paste --primary --no-newline 2>/dev/null") ==
                   first_line;
        })) << editor->log();
    }

    std::string save_until(const std::string& expected) {
        test::eventually([&] {
            press({KEY_LEFTCTRL, KEY_S});
            return editor->saved() == expected;
        });
        return editor->saved();
    }

    std::unique_ptr<test::KwinEditor> editor;

private:
    test::PortalUser user_;
};

TEST_F(KwinRuns, AnInlineModesHotkeyPastesTheAnswerOverTheSelectionAndKeepsTheClipboard) {
    ASSERT_TRUE(launch(
        R"("modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}})"))
        << diagnostics();
    EXPECT_NE(diagnostics().find("keyboard remote-desktop-portal, hotkeys global-shortcuts-portal, "
                                 "focus ours-through-xwayland, "
                                 "clipboard data-control"),
              std::string::npos)
        << diagnostics();
    ASSERT_NO_FATAL_FAILURE(
        editor_with_first_line_selected("Labs vakars\nAntra eilutė.\n", "Labs vakars"));
    ASSERT_TRUE(test::set_wayland_clipboard("mano iškarpinė"));
    server.push(sse_response({text_json("Labas vakaras")}));

    press({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_8});
    ASSERT_TRUE(test::eventually([&] { return generations().size() == 1; })) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Labs vakars"), std::string::npos)
        << generations()[0].body;
    EXPECT_EQ(save_until("Labas vakaras\nAntra eilutė.\n"), "Labas vakaras\nAntra eilutė.\n")
        << diagnostics();
    EXPECT_TRUE(test::eventually([] { return test::wayland_clipboard() == "mano iškarpinė"; }))
        << test::wayland_clipboard();
}

// The primary selection is the last selection anywhere, not the one in
// front: the copy keystroke goes through the portal, so it is never answered.
TEST_F(KwinRuns, WithNothingSelectedAnOldPrimarySelectionIsNotTakenForTheSelection) {
    ASSERT_TRUE(launch(
        R"("modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}})"))
        << diagnostics();
    // The old selection stays in a window behind; a new one has the focus,
    // with nothing selected.
    ASSERT_NO_FATAL_FAILURE(editor_with_first_line_selected("sena eilutė\n", "sena eilutė"));
    test::KwinEditor front("Labs vakars\nAntra eilutė.\n");
    ASSERT_TRUE(front.running()) << front.log();
    ASSERT_TRUE(test::set_wayland_clipboard("mano iškarpinė"));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the new window takes the focus
    ASSERT_EQ(test::output_of("timeout 3 wl-paste --primary --no-newline 2>/dev/null"),
              "sena eilutė");

    press({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_8});
    EXPECT_TRUE(page_shows("result", "Nepažymėtas tekstas")) << diagnostics();
    EXPECT_TRUE(generations().empty()) << generations()[0].body;
    EXPECT_TRUE(test::eventually([] { return test::wayland_clipboard() == "mano iškarpinė"; }))
        << test::wayland_clipboard();
}

TEST_F(KwinRuns, TheCommandADesktopShortcutRunsTakesThePathOfTheHotkey) {
    ASSERT_TRUE(launch()) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(editor_with_first_line_selected("Susitikimas rytoj devintą.\nKita.\n",
                                                            "Susitikimas rytoj devintą."));
    server.push(sse_response({text_json("Susitikimas rytoj.")}));

    EXPECT_EQ(run_command("--run santrauka"), 0);
    ASSERT_TRUE(test::eventually([&] { return generations().size() == 1; })) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Susitikimas rytoj devintą."), std::string::npos);
    EXPECT_TRUE(page_shows("result", "Susitikimas rytoj.")) << diagnostics();
}

}  // namespace
}  // namespace pelkora
