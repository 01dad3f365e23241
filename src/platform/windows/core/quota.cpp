// The quota reset time through the system's own zone rules (the time zones
// Windows keeps up to date), never the machine's zone setting.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "quota/quota.hpp"

namespace pelkora {

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono;

// FILETIME ticks (100 ns since 1601-01-01 UTC) of the Unix epoch.
constexpr std::int64_t kEpochTicks = 116444736000000000LL;

std::optional<DYNAMIC_TIME_ZONE_INFORMATION> zone(const wchar_t* key) {
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    for (DWORD i = 0; EnumDynamicTimeZoneInformation(i, &info) == ERROR_SUCCESS; ++i)
        if (std::wcscmp(info.TimeZoneKeyName, key) == 0) return info;
    return std::nullopt;
}

// A zone's rules as they stand in one year: the form the plain conversions
// take (Wine lacks the newer *Ex calls). Neither zone changes its clocks around
// the new year, so the year of either side of a conversion will do.
std::optional<TIME_ZONE_INFORMATION> rules_for(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                                               WORD year) {
    TIME_ZONE_INFORMATION rules;
    if (!GetTimeZoneInformationForYear(year, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&zone),
                                       &rules))
        return std::nullopt;
    return rules;
}

std::optional<SYSTEMTIME> utc_to_local(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                                       const SYSTEMTIME& utc) {
    auto rules = rules_for(zone, utc.wYear);
    SYSTEMTIME local;
    if (!rules || !SystemTimeToTzSpecificLocalTime(&*rules, &utc, &local)) return std::nullopt;
    return local;
}

std::optional<SYSTEMTIME> local_to_utc(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                                       const SYSTEMTIME& local) {
    auto rules = rules_for(zone, local.wYear);
    SYSTEMTIME utc;
    if (!rules || !TzSpecificLocalTimeToSystemTime(&*rules, &local, &utc)) return std::nullopt;
    return utc;
}

std::optional<SYSTEMTIME> to_system_time(std::int64_t ticks) {
    if (ticks < 0) return std::nullopt;
    ULARGE_INTEGER u;
    u.QuadPart = static_cast<ULONGLONG>(ticks);
    FILETIME ft{u.LowPart, u.HighPart};
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st)) return std::nullopt;
    return st;
}

std::optional<std::int64_t> to_ticks(const SYSTEMTIME& st) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return std::nullopt;
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    return static_cast<std::int64_t>(u.QuadPart);
}

// The next Los Angeles midnight as FILETIME ticks, so that one past the clock
// type's end still has a Vilnius time.
std::optional<std::int64_t> next_midnight(Clock::time_point now) {
    auto la = zone(L"Pacific Standard Time");
    if (!la) return std::nullopt;
    // Floor, so an instant a fraction before midnight stays on its own day.
    const auto ticks_since_epoch =
        floor<duration<std::int64_t, std::ratio<1, 10'000'000>>>(now.time_since_epoch());
    auto utc = to_system_time(kEpochTicks + ticks_since_epoch.count());
    if (!utc) return std::nullopt;
    auto local = utc_to_local(*la, *utc);
    if (!local) return std::nullopt;

    const year_month_day next{
        sys_days{year{local->wYear} / month{local->wMonth} / day{local->wDay}} + days{1}};
    SYSTEMTIME midnight{};
    midnight.wYear = static_cast<WORD>(static_cast<int>(next.year()));
    midnight.wMonth = static_cast<WORD>(static_cast<unsigned>(next.month()));
    midnight.wDay = static_cast<WORD>(static_cast<unsigned>(next.day()));
    auto midnight_utc = local_to_utc(*la, midnight);
    if (!midnight_utc) return std::nullopt;
    return to_ticks(*midnight_utc);
}

}  // namespace

std::optional<Clock::time_point> next_los_angeles_midnight(Clock::time_point now) {
    auto ticks = next_midnight(now);
    if (!ticks) return std::nullopt;
    // Whole seconds since the epoch, checked against what the clock type holds.
    const std::int64_t seconds_since_epoch = (*ticks - kEpochTicks) / 10'000'000;
    const auto max_s = floor<seconds>(Clock::time_point::max().time_since_epoch()).count();
    const auto min_s = ceil<seconds>(Clock::time_point::min().time_since_epoch()).count();
    if (seconds_since_epoch > max_s || seconds_since_epoch < min_s) return std::nullopt;
    return Clock::time_point(duration_cast<Clock::duration>(seconds(seconds_since_epoch)));
}

std::string quota_reset_time(Clock::time_point now) {
    // The usual reset time is the honest best guess should the zones be unusable.
    const std::string usual = "10:00";
    auto midnight = next_midnight(now);
    auto vilnius = zone(L"FLE Standard Time");
    if (!midnight || !vilnius) return usual;
    auto utc = to_system_time(*midnight);
    auto local = utc ? utc_to_local(*vilnius, *utc) : std::nullopt;
    if (!local) return usual;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(local->wHour),
                  static_cast<int>(local->wMinute));
    return text;
}

}  // namespace pelkora
