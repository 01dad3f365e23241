// The application on a desktop with no tray area: the settings stand in for
// the icon, the hotkeys work as anywhere else, and the views can ask whether
// a tray is there and quit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/app_fixture.hpp"

namespace pelkora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class NoTrayAppTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        fakes.tray.host = false;
    }
    void onboarded() {
        write_file(R"({"onboarded": true})");
        fakes.credentials.key = "AIzaTestKey";
    }
};

TEST_F(NoTrayAppTest, StartUpShowsTheSettingsSaysSoOnceAndHoldsTheHotkeys) {
    onboarded();
    ASSERT_TRUE(setup());
    EXPECT_THAT(fakes.shell.log, ElementsAre("create settings", "foreground settings",
                                             "create result", "create menu"));
    EXPECT_TRUE(fakes.shell.windows.at("settings").visible);
    EXPECT_EQ(fakes.shell.windows.at("settings").spec.width, 680);
    // One line on standard error, naming what is missing and the way back in.
    const std::string text = diagnostics.str();
    EXPECT_THAT(text, HasSubstr("no tray area"));
    EXPECT_THAT(text, HasSubstr("launching Pelkora again opens it"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(fakes.hotkeys.texts().size(), 11u);
    // The menu is still built: it is what a tray that turns up later shows.
    EXPECT_EQ(fakes.tray.spec.menu.size(), 7u);

    // A later launch brings the same window back.
    fakes.shell.windows.at("settings").visible = false;
    on_second_launch(app);
    EXPECT_TRUE(fakes.shell.windows.at("settings").visible);
}

TEST_F(NoTrayAppTest, TheOnboardingOpensOverTheSettings) {
    ASSERT_TRUE(setup());
    EXPECT_THAT(fakes.shell.log,
                ElementsAre("create settings", "foreground settings", "create onboarding",
                            "foreground onboarding", "create result", "create menu"));
}

TEST_F(NoTrayAppTest, WithATrayNothingExtraIsShownOrSaid) {
    onboarded();
    fakes.tray.host = true;
    ASSERT_TRUE(setup());
    EXPECT_THAT(fakes.shell.log, ElementsAre("create result", "create menu"));
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(NoTrayAppTest, HasTrayFollowsTheHostAndQuitAppEndsTheLoop) {
    onboarded();
    ASSERT_TRUE(setup());
    EXPECT_EQ(call("has_tray").text, "false");
    fakes.tray.host = true;  // a tray host turned up
    EXPECT_EQ(call("has_tray").text, "true");

    EXPECT_FALSE(fakes.loop.quit_code.has_value());
    const auto quit = call("quit_app");
    EXPECT_EQ(quit.text, "null");
    EXPECT_EQ(fakes.loop.quit_code, 0);
}

}  // namespace
}  // namespace pelkora
