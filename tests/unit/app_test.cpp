// The application layer against fake platform capabilities: start-up order,
// pause, the window operations and the commands that need nothing else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/hotkeys.hpp"
#include "app/tray_menu.hpp"
#include "app/windows.hpp"
#include "fakes/files.hpp"
#include "platform/platform_name.hpp"
#include "settings/settings_file.hpp"
#include "unit/app_fixture.hpp"
#include "values/hotkey_text.hpp"

namespace pelkora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;
namespace fs = std::filesystem;
using test::Settled;

// Starts an App on a FakePlatform and checks what the fakes recorded. setup() runs the real
// start-up against a directory of the test's own. After that a test acts through the tray's
// callbacks, through functions such as open_menu, or through call(), which sends a command in the
// name of a window and waits for its reply. Settings files and faults meant for start-up have to
// be in place before setup(). The list here is the registration order with default settings: the
// menu's hotkey, then one for each of the ten modes.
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
    // Onboarding is an ordinary window, while result and menu are created at start-up and stay
    // hidden until needed.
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

// Every kind of user once onboarded: only Gemini's user is sent back to the
// onboarding for a missing key; another server's user is never asked for a
// Gemini key, whether the server needs a key of its own or none at all.
TEST_F(AppTest, StartUpFollowsTheChosenProviderForTheKey) {
    const std::string local_server =
        R"("provider": {"kind": "openai_compatible", "base_url": "http://localhost:11434/v1", "model": "llama3.2"})";
    const std::string hosted_server =
        R"("provider": {"kind": "openai_compatible", "base_url": "https://openrouter.ai/api/v1", "model": "qwen/qwen3-8b"})";
    struct Case {
        const char* user;
        std::string provider;
        std::optional<std::string> gemini_key;
        std::optional<std::string> server_key;
        bool onboarding;
        int gemini_reads;
    };
    const Case cases[] = {
        {"Gemini with a key", "", "AIzaKey", std::nullopt, false, 1},
        {"Gemini without a key", "", std::nullopt, std::nullopt, true, 1},
        {"a local server with no key at all", local_server, std::nullopt, std::nullopt, false, 0},
        {"a hosted server with its key", hosted_server, std::nullopt, "sk-or-v1-0123456789", false,
         0},
    };
    for (const Case& c : cases) {
        test::FakePlatform f;
        App a{f.platform()};
        f.credentials.key = c.gemini_key;
        if (c.server_key) f.credentials.server_keys["https://openrouter.ai/api/v1"] = *c.server_key;
        write_file(R"({"onboarded": true)" + (c.provider.empty() ? "" : ", " + c.provider) + "}");
        const SetupInputs in =
            test::setup_inputs(dir, transport, "http://gemini.test", diagnostics);
        ASSERT_TRUE(setup_app(a, in)) << c.user;
        f.settle();
        EXPECT_EQ(f.shell.exists("onboarding"), c.onboarding) << c.user;
        EXPECT_EQ(f.credentials.reads, c.gemini_reads) << c.user;
        EXPECT_THAT(f.shell.log, ::testing::IsSupersetOf({"create result", "create menu"}))
            << c.user;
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

// Our own hotkeys given one combination twice, from the file: the first holder
// (the menu, then the modes in catalogue order, then the own modes) keeps it,
// and the other is reported as held by it, never as another program's.
TEST_F(AppTest, AClashBetweenOurOwnHotkeysNamesTheHolderAndTheFirstKeepsIt) {
    const auto own = [](const std::string& id, const std::string& hotkey, bool enabled = true) {
        return json{{"id", id},          {"name", "Savas " + id},
                    {"description", ""}, {"instruction", "Do it."},
                    {"place", "window"}, {"hotkey", hotkey},
                    {"enabled", enabled}};
    };
    const auto mode = [](const std::string& hotkey, bool enabled = true) {
        return json{{"enabled", enabled}, {"hotkey", hotkey}, {"place", "window"}};
    };
    struct Case {
        const char* named;
        json file;
        std::vector<HotkeyFailure> failures;
    };
    const Case cases[] = {
        {"a built-in mode given the menu's",
         {{"menu_hotkey", "Ctrl+Shift+1"}},
         {{"Ctrl+Shift+1", "already held by the menu", "menu"}}},
        {"two built-in modes, one written otherwise",
         {{"modes", {{"vertimas", mode("shift+control+1")}}}},
         {{"shift+control+1", "already held by mode santrauka", "santrauka"}}},
        {"an own mode given the menu's",
         {{"own_modes", json::array({own("a", "Ctrl+Space")})}},
         {{"Ctrl+Space", "already held by the menu", "menu"}}},
        {"an own mode given a built-in's",
         {{"own_modes", json::array({own("a", "Ctrl+Shift+2")})}},
         {{"Ctrl+Shift+2", "already held by mode vienu_sakiniu", "vienu_sakiniu"}}},
        {"two own modes",
         {{"own_modes", json::array({own("a", "Ctrl+Alt+A"), own("b", "Ctrl+Alt+A")})}},
         {{"Ctrl+Alt+A", "already held by own mode a", "own:a"}}},
        {"the holder switched off holds nothing",
         {{"modes", {{"santrauka", mode("Ctrl+Shift+1", false)}}},
          {"own_modes", json::array({own("a", "Ctrl+Shift+1")})}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        test::FakePlatform f;
        App a{f.platform()};
        json file = c.file;
        file["onboarded"] = true;
        write_file(file.dump());
        std::ostringstream err;
        ASSERT_TRUE(setup_app(a, test::setup_inputs(dir, transport, "http://gemini.test", err)));
        EXPECT_EQ(register_hotkeys(a), c.failures);
        if (c.failures.empty()) continue;
        // Held once, by the first holder, and said so at start-up.
        const std::string& clash = c.failures[0].hotkey;
        const auto parsed = parse_hotkey(clash);
        ASSERT_TRUE(parsed);
        const auto held = f.hotkeys.texts();
        EXPECT_EQ(std::count(held.begin(), held.end(), hotkey_text(*parsed)), 1);
        EXPECT_THAT(err.str(), HasSubstr(c.failures[0].message));
        EXPECT_THAT(err.str(), ::testing::Not(HasSubstr("another program")));
    }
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
    // The entry's text includes the menu hotkey from the settings.
    EXPECT_EQ(menu[2].text, "Atidaryti meniu (Ctrl+Space)");
    EXPECT_EQ(menu[3].text, "Nustatymai");
    EXPECT_TRUE(menu[5].is_separator());
    EXPECT_EQ(menu[6].text, "Išeiti");
    // The two texts that change are read by id from tray.texts, because menu holds the entries as
    // they were when the tray was created.
    EXPECT_EQ(fakes.tray.texts["status"], "Pelkora \u2013 veikia");
    EXPECT_EQ(fakes.tray.texts["pause"], "Pristabdyti");

    fakes.tray.spec.on_menu("pause");
    EXPECT_EQ(fakes.tray.texts["status"], "Pelkora \u2013 pristabdyta");
    EXPECT_EQ(fakes.tray.texts["pause"], "Tęsti");
    // Pausing gives back every hotkey, the menu's included. Resuming registers the same set in the
    // same order.
    EXPECT_TRUE(fakes.hotkeys.texts().empty());

    // The tray's menu item does nothing while paused, like the hotkey.
    fakes.tray.spec.on_menu("menu");
    EXPECT_FALSE(fakes.shell.windows.at("menu").visible);

    fakes.tray.spec.on_menu("pause");
    EXPECT_EQ(fakes.tray.texts["status"], "Pelkora \u2013 veikia");
    EXPECT_EQ(fakes.tray.texts["pause"], "Pristabdyti");
    EXPECT_EQ(fakes.hotkeys.texts(), kDefaultHotkeys);

    // An unknown id is ignored. Only "quit" ends the loop, with code 0.
    fakes.tray.spec.on_menu("nonsense");
    fakes.tray.spec.on_menu("quit");
    EXPECT_EQ(fakes.loop.quit_code, 0);
}

// Ending the loop is the only way out: what runs after it gives the user's
// clipboard back and hands ours to a clipboard manager. With the loop gone
// already, that way is taken; ending the process from here would skip it.
TEST_F(AppTest, QuitWithTheLoopNotRunningLeavesTheProcessToItsWayOut) {
    // In this style the child process runs the test again from its start instead of continuing
    // from a fork, which matters once start-up may have created threads. The child has its own
    // process id and so its own directory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(setup());
    fakes.loop.running = false;
    // Code 7 can appear only if quit_app returns to its caller. Had it ended the process itself,
    // _Exit(7) would not be reached.
    EXPECT_EXIT(
        {
            quit_app(app);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    // Repeated in the parent, because what the child did to its fakes cannot be seen here.
    quit_app(app);
    EXPECT_EQ(fakes.loop.quit_code, 0);
}

// The first request creates the settings window. A later one shows the existing window again,
// without creating a second or moving it from where the user left it.
TEST_F(AppTest, SettingsComeForwardFromTrayDoubleClickAndSecondLaunch) {
    ASSERT_TRUE(setup());
    // Start-up has already logged its own windows, so the log is emptied to leave only what
    // follows.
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

// The window normally opens 16 to the right of and below the pointer: 100,100 gives 116,116. Near
// the right edge it goes to the left side instead: 1800 - 16 - 470 (its width) = 1314. Near the
// bottom it is moved up, to 780 and not 1016, while x keeps its offset.
TEST_F(AppTest, PopupPlacement) {
    ASSERT_TRUE(setup());
    struct Case {
        PointerPosition pointer;
        Point expected;
    };
    for (const Case& c : {Case{{100, 100}, {116, 116}}, Case{{1800, 500}, {1314, 516}},
                          Case{{100, 1000}, {116, 780}}}) {
        // A visible result window is not placed again, so it has to be hidden before each case.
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
    // The second call finds the menu already visible and still repeats all four steps. With the
    // pointer at 300,300 both moves go to 316,316.
    open_menu(fakes.shell);
    open_menu(fakes.shell);
    EXPECT_THAT(fakes.shell.log,
                ElementsAre("move menu 316,316", "emit menu menu:open null", "show menu",
                            "foreground menu", "move menu 316,316", "emit menu menu:open null",
                            "show menu", "foreground menu"));
}

TEST_F(AppTest, FitHeightIsCappedByTheWorkAreaAndKeepsTheWindowOnIt) {
    ASSERT_TRUE(setup());
    // 5000 is cut down to 884. Only the height changes; the width stays 470.
    ASSERT_FALSE(call("fit_height", {{"height", 5000}}, "result").error);
    EXPECT_EQ(fakes.shell.windows.at("result").inner, (Size{470, 884}));
    EXPECT_EQ(fakes.shell.windows.at("menu").inner, (Size{360, 420}));  // only the caller

    auto& result = fakes.shell.windows.at("result");
    result.position = {100, 900};
    ASSERT_FALSE(call("fit_height", {{"height", 300}}, "result").error);
    EXPECT_EQ(result.inner, (Size{470, 300}));
    // The bottom edge may not pass 1040, so a height of 300 puts y at 1040 - 300 = 740. x is
    // already on the work area and stays.
    EXPECT_EQ(result.position, (Point{100, 740}));

    // A resize that fails still leaves the window moved back onto the work area.
    fakes.shell.fail_resize = true;
    result.position = {100, 950};
    ASSERT_FALSE(call("fit_height", {{"height", 100}}, "result").error);
    EXPECT_EQ(result.inner, (Size{470, 300}));
    // The position follows the height the window really has, still 300, and not the 100 asked for,
    // which would have given 940. The command reports no error for the failed resize.
    EXPECT_EQ(result.position, (Point{100, 740}));

    // A number in a string is not converted. A wrong type and a missing key have separate
    // messages.
    EXPECT_EQ(call("fit_height", {{"height", "300"}}, "result").error,
              "command fit_height: key height must be a number");
    EXPECT_EQ(call("fit_height", json::object(), "result").error,
              "command fit_height is missing the required key height");
}

// The fake monitor is 1920 x 1080 with a 1040-tall work area: 85 % of it is 884.
TEST_F(AppTest, WindowsFollowTheDesktopsTextSize) {
    fakes.text_scale.value = 1.5;
    ASSERT_TRUE(setup());
    EXPECT_DOUBLE_EQ(fakes.shell.text, 1.5);
    EXPECT_EQ(fakes.shell.windows.at("onboarding").spec.width, 780);
    EXPECT_EQ(fakes.shell.windows.at("onboarding").spec.height, 884);  // 960 at the work area
    EXPECT_EQ(fakes.shell.windows.at("result").spec.width, 705);
    EXPECT_EQ(fakes.shell.windows.at("menu").spec.width, 540);

    // The page's CSS pixels are drawn 1.5 times as large.
    ASSERT_FALSE(call("fit_height", {{"height", 300}}, "result").error);
    auto& result = fakes.shell.windows.at("result");
    EXPECT_EQ(result.inner, (Size{705, 450}));

    // Larger while running: the result window for the height its page asked
    // for, the others for their own size; one past the work area's right
    // edge comes back onto it.
    result.position = {1500, 100};
    fakes.text_scale.change_to(2.0);
    EXPECT_DOUBLE_EQ(fakes.shell.text, 2.0);
    EXPECT_EQ(result.inner, (Size{940, 600}));
    EXPECT_EQ(result.position, (Point{980, 100}));
    EXPECT_EQ(fakes.shell.windows.at("menu").inner, (Size{720, 840}));
    EXPECT_EQ(fakes.shell.windows.at("onboarding").inner, (Size{1040, 884}));

    // Past 200 %, or "changed" with the same size: nothing moves, so a
    // window the user resized keeps its size.
    fakes.shell.windows.at("onboarding").inner = {900, 700};
    fakes.text_scale.change_to(2.0);
    fakes.text_scale.change_to(2.25);
    EXPECT_EQ(fakes.shell.windows.at("onboarding").inner, (Size{900, 700}));

    // Back to normal, or nothing readable: 100 %.
    fakes.text_scale.change_to(std::nullopt);
    EXPECT_DOUBLE_EQ(fakes.shell.text, 1.0);
    EXPECT_EQ(result.inner, (Size{470, 300}));
    EXPECT_EQ(fakes.shell.windows.at("onboarding").inner, (Size{520, 640}));
}

TEST_F(AppTest, OpenUrlPassesOnlyHttps) {
    ASSERT_TRUE(setup());
    for (const char* url : {"http://example.com", "mailto:a@b.lt", "", "https:/", "HTTPS://x.lt",
                            "javascript:alert(1)", "https://aistudio.google.com/apikey"}) {
        const Settled s = call("open_url", {{"url", url}});
        EXPECT_EQ(s.value, json(nullptr)) << url;
    }
    EXPECT_THAT(fakes.urls.opened, ElementsAre("https://aistudio.google.com/apikey"));
    // null is not a string, and that is an error in the arguments, unlike an address that is
    // merely dropped.
    EXPECT_TRUE(call("open_url", {{"url", nullptr}}).error);
}

// Saving succeeds even if some hotkeys cannot be registered: the reply's value lists those as
// pairs of combination and reason. The old hotkeys are released first, so the earlier defaults are
// gone and only the menu's and Alt+Z remain. The unknown key "version" does not make the save
// fail.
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
    // The first call came from start-up with the default, the second from the save.
    EXPECT_THAT(fakes.autostart.calls, ElementsAre(true, false));

    // Stored with only the named modes, and read back the same.
    const Settled got = call("get_settings");
    EXPECT_EQ(got.value->at("modes").size(), 3u);
    EXPECT_EQ(got.value->at("theme"), "dark");
    EXPECT_EQ(got.value->at("modes").at("vertimas").at("hotkey"), json(nullptr));
    // Reads the file directly and not through the running App, so this also shows that the save
    // reached the disk.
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

// A file from a newer version: what this one cannot read stays in the file,
// byte for byte, through the settings view's save of what it can.
TEST_F(AppTest, SaveSettingsKeepsWhatTheFileHoldsForANewerVersion) {
    const std::string future_mode = R"(    "pokalbis": {
      "enabled": true,
      "hotkey": "Ctrl+Alt+P",
      "place": "sidebar"
    })";
    const std::string future_provider = R"(  "provider": {
    "kind": "vietinis",
    "socket": "/run/model.sock",
    "model": "m"
  })";
    const std::string future_key = R"(  "sync": {
    "peers": [
      "a",
      "b"
    ],
    "every": 2.5
  })";
    write_file("{\n  \"modes\": {\n" + future_mode +
               "\n  },\n  \"menu_hotkey\": \"Alt+Space\",\n  \"onboarded\": true,\n" +
               future_provider + ",\n" + future_key + "\n}");
    fakes.credentials.key = "AIzaKey";
    ASSERT_TRUE(setup());
    EXPECT_FALSE(fs::exists(dir / "settings.json.bad"));
    EXPECT_THAT(diagnostics.str(), HasSubstr("pokalbis"));
    EXPECT_THAT(diagnostics.str(), HasSubstr("provider.kind"));
    EXPECT_FALSE(fakes.shell.exists("onboarding"));
    // The view sees only what this version knows.
    json record = *call("get_settings").value;
    EXPECT_FALSE(record.contains("sync"));
    EXPECT_FALSE(record.at("modes").contains("pokalbis"));
    EXPECT_EQ(record.at("menu_hotkey"), "Alt+Space");
    record["theme"] = "dark";
    const Settled s = call("save_settings", {{"settings", record}});
    ASSERT_FALSE(s.error) << *s.error;
    const std::string text = test::file_bytes(dir / "settings.json");
    for (const std::string& part : {future_mode, future_provider, future_key})
        EXPECT_THAT(text, HasSubstr(part));
    EXPECT_THAT(text, HasSubstr("\"theme\": \"dark\""));
    // And again: a second save keeps it as well.
    ASSERT_FALSE(call("save_settings", {{"settings", record}}).error);
    EXPECT_EQ(test::file_bytes(dir / "settings.json"), text);
}

// A deleted own mode's id is kept retired, in the file and for the view, so
// that a new mode is never given it: a binding or an old answer's re-run made
// for the deleted mode must not run another instruction.
TEST_F(AppTest, ADeletedOwnModesIdIsRetiredForGood) {
    ASSERT_TRUE(setup());
    const json anglu = {{"id", "anglu"},     {"name", "Anglų"},
                        {"description", ""}, {"instruction", "Translate."},
                        {"place", "window"}, {"hotkey", nullptr},
                        {"enabled", true}};
    ASSERT_FALSE(
        call("save_settings", {{"settings", {{"own_modes", json::array({anglu})}}}}).error);
    EXPECT_FALSE(call("get_settings").value->contains("retired_own_ids"));
    ASSERT_FALSE(call("save_settings", {{"settings", json::object()}}).error);
    EXPECT_EQ(call("get_settings").value->at("retired_own_ids"), json::array({"anglu"}));
    // A view that does not send the list back loses nothing of it.
    ASSERT_FALSE(call("save_settings", {{"settings", {{"theme", "dark"}}}}).error);
    EXPECT_EQ(peek_settings(dir / "settings.json").retired_own_ids,
              std::vector<std::string>{"anglu"});
}

// An empty settings object is accepted, and missing keys take their defaults. The empty list alone
// would also fit a save that registered everything, so the hotkeys are checked as well.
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
                                       "start_with_windows", "theme", "onboarded", "history",
                                       "history_days", "history_max_entries"));
    EXPECT_THAT(
        keys(got.at("modes")),
        ElementsAre("santrauka", "vienu_sakiniu", "faktu_patikra", "laisko_analize", "atsakymas",
                    "scam", "paaiskink", "istaisyti", "perrasyti", "vertimas"));
    EXPECT_THAT(keys(got.at("modes").at("scam")), ElementsAre("enabled", "hotkey", "place"));
}

// Onboarding is destroyed when finished, while the result window is only hidden. The flag is
// checked both in the file and through the running App.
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
    // Opening the settings from the result window also hides that window.
    call("open_settings", json::object(), "result");
    EXPECT_FALSE(fakes.shell.windows.at("result").visible);
    EXPECT_TRUE(fakes.shell.windows.at("settings").visible);
}

// A window put away while it holds the keyboard hands it back to the
// program the user was in when the window was asked for; one the user has
// already left (a click elsewhere) leaves the focus where the user put it.
TEST_F(AppTest, AWindowPutAwayGivesTheKeyboardBackOnlyWhenItHeldIt) {
    write_file(R"({"onboarded": true})");
    ASSERT_TRUE(setup());
    const auto in_front = [&](WindowHandle w, bool ours) {
        fakes.desk.locked([&](test::FakeDesk& d) {
            d.foreground_window = ForegroundWindow{w, ours};
        });
    };
    const auto activations = [&] {
        std::vector<std::string> out;
        for (const auto& line : fakes.desk.locked([](test::FakeDesk& d) { return d.log; }))
            if (line.find("activate") != std::string::npos)
                out.push_back(line.substr(line.find(' ') + 1));
        return out;
    };
    // The keyboard goes back from the blocking pool.
    const auto after = [&](std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (activations().size() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return activations();
    };

    // The editor had the keyboard when the menu's hotkey came.
    in_front(0x400001, false);
    ASSERT_TRUE(fakes.hotkeys.press("Ctrl+Space"));
    fakes.join_workers();
    fakes.loop.drain();
    ASSERT_TRUE(fakes.shell.windows.at("menu").visible);
    in_front(0x900001, true);  // the menu came forward
    call("close_window", json::object(), "menu");
    EXPECT_FALSE(fakes.shell.windows.at("menu").visible);
    EXPECT_THAT(after(1), ElementsAre("activate " + std::to_string(0x400001)));

    // Clicked away: the result window no longer holds the keyboard.
    show_result_window(fakes.shell);
    fakes.shell.focused.clear();
    in_front(0x500001, false);
    call("close_window", json::object(), "result");
    EXPECT_FALSE(fakes.shell.windows.at("result").visible);
    // Nothing to wait for here: the next case's list shows none came.

    // The settings from the tray, over another program: back to that one.
    in_front(0x600001, false);
    fakes.tray.spec.on_menu("settings");
    in_front(0x900002, true);
    call("close_window", json::object(), "settings");
    EXPECT_THAT(after(2), ElementsAre("activate " + std::to_string(0x400001),
                                      "activate " + std::to_string(0x600001)));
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
