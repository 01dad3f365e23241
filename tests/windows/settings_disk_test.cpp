// The settings file on Windows' own file calls: the same outcomes as on Linux,
// in a folder whose name is not ASCII (user names often are not).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "settings/settings_file.hpp"
#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;

// A fixture whose path_ is two levels deep in the temporary folder. The process id in the outer
// name keeps test programs running side by side apart; tests within one process take turns with
// the same folder.
class SettingsDisk : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               (L"pelkora-\u0161\u017e-" + std::to_wstring(GetCurrentProcessId())) / L"Pelkora";
        // Clears whatever a crashed run with the same process id left behind. The folder is not
        // created again here, so a test that needs it before the first write must make it itself.
        fs::remove_all(dir_.parent_path());
        path_ = dir_ / "settings.json";
    }
    void TearDown() override {
        // With an error code remove_all reports failure instead of throwing, so a file still held
        // open does not turn cleanup into a test failure.
        std::error_code ec;
        fs::remove_all(dir_.parent_path(), ec);
    }
    static void put(const fs::path& p, std::string_view bytes) {
        // Binary mode keeps Windows from turning \n into \r\n, so the bytes on disk are exactly
        // those given.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        // A missing file and an empty one both come back as an empty string.
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_, path_;
};

TEST_F(SettingsDisk, WritesCreatesTheFolderAndReadsBack) {
    Settings s = default_settings();
    s.menu_hotkey = "Alt+Q";
    ASSERT_TRUE(write_settings(path_, s));
    EXPECT_EQ(get(path_), settings_to_text(s));
    EXPECT_EQ(load_settings(path_), s);
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
}

TEST_F(SettingsDisk, ReplacesTheOldFileAndAStaleTemporaryOne) {
    ASSERT_TRUE(write_settings(path_, default_settings()));
    // Leftovers of an interrupted write must neither block the next one nor end up in its result.
    put(dir_ / "settings.json.tmp", "half");
    Settings s = default_settings();
    s.onboarded = true;
    ASSERT_TRUE(write_settings(path_, s));
    EXPECT_EQ(load_settings(path_), s);
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
}

TEST_F(SettingsDisk, DamagedFileIsSetAsideAndDefaultsUsed) {
    // An output stream creates files but not folders, so put() needs this first.
    fs::create_directories(dir_);
    put(path_, "{not json");
    EXPECT_EQ(load_settings(path_), default_settings());
    // The damaged bytes survive under the new name, and the old name is free again for the next
    // write.
    EXPECT_EQ(get(dir_ / "settings.json.bad"), "{not json");
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsDisk, AFolderInTheFilesPlaceIsAFailureNotACrash) {
    // This makes settings.json itself a folder, which can be neither read as a file nor replaced
    // by one.
    fs::create_directories(path_);
    EXPECT_EQ(load_settings(path_), default_settings());
    EXPECT_FALSE(write_settings(path_, default_settings()));
    EXPECT_TRUE(fs::is_directory(path_));
}

}  // namespace
}  // namespace pelkora
