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

// Which entry a conversation's later turns go with. Handed out with the
// first answer (or an entry opened again) and handed back with each turn;
// only the worker reads or writes it, so it is set before any turn that
// follows it in the queue looks.
struct HistoryLink {
    std::int64_t entry = 0;  // none while the first answer was not kept
    // The file it was kept in: after a clear the numbers start again, and a
    // turn of a conversation from before must not land on a new entry.
    std::uint64_t generation = 0;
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
    // A finished run; dropped when the history is not on. The link, when
    // given, learns the entry's id for the conversation's later turns.
    void keep(HistoryEntry entry, std::shared_ptr<HistoryLink> link = {});
    // A follow-up's turn, kept with its conversation's entry; dropped when
    // that entry was never kept or is gone.
    void keep_turn(std::shared_ptr<HistoryLink> link, HistoryTurn turn);
    // The link for an entry opened again from the history.
    std::shared_ptr<HistoryLink> link_to(std::int64_t entry_id);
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
    void write_failed(const std::string& why);
    void prune_now();
    Result<void> unavailable() const;

    std::unique_ptr<HistoryFiles> files_;
    std::ostream& diagnostics_;
    std::function<std::int64_t()> now_ms_;

    // The worker's own.
    std::unique_ptr<HistoryStore> store_;
    HistorySettings limits_;
    bool newer_ = false;
    bool write_failing_ = false;
    std::uint64_t generation_ = 1;  // a new one for each file

    std::atomic<HistoryState> state_{HistoryState::off};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::optional<std::filesystem::path> set_aside_;
    std::thread worker_;
};

}  // namespace pelkora
