// The history survives the process being killed at any instant: the next
// start opens the file as it is (nothing set aside), every entry whose write
// had finished is there whole, and at most the one being written is lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "history/sqlite/sqlite_history.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;

// Entries of different lengths, so that a torn one cannot pass for whole.
std::string answer_of(std::int64_t n) {
    std::string answer = "atsakymas " + std::to_string(n) + " ";
    for (std::int64_t i = 0; i < (n % 7) * 900; ++i) answer += "ž";
    return answer;
}

class HistoryDurability : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelkora-history-kill-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ / "history.sqlite3";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A child that adds entries numbered from `next` on, and reports each
    // number on `done` once its write returned.
    pid_t start_writing(std::int64_t next, int done) {
        const pid_t child = ::fork();
        if (child != 0) return child;
        OpenedHistory opened = SqliteHistoryFiles(path_).open();
        if (!opened.store) ::_exit(3);
        for (std::int64_t n = next;; ++n) {
            HistoryEntry e;
            e.at_ms = n;
            e.mode = "santrauka";
            e.selection = "pasirinkimas " + std::to_string(n);
            e.answer = answer_of(n);
            e.ending = "done";
            if (!opened.store->add(e)) ::_exit(4);
            if (n % 5 == 0)
                (void)opened.store->prune(HistorySettings{true, std::nullopt, 1000000}, n);
            if (::write(done, &n, sizeof n) != sizeof n) ::_exit(5);
        }
    }

    fs::path dir_, path_;
};

TEST_F(HistoryDurability, KilledWritesLoseAtMostTheEntryUnderWay) {
    std::mt19937 rng(std::random_device{}());
    std::int64_t acknowledged = 0;  // the newest entry whose write returned
    std::int64_t kept = 0;          // entries on disk after the last kill
    int lost_under_way = 0;
    auto spread = std::chrono::microseconds(20'000);
    for (int kill = 0; kill < 150; ++kill) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = start_writing(kept + 1, pipe_fds[1]);
        ASSERT_GT(child, 0);
        ::close(pipe_fds[1]);
        // Waits for a first write, then lets it run for a random while.
        std::int64_t n = 0;
        const bool started = ::read(pipe_fds[0], &n, sizeof n) == sizeof n;
        if (started) acknowledged = n;
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, spread.count())(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
        while (::read(pipe_fds[0], &n, sizeof n) == sizeof n) acknowledged = n;
        ::close(pipe_fds[0]);
        ASSERT_TRUE(started) << "after kill " << kill;

        OpenedHistory opened = SqliteHistoryFiles(path_).open();
        ASSERT_EQ(opened.how, HistoryOpened::opened)
            << "after kill " << kill << ": " << opened.detail;
        auto rows = opened.store->list("", 1'000'000);
        ASSERT_TRUE(rows.ok());
        // Numbered 1..count with none missing, each whole.
        const auto count = static_cast<std::int64_t>(rows->size());
        ASSERT_GE(count, acknowledged) << "after kill " << kill;
        ASSERT_LE(count, acknowledged + 1) << "after kill " << kill;
        lost_under_way += count == acknowledged ? 0 : 1;
        for (const auto& row : *rows) {
            ASSERT_EQ(row.at_ms, count - (&row - rows->data())) << "after kill " << kill;
        }
        auto newest = opened.store->get(rows->front().id);
        ASSERT_TRUE(newest.ok() && newest->has_value());
        EXPECT_EQ((*newest)->answer, answer_of(count)) << "after kill " << kill;
        kept = count;
        acknowledged = count;
    }
    EXPECT_GT(kept, 150);
    RecordProperty("entries_written_but_not_acknowledged", lost_under_way);
}

}  // namespace
}  // namespace pelkora
