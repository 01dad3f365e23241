// From the release of the hotkey's keys to the captured text, against a
// program that copies the moment Ctrl+C reaches it. Needs an X display
// (run it inside scripts/lib/x-session); the user's hands are XTest.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "platform/linux/x11/x11_clipboard.hpp"
#include "platform/linux/x11/x11_keyboard.hpp"
#include "x_copier.hpp"

namespace pelkora {
namespace {

using Clock = std::chrono::steady_clock;
// Each round holds Ctrl and Shift down over a separate X connection, starts capture_selection on
// another thread, and lets the keys go 60 ms later. The time runs from just before that release to
// the result being in hand, and a round counts only when the captured text equals
// Copier::kSelection.
void BM_ReleaseToCapturedText(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display: run it inside scripts/lib/x-session");
        return;
    }
    Copier copier;
    X11HotkeyHold no_hotkey;  // the keys come straight from XTest, no grab of ours
    auto keyboard = X11Keyboard::create(no_hotkey);
    auto clipboard = X11Clipboard::create();
    Display* hands = XOpenDisplay(nullptr);
    if (!copier.ok() || !keyboard || !clipboard || !hands) {
        state.SkipWithError("cannot reach the X display");
        return;
    }
    copier.focus();
    const KeyCode ctrl = XKeysymToKeycode(hands, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(hands, XK_Shift_L);
    SystemMonotonicClock clock;
    std::mutex lock;
    const CaptureIo io{**keyboard, **clipboard, clock, lock};
    // The user's clipboard before each press: one text format.
    (void)(*clipboard)->write_text("ankstesnis");

    std::vector<double> totals, beyond;
    for (auto _ : state) {
        XTestFakeKeyEvent(hands, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(hands, shift, True, CurrentTime);
        // The server has handled both presses once this returns, so the capture starts with the
        // modifiers already down.
        XSync(hands, False);
        auto captured = std::async(std::launch::async, [&] { return capture_selection(io); });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the hotkey is held a moment
        const auto released = Clock::now();
        XTestFakeKeyEvent(hands, shift, False, CurrentTime);
        XTestFakeKeyEvent(hands, ctrl, False, CurrentTime);
        // Without this the releases could sit in Xlib's output buffer while get() blocks, and the
        // keys would stay down.
        XSync(hands, False);
        const CaptureResult result = captured.get();
        const auto done = Clock::now();
        const auto* text = std::get_if<capture::Text>(&result);
        // Leaving with break rather than return still closes the connection below and reports the
        // rounds already measured.
        if (!text || text->text != Copier::kSelection) {
            state.SkipWithError("the capture did not return the copied text");
            break;
        }
        const auto [key_at, owned_at] = copier.last_copy();
        const double total = std::chrono::duration<double, std::milli>(done - released).count();
        // The program's own copying time, from the key reaching it to it owning the clipboard.
        // With a total of 30 ms and a copy of 8 ms, 22 ms goes into beyond.
        const double copy = std::chrono::duration<double, std::milli>(owned_at - key_at).count();
        totals.push_back(total);
        beyond.push_back(total - copy);
        state.SetIterationTime(total / 1000.0);
    }
    XCloseDisplay(hands);
    // The first round may have failed, and the lambdas below index into the vector, so it must
    // hold a sample.
    if (totals.empty()) return;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // With 40 samples this is index 20, the upper of the two middle values.
        return v[v.size() / 2];
    };
    const auto p90 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // 40 samples give index 36, the 37th smallest; the index stays below the size for any
        // sample count above zero.
        return v[v.size() * 9 / 10];
    };
    state.counters["median_ms"] = median(totals);
    state.counters["p90_ms"] = p90(totals);
    state.counters["beyond_copy_median_ms"] = median(beyond);
    state.counters["beyond_copy_p90_ms"] = p90(beyond);
}
// Manual time keeps the 60 ms hold out of the result.
BENCHMARK(BM_ReleaseToCapturedText)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelkora
