#pragma once
// Work handed to a thread that sleeps in poll(): other threads post tasks,
// and an eventfd in the owner's poll set wakes it to run them.

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "util/result.hpp"

namespace pelkora {

class WakeQueue {
public:
    static Result<std::unique_ptr<WakeQueue>> create();
    ~WakeQueue();

    WakeQueue(const WakeQueue&) = delete;
    WakeQueue& operator=(const WakeQueue&) = delete;

    // Readable while tasks wait; the owner polls it for POLLIN.
    int fd() const { return fd_; }

    void post(std::function<void()> task);
    // Runs `work` on the owner's thread and waits for its result. Never call
    // it from that thread.
    template <class Work>
    auto call(Work work) {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }
    // Tells the owner to leave its loop once it has run what was posted.
    void stop();

    // On the owner's thread once fd() was readable: runs every task posted
    // so far. False when the owner is to stop.
    bool run_posted();

private:
    explicit WakeQueue(int fd) : fd_(fd) {}
    void wake();

    int fd_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
};

// poll()'s timeout for a wait until `until`: -1 for none, never negative.
int poll_timeout(std::chrono::steady_clock::time_point until);

}  // namespace pelkora
