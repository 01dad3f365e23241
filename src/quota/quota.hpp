#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pelkora {

// The first Los Angeles midnight strictly after the Los Angeles date of now
// (exactly 24 hours ahead when now is itself midnight there). Nothing when the
// zone data cannot be used or the midnight lies past the clock type's end.
std::optional<std::chrono::system_clock::time_point> next_los_angeles_midnight(
    std::chrono::system_clock::time_point now);

// The Vilnius clock time ("HH:MM") of that midnight. Uses ICU's own zone data;
// the machine's time zone is never consulted.
std::string quota_reset_time(std::chrono::system_clock::time_point now);

}  // namespace pelkora
