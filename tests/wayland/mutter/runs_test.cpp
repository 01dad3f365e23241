// A user's run on GNOME 43 (mutter): no global-shortcut service, so the
// settings list the commands to bind in GNOME's own keyboard settings; the
// command takes the hotkey's path over a selection in a native Wayland
// editor, and an inline mode pastes its answer back with the user's
// clipboard kept (through mutter's XWayland clipboard bridge).

#include <string>

#include "wayland/kwin/kwin_editor.hpp"
#include "wayland/mutter/mutter_user.hpp"
#include "wayland/program_scenario.hpp"

namespace pelkora {
namespace {

using test::sse_response;
using test::text_json;

constexpr unsigned kCtrl = 29, kShift = 42, kHome = 102, kEnd = 107, kS = 31;

std::string x_clipboard() {
    return test::output_of("timeout 3 xclip -o -selection clipboard 2>/dev/null");
}

class MutterRuns : public test::ProgramScenario {};

TEST_F(MutterRuns, TheCommandRunsAnInlineModeOverTheSelectionAndTheSettingsListIt) {
    ASSERT_TRUE(launch(
        R"("modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}})"))
        << diagnostics();
    EXPECT_NE(diagnostics().find(
                  "keyboard mutter-remote-desktop, hotkeys x11, focus ours-through-xwayland, "
                  "clipboard x11"),
              std::string::npos)
        << diagnostics();
    // The settings window (standing in for the tray icon) lists the commands
    // on its general tab.
    EXPECT_TRUE(test::eventually([&] {
        (void)page_value(
            "settings",
            "[...document.querySelectorAll('.tabs button')].find(b => b.textContent === 'Bendri')"
            "?.click(), ''");
        return page_value("settings", "document.body.textContent")
                   .find("pelkora --run istaisyti") != std::string::npos;
    })) << diagnostics();

    test::MutterUser keys;
    ASSERT_TRUE(keys.ok());
    test::KwinEditor editor("Labs vakars\nAntra eilutė.\n");
    ASSERT_TRUE(editor.running()) << editor.log();
    // mutter gives the editor the focus once it shows; the selection then
    // reaches XWayland's primary selection.
    ASSERT_TRUE(test::eventually([&] {
        keys.press(kCtrl, kHome);
        keys.press(kShift, kEnd);
        return test::output_of("timeout 3 xclip -o -selection primary 2>/dev/null") ==
               "Labs vakars";
    })) << editor.log();
    FILE* pipe = popen("xclip -selection clipboard -i", "w");
    ASSERT_NE(pipe, nullptr);
    fputs("mano iškarpinė", pipe);
    pclose(pipe);
    ASSERT_TRUE(test::eventually([] { return x_clipboard() == "mano iškarpinė"; }));
    server.push(sse_response({text_json("Labas vakaras")}));

    EXPECT_EQ(run_command("--run istaisyti"), 0);
    ASSERT_TRUE(test::eventually([&] { return generations().size() == 1; })) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Labs vakars"), std::string::npos)
        << generations()[0].body;
    EXPECT_TRUE(test::eventually([&] {
        keys.press(kCtrl, kS);
        return editor.saved() == "Labas vakaras\nAntra eilutė.\n";
    })) << editor.saved()
        << diagnostics();
    EXPECT_TRUE(test::eventually([] { return x_clipboard() == "mano iškarpinė"; }))
        << x_clipboard();
}

}  // namespace
}  // namespace pelkora
