// Marking a part of the screen, over the fake platform: which hotkey starts
// it, which windows of ours are out of the way while the screen is read and
// which come back, and what becomes of the picture.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "app/hotkeys.hpp"
#include "app/launch_request.hpp"
#include "app/region.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_platform.hpp"
#include "integration/run_events.hpp"

namespace pelkora {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Two pixels of four bytes each, 2 * 1 * 4 = 8 in all. The two differ, so a comparison with the
// picture handed on would notice a swapped or lost pixel.
Picture two_by_one() {
    return Picture{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
}

// One call of the callback given to mark_region. The mode is empty when the marking ended without
// a mode's hotkey.
struct Taken {
    std::optional<ModeRef> mode;
    Picture picture;
};

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings settings = default_settings();
        settings.region_hotkey = "Ctrl+Alt+R";
        settings.modes[ModeId::vertimas].enabled = false;  // its hotkey is not the marking's
        settings.own_modes.push_back(OwnMode{
            .id = "ticket", .name = "Bilietas", .instruction = "x", .hotkey = "Ctrl+Alt+T"});
        app.state = std::make_unique<AppState>(
            std::filesystem::temp_directory_path() / "pelkora-region-test-unused.json", settings,
            nullptr);
        (void)popup_window(fakes.shell, window::result, 470, 260);
        (void)popup_window(fakes.shell, window::menu, 360, 420);
    }
    // An ASSERT that fails while a pick is held leaves its case early, so the pick is let go here
    // before the platform is stopped.
    void TearDown() override {
        fakes.region.release();
        fakes.stop();
    }

    // A window that was never made counts as not visible. The exists check comes first because
    // at() throws for an unknown label.
    bool visible(std::string_view label) {
        return fakes.shell.exists(label) && fakes.shell.windows.at(std::string(label)).visible;
    }
    bool wait_until(const std::function<bool()>& done) { return test::wait_until(fakes, done); }
    // The callback only records what it is given, so no mode is run and the cases can count the
    // calls in `taken`.
    void mark() {
        mark_region(app, [this](App&, std::optional<ModeRef> mode, Picture picture) {
            taken.push_back({std::move(mode), std::move(picture)});
        });
    }
    // Until the marking's outcome has been handled on the loop.
    bool handled() {
        // Calling this right after mark() relies on the flag being set before mark_region returns;
        // otherwise the wait would end at once.
        return wait_until([&] { return !app.state->picking_region; });
    }

    // Declared before `app`, which is built from its platform, and therefore destroyed after it.
    test::FakePlatform fakes;
    App app{fakes.platform()};
    std::vector<Taken> taken;
};

TEST_F(RegionTest, ItsHotkeyIsRegisteredAndRefusedWhereAnotherHoldsIt) {
    EXPECT_TRUE(register_hotkeys(app).empty());
    EXPECT_THAT(fakes.hotkeys.texts(), Contains("Ctrl+Alt+R"));
    // Pressed, it marks a part: the real picture runs are not part of this test.
    ASSERT_TRUE(fakes.hotkeys.press("Ctrl+Alt+R"));
    EXPECT_TRUE(fakes.region.wait_for_picks(1));
    // The marking has to be over before the settings change and the hotkeys are registered again.
    ASSERT_TRUE(handled());

    // The menu already holds Ctrl+Space, so the marking is the one refused, and the failure names
    // the holder.
    app.state->with_settings([](Settings& s) { s.region_hotkey = "Ctrl+Space"; });
    const auto failures = register_hotkeys(app);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].hotkey, "Ctrl+Space");
    EXPECT_EQ(failures[0].holder, "menu");

    app.state->with_settings([](Settings& s) { s.region_hotkey.reset(); });
    EXPECT_TRUE(register_hotkeys(app).empty());
    EXPECT_THAT(fakes.hotkeys.texts(), Not(Contains("Ctrl+Alt+R")));
}

TEST_F(RegionTest, OurWindowsAreHiddenWhileTheScreenIsReadAndOnlyTheOthersComeBack) {
    (void)fakes.shell.show(window::result);
    show_settings(fakes.shell);
    ASSERT_TRUE(visible(window::result) && visible(window::settings));
    // The `true` holds the pick open until release(), which gives the case time to look at the
    // windows in the middle of a marking.
    fakes.region.set_outcome(RegionOutcome(RegionPicked{two_by_one(), std::nullopt}), true);
    mark();
    ASSERT_TRUE(fakes.region.wait_for_picks(1));
    EXPECT_FALSE(visible(window::result));
    EXPECT_FALSE(visible(window::settings));
    EXPECT_FALSE(visible(window::menu));
    fakes.region.release();
    ASSERT_TRUE(handled());
    EXPECT_TRUE(visible(window::settings));
    EXPECT_FALSE(visible(window::result));  // a new answer takes its place
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_FALSE(taken[0].mode);  // the menu chooses
    EXPECT_EQ(taken[0].picture, two_by_one());
}

TEST_F(RegionTest, AModesHotkeyDuringTheMarkingRunsThatMode) {
    // Handed the enabled modes' hotkeys in catalogue order, then the own modes'.
    std::vector<Hotkey> expected;
    std::vector<ModeRef> modes;
    const Settings settings = app.state->settings();
    // Disabled modes are left out, so an index counts the hotkeys handed over and not the entries
    // of settings.modes.
    for (const auto& [id, mode] : settings.modes)
        if (mode.enabled && mode.hotkey) {
            expected.push_back(*parse_hotkey(*mode.hotkey));
            modes.push_back(id);
        }
    expected.push_back(*parse_hotkey("Ctrl+Alt+T"));
    modes.push_back(ModeRef::own("ticket"));

    // `pressed` is an index into the list handed over. With n built-in hotkeys the list has n + 1
    // entries: 1 is the second built-in one, and the last, n, is the own mode "ticket".
    for (std::size_t pressed : {std::size_t{1}, expected.size() - 1}) {
        taken.clear();
        fakes.region.set_outcome(RegionOutcome(RegionPicked{two_by_one(), pressed}));
        mark();
        ASSERT_TRUE(handled());
        EXPECT_EQ(fakes.region.given(), expected);
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].mode, modes[pressed]);
    }
}

TEST_F(RegionTest, AModesHotkeyThatReachesTheProgramEndsTheMarkingWithoutACopy) {
    fakes.region.set_outcome(RegionOutcome(RegionPicked{two_by_one(), std::nullopt}), true);
    mark();
    ASSERT_TRUE(fakes.region.wait_for_picks(1));
    // The held outcome names no mode and release() is not called here, so both the end of the
    // marking and the mode in `taken` must come from this call.
    on_mode_hotkey(app, ModeRef::own("ticket"));
    ASSERT_TRUE(handled());
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].mode, ModeRef::own("ticket"));
    // Workers are joined before counting, so that a copy sent late would still be seen.
    fakes.join_workers();
    EXPECT_EQ(fakes.desk.locked([](test::FakeDesk& d) { return d.copies_sent; }), 0);
}

TEST_F(RegionTest, GivingUpAFailureOrAnEmptyPartRunsNothing) {
    // A cancel, an error, and a pick whose picture has no pixels.
    const std::vector<Result<RegionOutcome>> outcomes = {
        RegionOutcome(RegionCancelled{}),
        fail("pelę ar klaviatūrą laiko kita programa"),
        RegionOutcome(RegionPicked{Picture{}, std::nullopt}),
    };
    (void)fakes.shell.show(window::result);
    for (const auto& outcome : outcomes) {
        fakes.region.set_outcome(outcome);
        mark();
        ASSERT_TRUE(handled());
    }
    // Three picks show that each marking really began, so an empty `taken` is not just a marking
    // that never started.
    EXPECT_EQ(fakes.region.picks(), 3);
    EXPECT_THAT(taken, IsEmpty());
}

TEST_F(RegionTest, ASecondRequestWhileMarkingAndAPausedProgramDoNothing) {
    fakes.region.set_outcome(RegionOutcome(RegionCancelled{}), true);
    mark();
    ASSERT_TRUE(fakes.region.wait_for_picks(1));
    // The menu's row and `pelkora --region` ask the same as the hotkey.
    on_launch_request_line(app, "--region");
    handle_command(app, CommandCall{"menu", "menu_region", nlohmann::json::object()},
                   std::make_unique<test::CapturingReply>(std::make_shared<test::SettledBox>()));
    fakes.region.release();
    ASSERT_TRUE(handled());
    fakes.join_workers();
    // Still one pick after the workers are joined: neither request was queued to run once the
    // first marking ended.
    EXPECT_EQ(fakes.region.picks(), 1);

    on_launch_request_line(app, "--region");
    // Waits for the count first, since handled() alone would return at once if the marking had not
    // begun yet.
    ASSERT_TRUE(wait_until([&] { return fakes.region.picks() == 2; }));
    ASSERT_TRUE(handled());

    // Nothing should start, so there is no outcome to wait for; joining the workers is enough
    // before checking that the count stays at 2.
    app.state->paused = true;
    mark();
    fakes.join_workers();
    EXPECT_EQ(fakes.region.picks(), 2);
}

}  // namespace
}  // namespace pelkora
