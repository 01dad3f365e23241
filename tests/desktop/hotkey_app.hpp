#pragma once
// The application in-process on the virtual desktop, for runs started from a
// hotkey: the real X11 hotkeys, keystrokes, clipboard and foreground window,
// the real window shell with the real page (recorded on its way), the local
// Gemini stand-in, and xdotool and XTest as the user's hands. Settings in a
// folder of the test's own give "istaisyti" an inline Ctrl+Shift+8.
//
// GoogleTest comes before any X11 header, whose macros clash with its names.

#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
// clang-format on
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "desktop/pump.hpp"
#include "desktop/recording_shell.hpp"
#include "desktop/x_probe.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "platform/assets.hpp"
#include "platform/linux/gtk/glib_event_loop.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"
#include "platform/linux/x11/x11_clipboard.hpp"
#include "platform/linux/x11/x11_focus.hpp"
#include "platform/linux/x11/x11_hotkeys.hpp"
#include "platform/linux/x11/x11_keyboard.hpp"

namespace pelkora::test {

// A tiny real PNG, 1x1 and one red pixel: an image on the user's clipboard.
inline std::string one_pixel_png() {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
        0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class HotkeyApp : public ::testing::Test {
protected:
    static constexpr const char* kKey = "AIzaSyHotkeyAppKey-0001";

    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    void SetUp() override {
        ASSERT_TRUE(probe.ok());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("pelkora-" + std::string(info->test_suite_name()) + "-" +
               std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "settings.json") << R"({"onboarded": true, "model": "gemini-test",
            "modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}}})";

        auto hotkeys = X11HotkeyFacility::create(hold);
        auto keyboard = X11Keyboard::create(hold);
        auto clipboard = X11Clipboard::create();
        auto focus = X11Focus::create();
        auto others = X11Clipboard::create();
        ASSERT_TRUE(hotkeys && keyboard && clipboard && focus && others);
        x_hotkeys = std::move(*hotkeys);
        x_keyboard = std::move(*keyboard);
        x_clipboard = std::move(*clipboard);
        x_focus = std::move(*focus);
        other = std::move(*others);

        gtk_shell = std::make_unique<GtkWindowShell>(loop, find_embedded_asset);
        shell = std::make_unique<RecordingShell>(*gtk_shell);
        app = std::make_unique<App>(Platform{
            loop, *shell, fakes.tray, *x_hotkeys, fakes.autostart, fakes.urls, fakes.credentials,
            *x_keyboard, *x_clipboard, app_focus(*x_focus), clock, *fakes.tasks, *fakes.blocking,
            *fakes.workers, fakes.region, fakes.text_scale});
        shell->set_command_handler([this](CommandCall call, std::unique_ptr<CommandReply> reply) {
            handle_command(*app, std::move(call), std::move(reply));
        });
        fakes.credentials.key = kKey;
        loop.set_running(true);
        const SetupInputs in = setup_inputs(dir, transport, server.base(), diagnostics);
        ASSERT_TRUE(setup_app(*app, in));
        // The popups come once the loop runs.
        ASSERT_TRUE(pump_until([&] { return shell->exists("result") && shell->exists("menu"); }));
        ASSERT_EQ(diagnostics.str(), "");
    }

    void TearDown() override {
        fakes.stop();
        if (x_hotkeys) (void)x_hotkeys->unregister_all();
        app.reset();
        shell.reset();
        gtk_shell.reset();
        pump_for(std::chrono::milliseconds(50));
        std::filesystem::remove_all(dir);
    }

    // The foreground window the application is given; a test may put its own
    // in front of the real one.
    virtual Focus& app_focus(X11Focus& real) { return real; }

    std::optional<nlohmann::json> event(const std::string& name) {
        for (const auto& [n, payload] : shell->events)
            if (n == name) return payload;
        return std::nullopt;
    }
    bool ended() { return event("run:done") || event("run:error"); }

    // The user presses a combination and lets go at once.
    void press(const std::string& keys) {
        ASSERT_EQ(std::system(("xdotool key --delay 0 " + keys).c_str()), 0);
    }
    // Ctrl+Shift+1 with Ctrl and Shift kept down past the wait for them.
    void press_and_hold() {
        Display* hands = probe.display();
        const KeyCode ctrl = XKeysymToKeycode(hands, XK_Control_L),
                      shift = XKeysymToKeycode(hands, XK_Shift_L),
                      one = XKeysymToKeycode(hands, XK_1);
        XTestFakeKeyEvent(hands, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(hands, shift, True, CurrentTime);
        XTestFakeKeyEvent(hands, one, True, CurrentTime);
        XTestFakeKeyEvent(hands, one, False, CurrentTime);
        XSync(hands, False);
        pump_for(std::chrono::milliseconds(1200));
        XTestFakeKeyEvent(hands, shift, False, CurrentTime);
        XTestFakeKeyEvent(hands, ctrl, False, CurrentTime);
        XSync(hands, False);
    }

    XProbe probe;
    GlibEventLoop loop{[] {}};
    FakePlatform fakes;
    SystemMonotonicClock clock;
    GeminiStandIn server;
    CurlTransport transport;
    std::ostringstream diagnostics;
    std::unique_ptr<X11Clipboard> other;  // the user's other programs
    X11HotkeyHold hold;
    std::unique_ptr<X11HotkeyFacility> x_hotkeys;
    std::unique_ptr<X11Keyboard> x_keyboard;
    std::unique_ptr<X11Clipboard> x_clipboard;
    std::unique_ptr<X11Focus> x_focus;
    std::unique_ptr<GtkWindowShell> gtk_shell;
    std::unique_ptr<RecordingShell> shell;
    std::unique_ptr<App> app;
    std::filesystem::path dir;
};

}  // namespace pelkora::test
