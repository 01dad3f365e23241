// One copy per session: the mutex decides, the second hands the first its
// request through the first's window.

#include "platform/windows/services/single_instance.hpp"

#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "message_pump.hpp"
#include "platform/paths.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;

TEST(SingleInstanceTest, ASecondInstanceSeesTheFirstAndWakesIt) {
    auto first = std::make_unique<SingleInstance>(APP_ID);
    ASSERT_TRUE(first->first());
    std::vector<unsigned> knocks;
    ASSERT_TRUE(first->listen([&](unsigned request) { knocks.push_back(request); }).ok());

    {
        // The same mutex name from another handle: what a second process
        // sees, since a named mutex is shared by the whole session.
        SingleInstance second(APP_ID);
        EXPECT_FALSE(second.first());
        ASSERT_TRUE(second.hand_over(5s).ok());
        ASSERT_TRUE(test::pump_until([&] { return knocks.size() == 1; }));
        ASSERT_TRUE(second.hand_over(5s, 7).ok()) << "every later launch is heard too";
        ASSERT_TRUE(test::pump_until([&] { return knocks.size() == 2; }));
        EXPECT_EQ(knocks, (std::vector<unsigned>{0, 7}));
    }

    // Once the first ends, the next launch is first again.
    first.reset();
    SingleInstance next(APP_ID);
    EXPECT_TRUE(next.first());
}

TEST(SingleInstanceTest, AFirstInstanceStillStartingIsWaitedFor) {
    SingleInstance first(APP_ID);
    ASSERT_TRUE(first.first());
    SingleInstance second(APP_ID);
    ASSERT_FALSE(second.first());

    auto given_up = second.hand_over(200ms);
    ASSERT_FALSE(given_up.ok()) << "no window yet, and no patience left";
    EXPECT_FALSE(given_up.error().message.empty());

    // The second launch waits while the first is still on its way to its
    // window.
    Result<void> handed = fail("not yet");
    std::thread launch([&] { handed = second.hand_over(10s); });
    std::this_thread::sleep_for(300ms);
    int knocks = 0;
    ASSERT_TRUE(first.listen([&](unsigned) { ++knocks; }).ok());
    EXPECT_TRUE(test::pump_until([&] { return knocks == 1; }));
    launch.join();
    EXPECT_TRUE(handed.ok());
}

TEST(SingleInstanceTest, OtherIdentifiersDoNotMeet) {
    SingleInstance ours(APP_ID);
    SingleInstance other("lt.pelkora.Other");
    EXPECT_TRUE(ours.first());
    EXPECT_TRUE(other.first());
}

}  // namespace
}  // namespace pelkora
