#pragma once
// Points, sizes and monitor rectangles: what the window shells report and the placement arithmetic
// works on.

namespace pelkora {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Monitor {
    Rect bounds;     // physical pixels
    Rect work_area;  // without panels and docks
};

}  // namespace pelkora
