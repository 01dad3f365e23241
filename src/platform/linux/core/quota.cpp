#include "quota/quota.hpp"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

namespace pelkora {

namespace {

using Clock = std::chrono::system_clock;

// A calendar on a named zone; nothing if ICU does not know the zone (it would
// silently hand back "Etc/Unknown", which behaves as UTC).
std::unique_ptr<icu::GregorianCalendar> calendar_in(const char* zone_id) {
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(zone_id);
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    icu::UnicodeString got;
    if (!zone || zone->getID(got) != id) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(*zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return nullptr;
    // A midnight that a future rule skips or doubles: take the day's first instant.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    return calendar;
}

UDate to_udate(Clock::time_point t) {
    // Floor, so an instant a fraction before midnight stays on its own day.
    auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch());
    return static_cast<UDate>(ms.count());
}

// Nothing when the instant lies beyond what the clock type can hold (the
// last hours before its end, in 2262): converting would overflow.
std::optional<Clock::time_point> from_udate(UDate d) {
    using Ms = std::chrono::milliseconds;
    const auto max_ms = std::chrono::floor<Ms>(Clock::time_point::max().time_since_epoch()).count();
    const auto min_ms = std::chrono::ceil<Ms>(Clock::time_point::min().time_since_epoch()).count();
    if (!(d >= static_cast<UDate>(min_ms) && d <= static_cast<UDate>(max_ms))) return std::nullopt;
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(Ms(static_cast<std::int64_t>(d))));
}

std::optional<UDate> next_midnight(Clock::time_point now) {
    auto la = calendar_in("America/Los_Angeles");
    if (!la) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    la->setTime(to_udate(now), status);
    int32_t era = la->get(UCAL_ERA, status);
    int32_t year = la->get(UCAL_YEAR, status);
    int32_t month = la->get(UCAL_MONTH, status);
    int32_t day = la->get(UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;

    la->clear();
    la->set(UCAL_ERA, era);
    la->set(year, month, day, 0, 0, 0);
    la->add(UCAL_DATE, 1, status);
    UDate midnight = la->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return midnight;
}

}  // namespace

std::optional<Clock::time_point> next_los_angeles_midnight(Clock::time_point now) {
    auto midnight = next_midnight(now);
    if (!midnight) return std::nullopt;
    return from_udate(*midnight);
}

std::string quota_reset_time(Clock::time_point now) {
    // ICU ships its zone data with the library, so neither step can fail in
    // practice; should it, the usual reset time is the honest best guess.
    const std::string usual = "10:00";
    // Stays in ICU's time so that a midnight past the clock type's end still works.
    auto midnight = next_midnight(now);
    if (!midnight) return usual;
    auto vilnius = calendar_in("Europe/Vilnius");
    if (!vilnius) return usual;
    UErrorCode status = U_ZERO_ERROR;
    vilnius->setTime(*midnight, status);
    int32_t hour = vilnius->get(UCAL_HOUR_OF_DAY, status);
    int32_t minute = vilnius->get(UCAL_MINUTE, status);
    if (U_FAILURE(status)) return usual;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(hour), static_cast<int>(minute));
    return text;
}

}  // namespace pelkora
