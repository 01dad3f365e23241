// A mode of the user's own, made in the settings and run by its hotkey over a
// selection in the editor, as a user makes and runs one.

#include <gtest/gtest.h>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::Scenario;
using test::text_json;

// Takes a self-made mode down two paths: built by clicking through the settings page and started
// by a recorded hotkey, then read from settings stored before the launch and picked by letter in
// the menu. Both tests queue the server's answer before the key press, parse the request body to
// see which text was sent, and read the result page last. The fixture adds nothing to Scenario;
// each test owns its editor.
class OwnModes : public Scenario {};

TEST_F(OwnModes, AModeAddedInTheSettingsRunsItsInstructionOnTheSelectionByItsHotkey) {
    onboarded();
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    test::Editor editor("Spausdintuvas antrame aukšte vėl neveikia.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    // The settings, opened as a second start of the program opens them.
    answer_model_list();
    launch();
    ASSERT_TRUE(page_shows("settings", "Pridėti savo režimą")) << diagnostics();
    ASSERT_TRUE(model_list_asked());
    ASSERT_TRUE(
        click_until("settings", "button.own-add", "+ Pridėti savo režimą", "Naujas režimas"));
    ASSERT_TRUE(type_into("settings", "document.querySelector('.own-name')", "Bilietas"));
    ASSERT_TRUE(type_into("settings", "document.querySelector('.own-instruction')",
                          "Turn the text into a helpdesk ticket."));
    ASSERT_TRUE(click_element("settings", "document.querySelector('.own-form .hk')"));
    // The prompt shows that the field is recording; the chord goes out only after it.
    ASSERT_TRUE(page_shows("settings", "Spausk…"));
    ASSERT_TRUE(keys("ctrl+alt+j"));
    ASSERT_TRUE(eventually([&] {
        const auto r = read("settings", "document.querySelector('.own-form .hk').textContent");
        return r && r->value == "Ctrl+Alt+J";
    }));
    ASSERT_TRUE(click("settings", ".own-buttons button", "Pridėti"));
    ASSERT_TRUE(click("settings", "button.fab", "Išsaugoti"));
    ASSERT_TRUE(page_shows("settings", "Išsaugota")) << page_text("settings");
    // No stored settings become a null JSON value, for which contains() is false. That check has
    // to stop the test, because stored is const and nlohmann's const operator[] has no defined
    // result for a missing key.
    const auto stored = settings().value_or(nlohmann::json{});
    ASSERT_TRUE(stored.contains("own_modes")) << stored.dump();
    EXPECT_EQ(stored["own_modes"][0]["id"], "bilietas");
    EXPECT_EQ(stored["own_modes"][0]["hotkey"], "Ctrl+Alt+J");
    probe.tap(XK_Escape);
    ASSERT_TRUE(eventually([&] { return hidden("settings"); }));

    // The bold marks are there to be rendered: the page is expected to show the same words without
    // the asterisks.
    server.push(test::sse_response({text_json("**Bilietas:** spausdintuvas neveikia.")}));
    ASSERT_TRUE(editor.select_all());
    ASSERT_TRUE(editor.press({"ctrl+alt+j"}));
    ASSERT_TRUE(generations_reach(1)) << diagnostics();
    const auto body = nlohmann::json::parse(generations()[0].body);
    EXPECT_NE(body["systemInstruction"]["parts"][0]["text"].get<std::string>().find(
                  "Turn the text into a helpdesk ticket.\n"),
              std::string::npos)
        << body.dump();
    // select_all takes the final line break too, so it is part of the text sent.
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"],
              "Text:\nSpausdintuvas antrame aukšte vėl neveikia.\n");
    ASSERT_TRUE(page_shows("result", "Bilietas: spausdintuvas neveikia.")) << page_text("result");
}

TEST_F(OwnModes, AfterARestartTheModeIsInTheMenuAfterTheBuiltInOnesAndItsLetterRunsIt) {
    onboarded(
        R"("own_modes": [{"id": "bilietas", "name": "Bilietas", "description": "Į pagalbos tarnybą",
        "instruction": "Turn the text into a helpdesk ticket.", "place": "window", "hotkey": null,
        "enabled": true}])");
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    test::Editor editor("Pirma eilutė.\nSpausdintuvas neveikia.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    server.push(test::sse_response({text_json("Bilietas sukurtas.")}));
    // The arguments are a start and a length in characters, not bytes: "Pirma eilutė." and its
    // line break make 14, with ė counted once, and "Spausdintuvas neveikia." is 23. The line break
    // after it stays out of the request.
    ASSERT_TRUE(editor.select_range(14, 23));
    ASSERT_TRUE(editor.press({"ctrl+space"}));
    ASSERT_TRUE(page_shows("menu", "Į pagalbos tarnybą")) << diagnostics();
    ASSERT_TRUE(eventually([&] { return shown("menu").has_value(); }));
    // The mode was stored with a null hotkey, so the menu is the way to start it here.
    ASSERT_TRUE(keys("a"));
    ASSERT_TRUE(generations_reach(1)) << diagnostics();
    const auto body = nlohmann::json::parse(generations()[0].body);
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "Text:\nSpausdintuvas neveikia.");
    ASSERT_TRUE(page_shows("result", "Bilietas sukurtas.")) << page_text("result");
}

}  // namespace
}  // namespace pelkora
