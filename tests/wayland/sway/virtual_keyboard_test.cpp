// Keystrokes into a native Wayland editor through the virtual keyboard,
// checked with the desktop's own clipboard tools and the saved file.

#include "platform/linux/wayland/virtual_keyboard.hpp"

#include <gtest/gtest.h>

#include "desktop/command_output.hpp"
#include "wayland/sway/wayland_editor.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::output_of;

std::unique_ptr<VirtualKeyboard> keyboard() {
    auto kb = VirtualKeyboard::create();
    EXPECT_TRUE(kb) << (kb ? "" : kb.error().message);
    return kb ? std::move(*kb) : nullptr;
}

std::string clipboard() {
    return output_of("timeout 5 wl-paste --no-newline 2>/dev/null");
}

TEST(VirtualKeyboard, CopiesTheSelectionEvenWhileAnotherKeyboardHoldsShift) {
    test::WaylandEditor editor("alpha beta gamma");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    auto kb = keyboard();
    ASSERT_TRUE(kb);
    // The user still holding a modifier of the hotkey on their own keyboard.
    auto user = keyboard();
    ASSERT_TRUE(user);
    ASSERT_TRUE(kb->send_chord({"Control_L", "a"}));
    ASSERT_TRUE(user->set_key("Shift_L", true));
    output_of("wl-copy --clear");

    ASSERT_TRUE(kb->send_copy());
    EXPECT_TRUE(eventually([] { return clipboard() == "alpha beta gamma"; })) << clipboard();
    EXPECT_TRUE(user->set_key("Shift_L", false));
}

TEST(VirtualKeyboard, PastesAndSavesWithItsOwnChords) {
    test::WaylandEditor editor("one ");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    auto kb = keyboard();
    ASSERT_TRUE(kb);
    // wl-copy stays behind to serve the text: not on our pipe.
    output_of("wl-copy 'two three' >/dev/null 2>&1");
    ASSERT_TRUE(eventually([] { return clipboard() == "two three"; }));
    ASSERT_TRUE(kb->send_chord({"End"}));

    ASSERT_TRUE(kb->send_paste());
    // Control+Shift+S would ask for a new name instead of saving.
    auto user = keyboard();
    ASSERT_TRUE(user);
    ASSERT_TRUE(user->set_key("Shift_L", true));
    ASSERT_TRUE(kb->send_chord({"Control_L", "s"}));
    EXPECT_EQ(editor.saved_until("one two three"), "one two three");
    EXPECT_TRUE(user->set_key("Shift_L", false));
}

TEST(VirtualKeyboard, UnknownKeysFailWithoutSendingAnything) {
    auto kb = keyboard();
    ASSERT_TRUE(kb);
    const auto r = kb->send_chord({"Control_L", "NoSuchKey"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "no key named NoSuchKey");
    EXPECT_FALSE(kb->modifiers_down());
}

}  // namespace
}  // namespace pelkora
