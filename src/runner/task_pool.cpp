/*
 * Feeds worker threads from one queue: run() appends and wakes one worker, work() takes from the
 * front and runs the task with the mutex released, so tasks can overlap and may queue more tasks.
 */
#include "runner/task_pool.hpp"

#include <exception>

namespace pelkora {

TaskPool::TaskPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    // Idle workers all have to wake and see the flag, or join() would wait forever.
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::run(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Once stopping has begun, a new task is dropped silently.
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (const std::exception&) {
            // A programmer error in one task must not end the runtime.
        }
    }
}

}  // namespace pelkora
