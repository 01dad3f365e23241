/*
 * Lets one thread wake others that block in wait_for or in something a subscribed callback can
 * interrupt. The mutex guards the flags and the callback map, while the callbacks run outside it.
 * One condition variable serves both timed waiters and unsubscribe, which waits out a running
 * fire.
 */
#include "util/cancel_signal.hpp"

#include <vector>

namespace pelkora {

void CancelSignal::fire() {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        // Later calls return here, possibly while the first is still running callbacks.
        if (fired_) return;
        fired_ = true;
        firing_ = true;
        // Emptying the map under the lock means a callback is either run here or erased by
        // unsubscribe beforehand, not both.
        callbacks.swap(callbacks_);
    }
    cv_.notify_all();
    for (auto& [id, fn] : callbacks) fn();
    {
        std::lock_guard lock(mutex_);
        firing_ = false;
    }
    cv_.notify_all();
}

bool CancelSignal::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

bool CancelSignal::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return fired_; });
}

CancelSignal::Subscription CancelSignal::subscribe(std::function<void()> on_fire) const {
    {
        std::lock_guard lock(mutex_);
        if (!fired_) {
            std::uint64_t id = next_id_++;
            callbacks_.emplace(id, std::move(on_fire));
            return Subscription(this, id);
        }
    }
    // Already fired: runs on the subscribing thread, outside the lock, and the empty Subscription
    // has nothing to undo.
    on_fire();
    return {};
}

void CancelSignal::unsubscribe(std::uint64_t id) const {
    std::unique_lock lock(mutex_);
    callbacks_.erase(id);
    // A callback already taken by fire() may be running: wait for it, so the
    // caller can free what the callback touches once this returns.
    cv_.wait(lock, [&] { return !firing_; });
}

CancelSignal::Subscription::Subscription(Subscription&& other) noexcept
    : signal_(other.signal_), id_(other.id_) {
    other.signal_ = nullptr;
}

CancelSignal::Subscription& CancelSignal::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Drops the old subscription first, which can block while its signal is firing.
        reset();
        signal_ = other.signal_;
        id_ = other.id_;
        other.signal_ = nullptr;
    }
    return *this;
}

CancelSignal::Subscription::~Subscription() {
    reset();
}

void CancelSignal::Subscription::reset() {
    if (signal_) signal_->unsubscribe(id_);
    signal_ = nullptr;
}

}  // namespace pelkora
