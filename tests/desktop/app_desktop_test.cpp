// The application layer over the real Linux window shell, hotkeys and URL
// opener on the virtual desktop: popup placement, height fitting, hotkey
// failures from saving, and which addresses leave the program.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/hotkeys.hpp"
#include "app/setup.hpp"
#include "app/tray_menu.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "desktop/pump.hpp"
#include "desktop/x_probe.hpp"
#include "fakes/fake_platform.hpp"
#include "platform/linux/gtk/glib_event_loop.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"
#include "platform/linux/services/gio_url_opener.hpp"
#include "platform/linux/x11/x11_hotkeys.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using test::pump_until;

// Drives the app on a real X display: work goes in through handle_command or the window functions,
// and the outcome is read back from the X server through a separate probe. SetUp builds the
// hotkeys and the shell, then the App that works on them, and waits for both popups; TearDown
// takes the App down first. Window changes arrive asynchronously, so a new position or size is
// awaited with pump_until rather than read once. The shell gets its pages from tiny_page, which
// knows the single path index.html and serves it from a static string, so the bytes stay valid
// after it returns.
std::optional<Asset> tiny_page(std::string_view path) {
    static const std::string html = "<!doctype html><html><body></body></html>";
    if (path != "index.html") return std::nullopt;
    return Asset{"text/html", {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()}};
}

using test::CapturingReply;
using test::NoTransport;
using test::Settled;

// Mixes real and fake parts: the event loop, window shell, hotkeys and URL opener are the Linux
// ones, while the tray, autostart, credentials and the remaining services come from FakePlatform.
class AppDesktopTest : public ::testing::Test {
protected:
    // gtk_init_check returns false when there is no display, where gtk_init would end the whole
    // process.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    void SetUp() override {
        ASSERT_TRUE(probe.ok());
        // Process id and test name together keep parallel runs and neighbouring tests out of each
        // other's folder; the removal below clears what an earlier process with the same id may
        // have left.
        dir = fs::temp_directory_path() /
              ("pelkora-app-desktop-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        auto made = X11HotkeyFacility::create(hold);
        ASSERT_TRUE(made) << made.error().message;
        hotkeys = std::move(*made);
        shell = std::make_unique<GtkWindowShell>(loop, tiny_page);
        Platform platform = fakes.platform();
        app = std::make_unique<App>(Platform{
            loop, *shell, fakes.tray, *hotkeys, fakes.autostart, urls, fakes.credentials,
            platform.keyboard, platform.clipboard, platform.focus, platform.clock, platform.tasks,
            platform.blocking, platform.workers, platform.region, fakes.text_scale});
        // The loop is marked as running by hand before setup, since the tests turn it themselves
        // through pump_until.
        loop.set_running(true);
        const SetupInputs in =
            test::setup_inputs(dir, transport, "http://gemini.test", diagnostics);
        ASSERT_TRUE(setup_app(*app, in));
        // The popups come once the loop runs.
        ASSERT_TRUE(pump_until([&] { return shell->exists("result") && shell->exists("menu"); }));
    }

    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so hotkeys may still be
        // null here.
        if (hotkeys) (void)hotkeys->unregister_all();
        // The App was given references to the shell and the hotkeys, so it has to go before them.
        app.reset();
        shell.reset();
        // A condition that is never true makes this a plain 50 ms of pumping, in which events left
        // over from the closed windows are handled.
        pump_until([] { return false; }, std::chrono::milliseconds(50));
        fs::remove_all(dir);
    }

    // Runs a command as if the page in `window` had sent it. The reply writes into a box shared
    // with this method, which is read straight after the call, so it suits commands that answer
    // before handle_command returns.
    Settled call(const std::string& name, json args, const std::string& window) {
        auto out = std::make_shared<test::SettledBox>();
        handle_command(*app, CommandCall{window, name, std::move(args)},
                       std::make_unique<CapturingReply>(out));
        return out->now();
    }

    // With the root window as destination the coordinates are absolute. XSync waits until the
    // server has handled the move, so a popup shown next, over another connection, finds the
    // pointer already there.
    void warp(int x, int y) {
        XWarpPointer(probe.display(), None, DefaultRootWindow(probe.display()), 0, 0, 0, 0, x, y);
        XSync(probe.display(), False);
    }

    // Empty while the label has no window or GTK has not yet realized it, so polling conditions
    // test the result before using it.
    std::optional<test::XWindowInfo> x_window(std::string_view label) {
        GtkWindow* w = shell->gtk_window(label);
        if (!w || !gtk_widget_get_window(GTK_WIDGET(w))) return std::nullopt;
        return probe.info(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(w))));
    }

    test::XProbe probe;
    GlibEventLoop loop{[] {}};
    test::FakePlatform fakes;
    OwnEnvironment environment;
    GioUrlOpener urls{environment};
    NoTransport transport;
    std::ostringstream diagnostics;
    // Declared before the facility created from it, and so destroyed after it.
    X11HotkeyHold hold;
    std::unique_ptr<X11HotkeyFacility> hotkeys;
    std::unique_ptr<GtkWindowShell> shell;
    std::unique_ptr<App> app;
    fs::path dir;
};

TEST_F(AppDesktopTest, TheResultPopupOpensBesideThePointerInsideTheWorkArea) {
    const auto area = probe.work_area();
    ASSERT_TRUE(area);
    ASSERT_EQ((*area)[3], 1040) << "the virtual desktop's panel reserves 40 px at the bottom";

    struct Case {
        int px, py, x, y;
    };
    // The popup normally opens 16 px right of and below the pointer: 100 gives 116. At x 1800 its
    // 470 px would not fit on the right, so it goes to the left side: 1800 - 16 - 470 = 1314. At y
    // 1000 only 24 px would remain above the edge at 1040, so it moves up to 780.
    for (const Case& c :
         {Case{100, 100, 116, 116}, Case{1800, 500, 1314, 516}, Case{100, 1000, 116, 780}}) {
        SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py));
        // The popup must be seen hidden before the next case, because showing one that is still
        // visible does not move it.
        hide_window(*shell, window::result);
        pump_until([&] { return !*shell->is_visible(window::result); });
        warp(c.px, c.py);
        show_result_window(*shell);
        EXPECT_TRUE(pump_until([&] {
            const auto w = x_window(window::result);
            return w && w->viewable && w->x == c.x && w->y == c.y;
        })) << "at "
            << x_window(window::result)->x << "," << x_window(window::result)->y;
        EXPECT_EQ(x_window(window::result)->width, 470);
    }

    // While showing, a second run leaves it where it is.
    warp(500, 500);
    show_result_window(*shell);
    // Nothing should happen, so there is no condition to wait for; the 200 ms give a wrong move to
    // y 516 time to show.
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(x_window(window::result)->y, 780);

    // The menu follows the pointer every time.
    open_menu(*shell);
    EXPECT_TRUE(pump_until([&] {
        const auto w = x_window(window::menu);
        return w && w->viewable && w->x == 516 && w->y == 516;
    }));
}

TEST_F(AppDesktopTest, FitHeightIsCappedAt85PercentOfTheWorkAreaAndStaysOnIt) {
    warp(100, 900);
    show_result_window(*shell);
    ASSERT_TRUE(
        pump_until([&] { return x_window(window::result) && x_window(window::result)->viewable; }));

    EXPECT_EQ(call("fit_height", {{"height", 5000}}, "result").value, json(nullptr));
    // 85% of the 1040 px work area is 884, which replaces the requested 5000; the width stays as
    // it was.
    EXPECT_TRUE(pump_until([&] {
        const auto w = x_window(window::result);
        return w && w->height == 884 && w->width == 470;
    })) << x_window(window::result)->height;
    // The taller window moves up so its bottom rests on the work area's edge.
    call("fit_height", {{"height", 5000}}, "result");
    // At 884 px tall the window must start at y 156 or higher up to end by 1040, although it was
    // opened near a pointer at y 900.
    EXPECT_TRUE(pump_until([&] {
        const auto w = x_window(window::result);
        return w && w->y + w->height <= 1040;
    })) << x_window(window::result)->y;

    // 120 is below the cap, so it is taken as asked and the window shrinks again.
    call("fit_height", {{"height", 120}}, "result");
    EXPECT_TRUE(pump_until([&] { return x_window(window::result)->height == 120; }));
}

TEST_F(AppDesktopTest, SavingReportsACombinationHeldElsewhereAndKeepsTheRest) {
    test::XProbe other;  // another program
    ASSERT_TRUE(other.grab(XK_F13, ControlMask) || true);
    // X lets one client grab a given combination, so the app's own attempt at Alt+Z (Mod1 is Alt)
    // must fail while `other` lives.
    ASSERT_TRUE(other.grab(XK_Z, Mod1Mask));
    json settings = json::parse(R"({
        "modes": {"santrauka": {"enabled": true, "hotkey": "Alt+Z", "place": "window"},
                  "vertimas": {"enabled": true, "hotkey": "Ctrl+Shift+F5", "place": "window"}},
        "start_with_windows": false})");
    const Settled s = call("save_settings", {{"settings", settings}}, "settings");
    ASSERT_TRUE(s.value) << *s.error;
    // The save succeeds and its value lists the combinations that could not be taken, here just
    // Alt+Z.
    ASSERT_EQ(s.value->size(), 1u);
    EXPECT_EQ((*s.value)[0][0], "Alt+Z");
    // The probe is a client of its own, so the app's grabs count as held elsewhere. Ctrl+Shift+F5
    // was taken despite the failure of Alt+Z, and Ctrl+Shift+1, which no saved mode uses, is free.
    EXPECT_TRUE(probe.held_elsewhere(XK_F5, ControlMask | ShiftMask));
    EXPECT_TRUE(probe.held_elsewhere(XK_space, ControlMask));
    EXPECT_FALSE(probe.held_elsewhere(XK_1, ControlMask | ShiftMask));

    // Pausing lets every combination go; resuming takes them back.
    toggle_pause(*app);
    // Read without pumping first, so the grabs must be released by the time toggle_pause returns.
    EXPECT_FALSE(probe.held_elsewhere(XK_F5, ControlMask | ShiftMask));
    EXPECT_FALSE(probe.held_elsewhere(XK_space, ControlMask));
    toggle_pause(*app);
    EXPECT_TRUE(probe.held_elsewhere(XK_F5, ControlMask | ShiftMask));
    EXPECT_TRUE(probe.held_elsewhere(XK_space, ControlMask));
}

}  // namespace
}  // namespace pelkora
