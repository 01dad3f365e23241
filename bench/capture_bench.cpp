// From the release of the hotkey's keys to the captured text, against a
// program that copies the moment Ctrl+C reaches it. Needs an X display
// (run it inside scripts/lib/x-session); the user's hands are XTest.

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_keyboard.hpp"

namespace pelkora {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSelection = "Greitai nukopijuotas tekstas.";

// A focused window that takes the clipboard as soon as Ctrl+C arrives and
// serves UTF8_STRING from then on.
class Copier {
public:
    Copier() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask | FocusChangeMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        c_ = XKeysymToKeycode(display_, XK_c);
        if (pipe(stop_) != 0) return;
        thread_ = std::thread([this] { loop(); });
    }
    ~Copier() {
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
        }
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ && thread_.joinable(); }

    void focus() {
        std::lock_guard lock(mutex_);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    // When the last Ctrl+C reached the program and when it had the clipboard.
    std::pair<Clock::time_point, Clock::time_point> last_copy() {
        std::lock_guard lock(mutex_);
        return {key_at_, owned_at_};
    }

private:
    void loop() {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                while (XPending(display_)) {
                    XEvent e;
                    XNextEvent(display_, &e);
                    handle(e);
                }
            }
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
        }
    }
    void handle(XEvent& e) {
        if (e.type == KeyPress && e.xkey.keycode == c_ && (e.xkey.state & ControlMask)) {
            key_at_ = Clock::now();
            XSetSelectionOwner(display_, clipboard_, window_, e.xkey.time);
            XFlush(display_);
            owned_at_ = Clock::now();
        } else if (e.type == SelectionRequest) {
            XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            reply.property = r.property ? r.property : r.target;
            if (r.target == utf8_) {
                XChangeProperty(display_, r.requestor, reply.property, utf8_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(kSelection), std::strlen(kSelection));
            } else if (r.target == targets_) {
                Atom list[] = {targets_, utf8_};
                XChangeProperty(display_, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), 2);
            } else {
                reply.property = None;
            }
            XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(display_);
        }
    }

    Display* display_;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
    KeyCode c_ = 0;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    Clock::time_point key_at_{}, owned_at_{};
    std::thread thread_;
};

void BM_ReleaseToCapturedText(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display: run it inside scripts/lib/x-session");
        return;
    }
    Copier copier;
    auto keyboard = X11Keyboard::create();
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
        XSync(hands, False);
        auto captured = std::async(std::launch::async, [&] { return capture_selection(io); });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the hotkey is held a moment
        const auto released = Clock::now();
        XTestFakeKeyEvent(hands, shift, False, CurrentTime);
        XTestFakeKeyEvent(hands, ctrl, False, CurrentTime);
        XSync(hands, False);
        const CaptureResult result = captured.get();
        const auto done = Clock::now();
        const auto* text = std::get_if<capture::Text>(&result);
        if (!text || text->text != kSelection) {
            state.SkipWithError("the capture did not return the copied text");
            break;
        }
        const auto [key_at, owned_at] = copier.last_copy();
        const double total = std::chrono::duration<double, std::milli>(done - released).count();
        const double copy = std::chrono::duration<double, std::milli>(owned_at - key_at).count();
        totals.push_back(total);
        beyond.push_back(total - copy);
        state.SetIterationTime(total / 1000.0);
    }
    XCloseDisplay(hands);
    if (totals.empty()) return;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto p90 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() * 9 / 10];
    };
    state.counters["median_ms"] = median(totals);
    state.counters["p90_ms"] = p90(totals);
    state.counters["beyond_copy_median_ms"] = median(beyond);
    state.counters["beyond_copy_p90_ms"] = p90(beyond);
}
BENCHMARK(BM_ReleaseToCapturedText)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelkora
