// The GlobalShortcuts portal on a headless KWin: registration, presses the
// desktop sees (keys sent through the RemoteDesktop portal, as a user would
// type them), their releases, and a second registration that replaces the set.

#include "platform/linux/wayland/portal_shortcuts.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "desktop/pump.hpp"
#include "wayland/kwin/portal_user.hpp"

namespace pelkora {
namespace {

Hotkey hotkey(Modifiers modifiers, Key key) {
    Hotkey h;
    h.modifiers = modifiers;
    h.key = key;
    return h;
}

constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
constexpr Modifiers kCtrlAlt{.ctrl = true, .alt = true};

TEST(PortalTrigger, NamesModifiersAndKeysTheWayKWinMatchesThem) {
    ShiftedDigits us;
    // Indexed by the digit, not by the place on the keyboard: the symbol of Shift+0 comes first,
    // then those of 1 to 9.
    const char* symbols[] = {"parenright", "exclam",      "at",        "numbersign", "dollar",
                             "percent",    "asciicircum", "ampersand", "asterisk",   "parenleft"};
    for (int i = 0; i < 10; ++i) us[i] = symbols[i];
    // Left unfilled, for a layout whose shifted symbols are not known.
    ShiftedDigits unknown;

    // With a known symbol, Shift+1 becomes "exclam" and SHIFT is dropped, as the symbol already
    // implies it. Without one, the trigger falls back to SHIFT and the digit. Ctrl+Alt+1 has no
    // Shift, so its digit stays, and letters and function keys keep SHIFT as it is.
    const std::vector<std::tuple<Hotkey, const ShiftedDigits*, std::string>> cases = {
        {hotkey(kCtrlShift, Key::d1), &us, "CTRL+exclam"},
        {hotkey(kCtrlShift, Key::d0), &us, "CTRL+parenright"},
        {hotkey(kCtrlShift, Key::d1), &unknown, "CTRL+SHIFT+1"},
        {hotkey(kCtrlAlt, Key::d1), &us, "CTRL+ALT+1"},
        {hotkey(kCtrlShift, Key::Q), &us, "CTRL+SHIFT+Q"},
        {hotkey({.alt = true, .win = true}, Key::Space), &us, "ALT+LOGO+space"},
        {hotkey({.shift = true}, Key::F12), &us, "SHIFT+F12"},
        {hotkey({.ctrl = true}, Key::F24), &us, "CTRL+F24"},
    };
    for (const auto& [h, shifted, text] : cases)
        EXPECT_EQ(portal_trigger(h, *shifted), text) << text;
    // The sessions here run with no layout named: xkbcommon's US default.
    EXPECT_EQ(shifted_digits()[1], "exclam");
}

class PortalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = PortalShortcuts::create(hold_);
        ASSERT_TRUE(created) << created.error().message;
        shortcuts_ = std::move(*created);
        // A second session plays the user at the keyboard.
        ASSERT_EQ(user_.start(), "");
    }

    void down(std::initializer_list<int> codes) { user_.down(codes); }
    void up(std::initializer_list<int> codes) { user_.up(codes); }
    void press(std::initializer_list<int> codes) { user_.press(codes); }

    ShortcutHold hold_;
    std::unique_ptr<PortalShortcuts> shortcuts_;
    test::PortalUser user_;
};

TEST_F(PortalShortcutsTest, APressRunsItsActionAndTheDesktopTellsWhenItIsLetGo) {
    int first = 0;
    int second = 0;
    bool held_in_action = false;
    ASSERT_TRUE(shortcuts_->register_hotkey(hotkey(kCtrlShift, Key::d1), [&] {
        ++first;
        held_in_action = hold_.held();
    }));
    ASSERT_TRUE(shortcuts_->register_hotkey(hotkey(kCtrlAlt, Key::Q), [&] { ++second; }));
    auto again = shortcuts_->register_hotkey(hotkey(kCtrlAlt, Key::Q), [] {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "the combination is already registered by this process");

    const auto seen = hold_.releases();
    down({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_1});
    ASSERT_TRUE(test::pump_until([&] { return first == 1; })) << "the press did not arrive";
    EXPECT_TRUE(held_in_action);
    EXPECT_TRUE(hold_.held());
    // Held past the key repeat's delay: still one press.
    test::pump_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(hold_.held());
    up({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_1});
    EXPECT_TRUE(test::pump_until([&] { return !hold_.held(); })) << "the release did not arrive";
    EXPECT_GT(hold_.releases(), seen);

    // Modifiers let go before the key end the hold as well.
    down({KEY_LEFTCTRL, KEY_LEFTALT, KEY_Q});
    EXPECT_TRUE(test::pump_until([&] { return second == 1; }));
    EXPECT_TRUE(hold_.held());
    for (int code : {KEY_LEFTCTRL, KEY_LEFTALT, KEY_Q})
        ASSERT_TRUE(user_.keyboard().send_key(code, false));
    EXPECT_TRUE(test::pump_until([&] { return !hold_.held(); })) << "the release did not arrive";
    // Other combinations and the registered key with other modifiers do nothing.
    press({KEY_LEFTCTRL, KEY_1});
    press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_W});
    test::pump_for(std::chrono::milliseconds(500));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(PortalShortcutsTest, ANewSetReplacesTheOldOneAndUnregisteringSilencesAll) {
    int old_presses = 0;
    int new_presses = 0;
    ASSERT_TRUE(shortcuts_->register_hotkey(hotkey(kCtrlAlt, Key::Q), [&] { ++old_presses; }));
    press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_Q});
    ASSERT_TRUE(test::pump_until([&] { return old_presses == 1; }));

    // As the program does after a settings change: drop all, register anew.
    ASSERT_TRUE(shortcuts_->unregister_all());
    ASSERT_TRUE(shortcuts_->register_hotkey(hotkey(kCtrlAlt, Key::W), [&] { ++new_presses; }));
    // The two actions add different amounts, so that 11 means one run of each: W twice would give
    // 2, and the digit twice 20.
    ASSERT_TRUE(
        shortcuts_->register_hotkey(hotkey(kCtrlShift, Key::d2), [&] { new_presses += 10; }));
    // The dropped combination is pressed before the new ones, so a press still delivered to it has
    // had its chance by the time the sum reaches 11.
    press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_Q});
    press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_W});
    press({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_2});
    ASSERT_TRUE(test::pump_until([&] { return new_presses == 11; }));
    EXPECT_EQ(old_presses, 1);

    // Paused: nothing is registered, nothing runs.
    ASSERT_TRUE(shortcuts_->unregister_all());
    press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_W});
    test::pump_for(std::chrono::milliseconds(500));
    // Still 11: with the set dropped, Ctrl+Alt+W no longer adds its 1.
    EXPECT_EQ(new_presses, 11);

    // And the same set comes back after the pause.
    ASSERT_TRUE(shortcuts_->register_hotkey(hotkey(kCtrlAlt, Key::W), [&] { ++new_presses; }));
    press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_W});
    // Exactly one more than before, so the press made during the pause was not kept and delivered
    // late.
    EXPECT_TRUE(test::pump_until([&] { return new_presses == 12; }));
}

TEST_F(PortalShortcutsTest, ACombinationKWinHoldsIsRefusedAndTheOthersStay) {
    int presses = 0;
    ASSERT_TRUE(shortcuts_->register_hotkey(hotkey(kCtrlAlt, Key::Q), [&] { ++presses; }));
    // KWin closes windows with Alt+F4.
    auto taken =
        shortcuts_->register_hotkey(hotkey({.alt = true}, Key::F4), [&] { presses += 10; });
    // The refusal comes back as an error from the registration itself. Its text must name the
    // combination in the portal's spelling and say who has it, so that the user knows which one to
    // change.
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().message.find("ALT+F4"), std::string::npos) << taken.error().message;
    EXPECT_NE(taken.error().message.find("another program"), std::string::npos)
        << taken.error().message;

    press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_Q});
    // The combination registered before the refusal still works. The refused action would have
    // added 10, so a count of 1 also shows that it did not run.
    EXPECT_TRUE(test::pump_until([&] { return presses == 1; }));
}

}  // namespace
}  // namespace pelkora
