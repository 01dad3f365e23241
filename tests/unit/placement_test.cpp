#include "app/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

namespace pelkora {

void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const Size kResult{470, 260};

// 1920 × 1080 at the origin with a 40-pixel panel at the bottom.
const Monitor kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};

TEST(TruncateCoordinate, SaturatesAndTruncatesTowardZero) {
    struct Case {
        double in;
        int out;
    };
    const Case cases[] = {
        {0.0, 0},
        {100.9, 100},
        {-100.9, -100},
        {-0.5, 0},
        {kNaN, 0},
        {kInf, kMax},
        {-kInf, kMin},
        {1e300, kMax},
        {-1e300, kMin},
        {2147483647.5, kMax},
        {2147483646.9, 2147483646},
        {-2147483648.9, kMin},
        {-2147483647.9, -2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(truncate_coordinate(c.in), c.out) << c.in;
}

TEST(PlaceNearPointer, OpensBesideThePointerAndClampsToTheWorkArea) {
    // A monitor's first rectangle decides whether the pointer is on it; the second, the work area,
    // bounds the window. Both are x, y, width, height.
    const std::vector<Monitor> monitors{kPrimary};
    EXPECT_EQ(place_near_pointer(100, 100, kResult, monitors), (Point{116, 116}));
    EXPECT_EQ(place_near_pointer(100.7, 100.2, kResult, monitors), (Point{116, 116}));
    // Past the right edge: to the left of the pointer.
    EXPECT_EQ(place_near_pointer(1800, 500, kResult, monitors), (Point{1314, 516}));
    // Past the bottom: resting on the work area's bottom, not flipped.
    EXPECT_EQ(place_near_pointer(100, 1000, kResult, monitors), (Point{116, 780}));
    // Both at once, in the corner.
    EXPECT_EQ(place_near_pointer(1919.5, 1079.5, kResult, monitors), (Point{1433, 780}));
    // Exactly touching the edges still fits.
    EXPECT_EQ(place_near_pointer(1434, 764, kResult, monitors), (Point{1450, 780}));
}

TEST(PlaceNearPointer, WindowLargerThanTheWorkAreaKeepsToItsTopLeft) {
    const std::vector<Monitor> monitors{kPrimary};
    // Moving left gives 300 - 16 - 2500 = -2216 and resting on the bottom gives 1040 - 1200 =
    // -160. The top-left limit must therefore be applied last, raising both to 0.
    EXPECT_EQ(place_near_pointer(300, 300, Size{2500, 1200}, monitors), (Point{0, 0}));
    const Monitor offset{{0, 0, 1920, 1080}, {60, 30, 1860, 1050}};
    EXPECT_EQ(place_near_pointer(300, 300, Size{2500, 1200}, std::vector{offset}), (Point{60, 30}));
}

TEST(PlaceNearPointer, MonitorsLeftOfAndAbovePrimary) {
    const Monitor left{{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}};
    const Monitor above{{0, -1200, 1600, 1200}, {0, -1200, 1600, 1170}};
    const std::vector<Monitor> monitors{kPrimary, left, above};

    EXPECT_EQ(place_near_pointer(-1820, 100, kResult, monitors), (Point{-1804, 116}));
    // The right edge is that of the left monitor, x = 0, even though the primary continues beyond
    // it: -120 + 16 + 470 = 366 is too far, so x is -120 - 16 - 470 = -606.
    EXPECT_EQ(place_near_pointer(-120, 500, kResult, monitors), (Point{-606, 516}));
    EXPECT_EQ(place_near_pointer(-1900.5, 1000, Size{2500, 260}, monitors), (Point{-1920, 780}));
    // Truncation toward zero, not down: -100.5 becomes -100.
    EXPECT_EQ(place_near_pointer(-100.5, 100.5, kResult, monitors), (Point{-586, 116}));
    // In the corner no monitor covers: unclamped.
    EXPECT_EQ(place_near_pointer(-100.5, -100.5, kResult, monitors), (Point{-84, -84}));
    // This work area ends at y = -1200 + 1170 = -30, so y is -30 - 260 = -290.
    EXPECT_EQ(place_near_pointer(1500, -50, kResult, monitors), (Point{1014, -290}));
    EXPECT_EQ(place_near_pointer(100, -1200, Size{470, 2000}, monitors), (Point{116, -1200}));
}

TEST(PlaceNearPointer, FirstMonitorHoldingThePointerWins) {
    // Overlapping rectangles (mirrored outputs): the first in order decides.
    const Monitor narrow{{0, 0, 1920, 1080}, {0, 0, 800, 1040}};
    EXPECT_EQ(place_near_pointer(500, 100, kResult, std::vector{narrow, kPrimary}),
              (Point{14, 116}));
    EXPECT_EQ(place_near_pointer(500, 100, kResult, std::vector{kPrimary, narrow}),
              (Point{516, 116}));
    // Right and bottom edges belong to the next monitor.
    const Monitor right{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    EXPECT_EQ(place_near_pointer(1920, 100, kResult, std::vector{kPrimary, right}),
              (Point{1936, 116}));
}

TEST(PlaceNearPointer, NoMonitorLeavesItUnclamped) {
    EXPECT_EQ(place_near_pointer(5000, 5000, kResult, std::vector{kPrimary}), (Point{5016, 5016}));
    EXPECT_EQ(place_near_pointer(100, 1000, kResult, {}), (Point{116, 1016}));
    // NaN truncates to 0, which puts the pointer at the primary's origin.
    EXPECT_EQ(place_near_pointer(kNaN, kNaN, kResult, std::vector{kPrimary}), (Point{16, 16}));
}

TEST(PlaceNearPointer, ExtremeCoordinatesSaturate) {
    EXPECT_EQ(place_near_pointer(kInf, 3e9, kResult, {}), (Point{kMax, kMax}));
    EXPECT_EQ(place_near_pointer(-kInf, -3e9, kResult, {}), (Point{kMin + 16, kMin + 16}));
    // A monitor at the far end of the range: sums stay in range.
    const Monitor far{{kMax - 1000, kMax - 1000, 1000, 1000},
                      {kMax - 1000, kMax - 1000, 1000, 1000}};
    EXPECT_EQ(place_near_pointer(kMax - 10.0, kMax - 10.0, kResult, std::vector{far}),
              (Point{kMax - 496, kMax - 260}));
    const Monitor huge{{kMin, kMin, kMax, kMax}, {kMin, kMin, kMax, kMax}};
    EXPECT_EQ(place_near_pointer(-10, -10, Size{kMax, kMax}, std::vector{huge}),
              (Point{kMin, kMin}));
}

TEST(PlaceWithoutPointer, CentredAThirdDownTheFirstWorkArea) {
    // Spare width is halved and spare height divided by three. Here x is 1980 + (1860 - 470) / 2 =
    // 2675 and y is 30 + (1050 - 260) / 3 = 293, fraction dropped.
    const Monitor offset{{1920, 0, 1920, 1080}, {1980, 30, 1860, 1050}};
    struct Case {
        std::vector<Monitor> monitors;
        Size window;
        Point expected;
    } cases[] = {
        {{kPrimary}, kResult, {725, 260}},
        {{offset, kPrimary}, kResult, {2675, 293}},
        {{kPrimary}, Size{2500, 1200}, {0, 0}},  // too large: the work area's corner
        {{}, kResult, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(place_without_pointer(c.window, c.monitors), c.expected) << c.monitors.size();
}

TEST(FitHeightSize, CapsAtEightyFivePercentOfTheWorkArea) {
    auto at1 = fit_height_size(5000, FitInput{1.0, 1040, 470});
    ASSERT_TRUE(at1);
    EXPECT_DOUBLE_EQ(at1->height, 884);
    EXPECT_DOUBLE_EQ(at1->width, 470);

    // Work height and window width come in physical pixels and are divided by the scale: 1560 /
    // 1.5 = 1040, of which 85% is 884, and 705 / 1.5 = 470.
    auto at15 = fit_height_size(5000, FitInput{1.5, 1560, 705});
    ASSERT_TRUE(at15);
    EXPECT_DOUBLE_EQ(at15->height, 884);
    EXPECT_DOUBLE_EQ(at15->width, 470);

    EXPECT_EQ(fit_height_size(300, FitInput{1.0, 1040, 470}), (LogicalSize{470, 300}));
    EXPECT_EQ(fit_height_size(12.5, FitInput{2.0, 2000, 940}), (LogicalSize{470, 12.5}));
}

TEST(FitHeightSize, UnreadableValuesFallBack) {
    // With nothing read, the width falls back to 470 and the cap to 900. A missing scale alone
    // counts as 1, so 1000 gives a cap of 850.
    EXPECT_EQ(fit_height_size(5000, FitInput{}), (LogicalSize{470, 900}));
    EXPECT_EQ(fit_height_size(500, FitInput{}), (LogicalSize{470, 500}));
    EXPECT_EQ(fit_height_size(5000, FitInput{std::nullopt, 1000, 600}), (LogicalSize{600, 850}));
    // A scale that cannot be right counts as unread.
    for (double scale : {0.0, -1.0, kNaN, kInf}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(fit_height_size(5000, FitInput{scale, 1000, 600}), (LogicalSize{600, 850}));
    }
}

TEST(FitHeightSize, OddRequestedHeights) {
    // NaN yields no size at all, whereas negative heights become 0 and infinity becomes the cap.
    EXPECT_EQ(fit_height_size(kNaN, FitInput{1.0, 1040, 470}), std::nullopt);
    EXPECT_EQ(fit_height_size(-5, FitInput{1.0, 1040, 470}), (LogicalSize{470, 0}));
    EXPECT_EQ(fit_height_size(-kInf, FitInput{}), (LogicalSize{470, 0}));
    EXPECT_EQ(fit_height_size(kInf, FitInput{}), (LogicalSize{470, 900}));
    EXPECT_EQ(fit_height_size(0, FitInput{}), (LogicalSize{470, 0}));  // no lower bound
}

TEST(TextFactor, ClampsTheDesktopsSizeToOneThroughTwo) {
    struct Case {
        std::optional<double> desktop;
        double expected;
    } cases[] = {
        {std::nullopt, 1.0}, {1.0, 1.0},  {1.25, 1.25},
        {2.0, 2.0},          {2.25, 2.0},  // Windows' largest
        {0.8, 1.0},          {0.0, 1.0},  {-1.5, 1.0},
        {kNaN, 1.0},         {kInf, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop ? *c.desktop : -99);
        EXPECT_DOUBLE_EQ(text_factor(c.desktop), c.expected);
    }
}

// The windows grow with the text within the work area: 95 % of its width and
// 85 % of its height, in logical pixels of the window's scale.
TEST(TextGrowth, WindowsGrowWithTheTextWithinTheWorkArea) {
    const Size settings{680, 660};
    struct Case {
        const char* what;
        double text;
        FitInput input;
        std::optional<int> work_area_width;
        LogicalSize expected;
    } cases[] = {
        {"100 %", 1.0, {1.0, 1040, {}}, 1920, {680, 660}},
        {"150 %", 1.5, {1.0, 1040, {}}, 1920, {1020, 884}},  // 990 tall: capped
        {"200 % on 1920", 2.0, {1.0, 1040, {}}, 1920, {1360, 884}},
        {"200 % on 1366 x 728", 2.0, {1.0, 728, {}}, 1366, {1297.7, 618.8}},
        {"beyond 200 %", 3.0, {1.0, 1040, {}}, 1920, {1360, 884}},
        {"below 100 %", 0.5, {1.0, 1040, {}}, 1920, {680, 660}},
        {"a scale-2 monitor", 1.5, {2.0, 2080, {}}, 3840, {1020, 884}},
        {"no monitor read", 2.0, {}, std::nullopt, {1360, 900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto size =
            scaled_window_size(settings, c.input, TextGrowth{c.text, {}, c.work_area_width});
        EXPECT_NEAR(size.width, c.expected.width, 0.01);
        EXPECT_NEAR(size.height, c.expected.height, 0.01);
    }
}

TEST(TextGrowth, AFittedViewGrowsByTheTextAndStopsAtTheWorkArea) {
    // The page reports CSS pixels; at 150 % each is 1.5 logical pixels.
    const FitInput on_1080{1.0, 1040, 470};
    EXPECT_EQ(fit_height_size(300, on_1080, TextGrowth{1.5, 470, 1920}), (LogicalSize{705, 450}));
    EXPECT_EQ(fit_height_size(300, on_1080, TextGrowth{2.0, 470, 1920}), (LogicalSize{940, 600}));
    // Tall content stops at 85 % of the work area, and the page scrolls.
    EXPECT_EQ(fit_height_size(600, on_1080, TextGrowth{2.0, 470, 1920}), (LogicalSize{940, 884}));
    // A narrow work area (a portrait monitor of 800): 95 % of it.
    EXPECT_EQ(fit_height_size(100, FitInput{1.0, 1240, 470}, TextGrowth{2.0, 470, 800}),
              (LogicalSize{760, 200}));
    // Without a base width the window keeps its own width; the text still
    // makes it taller.
    EXPECT_EQ(fit_height_size(300, on_1080, TextGrowth{2.0, std::nullopt, 1920}),
              (LogicalSize{470, 600}));
    // Out-of-range factors are clamped here too.
    EXPECT_EQ(fit_height_size(300, on_1080, TextGrowth{5.0, 470, 1920}), (LogicalSize{940, 600}));
    EXPECT_EQ(fit_height_size(300, on_1080, TextGrowth{kNaN, 470, 1920}), (LogicalSize{470, 300}));
}

TEST(FitHeightY, RestsOnTheWorkAreaBottom) {
    const Rect work{0, 0, 1920, 1040};
    // An empty result means the window already fits and y can stay as it is.
    EXPECT_EQ(fit_height_y(100, 500, work), std::nullopt);
    EXPECT_EQ(fit_height_y(540, 500, work), std::nullopt);  // touching the edge fits
    EXPECT_EQ(fit_height_y(700, 500, work), 540);
    EXPECT_EQ(fit_height_y(700, 1200, work), 0);  // taller than the work area: top at the top
    const Rect above{0, -1200, 1600, 1170};
    EXPECT_EQ(fit_height_y(-400, 600, above), -630);
    // The sum of y and height exceeds int. Resting on the bottom would give y = 0, above the work
    // area, so the top edge kMax - 10 wins.
    EXPECT_EQ(fit_height_y(kMax, kMax, Rect{kMax - 10, kMax - 10, 10, 10}), kMax - 10);
}

}  // namespace
}  // namespace pelkora
