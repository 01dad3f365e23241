#include "platform/linux/session_kind.hpp"

#include <gtest/gtest.h>

namespace pelkora {
namespace {

constexpr auto X = KeyboardBackend::x11;
constexpr auto VK = KeyboardBackend::virtual_keyboard;

struct Case {
    const char* what;
    SessionFacts facts;
    bool wayland;
    KeyboardBackend keyboard;
    bool sway;  // hotkeys and focus through sway's IPC
    bool problem;
};

TEST(SessionKind, ChoosesEachCapabilitysBackendFromTheSession) {
    const Case cases[] = {
        {"X11 session", {"x11", "XFCE", false, true, false}, false, X, false, false},
        {"X11 named although a Wayland socket is around",
         {"x11", "", true, true, true},
         false,
         X,
         false,
         false},
        {"no session type, X display only", {"", "", false, true, false}, false, X, false, false},
        {"tty session with a Wayland socket",
         {"tty", "", true, true, false},
         true,
         X,
         false,
         false},
        {"sway", {"wayland", "sway", true, true, true}, true, VK, true, false},
        {"sway, no session type", {"", "sway", true, true, true}, true, VK, true, false},
        {"sway's socket without a Wayland display",
         {"wayland", "sway", false, true, true},
         true,
         X,
         false,
         false},
        {"KDE on Wayland", {"wayland", "KDE", true, true, false}, true, X, false, false},
        {"GNOME on Wayland", {"wayland", "GNOME", true, true, false}, true, X, false, false},
        {"Wayland without XWayland", {"wayland", "sway", true, false, true}, true, X, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto choice = choose_backends(c.facts);
        EXPECT_EQ(choice.backends.wayland, c.wayland);
        EXPECT_EQ(!choice.problem.empty(), c.problem);
        if (c.problem) continue;
        EXPECT_EQ(choice.backends.keyboard, c.keyboard);
        EXPECT_EQ(choice.backends.hotkeys, c.sway ? HotkeyBackend::sway : HotkeyBackend::x11);
        EXPECT_EQ(choice.backends.focus, c.sway ? FocusBackend::sway : FocusBackend::x11);
        // XWayland's clipboard until the data-control one is merged.
        EXPECT_EQ(choice.backends.clipboard, ClipboardBackend::x11);
    }
}

TEST(SessionKind, TellsTheUserWhyWithoutXWayland) {
    const auto choice = choose_backends({"wayland", "sway", true, false, true});
    EXPECT_EQ(
        choice.problem,
        "this Wayland session has no XWayland (DISPLAY is not set); Pelkora's windows need it");
}

TEST(SessionKind, DescribesTheChoiceInOneLine) {
    const SessionFacts sway{"wayland", "sway", true, true, true};
    EXPECT_EQ(describe_backends(sway, choose_backends(sway).backends),
              "session wayland (sway): keyboard virtual-keyboard, hotkeys sway-bindings, focus "
              "sway-ipc, clipboard x11, windows on XWayland");
    EXPECT_EQ(describe_backends({}, {}),
              "session x11: keyboard x11, hotkeys x11, focus x11, clipboard x11");
}

}  // namespace
}  // namespace pelkora
