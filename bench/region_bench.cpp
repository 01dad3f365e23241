// Marking a part of a 4K screen on X11: from the release of the mouse button
// to the picture handed back (what the user waits for before the menu or the
// mode's run starts), and from the start of a pick to the overlay holding
// the mouse and keys. The bench starts its own 3840x2160 Xvfb, so it needs
// none around it; the user's hands are XTest.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "platform/linux/x11/x11_region_picker.hpp"

namespace pelkora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 3840, kScreenHeight = 2160;

// A private X server of 4K, gone with the object.
class Screen4K {
public:
    Screen4K() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen =
                std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        if (n <= 0) return;
        name_ = ":" + std::string(buffer, static_cast<std::size_t>(n));
        while (!name_.empty() && (name_.back() == '\n' || name_.back() == ' ')) name_.pop_back();
        hands_ = XOpenDisplay(name_.c_str());
    }
    ~Screen4K() {
        if (hands_) XCloseDisplay(hands_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return hands_ != nullptr; }
    const std::string& name() const { return name_; }
    Display* hands() const { return hands_; }

    // Whether a pick holds the keyboard: a grab of ours is refused.
    bool grabbed() {
        const int got = XGrabKeyboard(hands_, DefaultRootWindow(hands_), False, GrabModeAsync,
                                      GrabModeAsync, CurrentTime);
        if (got == GrabSuccess) XUngrabKeyboard(hands_, CurrentTime);
        XSync(hands_, False);
        return got == AlreadyGrabbed;
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(hands_, 0, x, y, CurrentTime);
        XSync(hands_, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(hands_, 1, down ? True : False, CurrentTime);
        XFlush(hands_);
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* hands_ = nullptr;
};

// Release → picture, for a part `state.range(0)` percent of the screen on
// each side (100: a click on the bare desktop takes the whole monitor).
void BM_ReleaseToPicture4K(benchmark::State& state) {
    Screen4K screen;
    if (!screen.ok()) {
        state.SkipWithError("cannot start Xvfb");
        return;
    }
    X11RegionPicker picker(screen.name());
    const int percent = static_cast<int>(state.range(0));
    const int w = kScreenWidth * percent / 100, h = kScreenHeight * percent / 100;
    for (auto _ : state) {
        screen.move(10, 10);
        auto pick = std::async(std::launch::async, [&] { return picker.pick({}); });
        while (!screen.grabbed()) std::this_thread::sleep_for(1ms);
        screen.move(10, 10);
        screen.button(true);
        if (percent < 100) {
            screen.move(10 + w / 2, 10 + h / 2);
            screen.move(10 + w, 10 + h);
        }
        XSync(screen.hands(), False);
        const auto start = Clock::now();
        screen.button(false);
        const auto outcome = pick.get();
        const auto end = Clock::now();
        if (!outcome || !std::holds_alternative<RegionPicked>(*outcome)) {
            state.SkipWithError("the pick did not end with a picture");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_ReleaseToPicture4K)
    ->Arg(80)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The start of a pick → the overlay up with the mouse and keys held: the
// screen read, its picture and its dimmed copy.
void BM_StartToOverlay4K(benchmark::State& state) {
    Screen4K screen;
    if (!screen.ok()) {
        state.SkipWithError("cannot start Xvfb");
        return;
    }
    X11RegionPicker picker(screen.name());
    for (auto _ : state) {
        const auto start = Clock::now();
        auto pick = std::async(std::launch::async, [&] { return picker.pick({}); });
        while (!screen.grabbed()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        screen.button(true);
        screen.button(false);  // a click: the whole monitor, then the pick is over
        (void)pick.get();
    }
}
BENCHMARK(BM_StartToOverlay4K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace pelkora
