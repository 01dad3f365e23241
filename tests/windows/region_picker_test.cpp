// Marking a part of the screen under Wine, for real: a window of known
// pixels on the screen, the picker copying the desktop and showing its
// overlay, and SendInput dragging, clicking and pressing as a user would.

#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

#include "message_pump.hpp"
#include "platform/windows/screen/win32_region_picker.hpp"
#include "values/picture_crop.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::pump_until;

constexpr int kLeft = 300, kTop = 200, kWidth = 400, kHeight = 300;

std::uint8_t red_at(int x, int y) {
    return static_cast<std::uint8_t>(x * 3 + y);
}
std::uint8_t green_at(int x, int y) {
    return static_cast<std::uint8_t>(y * 5 + x / 7);
}
std::uint8_t blue_at(int x, int y) {
    return static_cast<std::uint8_t>((x ^ y) * 11);
}

Picture window_picture() {
    Picture p{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 4)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            px[0] = red_at(x, y);
            px[1] = green_at(x, y);
            px[2] = blue_at(x, y);
            px[3] = 255;
        }
    return p;
}

LRESULT CALLBACK pattern_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) return DefWindowProcW(window, message, wparam, lparam);
    static const std::vector<std::uint32_t> pixels = [] {
        std::vector<std::uint32_t> out(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out[static_cast<std::size_t>(y) * kWidth + x] =
                    (std::uint32_t{red_at(x, y)} << 16) | (std::uint32_t{green_at(x, y)} << 8) |
                    blue_at(x, y);
        return out;
    }();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, pixels.data(), &info,
                      DIB_RGB_COLORS);
    EndPaint(window, &ps);
    return 0;
}

void mouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

// The pointer moved as a mouse moves it: the position travels with the event.
void move_to(int x, int y) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((x * 65535LL + GetSystemMetrics(SM_CXSCREEN) / 2) /
                                    (GetSystemMetrics(SM_CXSCREEN) - 1));
    input.mi.dy = static_cast<LONG>((y * 65535LL + GetSystemMetrics(SM_CYSCREEN) / 2) /
                                    (GetSystemMetrics(SM_CYSCREEN) - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
    EXPECT_TRUE(pump_until([&] {
        POINT at{};
        GetCursorPos(&at);
        return at.x == x && at.y == y;
    }));
}

void key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

class Win32RegionPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = pattern_proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"PelkoraRegionPattern";
        RegisterClassExW(&cls);
        window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, cls.lpszClassName, L"pattern",
                                 WS_POPUP, kLeft, kTop, kWidth, kHeight, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        // On the screen once the desktop's pixels show it.
        ASSERT_TRUE(pump_until([&] { return screen_part() == expected; }, 30s));
    }
    void TearDown() override {
        mouse(MOUSEEVENTF_LEFTUP);
        if (window) DestroyWindow(window);
    }

    Picture screen_part() {
        HDC screen = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mem, bitmap);
        BitBlt(mem, 0, 0, kWidth, kHeight, screen, kLeft, kTop, SRCCOPY);
        GdiFlush();
        Picture p{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 4)};
        const auto* from = static_cast<const std::uint8_t*>(bits);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i) {
            p.rgba[i * 4] = from[i * 4 + 2];
            p.rgba[i * 4 + 1] = from[i * 4 + 1];
            p.rgba[i * 4 + 2] = from[i * 4];
            p.rgba[i * 4 + 3] = 255;
        }
        SelectObject(mem, old);
        DeleteObject(bitmap);
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
        return p;
    }

    // Starts a pick with the pointer over the pattern; returns once its
    // overlay is up and in front.
    std::future<Result<RegionOutcome>> start(std::vector<Hotkey> hotkeys = {}) {
        move_to(kLeft + 5, kTop + 5);
        auto pick =
            std::async(std::launch::async, [this, hotkeys] { return picker.pick(hotkeys); });
        EXPECT_TRUE(pump_until(
            [&] {
                HWND overlay = picker.overlay();
                return overlay && IsWindowVisible(overlay) && GetForegroundWindow() == overlay;
            },
            30s));
        return pick;
    }
    bool overlay_holds_the_mouse() {
        HWND overlay = picker.overlay();
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return overlay && GetGUIThreadInfo(GetWindowThreadProcessId(overlay, nullptr), &info) &&
               info.hwndCapture == overlay;
    }
    // The button goes down, and the overlay has taken it (it holds the
    // mouse from then on): input and the picker's own posted messages
    // need not come in the order they were sent. A press that reached no
    // overlay (Wine may route it by a window order it has not brought up to
    // date on a loaded machine) is let go and made again, as a user clicks
    // again.
    void press() {
        EXPECT_TRUE(pump_until(
            [&] {
                mouse(MOUSEEVENTF_LEFTDOWN);
                if (pump_until([&] { return overlay_holds_the_mouse(); }, 5s)) return true;
                mouse(MOUSEEVENTF_LEFTUP);
                return false;
            },
            30s));
    }
    void drag(int x0, int y0, int x1, int y1) {
        move_to(x0, y0);
        press();
        for (int i = 1; i <= 4; ++i) move_to(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    }
    RegionPicked picked(std::future<Result<RegionOutcome>>& pick) {
        EXPECT_TRUE(
            pump_until([&] { return pick.wait_for(0s) == std::future_status::ready; }, 30s));
        if (pick.wait_for(0s) != std::future_status::ready) {
            // Given up: Esc gives the screen back, so that the pick's thread
            // ends and the test fails now rather than hang.
            key(VK_ESCAPE, false);
            key(VK_ESCAPE, true);
            (void)pump_until([&] { return pick.wait_for(0s) == std::future_status::ready; }, 30s);
            return {};
        }
        auto outcome = pick.get();
        EXPECT_TRUE(outcome.ok()) << (outcome ? "" : outcome.error().message);
        if (!outcome) return {};
        const auto* p = std::get_if<RegionPicked>(&*outcome);
        EXPECT_NE(p, nullptr) << "the pick was given up";
        return p ? *p : RegionPicked{};
    }

    HWND window = nullptr;
    const Picture expected = window_picture();
    Win32RegionPicker picker;
};

TEST_F(Win32RegionPickerTest, ADraggedRectangleGivesTheScreensPixelsUnderIt) {
    auto pick = start();
    drag(kLeft + 37, kTop + 21, kLeft + 37 + 150, kTop + 21 + 90);
    mouse(MOUSEEVENTF_LEFTUP);
    const RegionPicked got = picked(pick);
    EXPECT_FALSE(got.hotkey);
    ASSERT_EQ(got.picture.width, 150);
    ASSERT_EQ(got.picture.height, 90);
    EXPECT_TRUE(got.picture == crop(expected, 37, 21, 150, 90));
}

TEST_F(Win32RegionPickerTest, ASingleClickTakesTheWindowUnderThePointer) {
    auto pick = start();
    move_to(kLeft + 200, kTop + 100);
    press();
    mouse(MOUSEEVENTF_LEFTUP);
    const RegionPicked got = picked(pick);
    ASSERT_EQ(got.picture.width, kWidth);
    ASSERT_EQ(got.picture.height, kHeight);
    EXPECT_TRUE(got.picture == expected);
}

TEST_F(Win32RegionPickerTest, EscGivesUp) {
    auto pick = start();
    drag(kLeft + 10, kTop + 10, kLeft + 100, kTop + 100);
    key(VK_ESCAPE, false);
    key(VK_ESCAPE, true);
    ASSERT_TRUE(pump_until([&] { return pick.wait_for(0s) == std::future_status::ready; }, 30s));
    const auto outcome = pick.get();
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(std::holds_alternative<RegionCancelled>(*outcome));
    EXPECT_EQ(picker.overlay(), nullptr);
}

TEST_F(Win32RegionPickerTest, AModesHotkeyWhileDrawingTakesTheRectangleSoFar) {
    // The program's registration hands it on.
    auto pick = start({*parse_hotkey("Ctrl+Shift+1"), *parse_hotkey("Ctrl+Alt+T")});
    drag(kLeft + 50, kTop + 60, kLeft + 50 + 120, kTop + 60 + 80);
    picker.press_hotkey(1);
    const RegionPicked got = picked(pick);
    mouse(MOUSEEVENTF_LEFTUP);
    EXPECT_EQ(got.hotkey, 1u);
    EXPECT_TRUE(got.picture == crop(expected, 50, 60, 120, 80));
}

}  // namespace
}  // namespace pelkora
