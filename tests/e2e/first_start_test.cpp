// A new user's first start: onboarding, the key check, and what a used-up
// daily allowance looks like afterwards.

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::Scenario;

class FirstStart : public Scenario {
protected:
    // From the welcome to the key step, its field focused and empty.
    void to_key_step() {
        ASSERT_TRUE(page_shows("onboarding", "Sveiki atvykę į")) << diagnostics();
        ASSERT_TRUE(click("onboarding", "button.fab", "Pradėti →"));
        ASSERT_TRUE(page_shows("onboarding", "Nemokamas Gemini raktas"));
    }
    void enter_key(const std::string& key) {
        ASSERT_TRUE(focus_on("onboarding", "document.querySelector('input.field')"));
        ASSERT_TRUE(keys("ctrl+a BackSpace"));
        ASSERT_TRUE(type(key));
        ASSERT_TRUE(eventually([&] {
            const auto r = read("onboarding", "document.querySelector('input.field').value");
            return r && r->value == key;
        }));
        ASSERT_TRUE(click("onboarding", "button.fab", "Toliau →"));
    }
};

TEST_F(FirstStart, OnboardingChecksTheKeyStoresOnlyAGoodOneAndIsNotShownAgain) {
    launch();
    std::optional<test::XWindowInfo> window;
    ASSERT_TRUE(eventually([&] { return (window = shown("onboarding")).has_value(); }))
        << diagnostics();
    EXPECT_EQ(window->width, 520);
    EXPECT_EQ(window->height, 640);
    EXPECT_EQ(window->x, (1920 - 520) / 2);
    // Centred on the screen or on its work area, whichever the window manager prefers.
    EXPECT_GE(window->y, (1040 - 640) / 2);
    EXPECT_LE(window->y, (1080 - 640) / 2);
    to_key_step();

    server.push(test::bad_key_response());
    enter_key("AIzaSurelyNotAValidKey0000");
    EXPECT_TRUE(page_shows("onboarding", "Google nepriima šio rakto")) << page_text("onboarding");
    EXPECT_FALSE(keyring.read_api_key().has_value());
    EXPECT_TRUE(page_shows("onboarding", "Nemokamas Gemini raktas"));

    server.push(test::sse_response({test::text_json("OK")}));
    enter_key(test::kGoodKey);
    ASSERT_TRUE(page_shows("onboarding", "Išbandyk")) << page_text("onboarding");
    EXPECT_EQ(keyring.read_api_key().value_or(""), test::kGoodKey);
    // The key travelled in a header of each check, never in the address.
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.target.find("AIza"), std::string::npos) << request.target;
        EXPECT_TRUE(request.header("x-goog-api-key").has_value());
    }
    EXPECT_FALSE(settings().has_value() && settings()->value("onboarded", false));

    ASSERT_TRUE(click("onboarding", "button.fab", "Baigti"));
    EXPECT_TRUE(eventually([&] { return settings() && settings()->value("onboarded", false); }));
    EXPECT_TRUE(eventually([&] { return hidden("onboarding"); }));

    quit();
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    // Start-up is over once the hotkeys are held; give the window manager a
    // moment to map anything that was asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(any_window_shown());
}

TEST_F(FirstStart, AKeyWithTheDayUsedUpIsStoredAndARunSaysWhenTheLimitResets) {
    launch();
    to_key_step();
    server.push(test::daily_limit_response());
    enter_key(test::kGoodKey);
    ASSERT_TRUE(page_shows("onboarding", "Išbandyk")) << page_text("onboarding");
    EXPECT_EQ(keyring.read_api_key().value_or(""), test::kGoodKey);
    ASSERT_TRUE(click("onboarding", "button.fab", "Baigti"));
    ASSERT_TRUE(eventually([&] { return hidden("onboarding"); }));

    test::Editor editor("Rytoj ryte lis.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(editor.select_all());
    server.push(test::daily_limit_response());
    ASSERT_TRUE(editor.press({"ctrl+shift+1"}));
    ASSERT_TRUE(page_shows("result", "Dienos limitas baigėsi")) << diagnostics();
    const std::string text = page_text("result");
    EXPECT_TRUE(std::regex_search(text, std::regex("atsinaujins apie [0-9]{1,2}:[0-9]{2}")))
        << text;
}

}  // namespace
}  // namespace pelkora
