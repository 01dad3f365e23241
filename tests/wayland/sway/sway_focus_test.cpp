// The focused window through sway's IPC, with native Wayland editors.

#include "platform/linux/wayland/sway_focus.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "wayland/sway/wayland_editor.hpp"

namespace pelkora {
namespace {

using test::eventually;

TEST(SwayFocus, FindsTheEditorAndHandsTheFocusBack) {
    auto made = SwayFocus::create();
    ASSERT_TRUE(made) << made.error().message;
    SwayFocus& focus = **made;

    test::WaylandEditor first("first");
    ASSERT_TRUE(first.ready()) << first.failure();
    auto window = focus.foreground();
    ASSERT_TRUE(window);
    EXPECT_EQ(*window, (ForegroundWindow{static_cast<WindowHandle>(first.con_id()), false}));
    // It runs as we do.
    EXPECT_FALSE(focus.paste_target_refused());

    test::WaylandEditor second("second");
    ASSERT_TRUE(second.ready()) << second.failure();
    EXPECT_EQ(focus.foreground()->window, static_cast<WindowHandle>(second.con_id()));
    focus.activate(window->window);
    EXPECT_TRUE(eventually([&] { return first.focused(); }));
    EXPECT_EQ(focus.foreground(), window);

    // A window that is gone is nothing to act on.
    focus.activate(999999);
    EXPECT_EQ(focus.foreground(), window);
}

TEST(SwayFocus, AnotherUsersWindowGetsNoKeys) {
    // The session's own user runs sway; as root we can run the editor as it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the editor as another user";
    test::WaylandEditor theirs("theirs", "pelkora-wl");
    ASSERT_TRUE(theirs.ready()) << theirs.failure();
    auto made = SwayFocus::create();
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ((*made)->foreground(),
              (ForegroundWindow{static_cast<WindowHandle>(theirs.con_id()), false}));
    EXPECT_TRUE((*made)->paste_target_refused());
}

TEST(SwayFocus, AnEmptyWorkspaceHasNoForegroundWindowAndNothingToRefuse) {
    auto made = SwayFocus::create();
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ((*made)->foreground(), std::nullopt);
    EXPECT_FALSE((*made)->paste_target_refused());
}

}  // namespace
}  // namespace pelkora
