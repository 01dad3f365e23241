/*
 * Checks how own modes are read from the settings JSON, what happens to damaged entries, and how
 * modes are written back. The first tests work on JSON in memory: one damages a single entry per
 * case, the other makes a round trip through text. The OwnModesFile tests do the same through real
 * files in a temporary directory. Reading has two manners: given a list for reports it skips or
 * repairs what is damaged, without one it refuses the whole value.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/settings_file.hpp"
#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A valid entry with all seven keys; the damaged cases start from it and change one thing. Its
// values equal those of mode() below, so an entry that was read can be compared with the struct.
json entry(std::string id, std::string name = "Į anglų kalbą") {
    return json{{"id", std::move(id)},
                {"name", std::move(name)},
                {"description", "Mano tonu"},
                {"instruction", "Translate the text into English, keep my tone."},
                {"place", "inline"},
                {"hotkey", "Ctrl+Alt+E"},
                {"enabled", true}};
}

// The entry is taken by value, so the change stays in the copy that is returned.
json with(json e, const std::string& key, json value) {
    e[key] = std::move(value);
    return e;
}

json without(json e, const std::string& key) {
    e.erase(key);
    return e;
}

OwnMode mode(std::string id, std::string name = "Į anglų kalbą") {
    return OwnMode{std::move(id),
                   std::move(name),
                   "Mano tonu",
                   "Translate the text into English, keep my tone.",
                   Place::inline_,
                   "Ctrl+Alt+E",
                   true};
}

struct Case {
    const char* named;
    json own_modes;
    std::vector<std::string> kept;  // ids, in order
    // Counts reports, not lost modes: an unknown place gives one report while its mode is still
    // kept.
    std::size_t set_aside;
};

TEST(OwnModesSettings, EachDamagedEntryIsSetAsideAndTheOthersKept) {
    // The ids run from m0 to m20. The first twenty are expected back in order, and m20 gives the
    // single report.
    json twenty_one = json::array();
    std::vector<std::string> twenty;
    for (int i = 0; i < 21; ++i) {
        twenty_one.push_back(entry("m" + std::to_string(i)));
        if (i < 20) twenty.push_back("m" + std::to_string(i));
    }
    const std::string name_40(40, 'a');
    std::string lt_name_40;
    // In UTF-8 this letter takes two bytes, so the name is 80 bytes long. A limit counted in bytes
    // would wrongly drop it.
    for (int i = 0; i < 40; ++i) lt_name_40 += "ž";  // characters, not bytes
    // Damage has two outcomes. A bad id, name or instruction, or a missing "enabled", drops the
    // mode; a bad description, place or hotkey costs just that value. The limits are tested from
    // both sides: 4000 characters of instruction pass and 4001 do not, an id of 32 passes and one
    // of 33 does not. A list of the wrong type counts as one report.
    const std::vector<Case> cases = {
        {"good", json::array({entry("anglu"), entry("ticket_2")}), {"anglu", "ticket_2"}, 0},
        {"empty list", json::array(), {}, 0},
        {"null hotkey and no description",
         json::array({without(with(entry("a"), "hotkey", nullptr), "description")}),
         {"a"},
         0},
        {"name of 40 characters",
         json::array({entry("a", name_40), entry("b", lt_name_40)}),
         {"a", "b"},
         0},
        {"name too long", json::array({entry("a", name_40 + "a"), entry("b")}), {"b"}, 1},
        {"instruction too long",
         json::array({with(entry("a"), "instruction", std::string(4001, 'x')), entry("b")}),
         {"b"},
         1},
        {"instruction of 4000",
         json::array({with(entry("a"), "instruction", std::string(4000, 'x'))}),
         {"a"},
         0},
        {"two-line description",
         json::array({with(entry("a"), "description", "a\nb"), entry("b")}),
         {"a", "b"},
         1},
        {"blank name", json::array({entry("a", "  "), entry("b")}), {"b"}, 1},
        {"too many", twenty_one, twenty, 1},
        {"duplicate ids",
         json::array({entry("a", "Pirmas"), entry("a", "Antras"), entry("b")}),
         {"a", "b"},
         1},
        {"a built-in's id", json::array({entry("santrauka"), entry("b")}), {"b"}, 1},
        {"id with capitals", json::array({entry("Anglu"), entry("b")}), {"b"}, 1},
        {"id of 33",
         json::array({entry(std::string(33, 'a')), entry(std::string(32, 'b'))}),
         {std::string(32, 'b')},
         1},
        // A value this version cannot read takes its default; the mode stays.
        {"unknown place",
         json::array({with(entry("a"), "place", "popup"), entry("b")}),
         {"a", "b"},
         1},
        {"no enabled", json::array({without(entry("a"), "enabled"), entry("b")}), {"b"}, 1},
        {"hotkey a number",
         json::array({with(entry("a"), "hotkey", 5), entry("b")}),
         {"a", "b"},
         1},
        {"not an object", json::array({"a", entry("b")}), {"b"}, 1},
        {"not an array", json::object(), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        Settings base = default_settings();
        base.theme = Theme::dark;
        // Going through settings_to_text gives a complete file, so the own_modes value put in next
        // is the only thing that can cause a report.
        json file = json::parse(settings_to_text(base));
        file["own_modes"] = c.own_modes;
        std::vector<std::string> set_aside;
        // With a list to report into, a damaged mode does not make the read fail. The last check
        // of the loop makes the same call without the list.
        auto read = read_settings_value(file, &set_aside);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read->theme, Theme::dark);  // nothing else is lost
        std::vector<std::string> ids;
        for (const auto& m : read->own_modes) ids.push_back(m.id);
        EXPECT_EQ(ids, c.kept);
        EXPECT_EQ(set_aside.size(), c.set_aside);
        // The settings command takes no damaged mode: it is refused whole.
        EXPECT_EQ(read_settings_value(file).ok(), c.set_aside == 0);
    }
}

TEST(OwnModesSettings, WrittenBackUnchangedAndAbsentWhenThereAreNone) {
    Settings settings = default_settings();
    // With no own modes the key is left out altogether, not written as an empty list.
    EXPECT_EQ(settings_to_text(settings).find("own_modes"), std::string::npos);
    settings.own_modes = {mode("anglu"), mode("zz", "Kitas")};
    // The second mode differs from the first in hotkey, enabled and place, so the round trip also
    // covers a mode with no hotkey and one that is switched off.
    settings.own_modes[1].hotkey.reset();
    settings.own_modes[1].enabled = false;
    settings.own_modes[1].place = Place::window;
    const std::string text = settings_to_text(settings);
    // Matching raw text pins the order of the keys, the indentation and the place of the list
    // right after "onboarded", which comparing parsed JSON would not notice.
    EXPECT_NE(text.find(R"(  "onboarded": false,
  "own_modes": [
    {
      "id": "anglu",
      "name": "Į anglų kalbą",
      "description": "Mano tonu",
      "instruction": "Translate the text into English, keep my tone.",
      "place": "inline",
      "hotkey": "Ctrl+Alt+E",
      "enabled": true
    },)"),
              std::string::npos)
        << text;
    auto back = read_settings_json(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, settings);
    // Writing what was read must give the same bytes, so saving unchanged settings does not alter
    // the file.
    EXPECT_EQ(settings_to_text(*back), text);
}

// Gives each test a directory of its own. The process id and the test name are in its path, so
// tests running in parallel do not share files.
class OwnModesFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pelkora-own-modes-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by an earlier run could have the same name;
        // its files would upset the checks that no .bad file exists.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed clean-up cannot fail the
        // test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static void put(const fs::path& p, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the test goes on to load it. Binary mode keeps newlines as they are, which the
        // byte comparison needs.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(OwnModesFile, ADamagedModeIsLeftOutAndKeptInTheFileAndTheRestStaysInForce) {
    const fs::path path = dir_ / "settings.json";
    const fs::path bad = dir_ / "settings.json.bad";
    // The damaged entry stands in the middle, its id being that of a built-in, so the test also
    // shows that reading goes on after it.
    json file = {{"model", "m"},
                 {"own_modes", json::array({entry("a"), entry("santrauka"), entry("b")})}};
    put(path, file.dump(2));
    std::vector<std::string> set_aside;
    const Settings loaded = load_settings(path, &set_aside);
    EXPECT_EQ(loaded.model, "m");
    ASSERT_EQ(loaded.own_modes.size(), 2u);
    EXPECT_EQ(loaded.own_modes[1], mode("b"));
    ASSERT_EQ(set_aside.size(), 1u);
    // The report names the position in the file. In the loaded list index 1 is already "b", since
    // the entry between was left out.
    EXPECT_NE(set_aside[0].find("own_modes[1]"), std::string::npos) << set_aside[0];
    // Nothing is set aside: the file keeps the entry, and so does the next write.
    EXPECT_EQ(get(path), file.dump(2));
    EXPECT_FALSE(fs::exists(bad));
    // The loaded settings list just "a" and "b", yet the file must still hold the third entry
    // after the write. Writing the list as it stands would delete the user's damaged mode.
    ASSERT_TRUE(write_settings(path, loaded));
    EXPECT_NE(get(path).find("\"id\": \"santrauka\""), std::string::npos) << get(path);
    EXPECT_EQ(peek_settings(path), loaded);
    EXPECT_FALSE(fs::exists(bad));
}

TEST_F(OwnModesFile, AFileWithoutOwnModesLoadsAsBefore) {
    const fs::path path = dir_ / "settings.json";
    put(path, R"({"theme": "dark"})");
    // The list starts with an old report to show that loading clears it; a load without damage
    // must leave it empty.
    std::vector<std::string> set_aside{"stale"};
    Settings want = default_settings();
    want.theme = Theme::dark;
    EXPECT_EQ(load_settings(path, &set_aside), want);
    EXPECT_TRUE(set_aside.empty());
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.bad"));
}

}  // namespace
}  // namespace pelkora
