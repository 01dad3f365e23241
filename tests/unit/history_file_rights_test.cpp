// The history file and the system's rights, as an ordinary user meets them:
// the file is the user's alone, and a folder or file the user may not write
// leaves what is there as it was, said once, the program's work going on.
// Root may write anywhere, so the cases that need a refusal skip as root;
// scripts/test runs this suite again as an ordinary user
// (scripts/lib/unprivileged-tests).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "fakes/files.hpp"
#include "history/history.hpp"
#include "history/sqlite/sqlite_history.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;

constexpr std::int64_t kNow = 1'800'000'000'000;

HistoryEntry entry(std::string selection, std::string answer) {
    HistoryEntry e;
    e.at_ms = kNow;
    e.mode = "santrauka";
    e.mode_name = "Santrauka";
    e.provider = "gemini";
    e.model = "gemini-3.5-flash-lite";
    e.selection = std::move(selection);
    e.answer = std::move(answer);
    e.ending = history_ending::done;
    return e;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 01000;  // none
    return st.st_mode & 0777;
}

std::size_t count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

#define NEED_ORDINARY_USER()                                                                  \
    do {                                                                                      \
        if (::geteuid() == 0) {                                                               \
            GTEST_SKIP() << "root is refused nothing; scripts/test runs this as an ordinary " \
                            "user";                                                           \
        }                                                                                     \
    } while (0)

class HistoryFileRights : public testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir("pelkora-history-rights-");
        data_ = dir_ / "share" / "lt.pelkora.Pelkora";
        path_ = data_ / "history.sqlite3";
    }
    void TearDown() override {
        std::error_code ec;
        for (const fs::path& p : {dir_, dir_ / "share", data_, path_})
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    std::string kept_count() {
        auto rows = SqliteHistoryFiles(path_).open().store->list("", 100);
        return rows ? std::to_string(rows->size()) : rows.error().message;
    }

    fs::path dir_, data_, path_;
};

// Even with a umask that lets everyone in, the folders made and the file and
// its companions are the owner's alone.
TEST_F(HistoryFileRights, FileAndFoldersAreTheOwnersAloneWhateverTheUmask) {
    const mode_t before = ::umask(0);
    OpenedHistory opened = SqliteHistoryFiles(path_).open();
    ::umask(before);
    ASSERT_EQ(opened.how, HistoryOpened::opened) << opened.detail;
    ASSERT_TRUE(opened.store->add(entry("slapta", "tik man")).ok());
    EXPECT_EQ(mode_of(path_), 0600u);
    EXPECT_EQ(mode_of(data_), 0700u);
    EXPECT_EQ(mode_of(dir_ / "share"), 0700u);
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path p = path_;
        p += suffix;
        EXPECT_EQ(mode_of(p), 0600u) << suffix;
    }
}

// A folder the user may not write: no file can be made. Said once, every
// later entry dropped quietly, the calls answered, nothing left behind.
TEST_F(HistoryFileRights, FolderThatCannotBeWrittenIsSaidOnceAndTheWorkGoesOn) {
    NEED_ORDINARY_USER();
    fs::create_directories(data_);
    fs::permissions(data_, fs::perms::owner_read | fs::perms::owner_exec);
    std::ostringstream said;
    History history(std::make_unique<SqliteHistoryFiles>(path_), said, [] { return kNow; });
    history.apply(HistorySettings{});
    for (int i = 0; i < 3; ++i) history.keep(entry("tekstas", "atsakymas"));
    std::size_t listed = 99;
    history.list("", 10, [&](History::Listed rows) { listed = rows ? rows->size() : 98; });
    history.wait_idle();
    EXPECT_EQ(listed, 0u);
    EXPECT_EQ(history.state(), HistoryState::unavailable);
    EXPECT_EQ(count(said.str(), "history: "), 1u) << said.str();
    EXPECT_NE(said.str().find("Permission denied"), std::string::npos) << said.str();
    EXPECT_FALSE(fs::exists(path_));
}

// Entries kept, then the file and its folder made read-only (a backup
// restored so, a disk mounted read-only): a write fails, is said once, and
// the entries already there stay as they were.
TEST_F(HistoryFileRights, ReadOnlyFileKeepsItsEntriesAndAFailedWriteIsSaidOnce) {
    NEED_ORDINARY_USER();
    {
        OpenedHistory opened = SqliteHistoryFiles(path_).open();
        ASSERT_EQ(opened.how, HistoryOpened::opened) << opened.detail;
        ASSERT_TRUE(opened.store->add(entry("pirmas", "lieka")).ok());
        ASSERT_TRUE(opened.store->add(entry("antras", "lieka")).ok());
    }
    const std::string before = file_bytes(path_);
    ASSERT_FALSE(before.empty());
    fs::permissions(path_, fs::perms::owner_read);
    fs::permissions(data_, fs::perms::owner_read | fs::perms::owner_exec);
    {
        std::ostringstream said;
        History history(std::make_unique<SqliteHistoryFiles>(path_), said, [] { return kNow; });
        history.apply(HistorySettings{});
        for (int i = 0; i < 3; ++i) history.keep(entry("naujas", "neįrašomas"));
        history.wait_idle();
        EXPECT_EQ(count(said.str(), "history: "), 1u) << said.str();
        EXPECT_EQ(history.set_aside(), std::nullopt);
    }
    EXPECT_EQ(file_bytes(path_), before);
    for (const auto& name : fs::directory_iterator(data_))
        EXPECT_EQ(name.path().filename(), "history.sqlite3") << "left behind: " << name.path();
    fs::permissions(data_, fs::perms::owner_all);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(kept_count(), "2");
}

// A damaged file in a folder the user may not write cannot be set aside: it
// stays whole where it is, said once, and nothing is kept over it.
TEST_F(HistoryFileRights, DamagedFileThatCannotBeSetAsideIsLeftWhole) {
    NEED_ORDINARY_USER();
    fs::create_directories(data_);
    put_file(path_, "SQLite format 3 — tik pradžia, toliau nieko");
    const std::string before = file_bytes(path_);
    fs::permissions(data_, fs::perms::owner_read | fs::perms::owner_exec);
    std::ostringstream said;
    {
        History history(std::make_unique<SqliteHistoryFiles>(path_), said, [] { return kNow; });
        history.apply(HistorySettings{});
        history.keep(entry("naujas", "neįrašomas"));
        history.wait_idle();
        EXPECT_EQ(history.state(), HistoryState::unavailable);
        EXPECT_EQ(history.set_aside(), std::nullopt);
    }
    EXPECT_EQ(count(said.str(), "history: "), 1u) << said.str();
    EXPECT_EQ(file_bytes(path_), before);
}

}  // namespace
}  // namespace pelkora
