// The settings file on Windows' own file calls: the same outcomes as on Linux,
// in a folder whose name is not ASCII (user names often are not).
#include <windows.h>
#include <gtest/gtest.h>

#include "fakes/files.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;

// Each test gets its own path to a settings file, written with write_settings and read with
// load_settings, and then looks at the disk itself. The checks cover the settings that come back
// and also which neighbouring files, ending in .tmp or .bad, are left beside the real one.
class SettingsDisk : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs that overlap out of each other's folder.
        dir_ = fs::temp_directory_path() /
               (L"pelkora-\u0161\u017e-" + std::to_wstring(GetCurrentProcessId())) / L"Pelkora";
        // Clears the folder but does not create it, so the first write has to make both missing
        // levels.
        fs::remove_all(dir_.parent_path());
        path_ = dir_ / "settings.json";
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_.parent_path(), ec);
    }
    fs::path dir_, path_;
};

TEST_F(SettingsDisk, WritesCreatesTheFolderAndReadsBack) {
    Settings s = default_settings();
    s.menu_hotkey = "Alt+Q";
    ASSERT_TRUE(write_settings(path_, s));
    EXPECT_EQ(file_bytes(path_), settings_to_text(s));
    EXPECT_EQ(load_settings(path_), s);
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
}

TEST_F(SettingsDisk, ReplacesTheOldFileAndAStaleTemporaryOne) {
    ASSERT_TRUE(write_settings(path_, default_settings()));
    put_file(dir_ / "settings.json.tmp", "half");
    Settings s = default_settings();
    s.onboarded = true;
    ASSERT_TRUE(write_settings(path_, s));
    EXPECT_EQ(load_settings(path_), s);
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
}

TEST_F(SettingsDisk, DamagedFileIsSetAsideAndDefaultsUsed) {
    fs::create_directories(dir_);
    put_file(path_, "{not json");
    EXPECT_EQ(load_settings(path_), default_settings());
    EXPECT_EQ(file_bytes(dir_ / "settings.json.bad"), "{not json");
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsDisk, AFolderInTheFilesPlaceIsAFailureNotACrash) {
    // The folder takes the settings file's own name, so it can be neither read nor replaced as a
    // file.
    fs::create_directories(path_);
    EXPECT_EQ(load_settings(path_), default_settings());
    EXPECT_FALSE(write_settings(path_, default_settings()));
    EXPECT_TRUE(fs::is_directory(path_));
}

}  // namespace
}  // namespace pelkora
