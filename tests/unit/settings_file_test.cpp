#include "settings/settings_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fakes/files.hpp"
#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelkora-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ / "settings.json";
        bad_ = dir_ / "settings.json.bad";
        tmp_ = dir_ / "settings.json.tmp";
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    fs::path dir_, path_, bad_, tmp_;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
    EXPECT_EQ(load_settings(path_), default_settings());
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SettingsFile, FileLackingThemeAndModesKeepsItsOtherValues) {
    const std::string text = R"({"menu_hotkey": "Alt+Q", "answer_language": "as_text", "model": "x",
        "start_with_windows": false, "onboarded": true, "version": 2})";
    put_file(path_, text);
    Settings want = default_settings();
    want.menu_hotkey = "Alt+Q";
    want.answer_language = AnswerLanguage::as_text;
    want.model = "x";
    want.start_with_windows = false;
    want.onboarded = true;
    EXPECT_EQ(load_settings(path_), want);
    EXPECT_EQ(file_bytes(path_), text);  // never rewritten on load
    EXPECT_FALSE(fs::exists(bad_));
}

TEST_F(SettingsFile, ModesListingOnlyVertimasGetTheOtherNineDefaults) {
    put_file(path_,
             R"({"modes": {"vertimas": {"enabled": false, "hotkey": null, "place": "inline"}}})");
    Settings want = default_settings();
    want.modes[ModeId::vertimas] = ModeSettings{false, std::nullopt, Place::inline_};
    EXPECT_EQ(load_settings(path_), want);
}

TEST_F(SettingsFile, UnparsableFilesAreSetAside) {
    const char* cases[] = {
        "",
        "null",
        R"({"modes": {"scam": {"enabled": true}}, "theme": "dark"})",
        R"({"modes": {"translate": {"enabled": true, "place": "window"}}})",
        R"({"theme": "dark"} trailing)",
        R"({"theme": "dark", "theme": "dark"})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        put_file(bad_, "earlier");
        put_file(path_, text);
        EXPECT_EQ(load_settings(path_), default_settings());
        EXPECT_FALSE(fs::exists(path_));
        EXPECT_EQ(file_bytes(bad_), text);
    }
}

TEST_F(SettingsFile, InvalidUtf8OrUnreadableFileIsLeftAlone) {
    put_file(path_, "{\"model\": \"\xc3\x28\"}");
    EXPECT_EQ(load_settings(path_), default_settings());
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(bad_));

    fs::remove(path_);
    fs::create_directory(path_);  // reading a directory fails
    EXPECT_EQ(load_settings(path_), default_settings());
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_FALSE(fs::exists(bad_));
}

TEST_F(SettingsFile, FileWithoutReadPermissionIsLeftAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    put_file(path_, "null");
    fs::permissions(path_, fs::perms::none);
    EXPECT_EQ(load_settings(path_), default_settings());
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(bad_));
}

TEST_F(SettingsFile, WriteCreatesNestedDirectoriesAndWritesTheExactText) {
    const fs::path nested = dir_ / "a" / "b" / "settings.json";
    ASSERT_TRUE(write_settings(nested, default_settings()));
    EXPECT_EQ(file_bytes(nested), settings_to_text(default_settings()));
    EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "settings.json.tmp"));
    EXPECT_EQ(load_settings(nested), default_settings());
}

TEST_F(SettingsFile, WriteReplacesOldFileAndStaleTemp) {
    put_file(path_, std::string(20000, 'x'));
    put_file(tmp_, std::string(20000, 'y'));  // left by an earlier crash
    Settings s = default_settings();
    s.theme = Theme::dark;
    s.modes[ModeId::scam].hotkey = std::nullopt;
    ASSERT_TRUE(write_settings(path_, s));
    EXPECT_EQ(file_bytes(path_), settings_to_text(s));
    EXPECT_NE(file_bytes(path_).find("\"hotkey\": null"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp_));
    EXPECT_EQ(load_settings(path_), s);
}

TEST_F(SettingsFile, EmptyModesAreWrittenEmptyAndComeBackFilled) {
    Settings s = default_settings();
    s.modes.clear();
    s.onboarded = true;
    ASSERT_TRUE(write_settings(path_, s));
    EXPECT_NE(file_bytes(path_).find("\"modes\": {},"), std::string::npos);
    Settings want = default_settings();
    want.onboarded = true;
    EXPECT_EQ(load_settings(path_), want);
}

TEST_F(SettingsFile, WriteFailuresAreReported) {
    put_file(dir_ / "file", "x");
    auto under_file = write_settings(dir_ / "file" / "settings.json", default_settings());
    ASSERT_FALSE(under_file);
    EXPECT_FALSE(under_file.error().message.empty());

    // The target is a non-empty directory: the rename fails and the temp file stays.
    fs::create_directories(path_ / "inside");
    auto over_dir = write_settings(path_, default_settings());
    ASSERT_FALSE(over_dir);
    EXPECT_NE(over_dir.error().message.find("settings.json"), std::string::npos);
    EXPECT_EQ(file_bytes(tmp_), settings_to_text(default_settings()));
}

TEST_F(SettingsFile, WriteIntoReadOnlyDirectoryFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(write_settings(path_, default_settings()));
}

}  // namespace
}  // namespace pelkora
