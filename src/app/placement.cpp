/*
 * Works out where a popup opens and how large it may grow, from its arguments alone and with no
 * state kept between calls. Positions are physical pixels, summed in 64 bits and saturated on the
 * way out. Sizes are logical pixels, so physical inputs are divided by the window scale first. The
 * vertical correction belongs after a resize, since it needs the new outer height.
 */
#include "app/placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelkora {

namespace {

constexpr int kPointerGap = 16;
constexpr double kMaxHeightShare = 0.85;
constexpr double kMaxWidthShare = 0.95;
constexpr double kMaxTextFactor = 2.0;
constexpr double kDefaultMaxHeight = 900;
constexpr double kDefaultWidth = 470;

// Sums of window coordinates can pass the int range near its ends; they are
// worked out in 64 bits and brought back saturated.
int saturate(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// Right and bottom edges are outside: x = 1920 belongs to the monitor that starts there, not to
// one spanning 0 to 1920.
bool contains(const Rect& r, double x, double y) {
    // In doubles, so left + width cannot overflow; NaN is on no monitor.
    return r.x <= x && x < static_cast<double>(r.x) + r.width && r.y <= y &&
           y < static_cast<double>(r.y) + r.height;
}

}  // namespace

int truncate_coordinate(double v) {
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast because converting a double outside the int range is
    // undefined.
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);  // truncates toward zero
}

Point place_near_pointer(double cx, double cy, Size window, std::span<const Monitor> monitors) {
    const std::int64_t px = truncate_coordinate(cx);
    const std::int64_t py = truncate_coordinate(cy);
    std::int64_t x = px + kPointerGap;
    std::int64_t y = py + kPointerGap;

    auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                [&](const Monitor& m) { return contains(m.bounds, cx, cy); });
    // A pointer on no monitor keeps the plain offset, with no work area to hold it in.
    if (monitor != monitors.end()) {
        const Rect& a = monitor->work_area;
        // With a work area 1920 wide from 0, a 470 wide window and the pointer at 1800, 1816 + 470
        // passes the edge, so x becomes 1800 - 470 - 16 = 1314.
        const std::int64_t right = std::int64_t{a.x} + a.width;
        const std::int64_t bottom = std::int64_t{a.y} + a.height;
        // Open to the left of the pointer rather than past the right edge.
        if (x + window.width > right)
            x = std::max<std::int64_t>(px - window.width - kPointerGap, a.x);
        // Rest on the bottom edge; never flipped above the pointer.
        if (y + window.height > bottom) y = std::max<std::int64_t>(bottom - window.height, a.y);
    }
    return {saturate(x), saturate(y)};
}

Point place_without_pointer(Size window, std::span<const Monitor> monitors) {
    if (monitors.empty()) return {0, 0};
    const Rect& a = monitors.front().work_area;
    // A 470 wide window on a 1920 wide area starts 725 in; a wider one has its negative margin
    // raised to 0.
    const std::int64_t x =
        std::int64_t{a.x} + std::max<std::int64_t>((std::int64_t{a.width} - window.width) / 2, 0);
    const std::int64_t y =
        std::int64_t{a.y} + std::max<std::int64_t>((std::int64_t{a.height} - window.height) / 3, 0);
    return {saturate(x), saturate(y)};
}

double text_factor(std::optional<double> desktop) {
    // Infinity counts as unreadable too and gives 1.0, not the upper limit.
    if (!desktop || !std::isfinite(*desktop) || *desktop <= 0) return 1.0;
    return std::clamp(*desktop, 1.0, kMaxTextFactor);
}

namespace {

double usable_scale(const FitInput& input) {
    const double s = input.scale.value_or(1.0);
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

// A 1040 pixel work area at scale 1.25 is 832 logical pixels, of which 85 % is 707.2.
double max_height(const FitInput& input) {
    return input.work_area_height ? *input.work_area_height / usable_scale(input) * kMaxHeightShare
                                  : kDefaultMaxHeight;
}

// Base 470 at double text asks for 940, but a 1280 pixel work area at scale 2 allows 640 * 0.95 =
// 608.
double grown_width(double base, const FitInput& input, const TextGrowth& growth) {
    const double width = base * text_factor(growth.text);
    if (!growth.work_area_width) return width;
    return std::min(width, *growth.work_area_width / usable_scale(input) * kMaxWidthShare);
}

}  // namespace

std::optional<LogicalSize> fit_height_size(double height, const FitInput& input,
                                           const TextGrowth& growth) {
    // Tested first, as a NaN would pass through the min and max below unchanged.
    if (std::isnan(height)) return std::nullopt;
    const double s = usable_scale(input);
    const double width = growth.base_width   ? grown_width(*growth.base_width, input, growth)
                         : input.inner_width ? *input.inner_width / s
                                             : kDefaultWidth;
    const double grown = height * text_factor(growth.text);
    return LogicalSize{width, std::max(std::min(grown, max_height(input)), 0.0)};
}

LogicalSize scaled_window_size(Size base, const FitInput& input, const TextGrowth& growth) {
    const double height = std::max(base.height * text_factor(growth.text), 0.0);
    return LogicalSize{std::max(grown_width(base.width, input, growth), 0.0),
                       std::min(height, max_height(input))};
}

std::optional<int> fit_height_y(int y, int outer_height, const Rect& work_area) {
    const std::int64_t bottom = std::int64_t{work_area.y} + work_area.height;
    // At y 800 and height 400 over a bottom of 1040, the answer is 640; a window taller than the
    // area starts at its top.
    if (std::int64_t{y} + outer_height <= bottom) return std::nullopt;
    return saturate(std::max<std::int64_t>(bottom - outer_height, work_area.y));
}

}  // namespace pelkora
