#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "cli/interrupt.hpp"

namespace pelkora::cli {

namespace {

// The console's handler takes no context; the program has one watcher.
std::atomic<InterruptWatcher*> g_watcher{nullptr};

}  // namespace

// The console calls this on a thread of its own, so it may lock and exit.
BOOL WINAPI on_console_control(DWORD type);

InterruptWatcher::InterruptWatcher() {
    g_watcher = this;
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
    SetConsoleCtrlHandler(on_console_control, FALSE);
    g_watcher = nullptr;
}

// One Ctrl+C, as the watcher thread handles it on Linux.
void InterruptWatcher::watch() {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) {
        if (exit_hook_) exit_hook_();
        std::_Exit(kExitInterrupted);
    }
    target_->fire();
}

BOOL WINAPI on_console_control(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    InterruptWatcher* watcher = g_watcher;
    if (watcher == nullptr) return FALSE;
    InterruptWatcher::on_interrupt(*watcher);
    return TRUE;
}

}  // namespace pelkora::cli
