// A part of the screen marked as a user marks it: the region hotkey, a drag
// with the mouse, a mode picked in the menu, and the answer about the picture.

#include <gtest/gtest.h>

#include <string>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"
#include "fakes/sent_picture.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::Scenario;
using test::text_json;

class Pictures : public Scenario {};

TEST_F(Pictures, ARectangleDraggedOverTheScreenIsScamCheckedFromTheMenu) {
    onboarded(R"("region_hotkey": "Ctrl+Alt+R")");
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    // Something to mark: a message in the user's editor.
    test::Editor editor(
        "Jūsų siuntinys sulaikytas. Sumokėkite 1,99 € čia: http://siunta.example\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    server.push(test::sse_response({text_json("Tai sukčiavimas: siuntų tarnybos taip nerašo.")}));
    ASSERT_TRUE(keys("ctrl+alt+r"));
    // The overlay is up once it holds the pointer.
    ASSERT_TRUE(eventually([&] { return probe.pointer_grabbed_elsewhere(); })) << diagnostics();
    ASSERT_TRUE(
        xdotool("mousemove 100 120 mousedown 1 mousemove 250 200 mousemove 400 320 "
                "mouseup 1"));

    ASSERT_TRUE(page_shows("menu", "Ką daryti su tekstu?")) << diagnostics();
    ASSERT_TRUE(eventually([&] { return shown("menu").has_value(); }));
    ASSERT_TRUE(keys("2"));
    ASSERT_TRUE(generations_reach(1)) << diagnostics();

    // The request carries the marked part, as large as it was marked.
    const auto picture = test::sent_picture(generations()[0].body);
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    EXPECT_EQ(picture->width, 300);
    EXPECT_EQ(picture->height, 200);

    // The answer, under a thumbnail of what was sent.
    ASSERT_TRUE(page_shows("result", "Tai sukčiavimas")) << page_text("result");
    EXPECT_TRUE(page_says("result",
                          "!!document.querySelector('img[alt=\"Paveikslėlis, nusiųstas "
                          "modeliui\"]')"));
}

}  // namespace
}  // namespace pelkora
