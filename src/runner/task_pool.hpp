#pragma once
// The async runtime: a small fixed set of worker threads running tasks in
// arrival order. Tasks may overlap with each other; none may touch a window.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelkora {

class TaskPool {
public:
    explicit TaskPool(std::size_t threads);
    // Finishes the task in hand on every thread, drops the queued ones.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void run(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace pelkora
