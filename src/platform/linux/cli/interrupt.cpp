/*
 * Turns Ctrl+C into a plain function call on a watcher thread. SIGINT is blocked and collected by
 * sigwait; under the mutex the watcher then fires the current target, or with none set runs the
 * exit hook and ends the process.
 */
#include "cli/interrupt.hpp"

#include <pthread.h>
#include <csignal>
#include <cstdlib>

namespace pelkora::cli {

namespace {

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

InterruptWatcher::InterruptWatcher() {
    const sigset_t set = interrupt_set();
    // Threads started later inherit this mask, so the watcher must be built before them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this] { watch(); });
}

InterruptWatcher::~InterruptWatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes the sigwait; the flag tells the watcher it is not a real Ctrl+C.
    pthread_kill(thread_.native_handle(), SIGINT);
    thread_.join();
}

void InterruptWatcher::watch() {
    const sigset_t set = interrupt_set();
    for (;;) {
        int signal_number = 0;
        if (sigwait(&set, &signal_number) != 0) continue;
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (target_ == nullptr) {
            if (exit_hook_) exit_hook_();
            // Skips destructors and atexit handlers.
            std::_Exit(kExitInterrupted);
        }
        target_->fire();
    }
}

}  // namespace pelkora::cli
