// The real program on the virtual desktop: start-up, one instance, hotkeys
// held from another client's point of view, a desktop without a tray area.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "desktop/command_output.hpp"
#include "desktop/editor.hpp"
#include "desktop/private_desktop.hpp"
#include "desktop/program_under_test.hpp"
#include "desktop/x_probe.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "platform/linux/services/secret_store.hpp"

namespace pelkora {
namespace {

using test::output_of;

namespace fs = std::filesystem;
using test::eventually;
using test::ProgramUnderTest;
using test::XProbe;
using test::XWindowInfo;

// The modifiers are an X modifier mask, so ControlMask | ShiftMask stands for both held together.
struct Combination {
    KeySym key;
    unsigned modifiers;
};

// What a start without hotkey settings of its own must hold: Ctrl+Space, and Ctrl+Shift with each
// digit. The inline test below assigns Ctrl+Shift+8, which is in this list too, so the same check
// still serves there.
const Combination kDefaults[] = {
    {XK_space, ControlMask},         {XK_1, ControlMask | ShiftMask},
    {XK_2, ControlMask | ShiftMask}, {XK_3, ControlMask | ShiftMask},
    {XK_4, ControlMask | ShiftMask}, {XK_5, ControlMask | ShiftMask},
    {XK_6, ControlMask | ShiftMask}, {XK_7, ControlMask | ShiftMask},
    {XK_8, ControlMask | ShiftMask}, {XK_9, ControlMask | ShiftMask},
    {XK_0, ControlMask | ShiftMask},
};

// Each test gets an empty configuration folder and its own X client. Programs are locals of the
// test body, so their destructors have stopped them before TearDown removes the folder they write
// to.
class ProgramTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(probe.ok()) << "no X display";
        // The pid and the test's name together keep test processes running side by side out of
        // each other's folders.
        home = fs::temp_directory_path() /
               ("pelkora-program-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A settings file left by an earlier process with the same pid would turn a first start
        // into a later one.
        fs::remove_all(home);
        fs::create_directories(home);
    }
    void TearDown() override { fs::remove_all(home); }

    // The name picks the file for standard error, which is truncated on opening: two programs
    // alive in one test need different names. A failed spawn is not reported here; pid() is then
    // -1 and the test's first wait has to catch it.
    std::unique_ptr<ProgramUnderTest> start(const std::string& name = "first",
                                            std::vector<std::string> env = {}) {
        return std::make_unique<ProgramUnderTest>(PELKORA_APP_PATH, home, home / (name + ".stderr"),
                                                  std::move(env));
    }

    // Lies under `home` because the program gets that folder as XDG_CONFIG_HOME. Only the path is
    // made here, neither the folder nor the file.
    fs::path settings_file() const { return home / "lt.pelkora.Pelkora" / "settings.json"; }

    // Windows are told apart by their exact size: 520 by 640 is the onboarding, 680 by 660 the
    // settings. A change to either size in the program has to be followed in these tests. Unmapped
    // windows do not count.
    std::optional<XWindowInfo> shown_window(pid_t pid, int width, int height) {
        for (const auto& w : probe.windows_of(pid))
            if (w.viewable && w.width == width && w.height == height) return w;
        return std::nullopt;
    }

    // Tells that the combinations are taken, not by whom: the probe is given no pid.
    bool holds_all(std::initializer_list<Combination> list) {
        for (const auto& c : list)
            if (!probe.held_elsewhere(c.key, c.modifiers)) return false;
        return true;
    }

    // Besides checking the hotkeys, the tests wait on this as the sign that start-up is far enough
    // along to go on.
    bool holds_defaults() {
        for (const auto& c : kDefaults)
            if (!probe.held_elsewhere(c.key, c.modifiers)) return false;
        return true;
    }

    // Not the opposite of holds_defaults(): with ten of the eleven held, both are false. Waiting
    // for this one therefore means that the last of them was released.
    bool holds_none() {
        for (const auto& c : kDefaults)
            if (probe.held_elsewhere(c.key, c.modifiers)) return false;
        return true;
    }

    XProbe probe;
    fs::path home;
};

TEST_F(ProgramTest, FirstStartShowsOnboardingCentredAndHoldsTheElevenHotkeys) {
    auto program = start();
    ASSERT_TRUE(eventually([&] { return shown_window(program->pid(), 520, 640).has_value(); }))
        << program->stderr_text();
    const auto onboarding = *shown_window(program->pid(), 520, 640);
    // The screen is taken to be 1920 by 1080, which puts x at exactly 700. With a work area 1040
    // high, y may lie anywhere from 200 to 220.
    EXPECT_EQ(onboarding.x, (1920 - 520) / 2);
    // Centred on the screen or on its work area, whichever the window manager prefers.
    EXPECT_GE(onboarding.y, (1040 - 640) / 2);
    EXPECT_LE(onboarding.y, (1080 - 640) / 2);

    EXPECT_TRUE(eventually([&] { return holds_defaults(); }));
    // The defaults apply without being written out; a first start leaves no settings file by this
    // point.
    EXPECT_FALSE(fs::exists(settings_file()));
    // Starting with the session is on by default.
    EXPECT_TRUE(fs::exists(home / "autostart" / "lt.pelkora.Pelkora.desktop"));
    EXPECT_EQ(program->stderr_text().find("hotkeys failed"), std::string::npos);

    program->stop();
    // The X server drops a client's grabs when its connection closes, which the probe may see
    // slightly after the process has ended, hence the wait.
    EXPECT_TRUE(eventually([&] { return holds_none(); }));
}

TEST_F(ProgramTest, ASecondLaunchBringsTheSettingsOfTheFirstAndEnds) {
    auto first = start();
    // The first must be up before the second starts, or the two would race for being the one
    // instance.
    ASSERT_TRUE(eventually([&] { return holds_defaults(); })) << first->stderr_text();

    auto second = start("second");
    // Still running after 30 seconds gives an empty optional, which is unequal to 0 as well. Death
    // by a signal gives 128 plus its number, so 139 for signal 11.
    EXPECT_EQ(second->wait_exit(std::chrono::seconds(30)), 0) << second->stderr_text();
    EXPECT_TRUE(eventually([&] { return shown_window(first->pid(), 680, 660).has_value(); }));
    // No second tray icon, no second set of windows.
    EXPECT_TRUE(probe.windows_of(second->pid()).empty());
}

TEST_F(ProgramTest, WithoutASessionBusALockStillKeepsOneInstance) {
    // A private runtime folder, so the lock and its socket are this test's own.
    const fs::path runtime = home / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // The bus address names a socket that nobody creates, so connecting to it fails. Both launches
    // get the same list: with another runtime folder the second would not meet the first one's
    // lock.
    const std::vector<std::string> env = {
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
        "XDG_RUNTIME_DIR=" + runtime.string()};
    auto first = start("first", env);
    ASSERT_TRUE(eventually([&] { return holds_defaults(); })) << first->stderr_text();
    EXPECT_TRUE(fs::exists(runtime / "lt.pelkora.Pelkora.lock"));

    auto second = start("second", env);
    EXPECT_EQ(second->wait_exit(std::chrono::seconds(30)), 0) << second->stderr_text();
    EXPECT_TRUE(eventually([&] { return shown_window(first->pid(), 680, 660).has_value(); }))
        << first->stderr_text();
}

TEST_F(ProgramTest, ACombinationHeldElsewhereIsReportedAndTheOthersWork) {
    // Taken before the program starts, since X gives a combination on a window to the first client
    // that grabs it and refuses later ones.
    ASSERT_TRUE(probe.grab(XK_3, ControlMask | ShiftMask));
    auto program = start();
    ASSERT_TRUE(eventually([&] {
        // Combinations from both sides of the taken one in the list, so a program that gave up at
        // the first refusal would not pass.
        return holds_all({{XK_space, ControlMask},
                          {XK_1, ControlMask | ShiftMask},
                          {XK_4, ControlMask | ShiftMask},
                          {XK_0, ControlMask | ShiftMask}});
    })) << program->stderr_text();
    // One line, naming only the taken combination. (GTK may add warnings of
    // its own around it.)
    const std::string line =
        "hotkeys failed: [(\"Ctrl+Shift+3\", \"the combination is held by another program\")]\n";
    // The closing bracket and newline belong to the match: a second refused combination in the
    // list would make it fail.
    EXPECT_TRUE(eventually([&] { return program->stderr_text().find(line) != std::string::npos; }))
        << program->stderr_text();
}

TEST_F(ProgramTest, PauseAndResumeFromTheTrayMenuReleaseAndRetakeTheHotkeys) {
    auto program = start();
    ASSERT_TRUE(eventually([&] { return holds_defaults(); })) << program->stderr_text();
    std::optional<XWindowInfo> icon;
    ASSERT_TRUE(eventually([&] {
        // The icon found by the last poll is kept, as opening the menu needs it later.
        return (icon = probe.find_by_class(program->pid(), "main")).has_value();
    })) << "no tray icon in the tray host";

    // Right click opens the menu; the status line cannot be chosen, so the
    // third Down lands on the pause item.
    const auto choose_pause = [&] {
        // ASSERT_TRUE returns from this lambda only; after a failure the test body carries on with
        // its next wait.
        ASSERT_TRUE(probe.open_menu(program->pid(), *icon)) << "no menu";
        for (int i = 0; i < 3; ++i) probe.tap(XK_Down);
        probe.tap(XK_Return);
    };
    choose_pause();
    // The same menu item pauses and resumes, so the release must have been seen before it is
    // chosen again.
    EXPECT_TRUE(eventually([&] { return holds_none(); }));
    choose_pause();
    EXPECT_TRUE(eventually([&] { return holds_defaults(); }));
}

TEST_F(ProgramTest, WithNoTrayAreaTheSettingsStandInUntilATrayTurnsUp) {
    // Declared before the probe and the program, so it is destroyed after them. Even when an
    // assertion leaves the test early, the program is stopped while its display still exists.
    test::PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "the private desktop did not start";
    XProbe there(desktop.display().c_str());
    ASSERT_TRUE(there.ok());
    const std::vector<std::string> env = {"DISPLAY=" + desktop.display()};
    auto program = start("first", env);
    // The fixture's helpers ask the probe of the main desktop, so the checks are written out here
    // against `there`.
    const auto shown = [&](int width, int height) {
        for (const auto& w : there.windows_of(program->pid()))
            if (w.viewable && w.width == width && w.height == height) return true;
        return false;
    };
    // The settings, with the first start's onboarding over them.
    ASSERT_TRUE(eventually([&] { return shown(680, 660) && shown(520, 640); }))
        << program->stderr_text();
    const std::string text = program->stderr_text();
    const auto said = text.find("no tray area");
    EXPECT_NE(said, std::string::npos) << text;
    // Had the first search found nothing, said + 1 would wrap round to 0 and this one would search
    // the whole text, again in vain: only the check above would fail.
    EXPECT_EQ(text.find("no tray area", said + 1), std::string::npos) << "said more than once:\n"
                                                                      << text;
    // The hotkeys work without a tray.
    EXPECT_TRUE(eventually([&] {
        for (const auto& c : kDefaults)
            if (!there.held_elsewhere(c.key, c.modifiers)) return false;
        return true;
    }));
    // The icon's window waits, unmapped, for a tray to take it in.
    const auto icon_shown = [&] {
        // A missing icon window and an unmapped one both count as not shown.
        const auto icon = there.find_by_class(program->pid(), "main");
        return icon && icon->viewable;
    };
    EXPECT_FALSE(icon_shown());

    // A tray host turns up: the icon shows in it.
    desktop.start_trayer();
    EXPECT_TRUE(eventually(icon_shown)) << "no tray icon once trayer runs";
    program->stop();
}

// Every kind of user once onboarded: Gemini's with its key, a local
// server's with no key at all, a hosted server's with the key under its
// address. None of them is shown the onboarding, or any window.
TEST_F(ProgramTest, OnboardedUsersOfEveryKindSeeNoWindow) {
    // The test removes and overwrites stored keys, which must not happen in a keyring somebody
    // uses.
    if (!std::getenv("PELKORA_THROWAWAY_KEYRING")) GTEST_SKIP() << "needs the throwaway keyring";
    struct User {
        const char* who;
        const char* settings;
        // Null means that no key of this kind is stored for the user.
        const char* gemini_key;
        const char* server_key;  // under https://openrouter.ai/api/v1
    };
    const User users[] = {
        {"Gemini with a key", R"({"onboarded": true})", "AIgiZuvuMtyUgfCvas0343", nullptr},
        {"a local server with no key at all",
         R"({"onboarded": true, "provider": {"kind": "openai_compatible", "base_url": "http://localhost:11434/v1", "model": "llama3.2"}})",
         nullptr, nullptr},
        {"a hosted server with its key",
         R"({"onboarded": true, "provider": {"kind": "openai_compatible", "base_url": "https://openrouter.ai/api/v1", "model": "qwen/qwen3-8b"}})",
         nullptr, "sk-or-v1-TestKeyNotReal0000"},
    };
    // Must equal the base_url in the settings above, because the server's key is stored and looked
    // up under its address.
    const std::string hosted = "https://openrouter.ai/api/v1";
    SecretServiceStore store;
    for (const User& user : users) {
        (void)store.remove_api_key();
        (void)store.remove_server_key(hosted);
        if (user.gemini_key) ASSERT_TRUE(store.write_api_key(user.gemini_key));
        if (user.server_key) ASSERT_TRUE(store.write_server_key(hosted, user.server_key));
        fs::create_directories(settings_file().parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the program starts. Opening it also truncates the previous user's settings.
        std::ofstream(settings_file()) << user.settings;

        auto program = start();
        ASSERT_TRUE(eventually([&] { return holds_defaults(); }))
            << user.who << ": " << program->stderr_text();
        // Start-up is over once the hotkeys are held; give the window manager a
        // moment to map anything that was asked for.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const auto& w : probe.windows_of(program->pid())) EXPECT_FALSE(w.viewable) << user.who;
        // The next start must find no running instance, or it would hand over to this one and end.
        program->stop();
    }
    (void)store.remove_api_key();
    (void)store.remove_server_key(hosted);
}

TEST_F(ProgramTest, AHotkeyOverASelectionRunsItAndAnInlineModePastesBack) {
    if (!std::getenv("PELKORA_THROWAWAY_KEYRING")) GTEST_SKIP() << "needs the throwaway keyring";
    SecretServiceStore store;
    ASSERT_TRUE(store.write_api_key("AIgiZuvuMtyUgfCvas0343"));
    fs::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << R"({"onboarded": true,
        "modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}}})";
    test::GeminiStandIn server;
    // Queued before the program runs, in the order of the requests below: the first answers the
    // window mode, the second the inline one.
    server.push(test::sse_response({test::text_json("Trumpai.")}));
    server.push(test::sse_response({test::text_json("Labas vakaras")}));

    auto program = start("first", {"PELKORA_API_BASE=" + server.base()});
    ASSERT_TRUE(eventually([&] { return holds_defaults(); })) << program->stderr_text();
    test::Editor editor("Labs vakars\nAntra eilutė.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    // A text unlike the document and both replies, so a clipboard that was not restored shows up
    // in the comparisons.
    ASSERT_EQ(std::system("printf 'mano iškarpinė' | xclip -selection clipboard -i"), 0);
    ASSERT_TRUE(
        eventually([] { return output_of("xclip -o -selection clipboard") == "mano iškarpinė"; }));

    // A window mode: the request carries exactly the selection.
    ASSERT_TRUE(editor.select_range(12, 13));
    ASSERT_TRUE(editor.press({"ctrl+shift+1"}));
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30))) << program->stderr_text();
    EXPECT_NE(server.requests().at(0).body.find("Antra eilutė."), std::string::npos);
    EXPECT_EQ(server.requests().at(0).body.find("Labs vakars"), std::string::npos);
    EXPECT_TRUE(eventually([&] {
        for (const auto& w : probe.windows_of(program->pid()))
            if (w.viewable && w.width == 470) return true;
        return false;
    }));
    EXPECT_TRUE(
        eventually([] { return output_of("xclip -o -selection clipboard") == "mano iškarpinė"; }));

    // Inline: the corrected text replaces the selection, the clipboard is kept.
    ASSERT_TRUE(editor.select_range(0, 11));
    ASSERT_TRUE(editor.press({"ctrl+shift+8"}));
    ASSERT_TRUE(server.wait_for_requests(2, std::chrono::seconds(30))) << program->stderr_text();
    EXPECT_NE(server.requests().at(1).body.find("Labs vakars"), std::string::npos);
    // Saving only once the paste is done: the clipboard holds the user's text again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(
        eventually([] { return output_of("xclip -o -selection clipboard") == "mano iškarpinė"; }));
    // The whole document is compared, which also shows that the second line was not touched by
    // either mode.
    EXPECT_EQ(editor.save_until("Labas vakaras\nAntra eilutė.\n"),
              "Labas vakaras\nAntra eilutė.\n");
    (void)store.remove_api_key();
}

}  // namespace
}  // namespace pelkora
