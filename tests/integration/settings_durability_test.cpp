// Saving the settings survives the process being killed at any instant: the
// next start reads one whole record, the old or the new, never an empty, torn
// or set-aside file; and a temporary file left by a killed save does not get
// in the way of the next one.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "fakes/files.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Two records that differ in many places and in length, so a mix of the two
// or a cut-off one cannot pass for either.
Settings record(int which) {
    Settings s = default_settings();
    if (which == 0) return s;
    s.model = "gemini-2.5-pro-preview-with-a-longer-name";
    s.theme = Theme::dark;
    s.answer_language = AnswerLanguage::as_text;
    s.menu_hotkey = "Ctrl+Alt+Ž";
    s.start_with_windows = false;
    s.onboarded = true;
    s.modes.begin()->second.hotkey = std::nullopt;
    s.modes.rbegin()->second.place = Place::inline_;
    s.modes.rbegin()->second.enabled = false;
    return s;
}

class SettingsDurability : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelkora-durability-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ / "settings.json";
        tmp_ = dir_ / "settings.json.tmp";
        bad_ = dir_ / "settings.json.bad";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A child that saves the two records in turn, starting with `first`,
    // until it is killed. Returns once the child is running.
    pid_t start_saving(int first) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            const char byte = 'r';
            [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
            const Settings records[2] = {record(0), record(1)};
            for (int i = first;; i ^= 1) (void)write_settings(path_, records[i]);
        }
        ::close(ready[1]);
        char byte = 0;
        if (child > 0 && ::read(ready[0], &byte, 1) != 1) child_lost_ = true;
        ::close(ready[0]);
        return child;
    }

    fs::path dir_, path_, tmp_, bad_;
    bool child_lost_ = false;
};

TEST_F(SettingsDurability, KilledSavesLeaveTheOldOrTheNewRecord) {
    const Settings records[2] = {record(0), record(1)};
    const std::string texts[2] = {settings_to_text(records[0]), settings_to_text(records[1])};
    ASSERT_NE(texts[0].size(), texts[1].size());
    ASSERT_TRUE(write_settings(path_, records[0]).ok());

    // Kill instants spread over a few saves of this machine's disk.
    const auto timed = Steady::now();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(write_settings(path_, records[i % 2]).ok());
    const auto one_save = (Steady::now() - timed) / 10;
    auto spread = std::clamp(std::chrono::duration_cast<std::chrono::microseconds>(3 * one_save),
                             std::chrono::microseconds(500), std::chrono::microseconds(40'000));
    std::mt19937 rng(std::random_device{}());

    int on_disk = texts[0] == file_bytes(path_) ? 0 : 1;
    int changes = 0;
    int temps_left = 0;
    for (int kill = 0; kill < 1000; ++kill) {
        // A child slower than the saves measured here (a loaded machine, a
        // sanitizer's costly first writes after the fork) can be killed
        // before it saves at all: the instants stretch until kills land on saves.
        if (kill % 100 == 99 && changes == 0) spread *= 2;
        const pid_t child = start_saving(on_disk ^ 1);
        ASSERT_GT(child, 0);
        ASSERT_FALSE(child_lost_);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, spread.count())(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const std::string text = file_bytes(path_);
        ASSERT_TRUE(text == texts[0] || text == texts[1])
            << "after kill " << kill << ", " << text.size() << " bytes: " << text.substr(0, 120);
        const int now_on_disk = text == texts[0] ? 0 : 1;
        changes += now_on_disk != on_disk;
        on_disk = now_on_disk;
        temps_left += fs::exists(tmp_);
        // What the next start reads, and it sets nothing aside.
        ASSERT_EQ(load_settings(path_), records[on_disk]) << "after kill " << kill;
        ASSERT_FALSE(fs::exists(bad_)) << "after kill " << kill;
    }
    // The children did save: otherwise the loop proved nothing.
    EXPECT_GT(changes, 0);
    RecordProperty("temporary_files_left_by_kills", temps_left);
}

TEST_F(SettingsDurability, StaleTemporaryFileDoesNotBreakTheNextSave) {
    const Settings saved = record(1);
    const std::string expected = settings_to_text(saved);
    struct Stale {
        const char* name;
        std::string bytes;
    };
    // A torn record, and one longer than the new file, which must not leave
    // its tail behind.
    const std::vector<Stale> cases = {
        {"torn", expected.substr(0, expected.size() / 2)},
        {"longer", settings_to_text(record(0)) + std::string(10'000, ' ') + "garbage"},
        {"empty", ""},
    };
    for (const Stale& c : cases) {
        fs::remove(path_);
        std::ofstream(tmp_, std::ios::binary) << c.bytes;

        ASSERT_TRUE(write_settings(path_, saved).ok()) << c.name;

        EXPECT_EQ(file_bytes(path_), expected) << c.name;
        EXPECT_FALSE(fs::exists(tmp_)) << c.name;
        EXPECT_EQ(load_settings(path_), saved) << c.name;
        EXPECT_FALSE(fs::exists(bad_)) << c.name;
    }
}

}  // namespace
}  // namespace pelkora
