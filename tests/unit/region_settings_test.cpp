// The settings file's members for marking a part of the screen and for
// keeping our windows out of screen captures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

using json = nlohmann::json;

TEST(RegionSettings, TheHotkeyAndTheSwitchAreReadAsTheFileHoldsThem) {
    struct Case {
        const char* file;
        std::optional<std::string> hotkey;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"{}", std::nullopt, false},
        {R"({"region_hotkey": null})", std::nullopt, false},
        {R"({"region_hotkey": "Ctrl+Alt+R"})", "Ctrl+Alt+R", false},
        {R"({"hide_from_capture": true})", std::nullopt, true},
        {R"({"hide_from_capture": false, "region_hotkey": "Win+F9"})", "Win+F9", false},
    };
    for (const Case& c : cases) {
        const auto read = read_settings_json(c.file);
        ASSERT_TRUE(read.ok()) << c.file;
        EXPECT_EQ(read->region_hotkey, c.hotkey) << c.file;
        EXPECT_EQ(read->hide_from_capture, c.hidden) << c.file;
    }
}

TEST(RegionSettings, ADamagedValueKeepsItsDefaultAndStaysInTheFile) {
    for (const json& file : {json{{"model", "m"}, {"region_hotkey", 5}},
                             json{{"model", "m"}, {"hide_from_capture", "yes"}}}) {
        std::vector<std::string> set_aside;
        const auto read = read_settings_value(file, &set_aside);
        ASSERT_TRUE(read.ok()) << file;
        EXPECT_EQ(set_aside.size(), 1u) << file;
        EXPECT_FALSE(read->region_hotkey);
        EXPECT_FALSE(read->hide_from_capture);
        EXPECT_EQ(read->model, "m");
        // The value this version cannot read goes back into the file unchanged.
        const json written = json::parse(settings_to_text(*read));
        for (const auto& [key, value] : file.items()) EXPECT_EQ(written.at(key), value) << key;
        // Without a place to set it aside, the read fails.
        EXPECT_FALSE(read_settings_value(file).ok()) << file;
    }
}

TEST(RegionSettings, WrittenOnlyWhenSetAndReadBackTheSame) {
    Settings settings = default_settings();
    const std::string plain = settings_to_text(settings);
    EXPECT_EQ(plain.find("region_hotkey"), std::string::npos);
    EXPECT_EQ(plain.find("hide_from_capture"), std::string::npos);
    settings.region_hotkey = "Ctrl+Alt+R";
    settings.hide_from_capture = true;
    const std::string text = settings_to_text(settings);
    EXPECT_NE(text.find(R"("hide_from_capture": true)"), std::string::npos) << text;
    EXPECT_EQ(read_settings_json(text).value(), settings);
    // Set back, a kept damaged value does not come back over the user's choice.
    std::vector<std::string> set_aside;
    auto damaged = read_settings_value(json{{"hide_from_capture", 1}}, &set_aside).value();
    damaged.hide_from_capture = true;
    EXPECT_EQ(read_settings_json(settings_to_text(damaged))->hide_from_capture, true);
}

}  // namespace
}  // namespace pelkora
