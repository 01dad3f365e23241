// Marking a part of the screen on the virtual X desktop, for real: a window
// of known pixels is put on the screen, the picker runs as in the program,
// and XTest drags, clicks and presses as a user would.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "desktop/eventually.hpp"
#include "platform/linux/x11/x11_region_picker.hpp"
#include "values/picture_crop.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;

// The window's place on the screen and its pixels: every pixel differs from
// its neighbours, so a part off by one pixel shows.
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

// The window's pixels as the picker is to hand them back.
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

class X11RegionPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display: run under scripts/lib/x-session";
        const int screen = DefaultScreen(display);
        ASSERT_EQ(DefaultDepth(display, screen), 24);
        XSetWindowAttributes a{};
        a.override_redirect = True;  // exactly where it is put, no frame
        a.background_pixel = BlackPixel(display, screen);
        window = XCreateWindow(display, DefaultRootWindow(display), kLeft, kTop, kWidth, kHeight, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(display, window);
        XSync(display, False);
        paint();
        // On the screen once the root shows its pixels.
        ASSERT_TRUE(test::eventually([&] {
            paint();
            return screen_part(kLeft, kTop, kWidth, kHeight) == expected;
        }));
    }
    void TearDown() override {
        if (!display) return;
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    void paint() {
        std::vector<std::uint32_t> pixels(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels[static_cast<std::size_t>(y) * kWidth + x] =
                    (std::uint32_t{red_at(x, y)} << 16) | (std::uint32_t{green_at(x, y)} << 8) |
                    blue_at(x, y);
        XImage* image =
            XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                         reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32, 0);
        XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0,
                  kWidth, kHeight);
        image->data = nullptr;  // ours, not Xlib's
        XDestroyImage(image);
        XSync(display, False);
    }

    // The screen's pixels of a part of the test window, as RGBA.
    Picture screen_part(int x, int y, int w, int h) {
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), x, y, w, h, AllPlanes, ZPixmap);
        Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const unsigned long v = XGetPixel(image, c, r);
                std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(r) * w + c) * 4];
                px[0] = (v >> 16) & 255;
                px[1] = (v >> 8) & 255;
                px[2] = v & 255;
                px[3] = 255;
            }
        XDestroyImage(image);
        return p;
    }

    // Starts a pick; returns once it holds the keyboard and pointer (a grab
    // of our own is then refused).
    std::future<Result<RegionOutcome>> start(std::vector<Hotkey> hotkeys = {}) {
        auto pick =
            std::async(std::launch::async, [this, hotkeys] { return picker.pick(hotkeys); });
        const bool grabbed = test::eventually([&] {
            const int got = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                          GrabModeAsync, CurrentTime);
            if (got == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
            XSync(display, False);
            return got == AlreadyGrabbed;
        });
        EXPECT_TRUE(grabbed);
        return pick;
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False,
                          CurrentTime);
        XSync(display, False);
    }
    // A drag from one point to another, through a few points between.
    void drag(int x0, int y0, int x1, int y1) {
        move(x0, y0);
        button(true);
        for (int i = 1; i <= 4; ++i) move(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    }
    static RegionPicked picked(std::future<Result<RegionOutcome>>& pick) {
        EXPECT_EQ(pick.wait_for(30s), std::future_status::ready);
        auto outcome = pick.get();
        EXPECT_TRUE(outcome.ok()) << (outcome ? "" : outcome.error().message);
        if (!outcome) return {};
        const auto* p = std::get_if<RegionPicked>(&*outcome);
        EXPECT_NE(p, nullptr) << "the pick was given up";
        return p ? *p : RegionPicked{};
    }

    Display* display = nullptr;
    Window window = 0;
    const Picture expected = window_picture();
    X11RegionPicker picker;
};

TEST_F(X11RegionPickerTest, ADraggedRectangleGivesTheScreensPixelsUnderIt) {
    auto pick = start();
    drag(kLeft + 37, kTop + 21, kLeft + 37 + 150, kTop + 21 + 90);
    button(false);
    const RegionPicked got = picked(pick);
    EXPECT_FALSE(got.hotkey);
    ASSERT_EQ(got.picture.width, 150);
    ASSERT_EQ(got.picture.height, 90);
    EXPECT_TRUE(got.picture == crop(expected, 37, 21, 150, 90));

    // Dragged up and to the left, the same part.
    pick = start();
    drag(kLeft + 37 + 150, kTop + 21 + 90, kLeft + 37, kTop + 21);
    button(false);
    EXPECT_TRUE(picked(pick).picture == crop(expected, 37, 21, 150, 90));
}

TEST_F(X11RegionPickerTest, ASingleClickTakesTheWindowUnderThePointer) {
    auto pick = start();
    move(kLeft + 200, kTop + 100);
    button(true);
    button(false);
    const RegionPicked got = picked(pick);
    ASSERT_EQ(got.picture.width, kWidth);
    ASSERT_EQ(got.picture.height, kHeight);
    EXPECT_TRUE(got.picture == expected);
}

TEST_F(X11RegionPickerTest, EscGivesUpAndTheScreenIsOursAgain) {
    auto pick = start();
    drag(kLeft + 10, kTop + 10, kLeft + 100, kTop + 100);
    key(XK_Escape, true);
    key(XK_Escape, false);
    ASSERT_EQ(pick.wait_for(30s), std::future_status::ready);
    const auto outcome = pick.get();
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(std::holds_alternative<RegionCancelled>(*outcome));
    button(false);
    // The grabs went with the overlay.
    EXPECT_EQ(XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                            GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(display, CurrentTime);
}

TEST_F(X11RegionPickerTest, AModesHotkeyWhileDrawingTakesTheRectangleSoFar) {
    const std::vector<Hotkey> hotkeys = {*parse_hotkey("Ctrl+Shift+1"),
                                         *parse_hotkey("Ctrl+Alt+T")};
    auto pick = start(hotkeys);
    drag(kLeft + 50, kTop + 60, kLeft + 50 + 120, kTop + 60 + 80);
    // Keys let go of in another order than pressed, the button still down.
    key(XK_Control_L, true);
    key(XK_Alt_L, true);
    key(XK_t, true);
    key(XK_Control_L, false);
    key(XK_t, false);
    key(XK_Alt_L, false);
    const RegionPicked got = picked(pick);
    button(false);
    EXPECT_EQ(got.hotkey, 1u);
    EXPECT_TRUE(got.picture == crop(expected, 50, 60, 120, 80));
}

}  // namespace
}  // namespace pelkora
