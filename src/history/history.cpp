/*
 * Runs the history's operations one at a time on a worker thread. Each public operation wraps its
 * arguments in a job, post() queues it and run() takes jobs in order, so a keep, prune or clear
 * sees the effects of what was queued before it. The store, limits, generation and failure flags
 * are touched only inside jobs and need no lock. mutex_ guards the queue, stopping_ and
 * set_aside_, while state_ is atomic for readers on other threads.
 */
#include "history/history.hpp"

#include <future>
#include <utility>

namespace pelkora {

History::History(std::unique_ptr<HistoryFiles> files, std::ostream& diagnostics,
                 std::function<std::int64_t()> now_ms)
    : files_(std::move(files)), diagnostics_(diagnostics), now_ms_(std::move(now_ms)) {
    if (!files_) state_ = HistoryState::unavailable;
    // Started in the body, once the members that run() uses have been constructed.
    worker_ = std::thread([this] { run(); });
}

History::~History() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, or the worker could test its condition, miss the change and then
        // sleep through the notification.
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void History::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void History::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // An empty queue here means stopping_ is set. With three jobs still queued at that
            // point, the loop runs all three before it ends.
            if (jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the mutex, so other threads can queue meanwhile and a job can lock mutex_
        // itself, as open_store() does.
        job();
    }
    store_.reset();
}

void History::say(const std::string& line) {
    diagnostics_ << "history: " << line << '\n' << std::flush;
}

Result<void> History::unavailable() const {
    return fail("the history is not kept");
}

void History::open_store() {
    // After a failed open neither store_ nor newer_ is set, so the next apply() tries again; a
    // newer file is not tried again until close_and_remove() resets newer_.
    if (!files_ || store_ || newer_) return;
    OpenedHistory opened = files_->open();
    switch (opened.how) {
        case HistoryOpened::opened:
            break;
        case HistoryOpened::set_aside: {
            say("the history file was damaged or not ours (" + opened.detail + "); it is kept as " +
                opened.set_aside_as.string() + " and a new one was made");
            // set_aside() reads this from other threads, unlike the rest of what this method
            // changes apart from state_.
            std::lock_guard lock(mutex_);
            set_aside_ = opened.set_aside_as;
            break;
        }
        case HistoryOpened::newer:
            newer_ = true;
            say("the history file " + files_->path().string() +
                " is from a newer version of Pelkora; it is left as it is and nothing is kept "
                "until it is cleared");
            state_ = HistoryState::newer;
            return;
        case HistoryOpened::failed:
            say("the history file " + files_->path().string() +
                " cannot be opened: " + opened.detail);
            state_ = HistoryState::unavailable;
            return;
    }
    store_ = std::move(opened.store);
    state_ = HistoryState::on;
}

void History::close_and_remove() {
    store_.reset();
    // Raised even if the removal below fails: a link made under generation 1 no longer matches
    // once this is 2, and keep_turn() drops its turns.
    ++generation_;
    if (!files_) return;
    if (auto r = files_->remove_all(); !r) say(r.error().message);
    newer_ = false;
}

void History::apply(const HistorySettings& settings) {
    post([this, settings] {
        limits_ = settings;
        if (!files_) return;
        if (!settings.keep) {
            close_and_remove();
            state_ = HistoryState::off;
            return;
        }
        open_store();
        // Without a store, state_ already tells why. A store that was open before is pruned too,
        // as the limits may have become tighter.
        if (store_)
            if (auto r = store_->prune(limits_, now_ms_()); !r)
                say("old entries cannot be removed: " + r.error().message);
    });
}

void History::keep(HistoryEntry entry, std::shared_ptr<HistoryLink> link) {
    post([this, entry = std::move(entry), link = std::move(link)] {
        if (!store_ || !limits_.keep) return;
        auto added = store_->add(entry);
        if (!added) {
            write_failed(added.error().message);
            return;
        }
        write_failing_ = false;
        // Filled only after a successful add; otherwise entry stays 0 and later turns are dropped.
        if (link) *link = HistoryLink{*added, generation_};
        prune_now();
    });
}

void History::keep_turn(std::shared_ptr<HistoryLink> link, HistoryTurn turn) {
    post([this, link = std::move(link), turn = std::move(turn)] {
        if (!store_ || !limits_.keep || !link || link->entry == 0 ||
            link->generation != generation_)
            return;
        // A false inside a successful result means the entry is gone; that is not reported as a
        // failed write.
        auto added = store_->add_turn(link->entry, turn);
        if (!added) {
            write_failed(added.error().message);
            return;
        }
        write_failing_ = false;
        prune_now();
    });
}

std::shared_ptr<HistoryLink> History::link_to(std::int64_t entry_id) {
    auto link = std::make_shared<HistoryLink>();
    // The generation is read on the worker, so a clear() queued earlier is already counted.
    post([this, link, entry_id] { *link = HistoryLink{entry_id, generation_}; });
    return link;
}

void History::write_failed(const std::string& why) {
    // Said once while writes keep failing (a full disk fails them all).
    if (!write_failing_) say("an answer could not be kept: " + why);
    write_failing_ = true;
}

void History::prune_now() {
    if (auto r = store_->prune(limits_, now_ms_()); !r)
        say("old entries cannot be removed: " + r.error().message);
}

void History::clear(std::function<void(Result<void>)> done) {
    post([this, done = std::move(done)] {
        close_and_remove();
        {
            std::lock_guard lock(mutex_);
            set_aside_.reset();
        }
        Result<void> result{};
        if (files_ && limits_.keep) {
            open_store();
            if (!store_) result = fail("the history file cannot be made");
        } else if (files_) {
            state_ = HistoryState::off;
        }
        if (done) done(std::move(result));
    });
}

void History::list(std::string search, std::size_t limit, std::function<void(Listed)> done) {
    post([this, search = std::move(search), limit, done = std::move(done)] {
        if (!store_) {
            // Without a store there is simply nothing to list, so this is an empty success,
            // whereas remove() reports an error.
            done(std::vector<HistorySummary>{});
            return;
        }
        done(store_->list(search, limit));
    });
}

void History::get(std::int64_t id, std::function<void(Result<std::optional<HistoryEntry>>)> done) {
    post([this, id, done = std::move(done)] {
        if (!store_) {
            done(std::optional<HistoryEntry>());
            return;
        }
        done(store_->get(id));
    });
}

void History::remove(std::int64_t id, std::function<void(Result<void>)> done) {
    post([this, id, done = std::move(done)] {
        Result<void> result = store_ ? store_->remove(id) : unavailable();
        if (done) done(std::move(result));
    });
}

std::optional<std::filesystem::path> History::set_aside() const {
    std::lock_guard lock(mutex_);
    return set_aside_;
}

// The job borrows the local promise, which lives until the wait ends. Never call this from a
// callback on the worker: it would wait for a job that only the worker can run.
void History::wait_idle() {
    std::promise<void> idle;
    auto over = idle.get_future();
    post([&idle] { idle.set_value(); });
    over.wait();
}

}  // namespace pelkora
