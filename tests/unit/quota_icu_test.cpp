// The machine's own zone (the C library's and ICU's default) changes nothing.
#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "unit/quota_cases.hpp"

namespace pelkora {
namespace {

using namespace quota_cases;

// Sets the process zone (C library and ICU default) for one scope.
class MachineZone {
public:
    explicit MachineZone(const char* zone) : icu_before_(icu::TimeZone::createDefault()) {
        if (const char* tz = std::getenv("TZ")) tz_before_ = tz;
        setenv("TZ", zone, 1);
        tzset();
        icu::TimeZone::adoptDefault(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    ~MachineZone() {
        if (tz_before_)
            setenv("TZ", tz_before_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        icu::TimeZone::adoptDefault(icu_before_.release());
    }

private:
    std::optional<std::string> tz_before_;
    std::unique_ptr<icu::TimeZone> icu_before_;
};

TEST(QuotaResetTime, MachineZoneDoesNotMatter) {
    for (const char* zone : {"Pacific/Kiritimati", "America/St_Johns", "UTC", "Asia/Kolkata",
                             "Europe/Vilnius", "America/Los_Angeles", "Pacific/Pago_Pago"}) {
        SCOPED_TRACE(zone);
        MachineZone scope(zone);
        expect_all_cases();
    }
}

}  // namespace
}  // namespace pelkora
