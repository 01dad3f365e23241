// Marking a part of the screen on sway: our own layer-shell overlay over a
// screencopy of the output, with a surface of known pixels under it and the
// test's own pointer and keyboard devices in the headless seat.

#include "platform/linux/wayland/sway_region_picker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "desktop/eventually.hpp"
#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "wayland/sway/painted_layer.hpp"
#include "wayland/sway/wayland_editor.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::PaintedLayer;
using namespace std::chrono_literals;

constexpr PaintedLayer::Place kPlace{200, 100, 200, 100};

std::array<int, 4> pixel(const Picture& p, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], p.rgba[at + 3]};
}
constexpr std::array<int, 4> kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

class SwayRegionPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(layer.ready()) << layer.failure();
        // The seat's keyboard is there before the pick, as a user's is.
        auto kb = VirtualKeyboard::create();
        ASSERT_TRUE(kb) << kb.error().message;
        keyboard = std::move(*kb);
        // The pointer reaches our surface before the overlay exists...
        ASSERT_TRUE(eventually([&] {
            layer.move_to(kPlace.x + 10 + (nudge ^= 1), kPlace.y + 10);
            return layer.pointer_inside();
        }));
    }

    // Starts a pick and returns once its overlay has the pointer.
    std::future<Result<RegionOutcome>> start(std::vector<Hotkey> hotkeys = {}) {
        hotkeys_ = std::move(hotkeys);
        auto running = std::async(std::launch::async, [this] { return picker.pick(hotkeys_); });
        const bool covered = eventually([&] {
            layer.move_to(kPlace.x + 10 + (nudge ^= 1), kPlace.y + 10);
            return !layer.pointer_inside();
        });
        EXPECT_TRUE(covered) << "the overlay never covered the screen";
        return running;
    }

    static Result<RegionOutcome> outcome(std::future<Result<RegionOutcome>>& running) {
        if (running.wait_for(60s) != std::future_status::ready) std::abort();
        return running.get();
    }

    PaintedLayer layer{kPlace};
    std::unique_ptr<VirtualKeyboard> keyboard;
    SwayRegionPicker picker;
    std::vector<Hotkey> hotkeys_;
    int nudge = 0;
};

TEST_F(SwayRegionPickerTest, ADragTakesTheScreensOwnPixelsUnderIt) {
    auto running = start();
    layer.move_to(250, 120);
    layer.press();
    layer.move_to(300, 150);
    layer.move_to(350, 170);
    layer.release();
    auto r = outcome(running);
    ASSERT_TRUE(r) << r.error().message;
    const auto* picked = std::get_if<RegionPicked>(&*r);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->hotkey, std::nullopt);
    const Picture& p = picked->picture;
    ASSERT_EQ(p.width, 100);
    ASSERT_EQ(p.height, 50);
    // Neither dimmed by the overlay nor shifted: red up to the surface's
    // middle (x 300), blue after it.
    EXPECT_EQ(pixel(p, 0, 0), kRed);
    EXPECT_EQ(pixel(p, 49, 49), kRed);
    EXPECT_EQ(pixel(p, 50, 0), kBlue);
    EXPECT_EQ(pixel(p, 99, 49), kBlue);
}

TEST_F(SwayRegionPickerTest, EscapeGivesUpAndTheScreenIsOursAgain) {
    auto running = start();
    layer.move_to(250, 120);
    layer.press();
    layer.move_to(350, 170);
    ASSERT_TRUE(keyboard->send_chord({"Escape"}));
    auto r = outcome(running);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(std::holds_alternative<RegionCancelled>(*r));
    layer.release();
    EXPECT_TRUE(eventually([&] {
        layer.move_to(kPlace.x + 10 + (nudge ^= 1), kPlace.y + 10);
        return layer.pointer_inside();
    }));
}

TEST_F(SwayRegionPickerTest, AModeHotkeyEndsTheMarkingOnTheRectangleSoFar) {
    const std::vector<Hotkey> hotkeys{{{.ctrl = true}, Key::d1}, {{.ctrl = true}, Key::d2}};
    auto running = start(hotkeys);
    layer.move_to(260, 110);
    layer.press();
    layer.move_to(320, 150);
    // A key that is no hotkey changes nothing.
    ASSERT_TRUE(keyboard->send_chord({"Control_L", "3"}));
    ASSERT_TRUE(keyboard->send_chord({"Control_L", "2"}));
    auto r = outcome(running);
    layer.release();
    ASSERT_TRUE(r) << r.error().message;
    const auto* picked = std::get_if<RegionPicked>(&*r);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->hotkey, std::optional<std::size_t>(1));
    ASSERT_EQ(picked->picture.width, 60);
    ASSERT_EQ(picked->picture.height, 40);
    EXPECT_EQ(pixel(picked->picture, 0, 0), kRed);
    EXPECT_EQ(pixel(picked->picture, 59, 39), kBlue);
}

TEST_F(SwayRegionPickerTest, AHotkeyHandedOnFromSwaysBindingsEndsTheMarkingToo) {
    const std::vector<Hotkey> hotkeys{{{.ctrl = true}, Key::d1}, {{.ctrl = true}, Key::d2}};
    auto running = start(hotkeys);
    layer.move_to(260, 110);
    layer.press();
    layer.move_to(320, 150);
    // One the pick was not given changes nothing.
    picker.press_hotkey(7);
    layer.move_to(330, 160);
    picker.press_hotkey(0);
    auto r = outcome(running);
    layer.release();
    ASSERT_TRUE(r) << r.error().message;
    const auto* picked = std::get_if<RegionPicked>(&*r);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->hotkey, std::optional<std::size_t>(0));
    EXPECT_EQ(picked->picture.width, 70);
    EXPECT_EQ(picked->picture.height, 50);
    // With no pick running it is nothing.
    picker.press_hotkey(0);
}

TEST_F(SwayRegionPickerTest, AClickOnTheBareDesktopTakesTheWholeOutput) {
    auto running = start();
    layer.move_to(250, 150);
    layer.press();
    layer.release();
    auto r = outcome(running);
    ASSERT_TRUE(r) << r.error().message;
    const auto* picked = std::get_if<RegionPicked>(&*r);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->picture.width, PaintedLayer::kOutputWidth);
    EXPECT_EQ(picked->picture.height, PaintedLayer::kOutputHeight);
    EXPECT_EQ(pixel(picked->picture, 250, 150), kRed);
    EXPECT_EQ(pixel(picked->picture, 350, 150), kBlue);
}

// The output's scale for one test, put back however the test ends.
struct OutputScale {
    explicit OutputScale(const char* scale) {
        test::output_of(std::string("swaymsg output HEADLESS-1 scale ") + scale);
    }
    ~OutputScale() { test::output_of("swaymsg output HEADLESS-1 scale 1"); }
};

TEST_F(SwayRegionPickerTest, AFractionalScaleKeepsTheOutputsOwnPixels) {
    OutputScale scaled("1.5");
    // 1920 by 1080 pixels are 1280 by 720 units of the layout.
    layer.set_layout_size(1280, 720);
    ASSERT_TRUE(eventually([&] {
        auto outputs =
            nlohmann::json::parse(test::output_of("swaymsg -r -t get_outputs"), nullptr, false);
        return outputs.is_array() && !outputs.empty() && outputs[0].value("scale", 0.0) == 1.5;
    }));
    auto running = start();
    layer.move_to(250, 120);
    layer.press();
    layer.move_to(350, 170);
    layer.release();
    auto r = outcome(running);
    ASSERT_TRUE(r) << r.error().message;
    const auto* picked = std::get_if<RegionPicked>(&*r);
    ASSERT_NE(picked, nullptr);
    // 100 by 50 units are 150 by 75 pixels; the surface's middle (unit 300)
    // is pixel 450, 75 pixels in.
    const Picture& p = picked->picture;
    ASSERT_EQ(p.width, 150);
    ASSERT_EQ(p.height, 75);
    EXPECT_EQ(pixel(p, 0, 0), kRed);
    EXPECT_EQ(pixel(p, 70, 70), kRed);
    EXPECT_EQ(pixel(p, 80, 0), kBlue);
    EXPECT_EQ(pixel(p, 149, 74), kBlue);
}

TEST_F(SwayRegionPickerTest, AClickOnAWindowTakesThatWindowAsSwayPlacesIt) {
    test::WaylandEditor editor("a window to take\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    const std::string id = std::to_string(editor.con_id());
    const auto place = [&] {
        test::output_of("swaymsg '[con_id=" + id +
                        "] floating enable, resize set 400 300, move position 600 400'");
    };
    place();
    const auto placed = [&]() -> std::optional<nlohmann::json> {
        auto node = test::find_node(test::sway_tree(), [&](const nlohmann::json& n) {
            return n.value("id", std::int64_t{-1}) == editor.con_id();
        });
        if (!node || !node->contains("rect")) return std::nullopt;
        return (*node)["rect"];
    };
    // The editor may keep a larger least size than asked: where sway has it
    // is what counts, once it sits inside the output. On a loaded machine
    // the command may come before the window has its size: it is given again.
    ASSERT_TRUE(eventually([&] {
        auto r = placed();
        if (r && r->value("x", 0) == 600 && r->value("y", 0) == 400 &&
            600 + r->value("width", 0) < PaintedLayer::kOutputWidth &&
            400 + r->value("height", 0) < PaintedLayer::kOutputHeight)
            return true;
        place();
        return false;
    }));
    auto running = start();
    layer.move_to(700, 500);
    layer.press();
    layer.release();
    auto r = outcome(running);
    ASSERT_TRUE(r) << r.error().message;
    const auto* picked = std::get_if<RegionPicked>(&*r);
    ASSERT_NE(picked, nullptr);
    const auto rect = placed();
    ASSERT_TRUE(rect);
    EXPECT_LT(rect->value("width", 0), PaintedLayer::kOutputWidth - 600);
    EXPECT_EQ(picked->picture.width, rect->value("width", 0));
    EXPECT_EQ(picked->picture.height, rect->value("height", 0));
}

}  // namespace
}  // namespace pelkora
