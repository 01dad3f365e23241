// A part of the screen marked on sway by a user of the whole program: the
// region hotkey (a sway binding), a drag over a surface of known pixels, a
// mode picked in the menu, and the request carrying exactly those pixels.

#include "fakes/sent_picture.hpp"
#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "wayland/program_scenario.hpp"
#include "wayland/sway/painted_layer.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::PaintedLayer;
using test::sse_response;
using test::text_json;

constexpr PaintedLayer::Place kPlace{200, 100, 200, 100};

std::array<int, 4> pixel(const Picture& p, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], p.rgba[at + 3]};
}

class SwayPictures : public test::ProgramScenario {};

TEST_F(SwayPictures, ARectangleDraggedAfterTheRegionHotkeyIsSentFromTheMenusPick) {
    PaintedLayer layer{kPlace};
    ASSERT_TRUE(layer.ready()) << layer.failure();
    auto made = VirtualKeyboard::create();
    ASSERT_TRUE(made) << made.error().message;
    auto keys = std::move(*made);
    ASSERT_TRUE(launch(R"("region_hotkey": "Ctrl+Alt+R")")) << diagnostics();
    int nudge = 0;
    ASSERT_TRUE(eventually([&] {
        layer.move_to(kPlace.x + 10 + (nudge ^= 1), kPlace.y + 10);
        return layer.pointer_inside();
    }));

    server.push(sse_response({text_json("Raudona ir mėlyna.")}));
    ASSERT_TRUE(keys->send_chord({"Control_L", "Alt_L", "r"}));
    // The overlay is up once our surface has lost the pointer to it.
    ASSERT_TRUE(eventually([&] {
        layer.move_to(kPlace.x + 10 + (nudge ^= 1), kPlace.y + 10);
        return !layer.pointer_inside();
    })) << diagnostics();
    layer.move_to(250, 120);
    layer.press();
    layer.move_to(300, 150);
    layer.move_to(350, 170);
    layer.release();

    ASSERT_TRUE(page_shows("menu", "Ką daryti su tekstu?")) << diagnostics();
    // Once the menu has the keyboard, a digit picks; one press only, as a
    // second would pick again and start another run.
    ASSERT_TRUE(eventually([&] {
        return page_value("menu", "String(document.hasFocus())") == "true";
    })) << diagnostics();
    ASSERT_TRUE(keys->send_chord({"2"}));
    ASSERT_TRUE(eventually([&] { return generations().size() == 1; })) << diagnostics();

    const auto picture = test::sent_picture(generations()[0].body);
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    ASSERT_EQ(picture->width, 100);
    ASSERT_EQ(picture->height, 50);
    // The screen's own pixels, not our overlay's dimmed ones: red up to the
    // surface's middle, blue after it.
    EXPECT_EQ(pixel(*picture, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*picture, 99, 49), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_TRUE(page_shows("result", "Raudona ir mėlyna.")) << diagnostics();
}

}  // namespace
}  // namespace pelkora
