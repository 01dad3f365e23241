/*
 * Checks how choose_backends turns the facts of a desktop session into one backend each for
 * keyboard, hotkeys, clipboard and focus, or into a problem text when the session cannot be
 * served. SessionFacts is filled by position: session type, desktop name, then whether there is a
 * Wayland display, an X display and a sway socket. The chosen backends then go to
 * selection_without_keys, which decides whether to read the primary selection instead of sending a
 * copy keystroke, and to describe_backends, which makes a line of text from them.
 */
#include "platform/linux/session_kind.hpp"

#include <gtest/gtest.h>

namespace pelkora {
namespace {

// Short names keep the table rows readable: H, C and F start the hotkey, clipboard and focus ones,
// and the first four are keyboards.
constexpr auto X = KeyboardBackend::x11;
constexpr auto VK = KeyboardBackend::virtual_keyboard;
constexpr auto RD = KeyboardBackend::remote_desktop_portal;
constexpr auto MU = KeyboardBackend::mutter;
constexpr auto HX = HotkeyBackend::x11;
constexpr auto HS = HotkeyBackend::sway;
constexpr auto HP = HotkeyBackend::portal;
constexpr auto CX = ClipboardBackend::x11;
constexpr auto DC = ClipboardBackend::data_control;
constexpr auto FX = FocusBackend::x11;
constexpr auto FS = FocusBackend::sway;
constexpr auto FW = FocusBackend::xwayland;

struct Case {
    const char* what;
    SessionFacts facts;
    bool wayland;
    KeyboardBackend keyboard;
    HotkeyBackend hotkeys;
    ClipboardBackend clipboard;
    FocusBackend focus;
    bool problem;
};

TEST(SessionKind, ChoosesEachCapabilitysBackendFromTheSession) {
    // A session type of x11 wins even with a Wayland display and a sway socket present. With an
    // empty or tty type, a Wayland display makes the session Wayland. A type of wayland without
    // such a display still counts as Wayland but gets X11 backends throughout. The desktop name is
    // matched by whole parts between colons: ubuntu:GNOME is GNOME, GNOME-Flashback is not and
    // gets the same backends as Hyprland.
    const Case cases[] = {
        {"X11 session", {"x11", "XFCE", false, true, false}, false, X, HX, CX, FX, false},
        {"X11 named although a Wayland socket is around",
         {"x11", "", true, true, true},
         false,
         X,
         HX,
         CX,
         FX,
         false},
        {"no session type, X display only",
         {"", "", false, true, false},
         false,
         X,
         HX,
         CX,
         FX,
         false},
        {"KDE on X11", {"x11", "KDE", false, true, false}, false, X, HX, CX, FX, false},
        {"sway", {"wayland", "sway", true, true, true}, true, VK, HS, DC, FS, false},
        {"sway, no session type", {"", "sway", true, true, true}, true, VK, HS, DC, FS, false},
        {"sway's socket without a Wayland display",
         {"wayland", "sway", false, true, true},
         true,
         X,
         HX,
         CX,
         FX,
         false},
        {"KDE on Wayland", {"wayland", "KDE", true, true, false}, true, RD, HP, DC, FW, false},
        {"GNOME on Wayland", {"wayland", "GNOME", true, true, false}, true, MU, HP, CX, FW, false},
        {"Ubuntu's GNOME",
         {"wayland", "ubuntu:GNOME", true, true, false},
         true,
         MU,
         HP,
         CX,
         FW,
         false},
        {"a name that only contains GNOME",
         {"wayland", "GNOME-Flashback", true, true, false},
         true,
         VK,
         HP,
         DC,
         FW,
         false},
        {"another wlroots desktop",
         {"wayland", "Hyprland", true, true, false},
         true,
         VK,
         HP,
         DC,
         FW,
         false},
        {"tty session with a Wayland socket",
         {"tty", "", true, true, false},
         true,
         VK,
         HP,
         DC,
         FW,
         false},
        {"Wayland without XWayland",
         {"wayland", "sway", true, false, true},
         true,
         X,
         HX,
         CX,
         FX,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto choice = choose_backends(c.facts);
        EXPECT_EQ(choice.backends.wayland, c.wayland);
        EXPECT_EQ(!choice.problem.empty(), c.problem);
        // A session with a problem has no backends worth checking, so the X11 values in that table
        // row are only fillers. The wayland flag is checked before this and does count.
        if (c.problem) continue;
        EXPECT_EQ(choice.backends.keyboard, c.keyboard);
        EXPECT_EQ(choice.backends.hotkeys, c.hotkeys);
        EXPECT_EQ(choice.backends.clipboard, c.clipboard);
        EXPECT_EQ(choice.backends.focus, c.focus);
    }
}

TEST(SessionKind, TellsTheUserWhyWithoutXWayland) {
    // The same facts as the table's last row; here the exact wording is pinned, so rewording the
    // message means changing this test.
    const auto choice = choose_backends({"wayland", "sway", true, false, true});
    EXPECT_EQ(
        choice.problem,
        "this Wayland session has no XWayland (DISPLAY is not set); Pelkora's windows need it");
}

// The keystroke copies wherever one reaches the user's programs; the primary
// selection, which may be an old one, is taken only where none does.
TEST(SessionKind, TakesTheSelectionWithoutKeysOnlyWhereNoKeystrokeReachesWaylandPrograms) {
    // Five desktops under two session types make ten sessions. In none of them does the backend
    // picked at first call for the primary selection.
    for (const char* desktop : {"sway", "KDE", "GNOME", "Hyprland", "XFCE"}) {
        for (const char* type : {"wayland", "x11"}) {
            SCOPED_TRACE(std::string(desktop) + " on " + type);
            // The socket flag is set for sway alone. Wrapping the literal in std::string makes
            // this compare the text, not two pointers.
            const auto chosen =
                choose_backends({type, desktop, true, true, desktop == std::string("sway")});
            EXPECT_FALSE(selection_without_keys(chosen.backends));
        }
    }
    // The answer is yes only when both halves hold: the keyboard is X11's, so keys miss Wayland
    // programs, and the clipboard is data-control, so their selection can be read. With either
    // half missing it is no.
    const struct {
        const char* what;
        KeyboardBackend keyboard;
        ClipboardBackend clipboard;
        bool without_keys;
    } fallbacks[] = {
        {"the keyboard fell back to X11's", X, DC, true},
        {"the keyboard and the clipboard fell back", X, CX, false},
        {"the clipboard fell back", VK, CX, false},
    };
    for (const auto& f : fallbacks) {
        SCOPED_TRACE(f.what);
        // Starts from KDE on Wayland, which gets the portal keyboard and data-control, and
        // overwrites those two as if opening them had failed. The wayland flag, hotkeys and focus
        // stay as chosen.
        BackendChoice opened = choose_backends({"wayland", "KDE", true, true, false}).backends;
        opened.keyboard = f.keyboard;
        opened.clipboard = f.clipboard;
        EXPECT_EQ(selection_without_keys(opened), f.without_keys);
    }
}

TEST(SessionKind, DescribesTheChoiceInOneLine) {
    const SessionFacts sway{"wayland", "sway", true, true, true};
    EXPECT_EQ(describe_backends(sway, choose_backends(sway).backends),
              "session wayland (sway): keyboard virtual-keyboard, hotkeys sway-bindings, focus "
              "sway-ipc, clipboard data-control, windows on XWayland");
    // Default values describe a plain X11 session: the type reads x11 though the facts name none,
    // an empty desktop name gets no brackets, and the note about XWayland is left out.
    EXPECT_EQ(describe_backends({}, {}),
              "session x11: keyboard x11, hotkeys x11, focus x11, clipboard x11");
}

}  // namespace
}  // namespace pelkora
