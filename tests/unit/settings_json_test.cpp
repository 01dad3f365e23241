/*
 * Pins the JSON form of the settings record: settings_to_text against exact text, and
 * read_settings_json against input it accepts, fills with defaults or refuses. Unknown top-level
 * keys are skipped, but a wrong type or an unknown enum text in a known key fails the whole read
 * with a message naming that key; the history keys and the review flag are the exceptions and fall
 * back on their own. The reader doesn't complete a list of modes, so a caller that needs all ten
 * runs fill_missing_modes on the result. Several tests write a record and read it back, so the two
 * directions must change together.
 */
#include "settings/settings_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelkora {
namespace {

// The whole default file, byte for byte.
constexpr std::string_view kDefaultText = R"({
  "modes": {
    "santrauka": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+1",
      "place": "window"
    },
    "vienu_sakiniu": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+2",
      "place": "window"
    },
    "faktu_patikra": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+3",
      "place": "window"
    },
    "laisko_analize": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+4",
      "place": "window"
    },
    "atsakymas": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+5",
      "place": "window"
    },
    "scam": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+6",
      "place": "window"
    },
    "paaiskink": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+7",
      "place": "window"
    },
    "istaisyti": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+8",
      "place": "window"
    },
    "perrasyti": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+9",
      "place": "window"
    },
    "vertimas": {
      "enabled": true,
      "hotkey": "Ctrl+Shift+0",
      "place": "window"
    }
  },
  "menu_hotkey": "Ctrl+Space",
  "answer_language": "lt",
  "model": "gemini-3.5-flash-lite",
  "start_with_windows": true,
  "theme": "light",
  "onboarded": false
})";

// Comparing the whole text fixes the key order, the two-space indent and the lack of a newline at
// the end. A new key written by default would break this test.
TEST(SettingsText, DefaultsWriteTheExactFile) {
    EXPECT_EQ(settings_to_text(default_settings()), kDefaultText);
}

// No call to fill_missing_modes is needed here, because the default file lists all ten modes.
TEST(SettingsText, DefaultFileReadsBackAsDefaults) {
    auto read = read_settings_json(kDefaultText);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, default_settings());
}

TEST(SettingsText, EmptyModesNullHotkeyAndEscapes) {
    Settings s = default_settings();
    s.modes.clear();
    s.modes[ModeId::vertimas] = ModeSettings{false, std::nullopt, Place::inline_};
    s.menu_hotkey = "Alt+\"Q\"\\\n\x01";
    s.model = "žemė ✓";
    s.answer_language = AnswerLanguage::as_text;
    s.theme = Theme::dark;
    s.start_with_windows = false;
    s.onboarded = true;
    EXPECT_EQ(settings_to_text(s), R"({
  "modes": {
    "vertimas": {
      "enabled": false,
      "hotkey": null,
      "place": "inline"
    }
  },
  "menu_hotkey": "Alt+\"Q\"\\\n\u0001",
  "answer_language": "as_text",
  "model": "žemė ✓",
  "start_with_windows": false,
  "theme": "dark",
  "onboarded": true
})");
    auto back = read_settings_json(settings_to_text(s));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, s);

    // An empty map still writes its key, as {} on one line; leaving the key out would read back as
    // all ten defaults.
    s.modes.clear();
    EXPECT_NE(settings_to_text(s).find("\"modes\": {},\n"), std::string::npos);
}

// The order is the table's, not the alphabet's: sorted keys would put "answer_language" first at
// the top level and "atsakymas" first among the modes.
TEST(SettingsText, JsonValueKeepsTableOrder) {
    const auto j = settings_to_json(default_settings());
    std::string keys;
    for (const auto& [k, v] : j.items()) keys += k + " ";
    EXPECT_EQ(keys, "modes menu_hotkey answer_language model start_with_windows theme onboarded ");
    EXPECT_EQ(j["modes"].begin().key(), "santrauka");
    EXPECT_TRUE(j["modes"]["santrauka"]["hotkey"].is_string());
}

// An absent "modes" gives all ten defaults, a listed object gives just the modes it names, and {}
// gives none.
TEST(SettingsRead, AbsentKeysDefaultAndModesAreNotFilled) {
    auto r = read_settings_json(R"( {"menu_hotkey": "Alt+X", "model": "m", "onboarded": true} )");
    ASSERT_TRUE(r) << r.error().message;
    Settings want = default_settings();
    want.menu_hotkey = "Alt+X";
    want.model = "m";
    want.onboarded = true;
    EXPECT_EQ(*r, want);  // absent modes: all ten defaults

    // A mode may leave out its hotkey, which then reads as none, and may carry unknown keys with
    // nested values.
    auto only = read_settings_json(
        R"({"modes": {"vertimas": {"enabled": false, "place": "inline", "extra": [1, {"x": null}]}}})");
    ASSERT_TRUE(only) << only.error().message;
    ASSERT_EQ(only->modes.size(), 1u);
    EXPECT_EQ(only->modes.at(ModeId::vertimas),
              (ModeSettings{false, std::nullopt, Place::inline_}));

    auto none = read_settings_json(R"({"modes": {}})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->modes.empty());
    // Filling is a separate step, so a caller can still see which modes the file listed before the
    // defaults go in.
    fill_missing_modes(*none);
    EXPECT_EQ(none->modes, default_settings().modes);
}

// Filling adds the nine absent modes and leaves the listed one alone: "F9" isn't replaced by the
// default Ctrl+Shift+0.
TEST(SettingsRead, FillKeepsListedModes) {
    auto r = read_settings_json(
        R"({"modes": {"vertimas": {"enabled": false, "hotkey": "F9", "place": "window"}}})");
    ASSERT_TRUE(r);
    fill_missing_modes(*r);
    Settings want = default_settings();
    want.modes[ModeId::vertimas] = ModeSettings{false, "F9", Place::window};
    EXPECT_EQ(*r, want);
}

// Names count only at their own level: "modes": 1 would be refused at the top, but inside the
// unknown "y" it is skipped with the rest.
TEST(SettingsRead, UnknownKeysAreSkippedWhateverTheirValue) {
    auto r = read_settings_json(
        R"({"version": 3, "x": null, "y": {"modes": 1}, "theme": "dark", "z": [[[]]]})");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->theme, Theme::dark);
}

// In an array the position stands for the key, in the order the writer uses, so adding a key
// anywhere but at the end would change what existing arrays mean. A mode's array holds enabled,
// hotkey and place.
TEST(SettingsRead, ArrayForms) {
    auto all = read_settings_json(
        R"([{"scam": [false, null, "inline"]}, "F1", "as_text", "m", false, "dark", true])");
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(all->modes.size(), 1u);
    EXPECT_EQ(all->modes.at(ModeId::scam), (ModeSettings{false, std::nullopt, Place::inline_}));
    EXPECT_EQ(all->menu_hotkey, "F1");
    EXPECT_EQ(all->answer_language, AnswerLanguage::as_text);
    EXPECT_EQ(all->model, "m");
    EXPECT_FALSE(all->start_with_windows);
    EXPECT_EQ(all->theme, Theme::dark);
    EXPECT_TRUE(all->onboarded);

    // A short array gives the remaining keys their defaults. Its first element {} counts as a
    // given "modes", so the map is empty here, whereas [] below gives no modes at all and gets all
    // ten.
    auto partial = read_settings_json(R"([{}, "F2"])");
    ASSERT_TRUE(partial);
    Settings want = default_settings();
    want.modes.clear();
    want.menu_hotkey = "F2";
    EXPECT_EQ(*partial, want);

    auto empty = read_settings_json("[]");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, default_settings());
}

struct BadCase {
    const char* name;
    const char* json;
    const char* mentions;  // the message names the offending key
};

class SettingsReadRejects : public testing::TestWithParam<BadCase> {};

// One bad value refuses the whole record. Inside a mode the message carries the dotted path, such
// as modes.scam.place, so the culprit can be found among ten alike objects.
TEST_P(SettingsReadRejects, WithMessageNamingTheKey) {
    auto r = read_settings_json(GetParam().json);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(GetParam().mentions), std::string::npos) << r.error().message;
}

// Repeated keys are refused at every depth tried here, even inside unknown keys whose values are
// otherwise skipped. An unknown mode id is an error although an unknown top-level key isn't, and
// enum texts are case-sensitive, so "Dark" fails. In a mode, enabled and place are required, and
// the array form must have exactly three elements. The top-level array may be short but not longer
// than the seven keys. The names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReadRejects,
    testing::Values(
        BadCase{"empty", "", ""}, BadCase{"spaces_only", " \n\t", ""},
        BadCase{"null", "null", "settings"}, BadCase{"string", "\"x\"", "settings"},
        BadCase{"trailing_garbage", "{} x", ""}, BadCase{"two_values", "{} {}", ""},
        BadCase{"repeated_top_key", R"({"theme": "dark", "theme": "light"})", "theme"},
        BadCase{"repeated_unknown_key", R"({"v": 1, "v": 1})", "\"v\""},
        BadCase{"repeated_key_in_mode",
                R"({"modes": {"scam": {"enabled": true, "place": "window", "enabled": false}}})",
                "enabled"},
        BadCase{"repeated_mode",
                R"({"modes": {"scam": [true, null, "window"], "scam": [true, null, "window"]}})",
                "scam"},
        BadCase{"repeated_deep_in_unknown", R"({"x": [{"a": 1, "a": 2}]})", "\"a\""},
        BadCase{"repeated_empty_key", R"({"answer_language":"as_text","":1,"":2})",
                "repeated key \"\""},
        BadCase{"null_text", R"({"menu_hotkey": null})", "menu_hotkey"},
        BadCase{"number_text", R"({"model": 5})", "model"},
        BadCase{"null_bool", R"({"onboarded": null})", "onboarded"},
        BadCase{"string_bool", R"({"start_with_windows": "true"})", "start_with_windows"},
        BadCase{"null_enum", R"({"theme": null})", "theme"},
        BadCase{"unknown_theme", R"({"theme": "Dark"})", "theme"},
        BadCase{"unknown_language", R"({"answer_language": "en"})", "answer_language"},
        BadCase{"null_modes", R"({"modes": null})", "modes"},
        BadCase{"array_modes", R"({"modes": []})", "modes"},
        BadCase{"unknown_mode", R"({"modes": {"translate": {"enabled": true, "place": "window"}}})",
                "translate"},
        BadCase{"mode_lacks_place", R"({"modes": {"scam": {"enabled": true}}})", "modes.scam"},
        BadCase{"mode_lacks_enabled", R"({"modes": {"scam": {"place": "window"}}})", "enabled"},
        BadCase{"mode_hotkey_number",
                R"({"modes": {"scam": {"enabled": true, "hotkey": 1, "place": "window"}}})",
                "modes.scam.hotkey"},
        BadCase{"mode_unknown_place", R"({"modes": {"scam": {"enabled": true, "place": "popup"}}})",
                "modes.scam.place"},
        BadCase{"mode_null_enabled", R"({"modes": {"scam": {"enabled": null, "place": "window"}}})",
                "modes.scam.enabled"},
        BadCase{"mode_not_object", R"({"modes": {"scam": true}})", "modes.scam"},
        BadCase{"mode_array_short", R"({"modes": {"scam": [true, null]}})", "modes.scam"},
        BadCase{"mode_array_long", R"({"modes": {"scam": [true, null, "window", 1]}})",
                "modes.scam"},
        BadCase{"array_too_long", R"([{}, "a", "lt", "m", true, "light", false, 1])", "7"},
        BadCase{"array_wrong_type", R"([{}, "a", "lt", null])", "model"},
        BadCase{"invalid_utf8_in_string", "{\"model\": \"\xff\"}", ""},
        BadCase{"lone_surrogate", R"({"model": "\ud800"})", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The id comes from the file and can have any length, so the message quotes only part of it: 5000
// characters must shrink to a message under 200.
TEST(SettingsRead, LongUnknownModeIdIsCutInTheMessage) {
    const std::string id(5000, 'x');
    auto r = read_settings_json("{\"modes\": {\"" + id + "\": 1}}");
    ASSERT_FALSE(r);
    EXPECT_LT(r.error().message.size(), 200u);
}

// A reviewed mode is written as the window plus a flag: a program without
// the review reads the window, its default, instead of setting the file aside.
TEST(SettingsText, AReviewedModeIsTheWindowWithAFlag) {
    Settings s = default_settings();
    // With a single mode left in the map, the substring below can match no other entry.
    s.modes.clear();
    s.modes[ModeId::istaisyti] = ModeSettings{true, "Ctrl+Shift+8", Place::review};
    const std::string text = settings_to_text(s);
    // The pattern runs over the line break, so the flag must directly follow the place at the same
    // six-space indent.
    EXPECT_NE(text.find(R"("place": "window",
      "review": true)"),
              std::string::npos)
        << text;
    auto back = read_settings_json(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->modes.at(ModeId::istaisyti).place, Place::review);
}

// A true flag outranks the stated place: perrasyti says "inline" and still becomes review. The
// text "yes" is ignored instead of failing the read, and on vertimas even true has no effect, so
// both keep "inline".
TEST(SettingsRead, TheReviewFlagCountsOnlyWhenTrueAndOnlyForProofreadingAndRewriting) {
    auto r = read_settings_json(R"({"modes": {
        "perrasyti": {"enabled": true, "hotkey": null, "place": "inline", "review": true},
        "istaisyti": {"enabled": true, "hotkey": null, "place": "inline", "review": "yes"},
        "vertimas": {"enabled": true, "hotkey": null, "place": "inline", "review": true},
        "santrauka": {"enabled": true, "hotkey": null, "place": "window", "review": false}}})");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->modes.at(ModeId::perrasyti).place, Place::review);
    EXPECT_EQ(r->modes.at(ModeId::istaisyti).place, Place::inline_);
    EXPECT_EQ(r->modes.at(ModeId::vertimas).place, Place::inline_);
    EXPECT_EQ(r->modes.at(ModeId::santrauka).place, Place::window);
}

// Place::review isn't in the loop, since a file holds it as the window plus a flag. Parsing is
// case-sensitive: "Inline" gives no value.
TEST(SettingsRead, EnumTextsRoundTrip) {
    for (auto v : {AnswerLanguage::lt, AnswerLanguage::as_text})
        EXPECT_EQ(parse_answer_language(answer_language_text(v)), v);
    for (auto v : {Theme::light, Theme::dark}) EXPECT_EQ(parse_theme(theme_text(v)), v);
    for (auto v : {Place::window, Place::inline_}) EXPECT_EQ(parse_place(place_text(v)), v);
    EXPECT_EQ(place_text(Place::inline_), "inline");
    EXPECT_FALSE(parse_place("Inline"));
}

}  // namespace
}  // namespace pelkora

namespace pelkora {
namespace {

// Each history key stands alone: a damaged value gives that key's default
// and the rest of the file holds.
TEST(SettingsRead, HistoryKeysAndTheirDamagedValues) {
    // Holds the keys to put after the theme and the record they should give, in the order enabled,
    // days, greatest number of entries.
    struct Case {
        const char* keys;
        HistorySettings want;
    };
    const HistorySettings d;
    // The defaults are true, 30 and 1000. Days come from a fixed set and not a range: 7, 90 and
    // null are taken, while 14 falls back to 30. The entry limit has bounds: 100000 is kept, but
    // 100001, 0 and -5 give 1000. The last case pairs a damaged limit with a good "history":
    // false, which must still be read.
    const std::vector<Case> cases = {
        {"", d},
        {R"("history": false, "history_days": 7, "history_max_entries": 50)", {false, 7, 50}},
        {R"("history_days": null)", {true, std::nullopt, 1000}},
        {R"("history_days": 90)", {true, 90, 1000}},
        {R"("history_days": 14)", d},
        {R"("history_days": "30")", d},
        {R"("history_days": 30.5)", d},
        {R"("history": "no")", d},
        {R"("history": 0)", d},
        {R"("history_max_entries": 0)", d},
        {R"("history_max_entries": -5)", d},
        {R"("history_max_entries": 100001)", d},
        {R"("history_max_entries": 100000)", {true, 30, 100000}},
        {R"("history_max_entries": [], "history": false)", {false, 30, 1000}},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string(R"({"theme": "dark")") + (c.keys[0] ? ", " : "") + c.keys + "}";
        auto r = read_settings_json(text);
        ASSERT_TRUE(r) << text << ": " << r.error().message;
        EXPECT_EQ(r->history, c.want) << text;
        // Checked for each case, because a damaged history value must not fail the read or reset
        // its neighbours.
        EXPECT_EQ(r->theme, Theme::dark) << text;
    }
}

TEST(SettingsText, HistoryKeysWrittenOnlyWhenChanged) {
    // Leaving default history values out is what lets the default file keep its exact text.
    EXPECT_EQ(settings_to_text(default_settings()).find("history"), std::string::npos);
    Settings s = default_settings();
    s.history = {true, std::nullopt, 200};
    const std::string text = settings_to_text(s);
    // The null has to be written out: without the key, reading would give the default of 30 days
    // and the comparison below would fail.
    EXPECT_NE(text.find(R"("history_days": null)"), std::string::npos) << text;
    auto back = read_settings_json(text);
    ASSERT_TRUE(back);
    fill_missing_modes(*back);
    EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace pelkora
