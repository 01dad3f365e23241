// Hotkey presses with the whole program in-process: the real hotkeys,
// keystrokes, clipboard and window shell with the real page, over a program
// that copies at once, the answers coming from the local stand-in.
//   - key release to the result window mapped on screen;
//   - the first answer byte leaving the stand-in to that text painted in the page;
//   - a second press to the first run's stream stopped (its connection closed).
// Needs an X display with a window manager (run it inside scripts/lib/x-session).

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "app/setup.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "platform/assets.hpp"
#include "platform/linux/gtk/glib_event_loop.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"
#include "platform/linux/gtk/web_engine_environment.hpp"
#include "platform/linux/x11/x11_clipboard.hpp"
#include "platform/linux/x11/x11_focus.hpp"
#include "platform/linux/x11/x11_hotkeys.hpp"
#include "platform/linux/x11/x11_keyboard.hpp"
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

void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void report(benchmark::State& state, std::vector<double> v, const std::string& prefix = "") {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
    state.counters[prefix + "median_ms"] = at(0.5);
    state.counters[prefix + "p90_ms"] = at(0.9);
    state.counters[prefix + "max_ms"] = v.back();
}

// The program as main() builds it, with fakes only where the benchmark is not
// looking (tray, autostart, credentials) and the stand-in behind the client.
class Program {
public:
    Program()
        : dir_(fs::temp_directory_path() / ("pelkora-press-bench-" + std::to_string(::getpid()))) {
        if (!copier.ok() || !hotkeys_ || !keyboard_ || !clipboard_ || !focus_ || !hands_) {
            failure = "cannot reach the X display";
            return;
        }
        fs::create_directories(dir_);
        fakes_.credentials.key = "AIzaSyBenchmarkKey-0001";
        loop_.set_running(true);
        shell = std::make_unique<GtkWindowShell>(loop_, find_embedded_asset);
        app_ = std::make_unique<App>(
            Platform{loop_, *shell, fakes_.tray, **hotkeys_, fakes_.autostart, fakes_.urls,
                     fakes_.credentials, **keyboard_, **clipboard_, **focus_, clock_, *fakes_.tasks,
                     *fakes_.blocking, *fakes_.workers, fakes_.region, fakes_.text_scale});
        shell->set_command_handler([this](CommandCall call, std::unique_ptr<CommandReply> reply) {
            handle_command(*app_, std::move(call), std::move(reply));
        });
        const SetupInputs in = test::setup_inputs(dir_, transport_, server.base(), diagnostics_);
        if (!setup_app(*app_, in)) {
            failure = "set-up failed";
            return;
        }
        // Both popups load their page before the first press, as at start-up.
        pump_for(std::chrono::milliseconds(1500));
        result = shell->gtk_window(window::result);
        g_signal_connect(result, "map-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer at) -> gboolean {
                             *static_cast<Clock::time_point*>(at) = Clock::now();
                             return FALSE;
                         }),
                         &mapped_at);
    }

    ~Program() {
        fakes_.stop();
        if (hotkeys_) (void)(*hotkeys_)->unregister_all();
        if (hands_) XCloseDisplay(hands_);
        fs::remove_all(dir_);
    }

    // Ctrl+Shift+1 as the user's hands give it: the combination goes down,
    // is held a moment, and the modifiers come up last. `down` and `up`
    // are when the mode key went down and when the modifiers were let go.
    void press_and_release(Clock::time_point* down = nullptr, Clock::time_point* up = nullptr) {
        const KeyCode ctrl = XKeysymToKeycode(hands_, XK_Control_L),
                      shift = XKeysymToKeycode(hands_, XK_Shift_L),
                      one = XKeysymToKeycode(hands_, XK_1);
        XTestFakeKeyEvent(hands_, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(hands_, shift, True, CurrentTime);
        XSync(hands_, False);
        if (down) *down = Clock::now();
        XTestFakeKeyEvent(hands_, one, True, CurrentTime);
        XTestFakeKeyEvent(hands_, one, False, CurrentTime);
        XSync(hands_, False);
        pump_for(std::chrono::milliseconds(40));
        if (up) *up = Clock::now();
        XTestFakeKeyEvent(hands_, shift, False, CurrentTime);
        XTestFakeKeyEvent(hands_, ctrl, False, CurrentTime);
        XSync(hands_, False);
    }

    // Presses the hotkey and waits for the result window to map: the key
    // release's time, or nothing when no window appeared.
    std::optional<Clock::time_point> press_until_mapped() {
        mapped_at = {};
        Clock::time_point released;
        press_and_release(nullptr, &released);
        if (!pump_until([&] { return mapped_at != Clock::time_point{}; }, std::chrono::seconds(10)))
            return std::nullopt;
        return released;
    }

    // Lets the run end and the window go before the next press.
    bool settle() {
        pump_for(std::chrono::milliseconds(150));
        hide_window(*shell, window::result);
        return pump_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(result)); },
                          std::chrono::seconds(5));
    }

    WebKitWebView* result_view() const {
        return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(result)));
    }

    // Runs `script` in the result page and waits for it to finish.
    bool evaluate(const std::string& script) {
        bool done = false;
        webkit_web_view_evaluate_javascript(
            result_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* r, gpointer flag) {
                if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                             r, nullptr))
                    g_object_unref(v);
                *static_cast<bool*>(flag) = true;
            },
            &done);
        return pump_until([&] { return done; }, std::chrono::seconds(10));
    }

    std::string failure;
    Copier copier;
    test::GeminiStandIn server;

private:
    X11HotkeyHold hold_;
    Result<std::unique_ptr<X11HotkeyFacility>> hotkeys_ = X11HotkeyFacility::create(hold_);
    Result<std::unique_ptr<X11Keyboard>> keyboard_ = X11Keyboard::create(hold_);
    Result<std::unique_ptr<X11Clipboard>> clipboard_ = X11Clipboard::create();
    Result<std::unique_ptr<X11Focus>> focus_ = X11Focus::create();
    Display* hands_ = XOpenDisplay(nullptr);
    fs::path dir_;
    CurlTransport transport_;
    test::FakePlatform fakes_;
    SystemMonotonicClock clock_;
    GlibEventLoop loop_{[] {}};
    std::ostringstream diagnostics_;

public:
    std::unique_ptr<GtkWindowShell> shell;
    GtkWindow* result = nullptr;
    Clock::time_point mapped_at{};

private:
    std::unique_ptr<App> app_;
};

bool display_ready(benchmark::State& state) {
    OwnEnvironment environment;
    set_web_engine_environment(environment);  // as the program runs its views
    if (std::getenv("DISPLAY") && gtk_init_check(nullptr, nullptr)) return true;
    state.SkipWithError("needs an X display: run it inside scripts/lib/x-session");
    return false;
}

void BM_ReleaseToResultWindowMapped(benchmark::State& state) {
    if (!display_ready(state)) return;
    Program program;
    if (!program.failure.empty()) {
        state.SkipWithError(program.failure.c_str());
        return;
    }
    std::vector<double> totals, beyond;
    for (auto _ : state) {
        program.copier.focus();
        program.server.push(test::sse_response({test::text_json("Gerai.")}));
        const auto released = program.press_until_mapped();
        if (!released) {
            state.SkipWithError("the result window did not appear");
            break;
        }
        const auto [key_at, owned_at] = program.copier.last_copy();
        const double total = ms_between(*released, program.mapped_at);
        totals.push_back(total);
        beyond.push_back(total - ms_between(key_at, owned_at));
        state.SetIterationTime(total / 1000.0);
        program.settle();
    }
    report(state, totals);
    report(state, beyond, "beyond_copy_");
}
BENCHMARK(BM_ReleaseToResultWindowMapped)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// Asks the result page for `script`'s value as text; empty on no answer.
std::string page_value(Program& program, const std::string& script) {
    struct Outcome {
        bool done = false;
        std::string text;
    } out;
    webkit_web_view_evaluate_javascript(
        program.result_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* r, gpointer data) {
            auto* o = static_cast<Outcome*>(data);
            if (JSCValue* v =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), r, nullptr)) {
                char* text = jsc_value_to_string(v);
                o->text = text ? text : "";
                g_free(text);
                g_object_unref(v);
            }
            o->done = true;
        },
        &out);
    pump_until([&] { return out.done; }, std::chrono::seconds(10));
    return out.text;
}

// The first press after the idle release: the web process has ended while
// nothing was shown, and the press starts it again beside the capture. From
// the key release to the result window mapped, and to its page showing the
// run (asked every 2 ms once mapped; the paint follows within a frame).
void BM_FirstPressAfterIdleRelease(benchmark::State& state) {
    if (!display_ready(state)) return;
    Program program;
    if (!program.failure.empty()) {
        state.SkipWithError(program.failure.c_str());
        return;
    }
    std::vector<double> mapped, shown, shown_beyond, copies;
    for (auto _ : state) {
        program.shell->release_views();
        pump_for(std::chrono::milliseconds(1500));
        program.copier.focus();
        program.server.push(test::sse_response({test::text_json("Gerai.")}));
        const auto released = program.press_until_mapped();
        if (!released) {
            state.SkipWithError("the result window did not appear");
            break;
        }
        Clock::time_point run_shown{};
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (page_value(program, "document.querySelector('#app .win .body') ? 'yes' : ''") ==
                "yes") {
                run_shown = Clock::now();
                break;
            }
            pump_for(std::chrono::milliseconds(2));
        }
        if (run_shown == Clock::time_point{}) {
            state.SkipWithError("the result page did not show the run");
            break;
        }
        const auto [key_at, owned_at] = program.copier.last_copy();
        const double copy = ms_between(key_at, owned_at);
        mapped.push_back(ms_between(*released, program.mapped_at));
        shown.push_back(ms_between(*released, run_shown));
        shown_beyond.push_back(ms_between(*released, run_shown) - copy);
        copies.push_back(copy);
        state.SetIterationTime(ms_between(*released, run_shown) / 1000.0);
        program.settle();
    }
    report(state, mapped, "mapped_");
    report(state, shown, "shown_");
    report(state, shown_beyond, "shown_beyond_copy_");
    report(state, copies, "copy_");
}
BENCHMARK(BM_FirstPressAfterIdleRelease)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Watches the result page for a marker text: notes when the event carrying it
// arrives and when a render has put it into the page; a task queued behind
// that rendering update (which paints) reports both, in milliseconds.
constexpr const char* kPaintWatch = R"js((() => {
  window.benchMarker = null;
  let arrived = 0, rendered = 0;
  const deliver = window.__pelkoraEvent;
  window.__pelkoraEvent = (message) => {
    const chunk = message && message.payload && message.payload.chunk;
    if (window.benchMarker && typeof chunk === "string" && chunk.includes(window.benchMarker) && !arrived)
      arrived = performance.now();
    deliver(message);
  };
  new MutationObserver(() => {
    const marker = window.benchMarker;
    if (marker && document.body.textContent.includes(marker)) {
      window.benchMarker = null;
      rendered = performance.now();
      setTimeout(() => {
        const painted = performance.now();
        window.webkit.messageHandlers.benchPainted.postMessage([rendered - arrived, painted - rendered].join(" "));
        arrived = 0;
      }, 0);
    }
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
})())js";

void BM_FirstByteToPainted(benchmark::State& state) {
    if (!display_ready(state)) return;
    Program program;
    if (!program.failure.empty()) {
        state.SkipWithError(program.failure.c_str());
        return;
    }
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(program.result_view());
    webkit_user_content_manager_register_script_message_handler(content, "benchPainted");
    struct Report {
        Clock::time_point at{};
        double to_render = 0, to_paint = 0;  // in the page: arrival → render → painted
    } painted;
    g_signal_connect(
        content, "script-message-received::benchPainted",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
            auto* report = static_cast<Report*>(data);
            report->at = Clock::now();
            char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
            std::sscanf(text, "%lf %lf", &report->to_render, &report->to_paint);
            g_free(text);
        }),
        &painted);
    if (!program.evaluate(kPaintWatch)) {
        state.SkipWithError("the result page did not answer");
        return;
    }
    // The answer starts at once, as the real service's usually does, so the
    // first text may come while the window is still being shown.
    const auto gap = std::chrono::milliseconds(state.range(0));
    std::vector<double> totals, to_page, to_render, to_paint;
    int n = 0;
    for (auto _ : state) {
        const std::string marker = "Žymė" + std::to_string(++n);
        if (!program.evaluate("window.benchMarker = '" + marker + "'")) break;
        program.copier.focus();
        test::ScriptedResponse answer =
            test::sse_response({test::text_json("**" + marker + "** – atsakymas.")});
        answer.body.front().delay = gap;
        answer.framing = test::Framing::chunked;
        program.server.push(answer);
        const std::size_t pieces = program.server.piece_times().size();
        painted = {};
        program.press_and_release();
        if (!pump_until([&] { return painted.at != Clock::time_point{}; },
                        std::chrono::seconds(10))) {
            state.SkipWithError("the answer was not painted");
            break;
        }
        const double total = ms_between(program.server.piece_times().at(pieces), painted.at);
        totals.push_back(total);
        to_page.push_back(total - painted.to_render - painted.to_paint);
        to_render.push_back(painted.to_render);
        to_paint.push_back(painted.to_paint);
        state.SetIterationTime(total / 1000.0);
        program.settle();
    }
    report(state, totals);
    report(state, to_page, "to_page_");
    report(state, to_render, "to_render_");
    report(state, to_paint, "to_paint_");
}
// 0: the answer right after the request; 300: the window long on screen.
BENCHMARK(BM_FirstByteToPainted)
    ->Arg(0)
    ->Arg(300)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

void BM_SecondPressToStreamStopped(benchmark::State& state) {
    if (!display_ready(state)) return;
    Program program;
    if (!program.failure.empty()) {
        state.SkipWithError(program.failure.c_str());
        return;
    }
    std::vector<double> totals;
    for (auto _ : state) {
        program.copier.focus();
        // The first answer streams its first words, then goes quiet.
        test::ScriptedResponse first = test::sse_response({test::text_json("Pirmasis atsakymas")});
        first.framing = test::Framing::chunked;
        first.stall = std::chrono::seconds(20);
        program.server.push(first);
        program.server.push(test::sse_response({test::text_json("Antrasis.")}));
        const std::size_t pieces = program.server.piece_times().size();
        const std::size_t ends = program.server.connection_ends().size();
        program.mapped_at = {};
        program.press_and_release();
        if (!pump_until(
                [&] {
                    return program.server.piece_times().size() > pieces &&
                           program.mapped_at != Clock::time_point{};
                },
                std::chrono::seconds(10))) {
            state.SkipWithError("the first run did not start");
            break;
        }
        // The result window took the focus; the user goes back to the program.
        pump_for(std::chrono::milliseconds(200));
        program.copier.activate();
        pump_for(std::chrono::milliseconds(100));
        Clock::time_point pressed;
        program.press_and_release(&pressed);
        if (!pump_until([&] { return program.server.connection_ends().size() > ends; },
                        std::chrono::seconds(10))) {
            state.SkipWithError("the first stream was not stopped");
            break;
        }
        const double total = ms_between(pressed, program.server.connection_ends().at(ends));
        totals.push_back(total);
        state.SetIterationTime(total / 1000.0);
        pump_until([&] { return program.server.connection_ends().size() > ends + 1; },
                   std::chrono::seconds(10));
        program.settle();
    }
    report(state, totals);
}
BENCHMARK(BM_SecondPressToStreamStopped)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelkora
