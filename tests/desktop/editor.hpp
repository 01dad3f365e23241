#pragma once
// The user's text editor for tests on the virtual desktop: mousepad on a
// file of the test's choosing, driven with real key presses.
//
//   test::Editor editor("alpha beta gamma\n");
//   ASSERT_TRUE(editor.ready()) << editor.failure();
//   ASSERT_TRUE(editor.select_word("beta"));
//   ... the program under test copies or pastes ...
//   EXPECT_EQ(editor.save_until("alpha BETA gamma\n"), "alpha BETA gamma\n");
//
// Each editor is its own process with its own HOME and settings in a
// temporary folder (desktop/mousepad.hpp). It runs as whoever runs the test
// (root included, which only adds a warning bar to its window).
//
// Once ready() holds, the file's text is loaded and the window has the
// focus. Every method that presses keys first gives the editor the focus
// back if another window took it, and returns once the editor has handled
// the keys (see settle()), so the next step sees their effect. Keys sent
// by someone else (the program under test) are not waited for that way:
// a paste, say, lands only when the editor has fetched the clipboard, so
// wait for the saved text with save_until().
//
// Selections count in characters of the text last saved (at first the text
// the editor was started with). Letters, digits and the usual ASCII signs
// are typed on the keyboard's own keys; other characters make xdotool remap
// a spare key for a moment, which is slower and best kept out of tests.
// The editor is stopped and its folder removed in the destructor.
//
// Needs mousepad and xdotool (scripts/setup installs both); window() and
// pid() name the editor for the checks of the program's foreground window.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/mousepad.hpp"
#include "desktop/x_probe.hpp"
#include "platform/linux/x11/x11_error_trap.hpp"

extern char** environ;

namespace pelkora::test {

class Editor {
public:
    // Starts mousepad on `file_name` (in a fresh folder) holding exactly
    // `text`, and waits until its window shows the text and has the focus.
    explicit Editor(std::string_view text, std::string_view file_name = "note.txt")
        : failure_(start(text, file_name)), ready_(failure_.empty()) {}

    ~Editor() {
        mousepad_.stop();
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    bool ready() const { return ready_; }
    // Why it is not ready, with mousepad's own output.
    std::string failure() const { return failure_ + "\n--- mousepad's output:\n" + log(); }

    pid_t pid() const { return mousepad_.pid(); }
    Window window() const { return window_; }
    const std::filesystem::path& file() const { return mousepad_.file(); }
    std::string log() const { return mousepad_.log(); }

    // Gives the editor the focus unless it has it; true once it has. Asked
    // again every two seconds: a window the program showed just before (a
    // result window, slow to map on a loaded machine) may take the focus
    // after the first request went.
    bool focus() {
        if (active_window() == window_) return true;
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            run({"xdotool", "windowactivate", std::to_string(window_)});
            if (eventually([&] { return active_window() == window_; }, kAskAgain)) return true;
        }
        return false;
    }

    // Key presses in xdotool's names: "ctrl+a", "shift+Right", "Return".
    bool press(const std::vector<std::string>& keys) {
        if (!focus()) return false;
        std::vector<std::string> args = {"xdotool", "key", "--delay", "0"};
        args.insert(args.end(), keys.begin(), keys.end());
        return run(args) == 0 && settle();
    }

    bool select_all() { return press({"ctrl+a"}); }

    // Selects `length` characters from character `start` (0 is the start of
    // the text; a line feed is one character).
    bool select_range(std::size_t start, std::size_t length) {
        std::vector<std::string> keys = {"ctrl+Home"};
        keys.insert(keys.end(), start, "Right");
        keys.insert(keys.end(), length, "shift+Right");
        return press(keys);
    }

    // Selects the first occurrence of `word` in the text last saved.
    bool select_word(std::string_view word) {
        const auto text = mousepad_.file_text();
        if (!text) return false;
        const auto at = text->find(word);
        if (at == std::string::npos) return false;
        return select_range(characters(std::string_view(*text).substr(0, at)), characters(word));
    }

    // Types `text` where the cursor is, replacing the selection.
    bool type(std::string_view text) {
        if (!focus()) return false;
        return run({"xdotool", "type", "--", std::string(text)}) == 0 && settle();
    }

    // Saves (Ctrl+S) and reads the file back; nothing when either fails.
    std::optional<std::string> save() {
        if (!press({"ctrl+s"})) return std::nullopt;
        return mousepad_.file_text();
    }

    // Saves again and again until the file holds `expected` or the deadline
    // has passed; the text last saved.
    std::string save_until(std::string_view expected) {
        std::string last;
        eventually(
            [&] {
                last = save().value_or("");
                return last == expected;
            },
            kDeadline);
        return last;
    }

    // Returns once the editor has handled every event that reached it before
    // the call. A ping as window managers send it goes through the same
    // queue as key presses, and GTK answers it only after handling those
    // ahead of it.
    bool settle() {
        const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
        const Window root = DefaultRootWindow(display_);
        const long token = ++pings_;
        XErrorTrap trap(display_);
        // The answer goes to the root window's structure watchers.
        XSelectInput(display_, root, SubstructureNotifyMask);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = token;
        event.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(display_, window_, False, NoEventMask, &event);
        XFlush(display_);
        bool answered = false;
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (!answered && std::chrono::steady_clock::now() < end) {
            while (!answered && XPending(display_) > 0) {
                XEvent reply;
                XNextEvent(display_, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                           static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                           reply.xclient.data.l[1] == token &&
                           static_cast<Window>(reply.xclient.data.l[2]) == window_;
            }
            if (!answered) {
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                poll(&fd, 1, 50);
            }
        }
        XSelectInput(display_, root, NoEventMask);
        while (XPending(display_) > 0) {
            XEvent rest;
            XNextEvent(display_, &rest);
        }
        return answered;
    }

private:
    static constexpr std::chrono::milliseconds kDeadline{30'000};
    static constexpr std::chrono::milliseconds kAskAgain{2'000};

    // Code points, which is what the cursor keys step over in plain text.
    static std::size_t characters(std::string_view utf8) {
        std::size_t count = 0;
        for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
        return count;
    }

    bool wait_for_window() {
        eventually([&] { return mousepad_.exited() || find_window(); }, kDeadline);
        return window_ != 0;
    }

    // The title names the file once it is open; the text is loaded by then.
    bool find_window() {
        const std::string name = mousepad_.file().filename().string();
        for (Window w : cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
            const auto pid = cardinals(w, "_NET_WM_PID", XA_CARDINAL);
            if (pid.empty() || static_cast<pid_t>(pid[0]) != mousepad_.pid()) continue;
            if (title(w).find(name) == std::string::npos || !viewable(w)) continue;
            window_ = w;
            return true;
        }
        return false;
    }

    Window active_window() {
        const auto active = cardinals(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.empty() ? 0 : static_cast<Window>(active[0]);
    }

    std::vector<unsigned long> cardinals(Window w, const char* name, Atom type) {
        XErrorTrap trap(display_);
        std::vector<unsigned long> out;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1024, False,
                               type, &actual, &format, &count, &after, &data) == Success &&
            data != nullptr && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        if (data != nullptr) XFree(data);
        return out;
    }

    std::string title(Window w) {
        XErrorTrap trap(display_);
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024,
                               False, XInternAtom(display_, "UTF8_STRING", False), &actual, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && format == 8)
            out.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr) XFree(data);
        return out;
    }

    bool viewable(Window w) {
        XErrorTrap trap(display_);
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, w, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    // Runs a helper program to its end (or kills it after the deadline);
    // its exit status, or -1.
    static int run(const std::vector<std::string>& args) {
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) return -1;
        int status = 0;
        const bool ended =
            eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, kDeadline);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What went wrong, or nothing.
    std::string start(std::string_view text, std::string_view file_name) {
        if (!mousepad_.prepare(text, file_name)) return "cannot make a temporary folder";
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return "no X display";
        if (!mousepad_.spawn("x11")) return "cannot start mousepad";
        if (!wait_for_window()) return "mousepad's window with the file did not appear";
        if (!focus()) return "mousepad's window did not get the focus";
        if (!settle()) return "mousepad does not answer";
        return {};
    }

    Mousepad mousepad_;
    Display* display_ = nullptr;
    Window window_ = 0;
    long pings_ = 0;
    // Last: starting fills in the members above.
    std::string failure_;
    bool ready_ = false;
};

}  // namespace pelkora::test
