#pragma once
// Popup placement and height fitting as plain arithmetic over rectangles; the
// window side reads the numbers from the platform and applies the answers.

#include <optional>
#include <span>

#include "values/geometry.hpp"

namespace pelkora {

// Truncation toward zero that saturates at the int limits (infinities
// included); NaN gives 0.
int truncate_coordinate(double v);

// Outer top-left corner for a popup of outer size `window` (physical pixels)
// opened at the pointer (cx, cy), clamped to the work area of the first
// monitor that holds the pointer.
Point place_near_pointer(double cx, double cy, Size window, std::span<const Monitor> monitors);

// Where a popup opens when the pointer cannot be read (Wayland keeps it from
// other programs): centred across the first monitor's work area, a third of
// the way down, where the eye looks first; top-left when it does not fit.
Point place_without_pointer(Size window, std::span<const Monitor> monitors);

// The desktop's text size as the views follow it: from 100 % to 200 %.
// Nothing readable (nothing, NaN, zero or less) is 100 %.
double text_factor(std::optional<double> desktop);

struct FitInput {
    std::optional<double> scale;          // window scale factor
    std::optional<int> work_area_height;  // physical pixels, of the window's monitor
    std::optional<int> inner_width;       // physical pixels
};

// How a window grows with the views' text: the text size (text_factor), and
// the window's width at 100 % in logical pixels where it grows with it (a
// window without one keeps its width).
struct TextGrowth {
    double text = 1.0;
    std::optional<double> base_width;
    std::optional<int> work_area_width;  // physical pixels, of the window's monitor
};

// Logical inner size to set for a view asking for `height` CSS pixels drawn
// at `growth.text`: the base width grown with the text (its current width
// without one), the height likewise, each within the work area (95 % of its
// width, 85 % of its height), past which the page scrolls. A scale that is
// not a positive finite number counts as unreadable (1.0); a negative height
// gives 0. Nothing when `height` is NaN: the window stays as it is.
struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};
std::optional<LogicalSize> fit_height_size(double height, const FitInput& input,
                                           const TextGrowth& growth = {});

// Logical size of a window that is `base` at 100 % text, at `growth.text`:
// both sides grown with the text, within the work area as above.
LogicalSize scaled_window_size(Size base, const FitInput& input, const TextGrowth& growth);

// After resizing: the outer y that keeps the window on its work area, or
// nothing when it already fits.
std::optional<int> fit_height_y(int y, int outer_height, const Rect& work_area);

}  // namespace pelkora
