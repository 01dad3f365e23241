// From the release of a mode's hotkey to the result window mapped on screen,
// with the whole program in-process: the real hotkeys, keystrokes, clipboard
// and window shell with the real page, over a program that copies at once.
// Needs an X display with a window manager (run it inside scripts/lib/x-session).

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/setup.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "platform/assets.hpp"
#include "platform/linux/glib_event_loop.hpp"
#include "platform/linux/gtk_window_shell.hpp"
#include "platform/linux/web_engine_environment.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_focus.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_keyboard.hpp"
#include "x_copier.hpp"

namespace pelkora {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (done()) return true;
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr)) g_usleep(200);
    }
    return done();
}

void BM_ReleaseToResultWindowMapped(benchmark::State& state) {
    set_web_engine_environment();  // as the program runs its views
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("needs an X display: run it inside scripts/lib/x-session");
        return;
    }
    Copier copier;
    auto hotkeys = X11HotkeyFacility::create();
    auto keyboard = X11Keyboard::create();
    auto clipboard = X11Clipboard::create();
    auto focus = X11Focus::create();
    Display* hands = XOpenDisplay(nullptr);
    if (!copier.ok() || !hotkeys || !keyboard || !clipboard || !focus || !hands) {
        state.SkipWithError("cannot reach the X display");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("pelkora-press-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    fakes.credentials.key = "AIzaSyBenchmarkKey-0001";
    SystemMonotonicClock clock;
    GlibEventLoop loop{[] {}};
    loop.set_running(true);
    GtkWindowShell shell(loop, find_embedded_asset);
    App app(Platform{loop, shell, fakes.tray, **hotkeys, fakes.autostart, fakes.urls, fakes.credentials, **keyboard,
                     **clipboard, **focus, clock, *fakes.tasks, *fakes.blocking, *fakes.workers});
    shell.set_command_handler(
        [&app](CommandCall call, std::unique_ptr<CommandReply> reply) { handle_command(app, std::move(call), std::move(reply)); });
    std::ostringstream diagnostics;
    SetupInputs in{[&]() -> Result<fs::path> { return dir; },
                   [&]() -> Result<std::shared_ptr<GeminiClient>> {
                       return std::make_shared<GeminiClient>(transport, server.base());
                   },
                   {}, diagnostics};
    if (!setup_app(app, in)) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Both popups load their page before the first press, as at start-up.
    pump_until([] { return false; }, std::chrono::milliseconds(1500));
    GtkWindow* result = shell.gtk_window(window::result);
    Clock::time_point mapped_at{};
    g_signal_connect(result, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer at) -> gboolean {
                         *static_cast<Clock::time_point*>(at) = Clock::now();
                         return FALSE;
                     }),
                     &mapped_at);

    const KeyCode ctrl = XKeysymToKeycode(hands, XK_Control_L), shift = XKeysymToKeycode(hands, XK_Shift_L),
                  one = XKeysymToKeycode(hands, XK_1);
    std::vector<double> totals, beyond;
    for (auto _ : state) {
        copier.focus();
        server.push(test::sse_response({test::text_json("Gerai.")}));
        mapped_at = {};
        XTestFakeKeyEvent(hands, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(hands, shift, True, CurrentTime);
        XTestFakeKeyEvent(hands, one, True, CurrentTime);
        XTestFakeKeyEvent(hands, one, False, CurrentTime);
        XSync(hands, False);
        pump_until([] { return false; }, std::chrono::milliseconds(40));  // the hotkey is held a moment
        const auto released = Clock::now();
        XTestFakeKeyEvent(hands, shift, False, CurrentTime);
        XTestFakeKeyEvent(hands, ctrl, False, CurrentTime);
        XSync(hands, False);
        if (!pump_until([&] { return mapped_at != Clock::time_point{}; }, std::chrono::seconds(10))) {
            state.SkipWithError("the result window did not appear");
            break;
        }
        const auto [key_at, owned_at] = copier.last_copy();
        const double total = std::chrono::duration<double, std::milli>(mapped_at - released).count();
        totals.push_back(total);
        beyond.push_back(total - std::chrono::duration<double, std::milli>(owned_at - key_at).count());
        state.SetIterationTime(total / 1000.0);
        // Let the run end and the window go before the next press.
        pump_until([] { return false; }, std::chrono::milliseconds(150));
        hide_window(shell, window::result);
        pump_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(result)); }, std::chrono::seconds(5));
    }
    fakes.stop();
    (void)(*hotkeys)->unregister_all();
    XCloseDisplay(hands);
    fs::remove_all(dir);
    if (totals.empty()) return;
    const auto at = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(q * (v.size() - 1))];
    };
    state.counters["median_ms"] = at(totals, 0.5);
    state.counters["p90_ms"] = at(totals, 0.9);
    state.counters["beyond_copy_median_ms"] = at(beyond, 0.5);
}
BENCHMARK(BM_ReleaseToResultWindowMapped)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelkora
