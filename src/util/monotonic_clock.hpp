#pragma once
// The monotonic clock and sleeping on it, as one seam so that the timing of
// captures, pastes and runs can be driven by a fake in tests.

#include <chrono>
#include <thread>

namespace pelkora {

class MonotonicClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~MonotonicClock() = default;
    virtual time_point now() = 0;
    virtual void sleep_until(time_point when) = 0;
    void sleep_for(std::chrono::milliseconds d) { sleep_until(now() + d); }
};

class SystemMonotonicClock final : public MonotonicClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_until(time_point when) override { std::this_thread::sleep_until(when); }
};

}  // namespace pelkora
