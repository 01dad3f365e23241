// sway's own bindings as our hotkeys: a press through a keyboard reaches
// on_press, the configuration's bindings are refused, ours go away.

#include "platform/linux/wayland/sway_hotkeys.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/command_output.hpp"
#include "fakes/fake_platform.hpp"
#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "wayland/sway/wayland_editor.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::output_of;

Hotkey hotkey(const char* text) {
    auto parsed = parse_hotkey(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Hotkey{};
}

// Whether sway holds a binding of these keys: unbinding one that is not
// there is sway's "Could not find binding", and touches nothing.
bool sway_binds(const std::string& keys, const char* by = "sym") {
    const std::string reply =
        output_of(std::string("swaymsg -r 'unbind") + by + " --no-repeat " + keys + "' 2>&1");
    return reply.find("Could not find binding") == std::string::npos;
}

struct SwayHotkeysTest : ::testing::Test {
    void SetUp() override {
        auto kb = VirtualKeyboard::create();
        ASSERT_TRUE(kb) << kb.error().message;
        keyboard = std::move(*kb);
        auto made = SwayHotkeys::create(loop);
        ASSERT_TRUE(made) << made.error().message;
        hotkeys = std::move(*made);
    }

    // Presses are posted to the loop; run it until `count` of them arrived.
    bool presses_reach(int count) {
        return eventually([&] {
            loop.drain();
            return presses == count;
        });
    }

    // Only to let something happen that must not.
    void run_loop_for(std::chrono::milliseconds time) {
        eventually(
            [&] {
                loop.drain();
                return false;
            },
            time);
    }

    test::FakeLoop loop;
    std::unique_ptr<VirtualKeyboard> keyboard;
    std::unique_ptr<SwayHotkeys> hotkeys;
    int presses = 0;
};

TEST_F(SwayHotkeysTest, APressRunsOnPressOnceAndOnlyOurs) {
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey("Ctrl+Shift+F9"), [&] { ++presses; }));
    int others = 0;
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey("Ctrl+Alt+9"), [&] { ++others; }));

    ASSERT_TRUE(keyboard->send_chord({"Control_L", "Shift_L", "F9"}));
    EXPECT_TRUE(presses_reach(1));
    ASSERT_TRUE(keyboard->send_chord({"Control_L", "Shift_L", "F9"}));
    EXPECT_TRUE(presses_reach(2));
    // A binding someone else made at run time is not ours.
    output_of("swaymsg 'bindsym Ctrl+Shift+F8 nop pelkora 1-1' >/dev/null");
    ASSERT_TRUE(keyboard->send_chord({"Control_L", "Shift_L", "F8"}));
    output_of("swaymsg 'unbindsym Ctrl+Shift+F8' >/dev/null");
    run_loop_for(std::chrono::milliseconds(300));
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(others, 0);

    // A digit is bound by symbol and by key position; a press runs one of them.
    ASSERT_TRUE(keyboard->send_chord({"Control_L", "Alt_L", "9"}));
    EXPECT_TRUE(eventually([&] {
        loop.drain();
        return others == 1;
    }));
    run_loop_for(std::chrono::milliseconds(300));
    EXPECT_EQ(others, 1);
}

TEST_F(SwayHotkeysTest, ADigitAnswersWhereTheLayoutTypesLettersOnTheNumberRow) {
    // The Lithuanian layout types ą where US types 1.
    auto lithuanian = VirtualKeyboard::create("lt");
    ASSERT_TRUE(lithuanian) << lithuanian.error().message;
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey("Ctrl+Shift+1"), [&] { ++presses; }));
    ASSERT_TRUE((*lithuanian)->send_chord({"Control_L", "Shift_L", "aogonek"}));
    EXPECT_TRUE(presses_reach(1));
}

TEST_F(SwayHotkeysTest, TheSameCombinationTwiceIsRefused) {
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey("Ctrl+Shift+F9"), [&] { ++presses; }));
    const auto again = hotkeys->register_hotkey(hotkey("Ctrl+Shift+F9"), [&] { ++presses; });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "the combination is already registered by this process");
}

TEST_F(SwayHotkeysTest, UnregisteringAndClosingLeaveNoBinding) {
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey("Ctrl+Shift+F9"), [&] { ++presses; }));
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey("Win+Space"), [&] { ++presses; }));
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey("Ctrl+Shift+1"), [&] { ++presses; }));
    ASSERT_TRUE(hotkeys->unregister_all());
    EXPECT_FALSE(sway_binds("Ctrl+Shift+F9"));
    EXPECT_FALSE(sway_binds("Mod4+space"));
    EXPECT_FALSE(sway_binds("Ctrl+Shift+1"));
    EXPECT_FALSE(sway_binds("Ctrl+Shift+10", "code"));
    ASSERT_TRUE(keyboard->send_chord({"Control_L", "Shift_L", "F9"}));
    run_loop_for(std::chrono::milliseconds(300));
    EXPECT_EQ(presses, 0);

    // Registering again works, and the facility's end takes the binding along.
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey("Ctrl+Shift+F9"), [&] { ++presses; }));
    hotkeys.reset();
    EXPECT_FALSE(sway_binds("Ctrl+Shift+F9"));
}

// The user's configuration gains a binding for the length of a test.
class ConfigBinding {
public:
    explicit ConfigBinding(const std::string& line) {
        const auto version =
            nlohmann::json::parse(output_of("swaymsg -r -t get_version"), nullptr, false);
        path_ = version.is_object() ? version.value("loaded_config_file_name", "") : "";
        std::ifstream in(path_);
        std::ostringstream text;
        text << in.rdbuf();
        original_ = text.str();
        std::ofstream(path_, std::ios::app) << "set $hyper Ctrl+Mod1\n" << line << "\n";
        output_of("swaymsg reload >/dev/null");
    }
    ~ConfigBinding() {
        std::ofstream(path_, std::ios::trunc) << original_;
        output_of("swaymsg reload >/dev/null");
    }
    bool ok() const { return !path_.empty() && !original_.empty(); }

private:
    std::string path_;
    std::string original_;
};

TEST_F(SwayHotkeysTest, ACombinationTheConfigurationBindsIsRefusedAndKept) {
    const std::string mark = "/tmp/pelkora-sway-binding-" + std::to_string(getpid());
    std::filesystem::remove(mark);
    ConfigBinding config("bindsym $hyper+Shift+k exec touch " + mark);
    ASSERT_TRUE(config.ok());

    const auto taken = hotkeys->register_hotkey(hotkey("Ctrl+Shift+Alt+K"), [&] { ++presses; });
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message,
              "sway's configuration already binds Ctrl+Shift+Alt+K (exec touch " + mark + ")");
    EXPECT_TRUE(hotkeys->register_hotkey(hotkey("Ctrl+Shift+Alt+L"), [&] { ++presses; }));

    // The user's binding still does what it did.
    ASSERT_TRUE(keyboard->send_chord({"Control_L", "Alt_L", "Shift_L", "k"}));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(mark); }));
    run_loop_for(std::chrono::milliseconds(300));
    EXPECT_EQ(presses, 0);
    std::filesystem::remove(mark);
}

}  // namespace
}  // namespace pelkora
