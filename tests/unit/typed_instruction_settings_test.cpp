/*
 * Checks how two optional settings, the recent_instructions list and the ask_hotkey string, are
 * read and written. A damaged list costs only itself when the caller passes a vector to set it
 * aside in, and otherwise fails the read. Both settings stay out of the output while unset, and
 * writing then reading must give equal Settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

using json = nlohmann::json;

TEST(RecentInstructionsSettings, ADamagedListIsSetAsideAndTheRestKept) {
    // Every entry is valid alone, so only the count can be the reason for refusal.
    const std::vector<std::string> eleven(11, "Sutrumpink");
    struct Case {
        const char* name;
        json value;
        std::vector<std::string> kept;
    };
    // One bad entry discards the whole list: "Sutrumpink" followed by 3 keeps nothing.
    const std::vector<Case> cases = {
        {"good", json::array({"Išvardyk vardus", "Sutrumpink"}), {"Išvardyk vardus", "Sutrumpink"}},
        {"empty", json::array(), {}},
        {"not an array", "Sutrumpink", {}},
        {"not a string", json::array({"Sutrumpink", 3}), {}},
        {"blank", json::array({" \u00A0 "}), {}},
        {"two lines", json::array({"Sutrumpink\nir išversk"}), {}},
        {"too long", json::array({std::string(4001, 'a')}), {}},
        {"too many", eleven, {}},
    };
    for (const Case& c : cases) {
        // The model entry shows that damage to the list leaves its neighbours readable.
        const json file = {{"model", "kept-model"}, {"recent_instructions", c.value}};
        std::vector<std::string> set_aside;
        const auto read = read_settings_value(file, &set_aside);
        ASSERT_TRUE(read.ok()) << c.name;
        EXPECT_EQ(read->recent_instructions, c.kept) << c.name;
        EXPECT_EQ(read->model, "kept-model") << c.name;
        const bool fine = std::string(c.name) == "good" || std::string(c.name) == "empty";
        // One damaged list adds one entry, however many of its elements are bad.
        EXPECT_EQ(set_aside.size(), fine ? 0u : 1u) << c.name;
        // Without a place to set it aside, a damaged list fails the read.
        EXPECT_EQ(read_settings_value(file).ok(), fine) << c.name;
    }
}

TEST(RecentInstructionsSettings, WrittenOnlyWhenThereAreAnyAndReadBackTheSame) {
    Settings settings = default_settings();
    EXPECT_FALSE(settings_to_json(settings).contains("recent_instructions"));
    settings.recent_instructions = {"Išvardyk vardus", "Sutrumpink"};
    const auto text = settings_to_text(settings);
    EXPECT_NE(text.find(R"("recent_instructions": [)"), std::string::npos) << text;
    EXPECT_EQ(read_settings_json(text).value(), settings);
}

}  // namespace
}  // namespace pelkora

namespace pelkora {
namespace {

// Null reads the same as a missing key, while a number is an error and not treated as none.
TEST(AskHotkeySettings, AbsentOrNullIsNoneAndAStringIsKept) {
    EXPECT_FALSE(read_settings_json("{}")->ask_hotkey);
    EXPECT_FALSE(read_settings_json(R"({"ask_hotkey": null})")->ask_hotkey);
    EXPECT_EQ(read_settings_json(R"({"ask_hotkey": "Ctrl+Alt+K"})")->ask_hotkey, "Ctrl+Alt+K");
    EXPECT_FALSE(read_settings_json(R"({"ask_hotkey": 5})").ok());
    Settings settings = default_settings();
    EXPECT_EQ(settings_to_text(settings).find("ask_hotkey"), std::string::npos);
    settings.ask_hotkey = "Ctrl+Alt+K";
    EXPECT_EQ(read_settings_json(settings_to_text(settings)).value(), settings);
}

}  // namespace
}  // namespace pelkora
