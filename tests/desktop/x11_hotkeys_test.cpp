// Global hotkeys on a real X server (scripts/lib/x-session): grabs against
// another client, and key presses faked with XTest.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <glib.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/x11_hotkeys.hpp"
#include "platform/linux/x11/x11_keys.hpp"
#include "values/hotkey_text.hpp"

namespace pelkora {
namespace {

// Runs the default main context until `done`, or gives up after a while.
bool pump_until(const std::function<bool()>& done) {
    bool gave_up = false;
    const guint timer = g_timeout_add(
        10'000,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &gave_up);
    while (!done() && !gave_up) g_main_context_iteration(nullptr, TRUE);
    if (!gave_up) g_source_remove(timer);
    return done();
}

// Runs the default main context for a while. Only to give the server time
// to do something that must not matter; never what a test waits for.
void pump_for(guint ms) {
    bool over = false;
    g_timeout_add(
        ms,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
}

Hotkey hotkey(const char* text) {
    auto parsed = parse_hotkey(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : Hotkey{};
}

// Counts the presses that reached one action.
struct Presses {
    int count = 0;
    std::function<void()> action() {
        return [this] { ++count; };
    }
};

int last_x_error = Success;
int record_x_error(Display*, XErrorEvent* event) {
    last_x_error = event->error_code;
    return 0;
}

// Not taken by the window manager of the test session.
constexpr const char* kSentinel = "Ctrl+Shift+F11";

class X11HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "needs an X display: run under scripts/lib/x-session";
        auto created = X11HotkeyFacility::create(hold_);
        ASSERT_TRUE(created.ok()) << created.error().message;
        facility_ = std::move(created.value());
        other_ = XOpenDisplay(nullptr);
        ASSERT_NE(other_, nullptr);
        masks_ = read_modifier_masks(other_);
        XkbGetAutoRepeatRate(other_, XkbUseCoreKbd, &repeat_delay_, &repeat_interval_);
        // The sentinel's press comes after every event faked before it, so
        // once it fired the facility has seen them all.
        ASSERT_TRUE(facility_->register_hotkey(hotkey(kSentinel), sentinel_.action()).ok());
    }

    void TearDown() override {
        if (other_ != nullptr) {
            XkbLockModifiers(other_, XkbUseCoreKbd, LockMask | masks_.num_lock, 0);
            XkbSetAutoRepeatRate(other_, XkbUseCoreKbd, repeat_delay_, repeat_interval_);
            XCloseDisplay(other_);  // also drops the grabs it took
        }
        facility_.reset();
    }

    KeyCode keycode(KeySym keysym) { return XKeysymToKeycode(other_, keysym); }
    KeyCode keycode(Key key) {
        auto code = keycode_for(other_, key);
        EXPECT_TRUE(code.ok()) << code.error().message;
        return code.ok() ? *code : 0;
    }

    void key_code(KeyCode code, bool down) {
        XTestFakeKeyEvent(other_, code, down ? True : False, CurrentTime);
        XSync(other_, False);
    }
    void key(KeySym keysym, bool down) { key_code(keycode(keysym), down); }

    std::vector<KeySym> modifier_keys(const Modifiers& m) {
        std::vector<KeySym> keys;
        if (m.ctrl) keys.push_back(XK_Control_L);
        if (m.shift) keys.push_back(XK_Shift_L);
        if (m.alt) keys.push_back(XK_Alt_L);
        if (m.win) keys.push_back(XK_Super_L);
        return keys;
    }

    // Presses the combination's modifiers and key, then lets go in reverse.
    void tap(const char* text) {
        const Hotkey h = hotkey(text);
        const auto mods = modifier_keys(h.modifiers);
        for (KeySym m : mods) key(m, true);
        key_code(keycode(h.key), true);
        key_code(keycode(h.key), false);
        for (auto it = mods.rbegin(); it != mods.rend(); ++it) key(*it, false);
    }

    // Returns once the facility has handled every event faked so far.
    void settle() {
        const int before = sentinel_.count;
        tap(kSentinel);
        ASSERT_TRUE(pump_until([&] { return sentinel_.count > before; }))
            << "the sentinel never fired";
    }

    void lock(unsigned bits, bool on) {
        XkbLockModifiers(other_, XkbUseCoreKbd, bits, on ? bits : 0);
        XSync(other_, False);
    }

    // Another client's grab of the combination with exactly `extra` locks;
    // the X error it got, or Success.
    int other_grab(const char* text, unsigned extra = 0) {
        const Hotkey h = hotkey(text);
        last_x_error = Success;
        XErrorHandler previous = XSetErrorHandler(record_x_error);
        XGrabKey(other_, keycode(h.key), modifier_state(h.modifiers, masks_) | extra,
                 DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
        XSync(other_, False);
        XSetErrorHandler(previous);
        return last_x_error;
    }

    std::vector<unsigned> lock_sets() const {
        return {0u, LockMask, masks_.num_lock, LockMask | masks_.num_lock};
    }

    X11HotkeyHold hold_;
    std::unique_ptr<X11HotkeyFacility> facility_;
    Display* other_ = nullptr;
    ModifierMasks masks_;
    unsigned repeat_delay_ = 0;
    unsigned repeat_interval_ = 0;
    Presses sentinel_;
};

TEST_F(X11HotkeysTest, FiresOnPressOnlyNotForRepeatsOrRelease) {
    Presses presses;
    ASSERT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Shift+1"), presses.action()).ok());

    // The server repeats a held key on its own; make it quick and hold on
    // for many repeats. (A second faked press of a key that is down is dropped.)
    XkbSetAutoRepeatRate(other_, XkbUseCoreKbd, 20, 10);
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    key(XK_1, true);
    ASSERT_TRUE(pump_until([&] { return presses.count >= 1; }));
    pump_for(300);
    key(XK_1, false);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    settle();
    EXPECT_EQ(presses.count, 1);

    tap("Ctrl+Shift+1");
    EXPECT_TRUE(pump_until([&] { return presses.count == 2; }));
}

// The server keeps the keyboard until the key that started the grab goes
// up, whatever the modifiers do: the hold names that key from before the
// action runs until then, also when the grabs are taken away meanwhile.
TEST_F(X11HotkeysTest, TheHoldNamesTheGrabsKeyFromThePressUntilItGoesUp) {
    std::optional<unsigned> held_in_action;
    ASSERT_TRUE(
        facility_
            ->register_hotkey(hotkey("Ctrl+Shift+1"), [&] { held_in_action = hold_.keycode(); })
            .ok());
    for (const bool unregistered : {false, true}) {
        SCOPED_TRACE(unregistered ? "grabs taken away while held" : "grabs kept");
        held_in_action.reset();
        key(XK_Control_L, true);
        key(XK_Shift_L, true);
        key(XK_1, true);
        ASSERT_TRUE(pump_until([&] { return held_in_action.has_value(); }));
        EXPECT_EQ(*held_in_action, keycode(XK_1));
        key(XK_Shift_L, false);
        key(XK_Control_L, false);
        if (unregistered) {
            ASSERT_TRUE(facility_->unregister_all().ok());
        }
        pump_for(100);
        EXPECT_EQ(hold_.keycode(), keycode(XK_1));
        key(XK_1, false);
        EXPECT_TRUE(pump_until([&] { return hold_.keycode() == 0; }));
    }
}

TEST_F(X11HotkeysTest, EachCombinationReachesOnlyItsOwnAction) {
    // Two sharing a key, each modifier, a bare key beyond F12 (whose keysym
    // the usual keymaps do not carry) and a plain function key.
    const std::vector<const char*> texts = {"Ctrl+K",    "Ctrl+Shift+K", "Alt+Z",
                                            "Win+Space", "F13",          "Ctrl+Shift+F5"};
    std::vector<Presses> presses(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        auto registered = facility_->register_hotkey(hotkey(texts[i]), presses[i].action());
        ASSERT_TRUE(registered.ok()) << texts[i] << ": " << registered.error().message;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        tap(texts[i]);
        settle();
        for (size_t j = 0; j < texts.size(); ++j)
            EXPECT_EQ(presses[j].count, j <= i ? 1 : 0) << "after " << texts[i] << ", " << texts[j];
    }
}

TEST_F(X11HotkeysTest, CapsLockAndNumLockDoNotMatter) {
    ASSERT_NE(masks_.num_lock, 0u) << "no modifier holds NumLock on this keyboard";
    Presses presses;
    ASSERT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Alt+7"), presses.action()).ok());
    int expected = 0;
    for (unsigned locks : lock_sets()) {
        SCOPED_TRACE(testing::Message() << "locked modifiers " << locks);
        lock(locks, true);
        tap("Ctrl+Alt+7");
        ++expected;
        EXPECT_TRUE(pump_until([&] { return presses.count == expected; }));
        lock(locks, false);
    }
}

TEST_F(X11HotkeysTest, KeyPressedDuringAnotherHotkeyStillFiresNextTime) {
    Presses space;
    Presses k;
    ASSERT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Space"), space.action()).ok());
    ASSERT_TRUE(facility_->register_hotkey(hotkey("Ctrl+K"), k.action()).ok());

    // Space's grab ends with its release, so K's later release goes to
    // another client and must not leave K counted as held.
    key(XK_Control_L, true);
    key(XK_space, true);
    key(XK_k, true);
    ASSERT_TRUE(pump_until([&] { return space.count == 1 && k.count == 1; }));
    key(XK_space, false);
    key(XK_k, false);
    key(XK_Control_L, false);
    settle();

    tap("Ctrl+K");
    EXPECT_TRUE(pump_until([&] { return k.count == 2; }));
    EXPECT_EQ(space.count, 1);
}

TEST_F(X11HotkeysTest, PressArrivingWhileRegisteringIsNotLost) {
    Presses presses;
    Presses other;
    ASSERT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Alt+8"), presses.action()).ok());
    // The press is on its way before the next registration waits for the
    // server, so Xlib reads it while waiting and the connection's
    // descriptor has nothing left to wake the loop with.
    tap("Ctrl+Alt+8");
    ASSERT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Alt+9"), other.action()).ok());
    EXPECT_TRUE(pump_until([&] { return presses.count == 1; }));
}

TEST_F(X11HotkeysTest, CombinationHeldByAnotherProgramIsRefusedAndLeavesNothingBehind) {
    // The other client holds only the CapsLock variant, so some of ours
    // get through before the refusal and must be given back.
    ASSERT_EQ(other_grab("Ctrl+Alt+K", LockMask), Success);

    Presses presses;
    auto refused = facility_->register_hotkey(hotkey("Ctrl+Alt+K"), presses.action());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the combination is held by another program");
    EXPECT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Alt+J"), presses.action()).ok());

    for (unsigned locks : {0u, masks_.num_lock, LockMask | masks_.num_lock})
        EXPECT_EQ(other_grab("Ctrl+Alt+K", locks), Success) << "lock variant " << locks;
}

TEST_F(X11HotkeysTest, UnregisterAllHandsCombinationsBackToOthers) {
    Presses presses;
    ASSERT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Alt+K"), presses.action()).ok());
    ASSERT_EQ(other_grab("Ctrl+Alt+K"), BadAccess);

    ASSERT_TRUE(facility_->unregister_all().ok());
    for (unsigned locks : lock_sets())
        EXPECT_EQ(other_grab("Ctrl+Alt+K", locks), Success) << "lock variant " << locks;

    // Nothing of the old set is remembered: the sentinel registers afresh.
    Presses again;
    ASSERT_TRUE(facility_->register_hotkey(hotkey(kSentinel), again.action()).ok());
    tap(kSentinel);
    EXPECT_TRUE(pump_until([&] { return again.count == 1; }));
    EXPECT_EQ(sentinel_.count, 0);
}

TEST_F(X11HotkeysTest, SameCombinationTwiceInThisProcessIsRefused) {
    Presses first;
    Presses second;
    ASSERT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Alt+L"), first.action()).ok());
    auto refused = facility_->register_hotkey(hotkey("alt + control + l"), second.action());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the combination is already registered by this process");

    tap("Ctrl+Alt+L");
    EXPECT_TRUE(pump_until([&] { return first.count == 1; }));
    settle();
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 0);
}

TEST_F(X11HotkeysTest, KeyMissingFromTheKeyboardIsRefusedUntilItComesBack) {
    const KeyCode q = keycode(XK_q);
    ASSERT_NE(q, 0);
    int per_code = 0;
    KeySym* saved = XGetKeyboardMapping(other_, q, 1, &per_code);
    ASSERT_NE(saved, nullptr);
    std::vector<KeySym> original(saved, saved + per_code);
    XFree(saved);
    auto set_q = [&](std::vector<KeySym> syms) {
        XChangeKeyboardMapping(other_, q, per_code, syms.data(), 1);
        XSync(other_, False);
        settle();  // the facility has seen the keyboard change
    };
    struct Restore {
        std::function<void()> fn;
        ~Restore() { fn(); }
    } restore{[&] { set_q(original); }};

    set_q(std::vector<KeySym>(original.size(), NoSymbol));
    Presses presses;
    auto refused = facility_->register_hotkey(hotkey("Ctrl+Q"), presses.action());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the key Q is not on this keyboard");

    set_q(original);
    EXPECT_TRUE(facility_->register_hotkey(hotkey("Ctrl+Q"), presses.action()).ok());
}

TEST(X11HotkeyFacilityCreate, UnreachableDisplayIsAnError) {
    const char* current = std::getenv("DISPLAY");
    const std::optional<std::string> saved =
        current ? std::optional<std::string>(current) : std::nullopt;

    X11HotkeyHold hold;
    setenv("DISPLAY", ":9876", 1);
    auto unreachable = X11HotkeyFacility::create(hold);
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().message, "cannot open the X display :9876");

    unsetenv("DISPLAY");
    auto unset = X11HotkeyFacility::create(hold);
    ASSERT_FALSE(unset.ok());
    EXPECT_EQ(unset.error().message, "no X display: DISPLAY is not set");

    if (saved) setenv("DISPLAY", saved->c_str(), 1);
}

}  // namespace
}  // namespace pelkora
