#include "runner/worker_threads.hpp"

#include <exception>

namespace pelkora {

WorkerThreads::~WorkerThreads() {
    std::list<Worker> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(workers_);
    }
    for (auto& w : all) w.thread.join();
}

void WorkerThreads::spawn(std::function<void()> work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    // Threads that have ended are joined here, so the list stays short.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    workers_.push_back({std::thread([work = std::move(work), done] {
                            try {
                                work();
                            } catch (const std::exception&) {
                                // A programmer error in one press must not end the program.
                            }
                            done->store(true);
                        }),
                        done});
}

}  // namespace pelkora
