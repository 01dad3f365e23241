// The keyboard and the foreground window on a real X server
// (scripts/lib/x-session): modifier keys pressed by another client, waits
// woken by their release, copy and paste into mousepad, handing the focus
// back, and who owns the window in front.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "desktop/editor.hpp"
#include "desktop/x_probe.hpp"
#include "platform/linux/process_owner.hpp"
#include "platform/linux/x11/x11_error_trap.hpp"
#include "platform/linux/x11/x11_focus.hpp"
#include "platform/linux/x11/x11_keyboard.hpp"

namespace pelkora {
namespace {

using test::Editor;
using test::eventually;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The clipboard's text as another program reads it; nothing while it has no owner.
std::optional<std::string> clipboard_text() {
    FILE* pipe = popen("xclip -o -selection clipboard 2>/dev/null", "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (const size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    if (pclose(pipe) != 0) return std::nullopt;
    return text;
}

// Another program takes the clipboard with `text`; true once it serves it.
bool put_on_clipboard(const std::string& text) {
    FILE* pipe = popen("xclip -i -selection clipboard >/dev/null 2>&1", "w");
    if (pipe == nullptr) return false;
    fwrite(text.data(), 1, text.size(), pipe);
    if (pclose(pipe) != 0) return false;
    // xclip takes the selection a moment after it returns.
    return eventually([&] { return clipboard_text() == text; });
}

std::string this_host() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// What a client says of a window's process: `_NET_WM_PID` and the machine
// it runs on (none: the property is removed). Any client may write both.
void claim_process(Display* display, Window window, unsigned long pid,
                   const std::optional<std::string>& machine) {
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    if (machine) {
        XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(machine->data()),
                        static_cast<int>(machine->size()));
    } else {
        XDeleteProperty(display, window, XA_WM_CLIENT_MACHINE);
    }
    XSync(display, False);
}

// A program of another user: xmessage under the unprivileged "nobody".
class OtherUsersProgram {
public:
    OtherUsersProgram() {
        std::vector<std::string> args = {
            "setpriv",  "--reuid=65534", "--regid=65534", "--clear-groups",
            "xmessage", "-name",         kName,           "hi"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~OtherUsersProgram() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    OtherUsersProgram(const OtherUsersProgram&) = delete;
    OtherUsersProgram& operator=(const OtherUsersProgram&) = delete;

    static constexpr const char* kName = "pelkora-other";

private:
    pid_t pid_ = -1;
};

class X11InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "needs an X display: run under scripts/lib/x-session";
        auto keyboard = X11Keyboard::create(hold_);
        ASSERT_TRUE(keyboard.ok()) << keyboard.error().message;
        keyboard_ = std::move(keyboard.value());
        auto focus = X11Focus::create();
        ASSERT_TRUE(focus.ok()) << focus.error().message;
        focus_ = std::move(focus.value());
        other_ = XOpenDisplay(nullptr);
        ASSERT_NE(other_, nullptr);
    }

    void TearDown() override {
        if (other_ != nullptr) XCloseDisplay(other_);  // its windows go with it
    }

    KeyCode keycode(KeySym keysym) { return XKeysymToKeycode(other_, keysym); }

    // A key pressed or released by another client; the server has taken it
    // when this returns.
    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(other_, keycode(keysym), down ? True : False, CurrentTime);
        XSync(other_, False);
    }

    // A plain window of the test process itself, without _NET_WM_PID: only
    // the server knows whose it is.
    Window own_window() {
        XErrorTrap trap(other_);
        const Window w = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 100, 100, 200, 100,
                                             0, 0, 0xffffff);
        XStoreName(other_, w, "the test's own window");
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(other_, w, &hints);
        XMapWindow(other_, w);
        trap.sync();
        return w;
    }

    // Activation as a pager would do it, independent of the code under test.
    static void activate_by_hand(Window w) {
        const std::string command =
            "xdotool windowactivate " + std::to_string(w) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    bool in_front(Window w) {
        return eventually([&] {
            const auto front = focus_->foreground();
            return front && front->window == w;
        });
    }

    // The managed window whose class name is `name`.
    std::optional<Window> client_named(const char* name) {
        XErrorTrap trap(other_);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<Window> found;
        if (XGetWindowProperty(other_, DefaultRootWindow(other_),
                               XInternAtom(other_, "_NET_CLIENT_LIST", False), 0, 1024, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) != Success)
            return found;
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (!XGetClassHint(other_, windows[i], &hint)) continue;
            if (hint.res_name != nullptr && std::string(hint.res_name) == name) found = windows[i];
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        if (data != nullptr) XFree(data);
        return found;
    }

    X11HotkeyHold hold_;  // no hotkey of ours here: the keys come from XTest
    std::unique_ptr<X11Keyboard> keyboard_;
    std::unique_ptr<X11Focus> focus_;
    Display* other_ = nullptr;
};

TEST_F(X11InputTest, ModifiersDownFollowsEachModifierKey) {
    const KeySym modifiers[] = {XK_Control_L, XK_Control_R, XK_Shift_L,
                                XK_Shift_R,   XK_Alt_L,     XK_Alt_R,
                                XK_Super_L,   XK_Super_R,   XK_ISO_Level3_Shift};
    EXPECT_FALSE(keyboard_->modifiers_down());
    for (KeySym modifier : modifiers) {
        SCOPED_TRACE(XKeysymToString(modifier));
        ASSERT_NE(keycode(modifier), 0) << "the test keyboard lacks the key";
        key(modifier, true);
        EXPECT_TRUE(keyboard_->modifiers_down());
        key(modifier, false);
        EXPECT_FALSE(keyboard_->modifiers_down());
    }
    // Other keys held do not count.
    key(XK_a, true);
    key(XK_Caps_Lock, true);
    EXPECT_FALSE(keyboard_->modifiers_down());
    key(XK_Caps_Lock, false);
    key(XK_Caps_Lock, true);  // a second tap, so Caps Lock ends up off again
    key(XK_Caps_Lock, false);
    key(XK_a, false);
}

// Our hotkey's grab keeps the keyboard until its own key goes up: that key
// counts as held while the server has it down, and no other plain key does.
TEST_F(X11InputTest, TheKeyHoldingOurGrabCountsAsHeld) {
    hold_.grabbed(keycode(XK_1));
    key(XK_1, true);
    EXPECT_TRUE(keyboard_->modifiers_down());
    key(XK_1, false);
    EXPECT_FALSE(keyboard_->modifiers_down());
    key(XK_2, true);
    EXPECT_FALSE(keyboard_->modifiers_down());
    key(XK_2, false);
    // The grab is over: the key is a key like any other again.
    hold_.released(keycode(XK_1));
    key(XK_1, true);
    EXPECT_FALSE(keyboard_->modifiers_down());
    key(XK_1, false);
}

TEST_F(X11InputTest, ReleaseAltLetsGoOfEitherAltKey) {
    for (KeySym alt : {XK_Alt_L, XK_Alt_R}) {
        SCOPED_TRACE(XKeysymToString(alt));
        key(alt, true);
        EXPECT_TRUE(keyboard_->modifiers_down());
        keyboard_->release_alt();
        EXPECT_FALSE(keyboard_->modifiers_down());
        key(alt, false);  // in case it did not
    }
    // Nothing held: nothing happens.
    keyboard_->release_alt();
    EXPECT_FALSE(keyboard_->modifiers_down());
}

TEST_F(X11InputTest, ReleasesCountReleasesOnlyAndWakeTheWait) {
    struct Case {
        const char* name;
        KeySym key;
        bool grabbed;  // another client holds the keyboard, as our own hotkey grab does
    };
    const Case cases[] = {{"modifier", XK_Control_L, false},
                          {"plain key", XK_a, false},
                          {"modifier under a grab", XK_Shift_R, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.grabbed) {
            ASSERT_EQ(XGrabKeyboard(other_, DefaultRootWindow(other_), False, GrabModeAsync,
                                    GrabModeAsync, CurrentTime),
                      GrabSuccess);
        }
        const auto before = keyboard_->releases();
        key(c.key, true);
        // A press changes nothing: the wait runs to its end.
        const auto until = Clock::now() + 200ms;
        EXPECT_TRUE(keyboard_->wait_release(before, until));
        EXPECT_TRUE(Clock::now() >= until) << "woken by a press";
        EXPECT_EQ(keyboard_->releases(), before);

        // The release from another client ends a long wait early.
        const auto deadline = Clock::now() + 5s;
        std::atomic<bool> woken = false;
        std::thread waiter([&] {
            EXPECT_TRUE(keyboard_->wait_release(before, deadline));
            woken = true;
        });
        std::this_thread::sleep_for(50ms);  // most likely waiting by now; either way it must end
        EXPECT_FALSE(woken);
        key(c.key, false);
        waiter.join();
        EXPECT_TRUE(Clock::now() < deadline) << "not woken by the release";
        EXPECT_NE(keyboard_->releases(), before);

        // A count already past `seen` does not wait at all.
        const auto now = Clock::now();
        EXPECT_TRUE(keyboard_->wait_release(before, now + 5s));
        EXPECT_TRUE(Clock::now() < now + 5s) << "waited for a release already counted";
        if (c.grabbed) {
            XUngrabKeyboard(other_, CurrentTime);
            XSync(other_, False);
        }
    }
}

TEST_F(X11InputTest, WaitForKeysEndsWhenTheLastModifierGoesUp) {
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    SystemMonotonicClock clock;
    std::atomic<bool> last_up = false;
    std::atomic<bool> returned_early = false;
    bool released = false;
    std::thread waiter([&] {
        released = wait_keys_released(*keyboard_, clock);
        returned_early = !last_up;
    });
    std::this_thread::sleep_for(50ms);
    key(XK_Shift_L, false);  // Control is still down
    std::this_thread::sleep_for(50ms);
    last_up = true;
    key(XK_Control_L, false);
    waiter.join();
    EXPECT_TRUE(released);
    EXPECT_FALSE(returned_early);

    // Nothing held: no wait at all.
    EXPECT_TRUE(wait_keys_released(*keyboard_, clock));
}

TEST_F(X11InputTest, CopyPutsTheEditorsSelectionOnTheClipboard) {
    Editor editor("alpha beta gamma\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(put_on_clipboard("before"));
    ASSERT_TRUE(editor.select_word("beta"));

    ASSERT_TRUE(keyboard_->send_copy().ok());
    EXPECT_TRUE(eventually([] { return clipboard_text() == "beta"; }))
        << clipboard_text().value_or("");
    EXPECT_FALSE(keyboard_->modifiers_down());
}

TEST_F(X11InputTest, PasteReplacesTheEditorsSelectionWithTheClipboard) {
    Editor editor("alpha beta gamma\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(put_on_clipboard("žodis\nkitas"));
    ASSERT_TRUE(editor.select_word("beta"));

    ASSERT_TRUE(keyboard_->send_paste().ok());
    EXPECT_EQ(editor.save_until("alpha žodis\nkitas gamma\n"), "alpha žodis\nkitas gamma\n");
    EXPECT_FALSE(keyboard_->modifiers_down());
}

TEST_F(X11InputTest, CopyAndPasteFailWhenTheKeyboardHasNoSuchKey) {
    // The keyboard map changes under a running keyboard: C goes away, then comes back.
    const KeyCode c = keycode(XK_c);
    int per_code = 0;
    KeySym* saved = XGetKeyboardMapping(other_, c, 1, &per_code);
    ASSERT_NE(saved, nullptr);
    std::vector<KeySym> original(saved, saved + per_code);
    XFree(saved);
    std::vector<KeySym> empty(per_code, NoSymbol);
    XChangeKeyboardMapping(other_, c, per_code, empty.data(), 1);
    XSync(other_, False);

    const auto copy = keyboard_->send_copy();
    const auto paste = keyboard_->send_paste();
    XChangeKeyboardMapping(other_, c, per_code, original.data(), 1);
    XSync(other_, False);

    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error().message, "the keyboard has no C key");
    EXPECT_TRUE(paste.ok());
    EXPECT_TRUE(keyboard_->send_copy().ok());
}

TEST_F(X11InputTest, ForegroundNamesTheWindowInFrontAndWhetherItIsOurs) {
    Editor editor("text\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    EXPECT_EQ(focus_->foreground(), (ForegroundWindow{editor.window(), false}));

    const Window mine = own_window();
    activate_by_hand(mine);
    ASSERT_TRUE(in_front(mine));
    EXPECT_EQ(focus_->foreground(), (ForegroundWindow{mine, true}));
}

TEST_F(X11InputTest, ActivateGivesTheEditorTheFocusBack) {
    Editor editor("text\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    const Window mine = own_window();
    activate_by_hand(mine);
    ASSERT_TRUE(in_front(mine));

    focus_->activate(editor.window());
    ASSERT_TRUE(in_front(editor.window()));
    // The keyboard's focus too: keys now go to the editor.
    ASSERT_TRUE(editor.select_all());
    ASSERT_TRUE(put_on_clipboard("back"));
    ASSERT_TRUE(keyboard_->send_paste().ok());
    EXPECT_EQ(editor.save_until("back"), "back");
}

TEST_F(X11InputTest, PasteIsRefusedOnlyForAnotherUsersProgram) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
    Editor editor("text\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    EXPECT_FALSE(focus_->paste_target_refused());

    OtherUsersProgram other;
    std::optional<Window> window;
    ASSERT_TRUE(
        eventually([&] { return (window = client_named(OtherUsersProgram::kName)).has_value(); }));
    activate_by_hand(*window);
    ASSERT_TRUE(in_front(*window));
    EXPECT_EQ(focus_->foreground(), (ForegroundWindow{*window, false}));
    EXPECT_TRUE(focus_->paste_target_refused());

    // Any client may write a window's _NET_WM_PID; the check goes by what
    // the server knows of the window's client.
    const unsigned long our_pid = static_cast<unsigned long>(getpid());
    XChangeProperty(other_, *window, XInternAtom(other_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&our_pid), 1);
    XSync(other_, False);
    EXPECT_TRUE(focus_->paste_target_refused());

    ASSERT_TRUE(editor.focus());
    EXPECT_FALSE(focus_->paste_target_refused());
}

// Another program's window that names our process is not ours: the
// server's record of its client wins over what the client wrote, whatever
// machine it names.
TEST_F(X11InputTest, AWindowClaimingOurProcessIsTakenForItsClientsProgram) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
    OtherUsersProgram other;
    std::optional<Window> window;
    ASSERT_TRUE(
        eventually([&] { return (window = client_named(OtherUsersProgram::kName)).has_value(); }));
    activate_by_hand(*window);
    ASSERT_TRUE(in_front(*window));
    const std::optional<std::string> machines[] = {std::nullopt, this_host(), "kitas-kompiuteris"};
    for (const auto& machine : machines) {
        SCOPED_TRACE(machine.value_or("no machine named"));
        claim_process(other_, *window, static_cast<unsigned long>(getpid()), machine);
        EXPECT_EQ(focus_->foreground(), (ForegroundWindow{*window, false}));
        // Its owner is the server's: the other user, so no keys go there.
        EXPECT_TRUE(focus_->paste_target_refused());
    }
}

TEST_F(X11InputTest, WithNoWindowInFrontThereIsNothingToRefuse) {
    const Window mine = own_window();
    activate_by_hand(mine);
    ASSERT_TRUE(in_front(mine));
    XDestroyWindow(other_, mine);
    XSync(other_, False);

    // The window manager may keep naming the window it last activated.
    EXPECT_TRUE(eventually([&] { return !focus_->foreground().has_value(); }));
    EXPECT_FALSE(focus_->paste_target_refused());
}

TEST_F(X11InputTest, WorkersMayCallAtOnceWhileWindowsComeAndGo) {
    // Windows vanish between being named in front and being asked about:
    // the errors that brings must stay with the connection that made them.
    std::atomic<bool> done = false;
    std::atomic<int> calls = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&, i] {
            while (!done) {
                if (i == 0) {
                    if (const auto front = focus_->foreground()) focus_->activate(front->window);
                } else if (i == 1) {
                    focus_->paste_target_refused();
                } else {
                    keyboard_->modifiers_down();
                }
                ++calls;
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        const Window w = own_window();
        activate_by_hand(w);
        XDestroyWindow(other_, w);
        XSync(other_, False);
    }
    done = true;
    for (auto& worker : workers) worker.join();
    EXPECT_GT(calls, 0);
}

// An X server of its own with no window manager at all.
class BareXServer {
public:
    // `options` go to Xvfb as well, such as extensions to leave out.
    explicit BareXServer(const std::vector<std::string>& options = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten",
                                         "tcp",  "-screen",    "0", "640x480x24"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // It writes its display number and a line feed once it listens, and
        // gives up if the pipe is closed before it is done.
        number_pipe_ = fds[0];
        std::string number;
        pollfd ready{number_pipe_, POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&ready, 1, 30'000) == 1 && read(number_pipe_, &c, 1) == 1 &&
               c != '\n')
            number += c;
        if (c == '\n' && !number.empty()) name_ = ":" + number;
    }
    ~BareXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(number_pipe_);
    }
    BareXServer(const BareXServer&) = delete;
    BareXServer& operator=(const BareXServer&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    int number_pipe_ = -1;
    std::string name_;
};

// The focus facility of `server`'s display; ours stays $DISPLAY.
Result<std::unique_ptr<X11Focus>> focus_on(const BareXServer& server) {
    const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server.name().c_str(), 1);
    auto created = X11Focus::create();
    setenv("DISPLAY", saved.c_str(), 1);
    return created;
}

TEST(X11FocusWithoutWindowManagerTest, FocusesAndFindsTopLevelWindowsItself) {
    BareXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    auto created = focus_on(server);
    ASSERT_TRUE(created.ok()) << created.error().message;
    auto& focus = *created.value();
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);

    // What a window manager that died leaves behind: names of a check
    // window that is gone and of a window said to be active.
    const unsigned long gone = 0x3fffff;
    const Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&gone),
                    1);
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&active_atom), 1);
    XChangeProperty(display, root, active_atom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&gone), 1);

    Window windows[2];
    for (Window& w : windows) {
        w = XCreateSimpleWindow(display, root, 10, 10, 100, 100, 0, 0, 0xffffff);
        XMapWindow(display, w);
    }
    // Programs give the focus to a window inside their top-level one.
    const Window inner = XCreateSimpleWindow(display, windows[1], 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, inner);
    XSync(display, False);
    EXPECT_EQ(focus.foreground(), std::nullopt);

    focus.activate(windows[0]);
    EXPECT_EQ(focus.foreground(), (ForegroundWindow{windows[0], true}));
    XSetInputFocus(display, inner, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(focus.foreground(), (ForegroundWindow{windows[1], true}));
    focus.activate(windows[0]);
    EXPECT_EQ(focus.foreground(), (ForegroundWindow{windows[0], true}));
    EXPECT_FALSE(focus.paste_target_refused());
    XCloseDisplay(display);
}

// A server that cannot name a window's process leaves only the client's own
// word, which counts only when the client says it runs on this machine.
TEST(X11FocusWithoutXResourceTest, TrustsAClaimedProcessOnlyFromThisMachine) {
    BareXServer server({"-extension", "X-Resource"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    auto created = focus_on(server);
    ASSERT_TRUE(created.ok()) << created.error().message;
    auto& focus = *created.value();
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    int event_base = 0, error_base = 0;
    ASSERT_FALSE(XResQueryExtension(display, &event_base, &error_base)) << "X-Resource is there";

    const Window w =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 100, 100, 0, 0, 0xffffff);
    XMapWindow(display, w);
    XSync(display, False);
    focus.activate(w);
    struct Case {
        const char* name;
        std::optional<std::string> machine;
        bool ours;
    };
    const Case cases[] = {{"no machine named", std::nullopt, false},
                          {"this machine", this_host(), true},
                          {"another machine", "kitas-kompiuteris", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        claim_process(display, w, static_cast<unsigned long>(getpid()), c.machine);
        EXPECT_EQ(focus.foreground(), (ForegroundWindow{w, c.ours}));
        // A process we cannot name has no owner we can read.
        EXPECT_EQ(focus.paste_target_refused(), !c.ours);
    }
    XCloseDisplay(display);
}

// The editor fixture's promise to the tests that use it: once a call that
// presses keys returns, the editor has handled them.
TEST(EditorTest, SavesWhatWasJustTyped) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    Editor editor("one two\nthree\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(editor.select_word("three"));
    ASSERT_TRUE(editor.type("3"));
    EXPECT_EQ(editor.save(), "one two\n3\n");
    ASSERT_TRUE(editor.select_range(0, 3));
    ASSERT_TRUE(editor.type("1"));
    EXPECT_EQ(editor.save(), "1 two\n3\n");
}

TEST(ProcessOwnerTest, ReadsTheRealAndEffectiveUser) {
    const auto ours = process_owner(getpid());
    ASSERT_TRUE(ours.ok()) << ours.error().message;
    EXPECT_EQ(*ours, (ProcessOwner{getuid(), geteuid()}));
    for (pid_t missing : {0, -1, 0x3fffffff}) EXPECT_FALSE(process_owner(missing).ok()) << missing;
}

}  // namespace
}  // namespace pelkora
