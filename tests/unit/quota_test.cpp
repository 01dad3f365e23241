#include "quota/quota.hpp"

#include <gtest/gtest.h>

#include "unit/quota_cases.hpp"

namespace pelkora {
namespace {

using namespace std::chrono;
using namespace quota_cases;

TEST(QuotaResetTime, TableOfInstants) {
    expect_all_cases();
}

TEST(QuotaResetTime, FractionsOfASecondBeforeMidnightStayOnTheirDay) {
    Clock::time_point midnight = utc(2026y / 1 / 16, 8h);
    EXPECT_EQ(next_los_angeles_midnight(midnight - 1us), midnight);
    EXPECT_EQ(next_los_angeles_midnight(midnight - 1ms), midnight);
    EXPECT_EQ(next_los_angeles_midnight(midnight), midnight + 24h);
    EXPECT_EQ(next_los_angeles_midnight(midnight + 1us), midnight + 24h);
}

// In the last hours the clock type can hold, the next midnight lies past its
// end: no instant to return, yet the clock time is still the right one.
TEST(QuotaResetTime, MidnightBeyondTheClockRange) {
    const Clock::time_point late = Clock::time_point::max() - 2h;  // 2262-04-11, afternoon in LA
    EXPECT_EQ(next_los_angeles_midnight(late), std::nullopt);
    EXPECT_EQ(quota_reset_time(late), "10:00");
}

}  // namespace
}  // namespace pelkora
