// Global hotkeys under Wine: the combination each hotkey registers, another
// program's hold reported with the system's text, and a real key press
// (SendInput) reaching the action.
//
// Not shown here: Wine ignores MOD_NOREPEAT, so a held combination repeats
// under Wine; that it does not on Windows rests on the flag alone, checked
// below only as a value.

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_path.hpp"
#include "message_pump.hpp"
#include "platform/windows/input/win32_hotkeys.hpp"
#include "platform/windows/messages.hpp"

namespace pelkora {
namespace {

Hotkey key(Key k, bool ctrl = false, bool shift = false, bool alt = false, bool win = false) {
    return Hotkey{Modifiers{ctrl, shift, alt, win}, k};
}

TEST(HotkeyCombinationTest, KeysAndModifiersMapToTheSystemsCodes) {
    struct Case {
        Hotkey hotkey;
        UINT modifiers;
        UINT vk;
    };
    const std::vector<Case> cases = {
        {key(Key::d1, true, true), MOD_CONTROL | MOD_SHIFT, '1'},
        {key(Key::d0, true, true), MOD_CONTROL | MOD_SHIFT, '0'},
        {key(Key::Space, true), MOD_CONTROL, VK_SPACE},
        {key(Key::Space, false, false, false, true), MOD_WIN, VK_SPACE},
        {key(Key::Z, false, false, true), MOD_ALT, 'Z'},
        {key(Key::A, true, true, true, true), MOD_CONTROL | MOD_SHIFT | MOD_ALT | MOD_WIN, 'A'},
        {key(Key::F5, true, true), MOD_CONTROL | MOD_SHIFT, VK_F5},
        {key(Key::F13), 0, VK_F13},
        {key(Key::F24), 0, VK_F24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hotkey_text(c.hotkey));
        const HotkeyCombination got = hotkey_combination(c.hotkey);
        EXPECT_EQ(got.modifiers, c.modifiers | MOD_NOREPEAT) << "never auto-repeated";
        EXPECT_EQ(got.virtual_key, c.vk);
    }
}

class HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = Win32Hotkeys::create();
        ASSERT_TRUE(created.ok()) << created.error().message;
        hotkeys = std::move(*created);
    }
    void TearDown() override {
        if (holder.hProcess != nullptr) {
            TerminateProcess(holder.hProcess, 0);
            WaitForSingleObject(holder.hProcess, 10000);
            CloseHandle(holder.hProcess);
            CloseHandle(holder.hThread);
        }
    }

    // Starts the helper holding `hotkey`; true once it holds it.
    bool hold_elsewhere(const Hotkey& hotkey) {
        const HotkeyCombination c = hotkey_combination(hotkey);
        const std::wstring event_name =
            L"pelkora-test-holder-" + std::to_wstring(GetCurrentProcessId());
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
        if (ready == nullptr) return false;
        std::wstring command = L"\"" + test::helper_path(PELKORA_HELPER_HOTKEY_HOLDER) + L"\" " +
                               std::to_wstring(c.modifiers & ~MOD_NOREPEAT) + L" " +
                               std::to_wstring(c.virtual_key) + L" " + event_name;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        bool held = false;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &si, &holder)) {
            HANDLE both[] = {ready, holder.hProcess};
            held = WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
        }
        CloseHandle(ready);
        return held;
    }

    std::unique_ptr<Win32Hotkeys> hotkeys;
    PROCESS_INFORMATION holder{};
};

TEST_F(HotkeysTest, ACombinationAnotherProgramHoldsFailsWithTheSystemsText) {
    const Hotkey taken = key(Key::F9, true, true);
    ASSERT_TRUE(hold_elsewhere(taken)) << "the helper could not take the combination";

    auto refused = hotkeys->register_hotkey(taken, [] {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, system_message(ERROR_HOTKEY_ALREADY_REGISTERED));
    EXPECT_NE(refused.error().message, unknown_error_text(ERROR_HOTKEY_ALREADY_REGISTERED));
    EXPECT_EQ(refused.error().message.find_last_of("\r\n"), std::string::npos) << "trimmed";

    // The refusal takes nothing from the other registrations.
    EXPECT_TRUE(hotkeys->register_hotkey(key(Key::F10, true, true), [] {}).ok());
}

TEST_F(HotkeysTest, TheSameCombinationTwiceInThisProcessIsRefusedAndFreedByUnregisterAll) {
    const Hotkey hotkey = key(Key::F8, true, true);
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey, [] {}).ok());
    auto again = hotkeys->register_hotkey(hotkey, [] {});
    ASSERT_FALSE(again.ok());
    EXPECT_FALSE(again.error().message.empty());

    ASSERT_TRUE(hotkeys->unregister_all().ok());
    EXPECT_TRUE(hotkeys->register_hotkey(hotkey, [] {}).ok());
}

// The keys of a combination going down and up again, as a user types them.
void press(const std::vector<WORD>& keys) {
    std::vector<INPUT> inputs;
    for (WORD vk : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        inputs.push_back(in);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST_F(HotkeysTest, APressReachesItsActionAndAReleasedHotkeyIsSilent) {
    std::vector<std::string> pressed;
    ASSERT_TRUE(
        hotkeys->register_hotkey(key(Key::F7, true, true), [&] { pressed.push_back("F7"); }).ok());
    ASSERT_TRUE(
        hotkeys->register_hotkey(key(Key::K, true, false, true), [&] { pressed.push_back("K"); })
            .ok());

    press({VK_CONTROL, VK_SHIFT, VK_F7});
    ASSERT_TRUE(test::pump_until([&] { return !pressed.empty(); })) << "no WM_HOTKEY arrived";
    press({VK_CONTROL, VK_MENU, 'K'});
    ASSERT_TRUE(test::pump_until([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (std::vector<std::string>{"F7", "K"}));

    // After unregister_all the first combination does nothing; a marker
    // registered afterwards and pressed second shows the first was handled.
    ASSERT_TRUE(hotkeys->unregister_all().ok());
    pressed.clear();
    ASSERT_TRUE(
        hotkeys->register_hotkey(key(Key::F6, true, true), [&] { pressed.push_back("F6"); }).ok());
    press({VK_CONTROL, VK_SHIFT, VK_F7});
    press({VK_CONTROL, VK_SHIFT, VK_F6});
    ASSERT_TRUE(test::pump_until([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector<std::string>{"F6"});
}

TEST_F(HotkeysTest, AnActionMayReregisterTheHotkeys) {
    int presses = 0;
    const Hotkey hotkey = key(Key::F11, true, true);
    std::function<void()> action = [&] {
        ++presses;
        // What the pause toggle does from a tray event, here from a press.
        (void)hotkeys->unregister_all();
        (void)hotkeys->register_hotkey(hotkey, action);
    };
    ASSERT_TRUE(hotkeys->register_hotkey(hotkey, action).ok());
    press({VK_CONTROL, VK_SHIFT, VK_F11});
    ASSERT_TRUE(test::pump_until([&] { return presses == 1; }));
    press({VK_CONTROL, VK_SHIFT, VK_F11});
    ASSERT_TRUE(test::pump_until([&] { return presses == 2; }));
}

}  // namespace
}  // namespace pelkora
