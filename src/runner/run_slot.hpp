#pragma once
// The newest run's number and its cancellation signal: beginning a run
// cancels the one before it, under one lock, so two starts at the same moment
// get different numbers and the older is always the one cancelled.

#include <cstdint>
#include <memory>
#include <mutex>

#include "util/cancel_signal.hpp"

namespace pelkora {

using RunId = std::uint64_t;

struct BegunRun {
    RunId id = 0;
    std::shared_ptr<CancelSignal> signal;
};

class RunSlot {
public:
    // Fires the previous run's signal, advances the counter, stores a new
    // signal and hands the caller its own handle to it.
    BegunRun begin();
    // A number for a record that runs nothing (an answer shown again from
    // the history): later than every run's, and the running run goes on.
    RunId reserve();
    // Fires the newest run's signal when `id` is the newest; older ids do nothing.
    void cancel(RunId id);
    // The newest begun run's number.
    RunId newest() const;

private:
    mutable std::mutex mutex_;
    RunId counter_ = 0;
    RunId running_ = 0;
    std::shared_ptr<CancelSignal> signal_;
};

}  // namespace pelkora
