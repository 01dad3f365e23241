/*
 * Keeps the counter and the signal in step under one mutex, which is still held while a signal
 * fires, so callbacks must not call back into the slot.
 */
#include "runner/run_slot.hpp"

namespace pelkora {

BegunRun RunSlot::begin() {
    std::lock_guard lock(mutex_);
    if (signal_) {
        signal_->fire();
        signal_.reset();
    }
    ++counter_;
    signal_ = std::make_shared<CancelSignal>();
    return {counter_, signal_};
}

void RunSlot::cancel(RunId id) {
    std::lock_guard lock(mutex_);
    // Before the first run, id 0 equals the counter but there is no signal to fire.
    if (id == counter_ && signal_) signal_->fire();
}

RunId RunSlot::newest() const {
    std::lock_guard lock(mutex_);
    return counter_;
}

}  // namespace pelkora
