#pragma once
// The kept answers as the program uses them: one worker thread owns the
// store, so that no write ever waits on the event loop or on a run's task.
// Every call only queues its work; answers come back through callbacks on
// the worker.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "history/store.hpp"

namespace pelkora {

enum class HistoryState {
    off,  // the user's switch, or not yet applied
    on,
    newer,        // the file is from a newer version: left alone until cleared
    unavailable,  // this build keeps none, or the file cannot be opened
};

class History {
public:
    // files: none where this build keeps no history. now_ms: the wall clock,
    // milliseconds since 1970.
    History(std::unique_ptr<HistoryFiles> files, std::ostream& diagnostics,
            std::function<std::int64_t()> now_ms);
    // The work already queued is done first.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // At start-up and after each change of the settings: opens the file and
    // drops what the limits no longer allow, or, switched off, removes the
    // file and its companions at once.
    void apply(const HistorySettings& settings);
    // A finished run; dropped when the history is not on.
    void keep(HistoryEntry entry);
    // Removes every entry and the files, including a newer version's; a new
    // file is made if the history is on.
    void clear(std::function<void(Result<void>)> done = {});

    using Listed = Result<std::vector<HistorySummary>>;
    void list(std::string search, std::size_t limit, std::function<void(Listed)> done);
    void get(std::int64_t id, std::function<void(Result<std::optional<HistoryEntry>>)> done);
    void remove(std::int64_t id, std::function<void(Result<void>)> done = {});

    HistoryState state() const { return state_.load(); }
    // Where a damaged or foreign file was moved, once that happened; the
    // views tell the user.
    std::optional<std::filesystem::path> set_aside() const;
    // Returns once everything queued before it is done.
    void wait_idle();

private:
    void post(std::function<void()> job);
    void run();
    // On the worker.
    void open_store();
    void close_and_remove();
    void say(const std::string& line);
    Result<void> unavailable() const;

    std::unique_ptr<HistoryFiles> files_;
    std::ostream& diagnostics_;
    std::function<std::int64_t()> now_ms_;

    // The worker's own.
    std::unique_ptr<HistoryStore> store_;
    HistorySettings limits_;
    bool newer_ = false;
    bool write_failing_ = false;

    std::atomic<HistoryState> state_{HistoryState::off};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::optional<std::filesystem::path> set_aside_;
    std::thread worker_;
};

}  // namespace pelkora
