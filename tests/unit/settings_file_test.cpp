/*
 * Checks how a settings record travels between disk and memory: load_settings turns a file into a
 * record, with defaults and notes for what it can't use, and write_settings puts one back by way
 * of a temp file and a rename. Most tests plant raw bytes, load or write, and then compare both
 * the record and what is left in the folder, because a file moved or left behind wrongly is as
 * much a failure as a wrong value. The fail_folder_flush flag is shared by the whole program, so a
 * test raises it around a single call and clears it before its first ASSERT.
 */
#include "settings/settings_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <algorithm>
#include <tuple>

#include "fakes/files.hpp"
#include "settings/settings_json.hpp"
#include "unit/app_fixture.hpp"

namespace {
// A folder's flush that fails, as a failing disk makes it, for root as well:
// this program's own fsync stands in for the C library's while it is set.
std::atomic<bool> fail_folder_flush{false};
}  // namespace

// Only folders are refused: fstat tells what the descriptor is, so flushing a regular file still
// works while the flag is set and a write gets as far as its rename.
extern "C" int fsync(int fd) {
    struct stat st {};
    // With the flag down, fstat isn't called. If fstat itself fails, the real call below runs and
    // reports its own error.
    if (fail_folder_flush && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    // Goes straight to the kernel, since a call to fsync here would come back into this function.
    // syscall sets errno and returns -1 on failure, so callers see the usual contract.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;

// Gives each test its own folder, so the checks on which files exist can't be upset by another
// test. bad_ and tmp_ are the names the loader and the writer use beside path_.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelkora-settings-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and tmpl holds the real folder name only after this call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ / "settings.json";
        bad_ = dir_ / "settings.json.bad";
        tmp_ = dir_ / "settings.json.tmp";
    }
    void TearDown() override {
        std::error_code ec;
        // One test takes away write permission on the folder, without which remove_all couldn't
        // delete what is inside. The error_code overloads keep a failed clean-up from throwing.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    fs::path dir_, path_, bad_, tmp_;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
    EXPECT_EQ(load_settings(path_), default_settings());
    // An empty folder rules out a default file written on load as well as a stray .bad or .tmp.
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
    want.kept = KeptJson{{"version", 2}};  // for the file, not the record's fields
    EXPECT_EQ(load_settings(path_), want);
    EXPECT_EQ(file_bytes(path_), text);  // never rewritten on load
    EXPECT_FALSE(fs::exists(bad_));
}

// load_settings adds the modes a file doesn't list, whereas read_settings_json alone leaves them
// out.
TEST_F(SettingsFile, ModesListingOnlyVertimasGetTheOtherNineDefaults) {
    put_file(path_,
             R"({"modes": {"vertimas": {"enabled": false, "hotkey": null, "place": "inline"}}})");
    Settings want = default_settings();
    want.modes[ModeId::vertimas] = ModeSettings{false, std::nullopt, Place::inline_};
    EXPECT_EQ(load_settings(path_), want);
}

// Only a file that holds no settings record at all is set aside, and never
// over an earlier one: each goes to the next free numbered name.
TEST_F(SettingsFile, UnparsableFilesAreSetAsideEachUnderItsOwnName) {
    // A repeated key makes the whole file unusable, even when both values agree, as in the last
    // case.
    const char* cases[] = {
        "",
        "null",
        R"({"theme": "dark"} trailing)",
        R"({"theme": "dark", "theme": "dark"})",
    };
    put_file(bad_, "earlier");
    // settings.json.bad is already taken, so the first case must land in settings.json.bad.1 and
    // the fourth in settings.json.bad.4.
    int n = 0;
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        put_file(path_, text);
        std::vector<std::string> notes;
        EXPECT_EQ(load_settings(path_, &notes), default_settings());
        EXPECT_FALSE(fs::exists(path_));
        const fs::path numbered = dir_ / ("settings.json.bad." + std::to_string(++n));
        EXPECT_EQ(file_bytes(numbered), text);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(numbered.filename().string()), std::string::npos) << notes[0];
    }
    EXPECT_EQ(file_bytes(bad_), "earlier");
}

// A file a newer version wrote, in the file's own form: everything this
// version knows is read, what it cannot read takes its default with a note,
// nothing is set aside, and writing the record back keeps the rest as it was.
TEST_F(SettingsFile, AFileFromANewerVersionLoadsWhatItKnowsAndWritesTheRestBack) {
    // These pieces carry the writer's exact indentation, because they are searched for as plain
    // substrings once the record has been written back.
    const std::string santrauka = R"(    "santrauka": {
      "enabled": false,
      "hotkey": "Alt+1",
      "place": "inline",
      "sound": "ding"
    })";
    const std::string scam = R"(    "scam": {
      "enabled": true,
      "hotkey": {
        "keys": [
          "Ctrl",
          "F9"
        ]
      },
      "place": "window"
    })";
    const std::string future_mode = R"(    "pokalbis": {
      "enabled": true,
      "hotkey": "Ctrl+Alt+P",
      "place": "window"
    })";
    const std::string future_provider = R"(  "provider": {
    "kind": "vietinis",
    "socket": "/run/model.sock"
  })";
    // An unknown place costs only that field: the entry is loaded with the window, and its unknown
    // icon must still be written back.
    const std::string own_future_place = R"(    {
      "id": "anglu",
      "name": "Į anglų",
      "description": "",
      "instruction": "Translate into English.",
      "place": "sidebar",
      "hotkey": "Ctrl+Alt+E",
      "enabled": true,
      "icon": "🇬🇧"
    })";
    // A name of sixty letters is too long for this version, so the whole entry is missing from
    // loaded.own_modes, yet it has to reappear in the written file.
    const std::string own_future_length = R"(    {
      "id": "ilgas",
      "name": ")" + std::string(60, 'v') + R"(",
      "description": "",
      "instruction": "x",
      "place": "window",
      "hotkey": null,
      "enabled": true
    })";
    const std::string future_key = R"(  "sync": {
    "every": 2.5,
    "peers": [
      "b",
      "a"
    ]
  })";
    const std::string text = "{\n  \"modes\": {\n" + santrauka + ",\n" + scam + ",\n" +
                             future_mode + "\n  },\n  \"theme\": \"sepia\",\n" +
                             "  \"onboarded\": true,\n" + future_provider +
                             ",\n  \"own_modes\": [\n" + own_future_place + ",\n" +
                             own_future_length + "\n  ],\n" + future_key + "\n}";
    put_file(path_, text);
    std::vector<std::string> notes;
    const Settings loaded = load_settings(path_, &notes);
    EXPECT_FALSE(fs::exists(bad_));
    EXPECT_EQ(file_bytes(path_), text);

    EXPECT_TRUE(loaded.onboarded);
    EXPECT_EQ(loaded.theme, Theme::light);
    EXPECT_EQ(loaded.provider.kind, ProviderKind::gemini);
    const ModeSettings& s = loaded.modes.at(ModeId::santrauka);
    EXPECT_EQ((std::tuple{s.enabled, s.hotkey, s.place}),
              (std::tuple{false, std::optional<std::string>("Alt+1"), Place::inline_}));
    // An unreadable hotkey leaves the mode without one; it doesn't fall back to the Ctrl+Shift+6
    // that scam has in the default file.
    EXPECT_EQ(loaded.modes.at(ModeId::scam).hotkey, std::nullopt);
    // The count stays at the known modes: the absent ones are filled in and "pokalbis" adds no
    // entry.
    EXPECT_EQ(loaded.modes.size(), kModeCount);
    ASSERT_EQ(loaded.own_modes.size(), 1u);
    EXPECT_EQ(loaded.own_modes[0].place, Place::window);
    EXPECT_EQ(loaded.own_modes[0].hotkey, "Ctrl+Alt+E");
    // theme, scam's hotkey, the mode, the provider, the place, the long name
    EXPECT_EQ(notes.size(), 6u);
    for (const char* named : {"theme", "modes.scam.hotkey", "pokalbis", "provider.kind",
                              "own_modes[0]: place", "own_modes[1]"}) {
        const bool noted = std::any_of(notes.begin(), notes.end(), [&](const std::string& n) {
            return n.find(named) != std::string::npos;
        });
        EXPECT_TRUE(noted) << named;
    }

    ASSERT_TRUE(write_settings(path_, loaded));
    const std::string written = file_bytes(path_);
    // The theme is still written as "sepia" although loaded.theme is light: an unread value stays
    // in the file as long as the field isn't changed.
    for (const std::string& part :
         {santrauka, scam, future_mode, future_provider, own_future_place, own_future_length,
          future_key, std::string("\"theme\": \"sepia\"")})
        EXPECT_NE(written.find(part), std::string::npos) << part << "\nin\n" << written;
    EXPECT_EQ(load_settings(path_), loaded);

    // What the user changes is written as changed; the rest stays.
    Settings changed = loaded;
    // Setting a field ends the hold of its unread text: "sepia" gives way to "dark" and "sidebar"
    // disappears, while "sound" survives a change to its neighbour "enabled".
    changed.theme = Theme::dark;
    changed.own_modes[0].place = Place::inline_;
    changed.modes.at(ModeId::santrauka).enabled = true;
    ASSERT_TRUE(write_settings(path_, changed));
    const std::string again = file_bytes(path_);
    EXPECT_NE(again.find("\"theme\": \"dark\""), std::string::npos);
    EXPECT_EQ(again.find("sidebar"), std::string::npos);
    EXPECT_NE(again.find("\"sound\": \"ding\""), std::string::npos);
    EXPECT_NE(again.find(future_provider), std::string::npos);
}

TEST_F(SettingsFile, InvalidUtf8OrUnreadableFileIsLeftAlone) {
    // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 can't continue it. Such a file stays where it
    // is, unlike one that is set aside.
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
    // A readable "null" would be set aside, so finding the file still in place shows that a failed
    // read is handled differently from bad content.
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
    // Both old files are far longer than the new text, so writing over either without truncating
    // it would leave a tail that the exact comparison catches.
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

// An empty mode map doesn't survive the round trip: it is written as it stands, but loading fills
// in the defaults.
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
    // A regular file stands where a parent folder is needed, so the write fails before any rename.
    put_file(dir_ / "file", "x");
    auto under_file = write_settings(dir_ / "file" / "settings.json", default_settings());
    ASSERT_FALSE(under_file);
    EXPECT_FALSE(under_file.error().message.empty());

    // The target is a non-empty directory: the rename fails and the temp file stays.
    fs::create_directories(path_ / "inside");
    auto over_dir = write_settings(path_, default_settings());
    ASSERT_FALSE(over_dir);
    EXPECT_NE(over_dir.error().message.find("settings.json"), std::string::npos);
    // The complete text in the temp file shows that the failure came only at the last step.
    EXPECT_EQ(file_bytes(tmp_), settings_to_text(default_settings()));
}

TEST_F(SettingsFile, WriteIntoReadOnlyDirectoryFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    // Read and execute without write lets the folder be searched, but no temp file can be created
    // in it.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(write_settings(path_, default_settings()));
}

// The folder's flush after the rename fails: the new file is in place, so
// the record is in force too, and the answer says what is true instead of
// "nothing changed".
TEST_F(SettingsFile, AWriteWhoseFolderFlushFailsSaysTheFileIsReplaced) {
    fail_folder_flush = true;
    const auto written = write_settings(path_, default_settings());
    // Cleared before the checks, since a failing ASSERT returns from the test and would leave
    // later tests with failing flushes.
    fail_folder_flush = false;
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().replaced);
    EXPECT_EQ(file_bytes(path_), settings_to_text(default_settings()));

    // The counterpart: this failure comes before the rename, so replaced must be false. The flag
    // is how a caller tells the two apart.
    put_file(dir_ / "file", "x");
    const auto before = write_settings(dir_ / "file" / "settings.json", default_settings());
    ASSERT_FALSE(before);
    EXPECT_FALSE(before.error().replaced);
}

using SaveSettingsFlush = test::AppFixture;

TEST_F(SaveSettingsFlush, ASaveWhoseFileIsInPlaceButNotFlushedSaysSoAndIsInForce) {
    ASSERT_TRUE(setup());
    fail_folder_flush = true;
    const test::Settled s = call("save_settings", {{"settings", {{"theme", "dark"}}}});
    fail_folder_flush = false;
    ASSERT_TRUE(s.error);
    // The message must say that the settings are saved and in force, and must not say that nothing
    // was changed.
    EXPECT_THAT(*s.error, ::testing::HasSubstr("Nustatymai išsaugoti ir galioja"));
    EXPECT_THAT(*s.error, ::testing::Not(::testing::HasSubstr("niekas nepakeista")));
    // The running program and the file on disk must both hold the new theme, although the call
    // returned an error.
    EXPECT_EQ(call("get_settings").value->at("theme"), "dark");
    EXPECT_EQ(peek_settings(dir / "settings.json").theme, Theme::dark);
}

}  // namespace
}  // namespace pelkora
