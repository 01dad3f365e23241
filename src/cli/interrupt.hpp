#pragma once
// Ctrl+C for the terminal front end. On Linux SIGINT is blocked in every
// thread and taken by one watcher thread with sigwait, so no code runs in a
// signal handler; on Windows the console runs its control handler on a thread
// of its own. While a cancellable call is under way the watcher fires its
// CancelSignal and the call returns on its own; at any other moment there is
// nothing to wind down and the process ends at once with status 130.

#include <functional>
#include <mutex>
#include <thread>

#include "util/cancel_signal.hpp"

namespace pelkora::cli {

inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

class InterruptWatcher {
public:
    // Construct it first thing in main: threads started afterwards inherit
    // the blocked SIGINT.
    InterruptWatcher();
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    // While the scope lives, SIGINT fires `cancel` instead of ending the process.
    class Scope {
    public:
        explicit Scope(InterruptWatcher& watcher, CancelSignal& cancel);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        InterruptWatcher& watcher_;
    };

    // Runs just before Ctrl+C ends the process (for instance to give the
    // terminal its echo back); an empty function clears it.
    void set_exit_hook(std::function<void()> hook);

    // Windows: the console's control handler hands each Ctrl+C over here.
    static void on_interrupt(InterruptWatcher& watcher) { watcher.watch(); }

private:
    void watch();

    std::mutex mutex_;
    CancelSignal* target_ = nullptr;
    std::function<void()> exit_hook_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pelkora::cli
