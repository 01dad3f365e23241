#pragma once
// Logical to physical pixels and window centring, as plain arithmetic: the
// shell reads the DPI and rectangles from the system and applies the answers.

#include "values/geometry.hpp"

namespace pelkora {

inline constexpr unsigned kBaseDpi = 96;

// The scale factor of a DPI; an unreadable DPI (0) counts as 96.
double scale_of_dpi(unsigned dpi);

// A logical length in physical pixels at `dpi`, rounded, at least 1.
int physical_length(double logical, unsigned dpi);
// The same at a page's own scale: the monitor's times the system's text
// size, as the web view draws it.
int physical_length_at(double logical, double scale);
// A page's scale when it is one a page can have, else nothing.
bool usable_scale(double scale);

// Where a window of logical size `logical` lands when moved to `wanted`
// (outer top-left) from a monitor drawn at `from_scale` onto one drawn at
// `to_scale` with `work_area`. The system resizes it on arrival, so it is
// sized at the new scale up front, and the corner is pulled back so that
// the grown window stays on that work area. At the same scale: as asked.
Rect moved_onto(Point wanted, Size now, double logical_width, double logical_height,
                double from_scale, double to_scale, const Rect& work_area);

// The top-left corner that centres a window of `size` on `area`; a window
// larger than the area keeps its top-left corner on the area.
Point centred_in(const Rect& area, Size size);

}  // namespace pelkora
