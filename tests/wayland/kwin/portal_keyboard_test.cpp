// Copy and paste chords through the RemoteDesktop portal into mousepad
// running as a native Wayland client of the headless KWin; the clipboard is
// read and set with wl-clipboard, the paste checked in the saved file.

#include "platform/linux/wayland/portal_keyboard.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "desktop/command_output.hpp"
#include "desktop/eventually.hpp"
#include "wayland/kwin/kwin_editor.hpp"
#include "wayland/kwin/portal_user.hpp"

namespace pelkora {
namespace {

// wl-paste waits for ever on KWin when the clipboard is empty.
std::string clipboard_text() {
    return test::output_of("timeout 3 wl-paste --no-newline --type text/plain 2>/dev/null");
}

class PortalKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto keyboard = PortalKeyboard::create(hold_);
        ASSERT_TRUE(keyboard) << keyboard.error().message;
        keyboard_ = std::move(*keyboard);
        ASSERT_EQ(user_.start(), "");
    }

    ShortcutHold hold_;
    std::unique_ptr<PortalKeyboard> keyboard_;
    test::PortalUser user_;
};

TEST_F(PortalKeyboardTest, CopiesTheSelectionAndPastesIntoANativeWaylandEditor) {
    test::KwinEditor editor("alpha beta gamma\n");
    ASSERT_TRUE(editor.running()) << editor.log();
    EXPECT_FALSE(keyboard_->modifiers_down()) << "no shortcut is held";

    // Until the window is up and focused the keys go nowhere, so select and
    // copy again until the text arrives: only our chord can put it there.
    const bool copied = test::eventually([&] {
        user_.press({KEY_LEFTCTRL, KEY_A});
        if (auto sent = keyboard_->send_copy(); !sent) return false;
        return clipboard_text() == "alpha beta gamma\n";
    });
    ASSERT_TRUE(copied) << "clipboard: " << clipboard_text() << "\n" << editor.log();

    // A paste of something else at the end, then the user saves.
    ASSERT_EQ(test::output_of("wl-copy --type text/plain 'PASTED' && echo ok"), "ok\n");
    ASSERT_TRUE(test::eventually([] { return clipboard_text() == "PASTED"; }));
    user_.press({KEY_LEFTCTRL, KEY_END});
    ASSERT_TRUE(keyboard_->send_paste());
    const bool saved = test::eventually([&] {
        user_.press({KEY_LEFTCTRL, KEY_S});
        return editor.saved() == "alpha beta gamma\nPASTED";
    });
    EXPECT_TRUE(saved) << "saved: " << editor.saved();

    // Alt let go without having been pressed changes nothing in the text.
    keyboard_->release_alt();
    user_.press({KEY_LEFTCTRL, KEY_S});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(editor.saved(), "alpha beta gamma\nPASTED");
    // wl-copy serves the clipboard until it changes hands.
    (void)test::output_of("timeout 3 wl-copy --clear");
}

}  // namespace
}  // namespace pelkora
