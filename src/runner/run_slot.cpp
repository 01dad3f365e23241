/*
 * Hands out run numbers and fires cancel signals by them, with the mutex held through each method.
 */
#include "runner/run_slot.hpp"

namespace pelkora {

BegunRun RunSlot::begin() {
    std::lock_guard lock(mutex_);
    if (signal_) {
        signal_->fire();
        signal_.reset();
    }
    running_ = ++counter_;
    signal_ = std::make_shared<CancelSignal>();
    return {counter_, signal_};
}

RunId RunSlot::reserve() {
    std::lock_guard lock(mutex_);
    // `running_` stays put: if run 5 is going and 6 is reserved, cancel(5) still fires.
    return ++counter_;
}

void RunSlot::cancel(RunId id) {
    std::lock_guard lock(mutex_);
    if (id == running_ && signal_) signal_->fire();
}

RunId RunSlot::newest() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace pelkora
