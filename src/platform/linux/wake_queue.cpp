/*
 * Hands tasks to an event loop through an eventfd. post() and stop() change the shared state under
 * the mutex and then signal the descriptor; run_posted() clears the signal and runs what has
 * gathered.
 */
#include "platform/linux/wake_queue.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace pelkora {

Result<std::unique_ptr<WakeQueue>> WakeQueue::create() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return fail("cannot create an eventfd");
    return std::unique_ptr<WakeQueue>(new WakeQueue(fd));
}

WakeQueue::~WakeQueue() {
    close(fd_);
}

void WakeQueue::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(fd_, &one, sizeof one);
}

void WakeQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void WakeQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
}

bool WakeQueue::run_posted() {
    std::uint64_t count = 0;
    // Comes before the swap, so a post() after the swap leaves the descriptor readable for the
    // next round. One read takes the whole count: three posts need one round.
    [[maybe_unused]] const auto got = read(fd_, &count, sizeof count);
    std::deque<std::function<void()>> batch;
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
        stop = stopping_;
    }
    // Runs without the lock so that a task may call post(); the new task waits for the next round.
    // Tasks taken along with a stop still run.
    for (auto& task : batch) task();
    return !stop;
}

int poll_timeout(std::chrono::steady_clock::time_point until) {
    using Clock = std::chrono::steady_clock;
    if (until == Clock::time_point::max()) return -1;
    // Rounded up so that 0.4 ms left gives 1, not a 0 that would make the caller spin. A past
    // deadline gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

}  // namespace pelkora
