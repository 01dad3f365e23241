// The part of the Ctrl+C watcher that is the same on every system: who the
// next Ctrl+C is for.
#include "cli/interrupt.hpp"

namespace pelkora::cli {

void InterruptWatcher::set_exit_hook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    exit_hook_ = std::move(hook);
}

InterruptWatcher::Scope::Scope(InterruptWatcher& watcher, CancelSignal& cancel)
    : watcher_(watcher) {
    std::lock_guard lock(watcher_.mutex_);
    watcher_.target_ = &cancel;
}

InterruptWatcher::Scope::~Scope() {
    std::lock_guard lock(watcher_.mutex_);
    watcher_.target_ = nullptr;
}

}  // namespace pelkora::cli
