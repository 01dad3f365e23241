#pragma once
// Instants around the zones' changes, with the next Los Angeles midnight and
// its Vilnius clock time; shared by the quota suites.

#include <gtest/gtest.h>

#include <chrono>

#include "quota/quota.hpp"

namespace pelkora::quota_cases {

using namespace std::chrono;
using Clock = system_clock;

// A Los Angeles wall time written with its UTC offset (hours), so each case
// states which side of a transition it is on.
inline Clock::time_point la(year_month_day date, hours h, minutes m, seconds s, int utc_offset_h) {
    return sys_days{date} + h + m + s - hours{utc_offset_h};
}
inline Clock::time_point utc(year_month_day date, hours h) {
    return sys_days{date} + h;
}

struct Case {
    const char* name;
    Clock::time_point now;
    Clock::time_point midnight;  // the next Los Angeles midnight, as UTC
    const char* vilnius;
};

// 2026: US summer time Mar 8 – Nov 1, EU summer time Mar 29 – Oct 25.
// 2027: US Mar 14 – Nov 7, EU Mar 28 – Oct 31.
inline const Case kCases[] = {
    {"winter", la(2026y / 1 / 15, 12h, 0min, 0s, -8), utc(2026y / 1 / 16, 8h), "10:00"},
    {"summer", la(2026y / 7 / 1, 5h, 0min, 0s, -7), utc(2026y / 7 / 2, 7h), "10:00"},
    {"a second before midnight", la(2026y / 1 / 15, 23h, 59min, 59s, -8), utc(2026y / 1 / 16, 8h),
     "10:00"},
    {"midnight exactly", la(2026y / 1 / 16, 0h, 0min, 0s, -8), utc(2026y / 1 / 17, 8h), "10:00"},
    {"a second after midnight", la(2026y / 1 / 16, 0h, 0min, 1s, -8), utc(2026y / 1 / 17, 8h),
     "10:00"},
    {"UTC date ahead of LA date", utc(2026y / 1 / 16, 3h), utc(2026y / 1 / 16, 8h), "10:00"},
    {"year end", la(2026y / 12 / 31, 18h, 0min, 0s, -8), utc(2027y / 1 / 1, 8h), "10:00"},
    {"leap day", la(2028y / 2 / 28, 9h, 0min, 0s, -8), utc(2028y / 2 / 29, 8h), "10:00"},

    // Spring 2026: US changes first.
    {"day before US change", la(2026y / 3 / 7, 12h, 0min, 0s, -8), utc(2026y / 3 / 8, 8h), "10:00"},
    {"US change day, 23-hour day", la(2026y / 3 / 8, 0h, 0min, 0s, -8), utc(2026y / 3 / 9, 7h),
     "09:00"},
    {"gap week", la(2026y / 3 / 20, 12h, 0min, 0s, -7), utc(2026y / 3 / 21, 7h), "09:00"},
    {"last gap day", la(2026y / 3 / 27, 23h, 0min, 0s, -7), utc(2026y / 3 / 28, 7h), "09:00"},
    {"EU change day", la(2026y / 3 / 28, 12h, 0min, 0s, -7), utc(2026y / 3 / 29, 7h), "10:00"},
    // Autumn 2026: EU changes first.
    {"before EU change", la(2026y / 10 / 23, 12h, 0min, 0s, -7), utc(2026y / 10 / 24, 7h), "10:00"},
    {"EU change night", la(2026y / 10 / 24, 12h, 0min, 0s, -7), utc(2026y / 10 / 25, 7h), "09:00"},
    {"last autumn gap day", la(2026y / 10 / 31, 12h, 0min, 0s, -7), utc(2026y / 11 / 1, 7h),
     "09:00"},
    {"US change day, 25-hour day", la(2026y / 11 / 1, 0h, 0min, 0s, -7), utc(2026y / 11 / 2, 8h),
     "10:00"},
    {"in the repeated hour", la(2026y / 11 / 1, 1h, 30min, 0s, -8), utc(2026y / 11 / 2, 8h),
     "10:00"},

    // 2027.
    {"2027 before US change", la(2027y / 3 / 13, 12h, 0min, 0s, -8), utc(2027y / 3 / 14, 8h),
     "10:00"},
    {"2027 US change", la(2027y / 3 / 14, 12h, 0min, 0s, -7), utc(2027y / 3 / 15, 7h), "09:00"},
    {"2027 last gap day", la(2027y / 3 / 26, 12h, 0min, 0s, -7), utc(2027y / 3 / 27, 7h), "09:00"},
    {"2027 EU change", la(2027y / 3 / 27, 12h, 0min, 0s, -7), utc(2027y / 3 / 28, 7h), "10:00"},
    {"2027 before EU autumn", la(2027y / 10 / 29, 12h, 0min, 0s, -7), utc(2027y / 10 / 30, 7h),
     "10:00"},
    {"2027 EU autumn", la(2027y / 10 / 30, 12h, 0min, 0s, -7), utc(2027y / 10 / 31, 7h), "09:00"},
    {"2027 last autumn gap day", la(2027y / 11 / 6, 12h, 0min, 0s, -7), utc(2027y / 11 / 7, 7h),
     "09:00"},
    {"2027 US autumn", la(2027y / 11 / 7, 12h, 0min, 0s, -8), utc(2027y / 11 / 8, 8h), "10:00"},

    {"before 1970", la(1969y / 7 / 20, 12h, 0min, 0s, -7), utc(1969y / 7 / 21, 7h), "10:00"},
};

inline void expect_all_cases() {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_los_angeles_midnight(c.now), c.midnight);
        EXPECT_EQ(quota_reset_time(c.now), c.vilnius);
    }
}

}  // namespace pelkora::quota_cases
