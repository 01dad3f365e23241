/*
 * Drives a one-shot signal through firing, waiting, subscribing and unsubscribing. Each test
 * builds its own signal, so nothing carries over between them. Where a wait or a running callback
 * must overlap the test's own thread, std::async supplies the second thread.
 */
#include "util/cancel_signal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace pelkora {
namespace {

using namespace std::chrono_literals;

TEST(CancelSignal, FiresOnceAndWakesWaiters) {
    CancelSignal signal;
    int calls = 0;
    auto sub = signal.subscribe([&] { ++calls; });
    // Ten seconds is only the upper bound: the fire ends the wait early, and a missed wake-up
    // comes back as false.
    auto waiter = std::async(std::launch::async, [&] { return signal.wait_for(10s); });

    EXPECT_FALSE(signal.fired());
    signal.fire();
    signal.fire();

    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(signal.fired());
    EXPECT_EQ(calls, 1);
}

TEST(CancelSignal, WaitWithoutFireTimesOut) {
    CancelSignal signal;
    EXPECT_FALSE(signal.wait_for(20ms));
}

TEST(CancelSignal, SubscribingAfterTheFireRunsAtOnce) {
    CancelSignal signal;
    signal.fire();
    int calls = 0;
    auto sub = signal.subscribe([&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(CancelSignal, AnEndedSubscriptionIsNotCalled) {
    CancelSignal signal;
    int calls = 0;
    {
        auto sub = signal.subscribe([&] { ++calls; });
        auto moved = std::move(sub);
    }
    // Adding 10 tells the two callbacks apart on failure: 1 means the moved one ran, 10 the reset
    // one.
    auto other = signal.subscribe([&] { calls += 10; });
    other.reset();
    signal.fire();
    EXPECT_EQ(calls, 0);
}

TEST(CancelSignal, EndingASubscriptionWaitsForItsRunningCallback) {
    CancelSignal signal;
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    auto sub = signal.subscribe([&] {
        entered.set_value();
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    auto firing = std::async(std::launch::async, [&] { signal.fire(); });
    // Without this wait the reset could end the subscription before the callback starts, and
    // finished would stay false.
    entered.get_future().wait();

    sub.reset();  // must not return while the callback still runs

    EXPECT_TRUE(finished);
    firing.get();
}

}  // namespace
}  // namespace pelkora
