// The program as a resident of the desktop: pausing from the tray, a second
// start, and settings that must survive the next start.

#include <gtest/gtest.h>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::ProgramUnderTest;
using test::Scenario;

class Resident : public Scenario {
protected:
    // Right click on the tray icon opens its menu; the status line cannot
    // be chosen, so the third Down lands on the pause item.
    void choose_pause() {
        std::optional<test::XWindowInfo> icon;
        ASSERT_TRUE(eventually([&] {
            return (icon = probe.find_by_class(program().pid(), "main")).has_value();
        })) << "no tray icon in the tray host";
        ASSERT_TRUE(probe.open_menu(program().pid(), *icon)) << "no menu";
        for (int i = 0; i < 3; ++i) probe.tap(XK_Down);
        probe.tap(XK_Return);
        ASSERT_TRUE(eventually([&] { return !probe.popup_shown(program().pid()); }));
    }
};

TEST_F(Resident, PausedTheHotkeysReachTheEditorAndResumedTheyRunAgain) {
    // A hotkey that types a letter when nobody holds it shows where it went.
    onboarded(
        R"("modes": {"santrauka": {"enabled": true, "hotkey": "Shift+Q", "place": "window"}})");
    launch();
    ASSERT_TRUE(ready() && probe.held_elsewhere(XK_q, ShiftMask)) << diagnostics();
    test::Editor editor("ab\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    ASSERT_NO_FATAL_FAILURE(choose_pause());
    ASSERT_TRUE(eventually([&] { return !probe.held_elsewhere(XK_q, ShiftMask); }));
    ASSERT_TRUE(editor.press({"ctrl+End", "shift+q"}));
    EXPECT_EQ(editor.save_until("ab\nQ"), "ab\nQ");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(hidden("result"));

    ASSERT_NO_FATAL_FAILURE(choose_pause());
    // Once the program has handled the menu; probing earlier would race its grab.
    ASSERT_TRUE(ready() && probe.held_elsewhere(XK_q, ShiftMask));
    server.push(test::sse_response({test::text_json("Trumpai.")}));
    ASSERT_TRUE(editor.select_all());
    ASSERT_TRUE(editor.press({"shift+q"}));
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30))) << diagnostics();
    EXPECT_TRUE(page_shows("result", "Trumpai."));
    EXPECT_EQ(editor.save().value_or(""), "ab\nQ");
}

TEST_F(Resident,
       ASecondStartShowsTheSettingsAHotkeyHeldElsewhereIsReportedAndSettingsSurviveARestart) {
    onboarded();
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    answer_model_list();
    ProgramUnderTest& second = launch();
    EXPECT_EQ(second.wait_exit(std::chrono::seconds(30)), 0) << second.stderr_text();
    std::optional<test::XWindowInfo> window;
    ASSERT_TRUE(eventually([&] { return (window = shown("settings")).has_value(); }))
        << diagnostics();
    EXPECT_EQ(window->width, 680);
    EXPECT_EQ(window->height, 660);

    // Vertimas gets Ctrl+Alt+K; another program takes that combination
    // before the user saves.
    const std::string vertimas_row =
        "[...document.querySelectorAll('.row')].find(r => "
        "r.querySelector('.nm').textContent.startsWith('Vertimas'))";
    ASSERT_TRUE(click_element("settings", vertimas_row + ".querySelector('button.hk')"));
    ASSERT_TRUE(page_shows("settings", "Spausk…"));
    ASSERT_TRUE(keys("ctrl+alt+k"));
    ASSERT_TRUE(page_shows("settings", "Ctrl+Alt+K")) << page_text("settings");
    ASSERT_TRUE(probe.grab(XK_k, ControlMask | Mod1Mask));
    // And Santrauka is switched off.
    const std::string santrauka_row =
        "[...document.querySelectorAll('.row')].find(r => "
        "r.querySelector('.nm').textContent.startsWith('Santrauka'))";
    ASSERT_TRUE(click_element("settings", santrauka_row + ".querySelector('button.tog')"));
    ASSERT_TRUE(eventually([&] {
        const auto r = read("settings", santrauka_row + ".className");
        return r && r->value == "row off";
    }));
    ASSERT_TRUE(click("settings", "button.fab", "Išsaugoti"));
    EXPECT_TRUE(page_shows("settings",
                           "Klavišo Ctrl+Alt+K nepavyko užregistruoti – jį naudoja kita programa."))
        << page_text("settings");
    EXPECT_TRUE(eventually([&] { return !probe.held_elsewhere(XK_1, ControlMask | ShiftMask); }));

    quit();
    launch();
    ASSERT_TRUE(ready()) << diagnostics();
    answer_model_list();
    ProgramUnderTest& again = launch();
    EXPECT_EQ(again.wait_exit(std::chrono::seconds(30)), 0) << again.stderr_text();
    ASSERT_TRUE(page_shows("settings", "Ctrl+Alt+K")) << page_text("settings");
    const auto santrauka = read("settings", santrauka_row + ".className");
    ASSERT_TRUE(santrauka);
    EXPECT_EQ(santrauka->value, "row off");
    // Switched off, its hotkey is free; Ctrl+Shift+2 is still held.
    EXPECT_TRUE(probe.held_elsewhere(XK_2, ControlMask | ShiftMask));
    EXPECT_FALSE(probe.held_elsewhere(XK_1, ControlMask | ShiftMask));
}

}  // namespace
}  // namespace pelkora
