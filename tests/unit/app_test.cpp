// The application layer against fake platform capabilities: start-up order,
// pause, the window operations and the commands that need nothing else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/hotkeys.hpp"
#include "app/tray_menu.hpp"
#include "app/windows.hpp"
#include "platform/platform_name.hpp"
#include "settings/settings_file.hpp"
#include "unit/app_fixture.hpp"

namespace pelkora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;
namespace fs = std::filesystem;
using test::Settled;

const std::vector<std::string> kDefaultHotkeys = {
    "Ctrl+Space",   "Ctrl+Shift+1", "Ctrl+Shift+2", "Ctrl+Shift+3", "Ctrl+Shift+4", "Ctrl+Shift+5",
    "Ctrl+Shift+6", "Ctrl+Shift+7", "Ctrl+Shift+8", "Ctrl+Shift+9", "Ctrl+Shift+0",
};

using AppTest = test::AppFixture;

TEST_F(AppTest, FirstStartShowsOnboardingRegistersDefaultsAndWritesNothing) {
    ASSERT_TRUE(setup());
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
    EXPECT_EQ(fakes.hotkeys.texts(), kDefaultHotkeys);
    EXPECT_EQ(diagnostics.str(), "");
    EXPECT_THAT(fakes.autostart.calls, ElementsAre(true));
    // The key is not read before onboarding is done.
    EXPECT_EQ(fakes.credentials.reads, 0);
    // Onboarding shown and brought forward, then the popups created hidden, result first.
    EXPECT_THAT(fakes.shell.log, ElementsAre("create onboarding", "foreground onboarding",
                                             "create result", "create menu"));
    const auto& onboarding = fakes.shell.windows.at("onboarding");
    EXPECT_EQ(onboarding.spec.width, 520);
    EXPECT_EQ(onboarding.spec.height, 640);
    EXPECT_FALSE(onboarding.spec.popup);
    EXPECT_TRUE(fakes.shell.windows.at("result").spec.popup);
    EXPECT_FALSE(fakes.shell.windows.at("result").visible);
    EXPECT_EQ(fakes.shell.windows.at("menu").spec.width, 360);
}

TEST_F(AppTest, OnboardingDependsOnTheStoredKeyOnceOnboarded) {
    struct Case {
        std::optional<std::string> key;
        bool onboarding;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{std::string("\xff\xfe"), true},
                          Case{std::string("AIzaKey"), false}}) {
        test::FakePlatform f;
        App a{f.platform()};
        f.credentials.key = c.key;
        write_file(R"({"onboarded": true})");
        const SetupInputs in =
            test::setup_inputs(dir, transport, "http://gemini.test", diagnostics);
        ASSERT_TRUE(setup_app(a, in));
        f.settle();
        EXPECT_EQ(f.shell.exists("onboarding"), c.onboarding);
        EXPECT_EQ(f.credentials.reads, 1);
    }
}

// What the user needs first comes first: the hotkeys before the tray, and
// nothing of the views or the keyring on the way; the popups and the key
// read follow once the loop runs, an onboarding the missing key calls for
// after the popups.
TEST_F(AppTest, StartUpHoldsTheHotkeysFirstAndLeavesTheViewsAndTheKeyForLater) {
    for (const bool key_stored : {true, false}) {
        test::FakePlatform f;
        App a{f.platform()};
        if (key_stored) f.credentials.key = "AIzaKey";
        write_file(R"({"onboarded": true})");
        std::size_t held_at_tray = 0;
        f.tray.on_create = [&] { held_at_tray = f.hotkeys.texts().size(); };
        const SetupInputs in =
            test::setup_inputs(dir, transport, "http://gemini.test", diagnostics);
        ASSERT_TRUE(setup_app(a, in));
        EXPECT_EQ(held_at_tray, kDefaultHotkeys.size());
        EXPECT_THAT(f.shell.log, ElementsAre());
        f.settle();
        EXPECT_EQ(f.credentials.reads, 1);
        if (key_stored) {
            EXPECT_THAT(f.shell.log, ElementsAre("create result", "create menu"));
        } else {
            EXPECT_THAT(f.shell.log, ElementsAre("create result", "create menu",
                                                 "create onboarding", "foreground onboarding"));
        }
    }
}

TEST_F(AppTest, StartUpFailuresAbortOrAreReported) {
    fakes.tray.fail_create = true;
    EXPECT_FALSE(setup());

    test::FakePlatform f;
    App a{f.platform()};
    SetupInputs no_dir{[]() -> Result<fs::path> { return fail("no home"); },
                       []() -> Result<std::shared_ptr<GeminiClient>> { return fail("unused"); },
                       {},
                       diagnostics};
    EXPECT_FALSE(setup_app(a, no_dir));
    EXPECT_FALSE(a.state);
}

// A web engine that cannot be loaded (its library missing or broken): the
// tray and the hotkeys come up, start-up says so once on standard error
// and in the tray, and no press copies the selection or sends anything.
TEST_F(AppTest, WithoutTheWebEngineStartUpSaysSoOnceAndNoPressCopiesOrSends) {
    write_file(R"({"onboarded": true})");
    fakes.credentials.key = "AIzaKey";
    fakes.shell.views_fail = "cannot load libwebkit2gtk-4.1.so.0: file too short";
    ASSERT_TRUE(setup());
    EXPECT_EQ(diagnostics.str(),
              "pelkora: cannot load libwebkit2gtk-4.1.so.0: file too short; no window can be "
              "shown, so the hotkeys copy and send nothing\n");
    EXPECT_EQ(fakes.tray.spec.tooltip, tray_text::no_views_tooltip);
    EXPECT_EQ(fakes.tray.texts.at("status"), tray_text::no_views);

    for (const char* press : {"Ctrl+Shift+1", "Ctrl+Space"}) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(fakes.hotkeys.press(press));
    }
    fakes.tray.spec.on_menu("menu");
    fakes.join_workers();
    fakes.loop.drain();
    EXPECT_TRUE(fakes.desk.log.empty()) << fakes.desk.log.front();
    EXPECT_TRUE(fakes.shell.windows.empty());
    // Said once, however often the user presses.
    EXPECT_EQ(diagnostics.str().find("pelkora:", 1), std::string::npos) << diagnostics.str();
}

// Views lost later (a web process that keeps crashing): the tray says so,
// and presses from then on copy and send nothing.
TEST_F(AppTest, ViewsLostForGoodAreSaidInTheTrayAndPressesStop) {
    write_file(R"({"onboarded": true})");
    fakes.credentials.key = "AIzaKey";
    ASSERT_TRUE(setup());
    EXPECT_EQ(fakes.tray.spec.tooltip, "Pelkora");
    fakes.shell.lose_views("the pages' web process keeps crashing");
    EXPECT_EQ(fakes.tray.spec.tooltip, tray_text::views_lost_tooltip);
    EXPECT_EQ(fakes.tray.texts.at("status"), tray_text::no_views);
    ASSERT_TRUE(fakes.hotkeys.press("Ctrl+Shift+1"));
    fakes.join_workers();
    fakes.loop.drain();
    EXPECT_TRUE(fakes.desk.log.empty()) << fakes.desk.log.front();
}

TEST_F(AppTest, TakenAndBadHotkeysGoToStandardErrorAndTheRestRegister) {
    write_file(
        R"({"modes": {"santrauka": {"enabled": true, "hotkey": "Ctrl+Shift+1", "place": "window"},
                             "scam": {"enabled": true, "hotkey": "Ctrl++A", "place": "window"},
                             "vertimas": {"enabled": false, "hotkey": "Ctrl+Shift+0", "place": "window"},
                             "atsakymas": {"enabled": true, "hotkey": null, "place": "window"}}})");
    fakes.hotkeys.taken_elsewhere["Ctrl+Shift+1"] = true;
    ASSERT_TRUE(setup());
    EXPECT_EQ(diagnostics.str(),
              "hotkeys failed: [(\"Ctrl+Shift+1\", \"taken by another program\"), "
              "(\"Ctrl++A\", \"netinkamas klavišas: Ctrl++A\")]\n");
    // Menu, then the five defaulted modes that were not named in the file.
    EXPECT_THAT(fakes.hotkeys.texts(),
                ElementsAre("Ctrl+Space", "Ctrl+Shift+2", "Ctrl+Shift+3", "Ctrl+Shift+4",
                            "Ctrl+Shift+7", "Ctrl+Shift+8", "Ctrl+Shift+9"));
}

TEST_F(AppTest, MenuHotkeyWinsOverAModeWithTheSameCombination) {
    write_file(R"({"menu_hotkey": "Ctrl+Shift+1"})");
    ASSERT_TRUE(setup());
    EXPECT_THAT(diagnostics.str(), HasSubstr("(\"Ctrl+Shift+1\", \"already registered\")"));
    EXPECT_EQ(fakes.hotkeys.texts().front(), "Ctrl+Shift+1");
}

TEST_F(AppTest, TrayMenuEntriesAndPauseToggle) {
    ASSERT_TRUE(setup());
    const auto& menu = fakes.tray.spec.menu;
    ASSERT_EQ(menu.size(), 7u);
    EXPECT_EQ(fakes.tray.spec.id, "main");
    EXPECT_EQ(fakes.tray.spec.tooltip, "Pelkora");
    EXPECT_EQ(menu[0].id, "status");
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_TRUE(menu[1].is_separator());
    EXPECT_EQ(menu[2].text, "Atidaryti meniu (Ctrl+Space)");
    EXPECT_EQ(menu[3].text, "Nustatymai");
    EXPECT_TRUE(menu[5].is_separator());
    EXPECT_EQ(menu[6].text, "Išeiti");
    EXPECT_EQ(fakes.tray.texts["status"], "Pelkora \u2013 veikia");
    EXPECT_EQ(fakes.tray.texts["pause"], "Pristabdyti");

    fakes.tray.spec.on_menu("pause");
    EXPECT_EQ(fakes.tray.texts["status"], "Pelkora \u2013 pristabdyta");
    EXPECT_EQ(fakes.tray.texts["pause"], "Tęsti");
    EXPECT_TRUE(fakes.hotkeys.texts().empty());

    // The tray's menu item does nothing while paused, like the hotkey.
    fakes.tray.spec.on_menu("menu");
    EXPECT_FALSE(fakes.shell.windows.at("menu").visible);

    fakes.tray.spec.on_menu("pause");
    EXPECT_EQ(fakes.tray.texts["status"], "Pelkora \u2013 veikia");
    EXPECT_EQ(fakes.tray.texts["pause"], "Pristabdyti");
    EXPECT_EQ(fakes.hotkeys.texts(), kDefaultHotkeys);

    fakes.tray.spec.on_menu("nonsense");
    fakes.tray.spec.on_menu("quit");
    EXPECT_EQ(fakes.loop.quit_code, 0);
}

// Ending the loop is the only way out: what runs after it gives the user's
// clipboard back and hands ours to a clipboard manager. With the loop gone
// already, that way is taken; ending the process from here would skip it.
TEST_F(AppTest, QuitWithTheLoopNotRunningLeavesTheProcessToItsWayOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(setup());
    fakes.loop.running = false;
    EXPECT_EXIT(
        {
            quit_app(app);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    quit_app(app);
    EXPECT_EQ(fakes.loop.quit_code, 0);
}

TEST_F(AppTest, SettingsComeForwardFromTrayDoubleClickAndSecondLaunch) {
    ASSERT_TRUE(setup());
    fakes.shell.log.clear();
    fakes.tray.spec.on_double_click();
    EXPECT_THAT(fakes.shell.log, ElementsAre("create settings", "foreground settings"));
    EXPECT_EQ(fakes.shell.windows.at("settings").spec.width, 680);
    fakes.shell.windows.at("settings").visible = false;
    fakes.shell.windows.at("settings").position = {5, 6};
    fakes.shell.log.clear();
    on_second_launch(app);
    EXPECT_THAT(fakes.shell.log, ElementsAre("show settings", "foreground settings"));
    EXPECT_EQ(fakes.shell.windows.at("settings").position, (Point{5, 6}));
}

TEST_F(AppTest, PopupPlacement) {
    ASSERT_TRUE(setup());
    struct Case {
        PointerPosition pointer;
        Point expected;
    };
    for (const Case& c : {Case{{100, 100}, {116, 116}}, Case{{1800, 500}, {1314, 516}},
                          Case{{100, 1000}, {116, 780}}}) {
        fakes.shell.windows.at("result").visible = false;
        fakes.shell.pointer = c.pointer;
        show_result_window(fakes.shell);
        EXPECT_EQ(fakes.shell.windows.at("result").position, c.expected);
        EXPECT_TRUE(fakes.shell.windows.at("result").visible);
    }
    // A showing result window stays where it is.
    fakes.shell.pointer = PointerPosition{300, 300};
    show_result_window(fakes.shell);
    EXPECT_EQ(fakes.shell.windows.at("result").position, (Point{116, 780}));

    // The menu always moves to the pointer and hears "menu:open" before it shows.
    fakes.shell.log.clear();
    open_menu(fakes.shell);
    open_menu(fakes.shell);
    EXPECT_THAT(fakes.shell.log,
                ElementsAre("move menu 316,316", "emit menu menu:open null", "show menu",
                            "foreground menu", "move menu 316,316", "emit menu menu:open null",
                            "show menu", "foreground menu"));
}

TEST_F(AppTest, FitHeightIsCappedByTheWorkAreaAndKeepsTheWindowOnIt) {
    ASSERT_TRUE(setup());
    ASSERT_FALSE(call("fit_height", {{"height", 5000}}, "result").error);
    EXPECT_EQ(fakes.shell.windows.at("result").inner, (Size{470, 884}));
    EXPECT_EQ(fakes.shell.windows.at("menu").inner, (Size{360, 420}));  // only the caller

    auto& result = fakes.shell.windows.at("result");
    result.position = {100, 900};
    ASSERT_FALSE(call("fit_height", {{"height", 300}}, "result").error);
    EXPECT_EQ(result.inner, (Size{470, 300}));
    EXPECT_EQ(result.position, (Point{100, 740}));

    // A resize that fails still leaves the window moved back onto the work area.
    fakes.shell.fail_resize = true;
    result.position = {100, 950};
    ASSERT_FALSE(call("fit_height", {{"height", 100}}, "result").error);
    EXPECT_EQ(result.inner, (Size{470, 300}));
    EXPECT_EQ(result.position, (Point{100, 740}));

    EXPECT_EQ(call("fit_height", {{"height", "300"}}, "result").error,
              "command fit_height: key height must be a number");
    EXPECT_EQ(call("fit_height", json::object(), "result").error,
              "command fit_height is missing the required key height");
}

TEST_F(AppTest, OpenUrlPassesOnlyHttps) {
    ASSERT_TRUE(setup());
    for (const char* url : {"http://example.com", "mailto:a@b.lt", "", "https:/", "HTTPS://x.lt",
                            "javascript:alert(1)", "https://aistudio.google.com/apikey"}) {
        const Settled s = call("open_url", {{"url", url}});
        EXPECT_EQ(s.value, json(nullptr)) << url;
    }
    EXPECT_THAT(fakes.urls.opened, ElementsAre("https://aistudio.google.com/apikey"));
    EXPECT_TRUE(call("open_url", {{"url", nullptr}}).error);
}

TEST_F(AppTest, SaveSettingsWritesReplacesAndReportsHotkeyFailures) {
    ASSERT_TRUE(setup());
    fakes.hotkeys.taken_elsewhere["Ctrl+Shift+9"] = true;
    json settings = json::parse(R"({
        "modes": {"santrauka": {"enabled": true, "hotkey": "Alt+Z", "place": "inline"},
                  "perrasyti": {"enabled": true, "hotkey": "Ctrl+Shift+9", "place": "window"},
                  "vertimas": {"enabled": true, "hotkey": null, "place": "window"}},
        "theme": "dark", "start_with_windows": false, "version": 3})");
    const Settled s = call("save_settings", {{"settings", settings}});
    ASSERT_FALSE(s.error) << *s.error;
    EXPECT_EQ(*s.value, json::parse(R"([["Ctrl+Shift+9", "taken by another program"]])"));
    EXPECT_THAT(fakes.hotkeys.texts(), ElementsAre("Ctrl+Space", "Alt+Z"));
    EXPECT_THAT(fakes.autostart.calls, ElementsAre(true, false));

    // Stored with only the named modes, and read back the same.
    const Settled got = call("get_settings");
    EXPECT_EQ(got.value->at("modes").size(), 3u);
    EXPECT_EQ(got.value->at("theme"), "dark");
    EXPECT_EQ(got.value->at("modes").at("vertimas").at("hotkey"), json(nullptr));
    const Settings on_disk = peek_settings(dir / "settings.json");
    EXPECT_EQ(on_disk.theme, Theme::dark);
    EXPECT_EQ(on_disk.modes.size(), 10u);  // missing modes return at the next start

    // A malformed record changes nothing.
    const Settled bad = call("save_settings", {{"settings", {{"theme", "blue"}}}});
    EXPECT_TRUE(bad.error);
    EXPECT_EQ(call("get_settings").value->at("theme"), "dark");
}

// A file that cannot be written is said, not taken for saved: nothing
// changes in memory either, so what is in force is what the next start reads.
TEST_F(AppTest, SaveSettingsThatCannotBeWrittenChangesNothingAndSaysSo) {
    ASSERT_TRUE(setup());
    const auto held = fakes.hotkeys.texts();
    // A folder where the file goes: the rename over it fails, for root too.
    std::filesystem::create_directories(dir / "settings.json" / "in-the-way");
    const Settled s = call("save_settings", {{"settings", {{"theme", "dark"}}}});
    ASSERT_TRUE(s.error);
    EXPECT_THAT(*s.error, HasSubstr("Nustatymų įrašyti nepavyko, todėl niekas nepakeista ("));
    EXPECT_EQ(call("get_settings").value->at("theme"), "light");
    EXPECT_EQ(fakes.hotkeys.texts(), held);
}

TEST_F(AppTest, SaveSettingsWhilePausedRegistersNothing) {
    ASSERT_TRUE(setup());
    toggle_pause(app);
    const Settled s = call("save_settings", {{"settings", json::object()}});
    EXPECT_EQ(s.value, json::array());
    EXPECT_TRUE(fakes.hotkeys.texts().empty());
    // Without a modes key all ten modes are stored.
    EXPECT_EQ(call("get_settings").value->at("modes").size(), 10u);
}

TEST_F(AppTest, GetSettingsWritesTheKeysInTheRecordsOrder) {
    ASSERT_TRUE(setup());
    const auto got = nlohmann::ordered_json::parse(call("get_settings").text);
    const auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> out;
        for (const auto& [key, _] : object.items()) out.push_back(key);
        return out;
    };
    EXPECT_THAT(keys(got), ElementsAre("modes", "menu_hotkey", "answer_language", "model",
                                       "start_with_windows", "theme", "onboarded"));
    EXPECT_THAT(
        keys(got.at("modes")),
        ElementsAre("santrauka", "vienu_sakiniu", "faktu_patikra", "laisko_analize", "atsakymas",
                    "scam", "paaiskink", "istaisyti", "perrasyti", "vertimas"));
    EXPECT_THAT(keys(got.at("modes").at("scam")), ElementsAre("enabled", "hotkey", "place"));
}

TEST_F(AppTest, FinishOnboardingStoresTheFlagAndDestroysTheWindow) {
    ASSERT_TRUE(setup());
    ASSERT_TRUE(fakes.shell.exists("onboarding"));
    EXPECT_EQ(call("finish_onboarding").value, json(nullptr));
    EXPECT_FALSE(fakes.shell.exists("onboarding"));
    EXPECT_TRUE(peek_settings(dir / "settings.json").onboarded);
    EXPECT_EQ(call("get_settings").value->at("onboarded"), true);
}

TEST_F(AppTest, WindowCommandsActOnTheirWindows) {
    ASSERT_TRUE(setup());
    show_result_window(fakes.shell);
    call("close_window", json::object(), "result");
    EXPECT_FALSE(fakes.shell.windows.at("result").visible);
    EXPECT_TRUE(fakes.shell.exists("result"));  // hidden, never destroyed

    show_result_window(fakes.shell);
    call("open_settings", json::object(), "result");
    EXPECT_FALSE(fakes.shell.windows.at("result").visible);
    EXPECT_TRUE(fakes.shell.windows.at("settings").visible);
}

TEST_F(AppTest, SmallCommandsAndRejections) {
    ASSERT_TRUE(setup());
    EXPECT_EQ(call("app_version").value, json("0.1.0"));
    EXPECT_EQ(call("platform").value, json(std::string(PLATFORM_NAME)));
    const Settled modes = call("list_modes");
    ASSERT_EQ(modes.value->size(), 10u);
    EXPECT_EQ(modes.value->at(3),
              json::parse(R"({"id":"laisko_analize","name":"Laiško analizė","output":"json"})"));
    EXPECT_EQ(call("result_ready").value, json(nullptr));
    EXPECT_EQ(call("rerun", {{"runId", 1}, {"mode", nullptr}, {"options", json::object()}}).value,
              json(nullptr));
    EXPECT_TRUE(call("rerun", {{"mode", "nope"}, {"options", json::object()}}).error);
    EXPECT_TRUE(call("rerun", {{"options", json::array({1})}}).error);
    EXPECT_TRUE(call("cancel", {{"runId", -1}}).error);
    EXPECT_EQ(call("Get_settings").error, "unknown command: Get_settings");

    EXPECT_EQ(call("menu_pick", {{"mode", "nope"}}, "menu").error,
              "command menu_pick: key mode must be a mode id");
    EXPECT_EQ(call("paste_result", json::object(), "result").error,
              "command paste_result is missing the required key text");
    const Settled cancelled = call("cancel", {{"runId", 99}});
    EXPECT_EQ(cancelled.value, json(nullptr)) << cancelled.error.value_or("");

    // Copying puts the clean answer on the clipboard as plain text.
    EXPECT_EQ(call("copy_result", {{"text", "Atsakymas"}}, "result").value, json(nullptr));
    EXPECT_EQ(fakes.desk.formats, (ClipboardFormats{{"text", "Atsakymas"}}));

    EXPECT_EQ(call("has_api_key").value, json(false));
    EXPECT_EQ(call("key_hint").value, json(nullptr));
    EXPECT_EQ(call("list_models").error, "Nėra rakto");
    fakes.credentials.key = "abc";
    EXPECT_EQ(call("has_api_key").value, json(true));
    EXPECT_EQ(call("key_hint").value, json("••••••••abc"));
    EXPECT_EQ(call("delete_api_key").value, json(nullptr));
    EXPECT_EQ(call("delete_api_key").error, "No such secret item");
}

}  // namespace
}  // namespace pelkora
