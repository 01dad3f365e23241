// Keys on GNOME's headless Wayland session (scripts/lib/mutter-session):
// the copy and paste chords reach a native Wayland mousepad through mutter's
// remote-desktop interface. mutter has no data-control, so the clipboard is
// read and written through its XWayland bridge, as the program does there.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/wayland/mutter_keyboard.hpp"
#include "platform/linux/x11/x11_clipboard.hpp"
#include "wayland/kwin/kwin_editor.hpp"
#include "wayland/mutter/mutter_user.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

constexpr unsigned kCtrl = 29, kKeyA = 30, kKeyS = 31;

class MutterKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Other chords the test needs (select all, save), from the user.
        ASSERT_TRUE(user_.ok());
        editor_ = std::make_unique<test::KwinEditor>("Labas rytas");
        ASSERT_TRUE(editor_->running()) << editor_->log();

        auto keyboard = MutterKeyboard::create();
        ASSERT_TRUE(keyboard) << keyboard.error().message;
        keyboard_ = std::move(*keyboard);
        auto clipboard = X11Clipboard::create();
        ASSERT_TRUE(clipboard) << clipboard.error().message;
        clipboard_ = std::move(*clipboard);
    }

    test::MutterUser user_;
    std::unique_ptr<test::KwinEditor> editor_;
    std::unique_ptr<MutterKeyboard> keyboard_;
    std::unique_ptr<X11Clipboard> clipboard_;
};

TEST_F(MutterKeyboardTest, CopiesFromAndPastesIntoANativeWaylandEditor) {
    // The window takes the focus once it shows; until then the keys go
    // nowhere. The clipboard crosses mutter's XWayland bridge a moment after
    // the editor takes it.
    ASSERT_TRUE(eventually([&] {
        user_.press(kCtrl, kKeyA);
        (void)clipboard_->empty();
        if (!keyboard_->send_copy()) return false;
        return eventually(
            [&] {
                auto text = clipboard_->read_text();
                return text && *text == "Labas rytas";
            },
            2s);
    })) << "the selection never reached the clipboard";

    ASSERT_TRUE(clipboard_->write_text("Ačiū, sudie"));
    EXPECT_TRUE(eventually([&] {
        user_.press(kCtrl, kKeyA);
        if (!keyboard_->send_paste()) return false;
        return eventually(
            [&] {
                user_.press(kCtrl, kKeyS);
                return editor_->saved() == "Ačiū, sudie";
            },
            2s);
    })) << editor_->saved();
}

TEST(MutterKeyboardSession, ClosesWhenNoChordHasComeForAWhile) {
    auto keyboard = MutterKeyboard::create(std::chrono::milliseconds(300));
    ASSERT_TRUE(keyboard) << keyboard.error().message;
    EXPECT_FALSE((*keyboard)->session_open());
    ASSERT_TRUE((*keyboard)->send_copy());
    EXPECT_TRUE((*keyboard)->session_open());
    EXPECT_TRUE(eventually([&] { return !(*keyboard)->session_open(); }, 5s));
    // The next chord opens a new one.
    ASSERT_TRUE((*keyboard)->send_paste());
    EXPECT_TRUE((*keyboard)->session_open());
}

TEST(MutterKeyboardCreate, FailsWithoutTheService) {
    // Another bus name cannot be faked here; the service's absence is what a
    // non-GNOME session gives, which the sway and KWin runs show. This checks
    // the message names what is missing when the bus is gone.
    const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keep = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    auto keyboard = MutterKeyboard::create();
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    ASSERT_FALSE(keyboard);
    EXPECT_NE(keyboard.error().message.find("session bus"), std::string::npos);
}

}  // namespace
}  // namespace pelkora
