// The application on a desktop with no tray area: the settings stand in for
// the icon, the hotkeys work as anywhere else, and the views can ask whether
// a tray is there and quit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_platform.hpp"

namespace pelkora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// A tray whose icon nobody shows until the test says so.
class HostlessTray final : public Tray {
public:
    Result<void> create(TraySpec s) override {
        spec = std::move(s);
        return {};
    }
    Result<void> set_text(std::string_view, std::string_view) override { return {}; }
    bool host_present() const override { return host; }
    TraySpec spec;
    bool host = false;
};

class NoTrayAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("pelkora-no-tray-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override {
        fakes.stop();
        fs::remove_all(dir);
    }

    Result<void> setup() {
        const SetupInputs in = test::setup_inputs(dir, transport, "http://gemini.test", diagnostics);
        auto r = setup_app(app, in);
        fakes.settle();
        return r;
    }

    void onboarded() {
        fs::create_directories(dir);
        std::ofstream(dir / "settings.json") << R"({"onboarded": true})";
        fakes.credentials.key = "AIzaTestKey";
    }

    test::Settled call(const std::string& name) {
        auto out = std::make_shared<test::SettledBox>();
        handle_command(app, CommandCall{"settings", name, nlohmann::json::object()},
                       std::make_unique<test::CapturingReply>(out));
        return out->now();
    }

    fs::path dir;
    std::ostringstream diagnostics;
    test::NoTransport transport;
    test::FakePlatform fakes;
    HostlessTray tray;
    App app{Platform{fakes.loop, fakes.shell, tray, fakes.hotkeys, fakes.autostart, fakes.urls, fakes.credentials,
                     fakes.desk.keyboard, fakes.desk.clipboard, fakes.desk.focus, fakes.desk.clock, *fakes.tasks,
                     *fakes.blocking, *fakes.workers}};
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
    EXPECT_EQ(tray.spec.menu.size(), 7u);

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
    tray.host = true;
    ASSERT_TRUE(setup());
    EXPECT_THAT(fakes.shell.log, ElementsAre("create result", "create menu"));
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(NoTrayAppTest, HasTrayFollowsTheHostAndQuitAppEndsTheLoop) {
    onboarded();
    ASSERT_TRUE(setup());
    EXPECT_EQ(call("has_tray").text, "false");
    tray.host = true;  // a tray host turned up
    EXPECT_EQ(call("has_tray").text, "true");

    EXPECT_FALSE(fakes.loop.quit_code.has_value());
    const auto quit = call("quit_app");
    EXPECT_EQ(quit.text, "null");
    EXPECT_EQ(fakes.loop.quit_code, 0);
}

}  // namespace
}  // namespace pelkora
