#include "platform/windows/webview2/window_metrics.hpp"

#include <algorithm>
#include <cmath>

namespace pelkora {

double scale_of_dpi(unsigned dpi) {
    return dpi == 0 ? 1.0 : static_cast<double>(dpi) / kBaseDpi;
}

int physical_length(double logical, unsigned dpi) {
    return physical_length_at(logical, scale_of_dpi(dpi));
}

bool usable_scale(double scale) {
    return std::isfinite(scale) && scale >= 0.25 && scale <= 16;
}

int physical_length_at(double logical, double scale) {
    const double physical = std::round(logical * scale);
    if (!(physical >= 1)) return 1;  // NaN included
    return physical >= 1e9 ? 1'000'000'000 : static_cast<int>(physical);
}

Rect moved_onto(Point wanted, Size now, double logical_width, double logical_height,
                double from_scale, double to_scale, const Rect& work_area) {
    if (!usable_scale(to_scale) || to_scale == from_scale)
        return Rect{wanted.x, wanted.y, now.width, now.height};
    const Size size{physical_length_at(logical_width, to_scale),
                    physical_length_at(logical_height, to_scale)};
    // Wide arithmetic: rectangles near the int limits must not overflow.
    const auto kept = [](long long at, long long length, long long start, long long span) {
        const long long last = start + span - length;
        return static_cast<int>(std::max(start, std::min(at, last)));
    };
    return Rect{kept(wanted.x, size.width, work_area.x, work_area.width),
                kept(wanted.y, size.height, work_area.y, work_area.height), size.width,
                size.height};
}

Point centred_in(const Rect& area, Size size) {
    // Wide arithmetic: rectangles near the int limits must not overflow.
    const auto offset = [](long long outer, long long inner) {
        return std::max(0LL, (outer - inner) / 2);
    };
    return Point{static_cast<int>(area.x + offset(area.width, size.width)),
                 static_cast<int>(area.y + offset(area.height, size.height))};
}

}  // namespace pelkora
