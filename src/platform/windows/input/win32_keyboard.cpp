#include "platform/windows/input/win32_keyboard.hpp"

#include <windows.h>

#include <array>
#include <thread>

#include "platform/windows/messages.hpp"

namespace pelkora {

namespace {

using namespace std::chrono_literals;

constexpr std::array<int, 5> kModifiers = {VK_CONTROL, VK_SHIFT, VK_MENU, VK_LWIN, VK_RWIN};
constexpr WORD kKeyC = 0x43;
constexpr WORD kKeyV = 0x56;
constexpr auto kReleaseLook = 2ms;

// One bit for each modifier that is down.
std::uint64_t modifiers_mask() {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kModifiers.size(); ++i) {
        // Down while the most significant bit is set.
        if (GetAsyncKeyState(kModifiers[i]) < 0) mask |= std::uint64_t{1} << i;
    }
    return mask;
}

INPUT key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    // Programs that read the physical key (a page's KeyboardEvent.code)
    // see no key at all without it.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    input.ki.time = 0;
    input.ki.dwExtraInfo = 0;
    return input;
}

Result<void> send_with_control(WORD vk, const char* name) {
    std::array<INPUT, 4> inputs = {key(VK_CONTROL, false), key(vk, false), key(vk, true),
                                   key(VK_CONTROL, true)};
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // Blocked input (another desktop in front, a program of higher
    // integrity) sends nothing and says little about why.
    if (sent != inputs.size())
        return fail(std::string("the system did not take the Control+") + name +
                    " keys: " + system_message(GetLastError()));
    return {};
}

}  // namespace

bool Win32Keyboard::modifiers_down() {
    return modifiers_mask() != 0;
}

Result<void> Win32Keyboard::send_copy() {
    return send_with_control(kKeyC, "C");
}

Result<void> Win32Keyboard::send_paste() {
    return send_with_control(kKeyV, "V");
}

void Win32Keyboard::release_alt() {
    keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
}

std::uint64_t Win32Keyboard::releases() {
    return modifiers_mask();
}

bool Win32Keyboard::wait_release(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
    for (;;) {
        // Any change wakes the caller, which looks at the keys itself.
        if (modifiers_mask() != seen) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_until(std::min(now + kReleaseLook, until));
    }
}

}  // namespace pelkora
