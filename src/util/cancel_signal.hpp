#pragma once
// One-shot, thread-safe cancellation signal. Waiters can subscribe a wake-up
// callback (for instance to interrupt a network poll) that runs at most once,
// on the thread that fires, or at once if the signal has already fired.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace pelkora {

class CancelSignal {
public:
    CancelSignal() = default;
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void fire();
    bool fired() const;
    // Returns true if fired within the timeout.
    bool wait_for(std::chrono::milliseconds timeout) const;

    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();
        void reset();

    private:
        friend class CancelSignal;
        Subscription(const CancelSignal* signal, std::uint64_t id) : signal_(signal), id_(id) {}
        const CancelSignal* signal_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // The callback must be cheap and must not call back into this signal.
    [[nodiscard]] Subscription subscribe(std::function<void()> on_fire) const;

private:
    void unsubscribe(std::uint64_t id) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable std::map<std::uint64_t, std::function<void()>> callbacks_;
    mutable std::uint64_t next_id_ = 1;
    bool fired_ = false;
    mutable bool firing_ = false;
};

}  // namespace pelkora
