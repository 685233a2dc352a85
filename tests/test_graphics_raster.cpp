// The 2D layer's rasterisers and canvas: the worked pixel sequences, lines in every octant,
// circles and ellipses of several sizes against a recount of their steps written here, fills and
// arcs against the outlines, and what a plot does to the canvas bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "graphics/CharSet.h"
#include "graphics/graphics.h"

namespace {

using Point = std::pair<int, int>;
using Points = std::vector<Point>;

// Collects what the watcher reports: plot coordinates in the order they arrive, and counts of
// batch begin and end events.
struct Trace {
    Points plots;
    int begins = 0, ends = 0;
};

// Watcher callback. `user` is the `Trace` handed to `Graphics_SetWatcher` in `SetUp`. Events other
// than these three are ignored.
void Record(uint8_t event, int16_t x, int16_t y, void* user) {
    auto* t = static_cast<Trace*>(user);
    if (event == GRAPHICS_EVENT_PLOT) t->plots.emplace_back(x, y);
    if (event == GRAPHICS_EVENT_BEGIN_BATCH) ++t->begins;
    if (event == GRAPHICS_EVENT_END_BATCH) ++t->ends;
}

// Each test gets a fresh 64 x 48 canvas as the target, drawing mode 1, and a watcher feeding
// `trace`. So every expectation can be written against the plotted points as well as the canvas
// bytes.
class Raster : public ::testing::Test {
protected:
    void SetUp() override {
        canvas = Graphics_CreateCanvas(64, 48);
        ASSERT_NE(canvas, nullptr);
        Graphics_SetCanvas(canvas);
        // Mode 1 is the only mode in which the shape calls plot anything, as
        // `ModeOtherThanOneDrawsNoShape` shows.
        Graphics_SetMode(1);
        Graphics_SetWatcher(Record, &trace);
    }
    // The canvas is destroyed before the module reset and the mode goes back to 0 afterwards, so
    // the next test starts from the module's start state.
    void TearDown() override {
        Graphics_DestroyCanvas(canvas);
        Graphics_Destroy();
        Graphics_SetMode(0);
    }
    // Hands back the points plotted so far and empties the list, so each check sees only what the
    // calls since the last `Take` produced.
    Points Take() { return std::exchange(trace.plots, {}); }

    GraphicsCanvas* canvas = nullptr;
    Trace trace;
};

// Drops both order and repeats, for checks that only care which pixels were hit.
std::set<Point> AsSet(const Points& p) { return {p.begin(), p.end()}; }

// ---- Recounts of the rasterisers' steps, for small coordinates (no 16-bit wrapping) ----

Points LineRecount(int x1, int y1, int x2, int y2) {
    // Bresenham recount. `sx` and `sy` are the step directions. When a delta is 0 its direction is
    // 1, but that axis then never steps because the error term never goes positive for it.
    const int dx = x2 - x1, dy = y2 - y1, sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int adx = std::abs(dx), ady = std::abs(dy);
    // The start point is always emitted, so a zero-length line gives exactly one point.
    Points out{{x1, y1}};
    int x = x1, y = y1;
    // Steep branch: y steps every iteration, and a 45-degree line (`adx == ady`) comes here too.
    // Trace of (0,0) to (1,3): `e` = -1, so (0,1) with `e` = 1; then `e` > 0 gives (1,2) with `e`
    // = -3; then (1,3) with `e` = -1.
    if (adx <= ady) {
        for (int e = 2 * adx - ady; y != y2;) {
            if (e > 0)
                e += 2 * (adx - ady), x += sx;
            else
                e += 2 * adx;
            y += sy;
            out.emplace_back(x, y);
        }
    } else {
        // Shallow branch, the same walk with the axes swapped. Trace of (0,0) to (3,1): `e` = -1
        // gives (1,0) with `e` = 1; then (2,1) with `e` = -3; then (3,1).
        for (int e = 2 * ady - adx; x != x2;) {
            if (e > 0)
                e += 2 * (ady - adx), y += sy;
            else
                e += 2 * ady;
            x += sx;
            out.emplace_back(x, y);
        }
    }
    return out;
}

// Midpoint circle recount. Each step emits all eight symmetric points, even where they coincide on
// an axis or diagonal, so the point list holds repeats. The loop ends once `x` <= `y`, so radius 0
// emits nothing. Radius 1 emits one step of eight points, (±1,0) twice each and (0,±1) twice each,
// and then stops at `x` = `y` = 1.
Points CircleRecount(int cx, int cy, int r) {
    Points out;
    for (int e = r, x = r, y = 0; x > y;) {
        for (Point p : {Point{cx - x, cy - y}, Point{cx - x, cy + y}, Point{cx + x, cy - y}, Point{cx + x, cy + y},
                        Point{cx - y, cy - x}, Point{cx - y, cy + x}, Point{cx + y, cy - x}, Point{cx + y, cy + x}})
            out.push_back(p);
        // `e` falls by the new `y` each step. When it goes negative, `x` moves in one and `e` is
        // topped up by the new `x`.
        ++y;
        e -= y;
        if (e < 0) --x, e += x;
    }
    return out;
}

// Two-region midpoint ellipse recount emitting four symmetric points per step, repeats included.
// `long` keeps the products of squared axes from overflowing `int`.
Points EllipseRecount(int cx, int cy, int a, int b) {
    Points out;
    auto four = [&](int x, int y) {
        for (Point p : {Point{cx - x, cy - y}, Point{cx - x, cy + y}, Point{cx + x, cy - y}, Point{cx + x, cy + y}})
            out.push_back(p);
    };
    const long A = long(a) * a, B = long(b) * b;
    // The starting decision value is b² - a²b + a²/4, with the quarter truncated by integer
    // division.
    long x = 0, y = b, d1 = B - A * b + A / 4;
    // The top and bottom vertices come first. With `b` = 0 this is four copies of the centre, and
    // both loops are then skipped (0 > B is false and `y` is already 0).
    four(0, b);
    // Region one steps `x` each iteration while the curve is flatter than 45 degrees, and lowers
    // `y` only when the decision is non-negative.
    while (A * y > B * (x + 1)) {
        if (d1 < 0) {
            d1 += B * (2 * x + 3);
        } else {
            d1 += B * (2 * x + 3) + A * (2 - 2 * y);
            --y;
        }
        ++x;
        four(int(x), int(y));
    }
    // Region two's decision is the ellipse function evaluated at (x+1, y-1).
    long d2 = B * (x + 1) * (x + 1) + A * (y - 1) * (y - 1) - A * B;
    // Region two steps `y` down by one until it reaches 0, moving `x` out only when `d2` < 0. `x`
    // is never forced to `a`, so the last point can fall short of the horizontal vertex.
    while (y > 0) {
        if (d2 < 0) {
            d2 += 2 * B * (x + 1) + A * (3 - 2 * y);
            ++x;
        } else {
            d2 += A * (3 - 2 * y);
        }
        --y;
        four(int(x), int(y));
    }
    return out;
}

// ---- Worked cases ----

TEST_F(Raster, WorkedCases) {
    // Both line cases are the ones traced in `LineRecount`'s branches.
    Graphics_Line(0, 0, 3, 1);
    EXPECT_EQ(Take(), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    Graphics_Line(0, 0, 1, 3);
    EXPECT_EQ(Take(), (Points{{0, 0}, {0, 1}, {1, 2}, {1, 3}}));
    Graphics_Line(5, 5, 5, 5);
    EXPECT_EQ(Take(), (Points{{5, 5}}));
    // One step of eight symmetric points; the axis points repeat because `y` = 0 on the first
    // step.
    Graphics_Circle(0, 0, 1);
    EXPECT_EQ(Take(), (Points{{-1, 0}, {-1, 0}, {1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, -1}, {0, 1}}));
    // A zero minor axis collapses every point to the centre, plotted four times.
    Graphics_Ellipse(7, 9, 5, 0);
    EXPECT_EQ(Take(), (Points{{7, 9}, {7, 9}, {7, 9}, {7, 9}}));
    // Radius 0: the circle loop never runs.
    Graphics_Circle(3, 3, 0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Raster, ModeOtherThanOneDrawsNoShape) {
    // Covers 0, a value just above 1, and the top of the `uint8_t` range.
    for (uint8_t mode : {0, 2, 255}) {
        Graphics_SetMode(mode);
        Graphics_Line(1, 1, 1, 1);
        Graphics_Rectangle(0, 0, 4, 4);
        Graphics_Circle(10, 10, 5);
        Graphics_Ellipse(10, 10, 5, 3);
        Graphics_Arc(10, 10, 5, 3, 0, 360);
        Graphics_FillRectangle(0, 0, 4, 4);
        Graphics_FillCircle(10, 10, 5);
        Graphics_FillEllipse(10, 10, 5, 3);
        Graphics_FillArc(10, 10, 5, 3, 0, 90);
        Graphics_Draw(20, 20);
        EXPECT_TRUE(Take().empty()) << "mode " << int(mode);
    }
    // Single points still plot.
    Graphics_PutPixel(2, 3);
    // Single-point calls ignore the mode: `PutPixel`'s point plus those of `CirclePoints` come to
    // nine plot events.
    Graphics_CirclePoints(0, 0, 1, 2);
    EXPECT_EQ(Take().size(), 9u);
}

// ---- Lines: every octant, against the recount and Bresenham's own guarantees ----

TEST_F(Raster, LinesInEveryOctant) {
    // Slopes 2/7 and 7/2 in each of the eight octants, both diagonals, horizontal and vertical in
    // both directions, and two irregular slopes.
    const int ends[][2] = {{7, 2}, {2, 7},  {-2, 7}, {-7, 2}, {-7, -2}, {-2, -7}, {2, -7}, {7, -2},
                           {9, 9}, {-9, 9}, {0, 6},  {6, 0},  {-6, 0},  {0, -6},  {11, 4}, {-3, -10}};
    for (const auto& e : ends) {
        // Starting at (20,20) keeps every end inside the 64 x 48 canvas; the farthest is (9,10)
        // from the (-3,-10) entry.
        const int x1 = 20, y1 = 20, x2 = x1 + e[0], y2 = y1 + e[1];
        Graphics_Line(x1, y1, x2, y2);
        const Points got = Take();
        EXPECT_EQ(got, LineRecount(x1, y1, x2, y2)) << "to " << e[0] << "," << e[1];
        // One point per step of the longer axis, both ends, each step a king's move, and every
        // point within half a pixel of the ideal line along the shorter axis.
        const int major = std::max(std::abs(e[0]), std::abs(e[1]));
        ASSERT_EQ(got.size(), size_t(major) + 1);
        EXPECT_EQ(got.front(), Point(x1, y1));
        EXPECT_EQ(got.back(), Point(x2, y2));
        for (size_t i = 1; i < got.size(); ++i) {
            EXPECT_LE(std::abs(got[i].first - got[i - 1].first), 1);
            EXPECT_LE(std::abs(got[i].second - got[i - 1].second), 1);
        }
        for (const Point& p : got) {
            // The cross product divided by the longer delta is the distance from the ideal line
            // measured along the shorter axis. For (20,20) to (27,22), the point (21,20) gives
            // cross = 1·2 - 0·7 = 2, and 2/7 ≈ 0.29.
            const double cross = double(p.first - x1) * e[1] - double(p.second - y1) * e[0];
            // The small slack lets exact half-pixel ties pass despite floating-point rounding.
            EXPECT_LE(std::abs(cross) / major, 0.5 + 1e-9) << p.first << "," << p.second;
        }
    }
}

TEST_F(Raster, RectangleIsFourLinesInOrder) {
    // The corners run clockwise from (2,3), and each corner appears twice because every edge
    // includes both of its ends.
    Graphics_Rectangle(2, 3, 6, 8);
    Points expected;
    for (auto [a, b, c, d] :
         {std::array{2, 3, 6, 3}, std::array{6, 3, 6, 8}, std::array{6, 8, 2, 8}, std::array{2, 8, 2, 3}}) {
        const Points l = LineRecount(a, b, c, d);
        expected.insert(expected.end(), l.begin(), l.end());
    }
    EXPECT_EQ(Take(), expected);
}

TEST_F(Raster, PenDrawsFromWhereItWasMoved) {
    // `Move` only sets the pen. Each `Draw` starts from the pen and leaves it at its own end, so
    // (5,3) is plotted by both segments.
    Graphics_Move(1, 1);
    Graphics_Draw(5, 3);
    Graphics_Draw(5, 9);
    Points expected = LineRecount(1, 1, 5, 3);
    const Points second = LineRecount(5, 3, 5, 9);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Take(), expected);
}

// ---- Circles and ellipses ----

TEST_F(Raster, CirclesOfSeveralSizes) {
    for (int r : {1, 2, 3, 4, 5, 7, 10, 16, 23}) {
        Graphics_Circle(30, 25, r);
        const Points got = Take();
        EXPECT_EQ(got, CircleRecount(30, 25, r)) << "r " << r;
        for (const Point& p : got) {
            // Every outline point lies within one pixel of the true radius.
            const double d = std::hypot(p.first - 30, p.second - 25);
            EXPECT_LT(std::abs(d - r), 1.0) << "r " << r << " at " << p.first << "," << p.second;
        }
    }
}

TEST_F(Raster, EllipsesOfSeveralSizes) {
    // Covers circles, wide and tall shapes, a zero width, and a very flat 20 x 1. With `a` = 0, A
    // is 0, so `d2` stays at 16 and the walk is the vertical run x = 30, y = 20..28.
    const int axes[][2] = {{1, 1}, {3, 2}, {2, 3}, {8, 3}, {3, 8}, {10, 10}, {17, 6}, {5, 14}, {0, 4}, {20, 1}};
    for (const auto& ab : axes) {
        const int a = ab[0], b = ab[1];
        // For 20 x 1, region one takes seventeen steps with `d1` < 0 (`d1` goes from -299 up to
        // 24). The eighteenth step drops `y` to 0 at `x` = 18 and region two never runs, so the
        // outline reaches x = 12 and 48 rather than 10 and 50.
        Graphics_Ellipse(30, 24, a, b);
        const Points got = Take();
        EXPECT_EQ(got, EllipseRecount(30, 24, a, b)) << a << "x" << b;
        const std::set<Point> s = AsSet(got);
        // The walk starts at the vertical axis's ends; a flat ellipse may stop short of its
        // horizontal ones (its first region runs until y reaches 0), but never passes them.
        for (Point p : {Point{30, 24 - b}, Point{30, 24 + b}})
            EXPECT_TRUE(s.count(p)) << a << "x" << b << " reaches its axis end " << p.first << "," << p.second;
        // Stopping short is allowed, but no point may lie outside the horizontal axis.
        for (const Point& p : got) EXPECT_LE(std::abs(p.first - 30), a);
    }
}

// ---- Fills and arcs ----

std::map<int, std::pair<int, int>> RowExtents(const Points& p) {
    // `try_emplace` seeds a row with (x, x) on first sight, and later points only widen it.
    std::map<int, std::pair<int, int>> rows;
    for (auto [x, y] : p) {
        auto [it, fresh] = rows.try_emplace(y, x, x);
        if (!fresh) it->second = {std::min(it->second.first, x), std::max(it->second.second, x)};
    }
    return rows;
}

// A fill is every row of the outline filled solid between the outline's ends, and rows without
// outline points only between two rows that have them.
void ExpectFilledOutline(const Points& outline, const Points& fill, const std::string& what) {
    const std::set<Point> filled = AsSet(fill);
    // Equal sizes mean the vector had no repeats, unlike the outline recounts.
    EXPECT_EQ(filled.size(), fill.size()) << what << ": no pixel plotted twice";
    const auto outlineRows = RowExtents(outline);
    const auto fillRows = RowExtents(fill);
    for (const Point& p : outline) EXPECT_TRUE(filled.count(p)) << what << ": outline point inside";
    // Every fill row must be solid from its leftmost to its rightmost point.
    for (auto [y, ends] : fillRows) {
        for (int x = ends.first; x <= ends.second; ++x) EXPECT_TRUE(filled.count({x, y})) << what << ": solid row";
        // Rows the outline touches must end exactly at the outline's extremes, neither inside nor
        // beyond them.
        if (auto o = outlineRows.find(y); o != outlineRows.end()) {
            EXPECT_EQ(ends, o->second) << what << ": row " << y << " ends at the outline";
        } else {
            // A fill row with no outline point must lie strictly between the outline's top and
            // bottom rows.
            EXPECT_GT(y, outlineRows.begin()->first) << what;
            EXPECT_LT(y, outlineRows.rbegin()->first) << what;
        }
    }
    // Fill and outline share their top and bottom rows, so the fill neither stops short of nor
    // passes the outline vertically.
    EXPECT_EQ(fillRows.begin()->first, outlineRows.begin()->first) << what;
    EXPECT_EQ(fillRows.rbegin()->first, outlineRows.rbegin()->first) << what;
}

TEST_F(Raster, FilledRectangleCoversOutlineAndInside) {
    // The corners are given right-bottom first. The fill still covers x 3..9 by y 2..7, 42 pixels,
    // each once.
    Graphics_FillRectangle(9, 7, 3, 2);
    std::set<Point> expected;
    for (int y = 2; y <= 7; ++y)
        for (int x = 3; x <= 9; ++x) expected.insert({x, y});
    const Points got = Take();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(AsSet(got), expected);
}

TEST_F(Raster, FilledCirclesAndEllipsesAreTheirOutlinesFilled) {
    for (int r : {1, 2, 3, 5, 8, 12, 20}) {
        Graphics_FillCircle(30, 24, r);
        ExpectFilledOutline(CircleRecount(30, 24, r), Take(), "circle " + std::to_string(r));
    }
    // Radius 0 fills the single centre pixel, whereas `Circle` with radius 0 plots nothing.
    Graphics_FillCircle(4, 5, 0);
    EXPECT_EQ(Take(), (Points{{4, 5}}));
    // For 9 x 0 the outline recount is only the centre, so the fill must be that one pixel plotted
    // once.
    const int axes[][2] = {{1, 1}, {6, 2}, {2, 6}, {12, 7}, {20, 15}, {9, 0}};
    for (const auto& ab : axes) {
        Graphics_FillEllipse(30, 24, ab[0], ab[1]);
        ExpectFilledOutline(EllipseRecount(30, 24, ab[0], ab[1]), Take(),
                            "ellipse " + std::to_string(ab[0]) + "x" + std::to_string(ab[1]));
    }
}

TEST_F(Raster, ArcsAreTheEllipseByDirection) {
    const std::set<Point> whole = AsSet(EllipseRecount(30, 24, 12, 7));
    // Both a 0-to-360 range and a -90-to-270 range cover a full turn and give the whole outline.
    Graphics_Arc(30, 24, 12, 7, 0, 360);
    EXPECT_EQ(AsSet(Take()), whole);
    Graphics_Arc(30, 24, 12, 7, -90, 270);
    EXPECT_EQ(AsSet(Take()), whole);
    // Quarters, counterclockwise as seen from 0 = right: 0-90 is the upper right.
    std::set<Point> joined;
    // Sign each quarter's points must have relative to the centre. Screen `y` grows downward, so
    // the upper quarters need `y` <= 24. Points on an axis satisfy two neighbouring quarters.
    const int quarter[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    for (int q = 0; q < 4; ++q) {
        Graphics_Arc(30, 24, 12, 7, int16_t(90 * q), int16_t(90 * q + 90));
        for (auto [x, y] : Take()) {
            EXPECT_GE((x - 30) * quarter[q][0], 0) << "quarter " << q;
            EXPECT_GE((y - 24) * quarter[q][1], 0) << "quarter " << q;
            joined.insert({x, y});
        }
    }
    // No outline point is lost between adjacent quarters.
    EXPECT_EQ(joined, whole);
    // A range across 0 wraps: 315 to 45 is the outline's points within 45 degrees of the right.
    Graphics_Arc(30, 24, 12, 7, 315, 45);
    std::set<Point> right;
    for (auto [x, y] : whole) {
        // `24.0 - y` turns screen `y` upward, so angles grow counterclockwise from the right,
        // matching the arc's convention.
        const double degrees = std::atan2(24.0 - y, x - 30.0) * 180.0 / 3.14159265358979323846;
        if (std::abs(degrees) <= 45.0) right.insert({x, y});
    }
    // Keeps the equality below from passing on two empty sets.
    EXPECT_FALSE(right.empty());
    EXPECT_EQ(AsSet(Take()), right);
}

// Each quarter-pie slice must contain the centre, and the four slices together must make exactly
// the filled ellipse.
TEST_F(Raster, PieSlicesMakeTheFilledEllipse) {
    Graphics_FillEllipse(30, 24, 11, 8);
    const std::set<Point> whole = AsSet(Take());
    std::set<Point> joined;
    for (int q = 0; q < 4; ++q) {
        Graphics_FillArc(30, 24, 11, 8, int16_t(90 * q), int16_t(90 * q + 90));
        const std::set<Point> slice = AsSet(Take());
        EXPECT_TRUE(slice.count({30, 24})) << "the centre is in every slice";
        joined.insert(slice.begin(), slice.end());
    }
    EXPECT_EQ(joined, whole);
}

// ---- The canvas ----

const uint8_t* Byte(const GraphicsCanvas* c, int x, int y) { return c->Data + (size_t(y) * c->Width + x) * 4; }

// Each pixel is four bytes in R, G, B, A order, and rows are `Width` pixels long starting from the
// top.
TEST_F(Raster, PlotsLandInTheCanvasRowsTopDownAndReadBackPacked) {
    Graphics_SetColor(0x11, 0x22, 0x33, 0x44);
    Graphics_PutPixel(5, 2);
    const uint8_t* p = Byte(canvas, 5, 2);
    EXPECT_EQ(p[0], 0x11);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x33);
    EXPECT_EQ(p[3], 0x44);
    // `GetPixel` packs byte 0 into the low bits, giving 0x44332211. `GetRGBPixel` drops alpha and
    // puts red in the high byte, giving 0x112233.
    EXPECT_EQ(Graphics_GetPixel(5, 2), 0x44332211u);
    EXPECT_EQ(Graphics_GetRGBPixel(5, 2), 0x112233u);
    // The transposed position stays empty, which confirms x and y are not swapped.
    EXPECT_EQ(Graphics_GetPixel(2, 5), 0u);
    // Outside the canvas: ignored, and read as 0.
    for (Point q : {Point{-1, 0}, Point{0, -1}, Point{64, 0}, Point{0, 48}, Point{-32768, 32767}}) {
        // Includes both `int16_t` extremes. (64,0) in particular would have the offset of (0,1) if
        // it were not rejected.
        Graphics_PutPixel(int16_t(q.first), int16_t(q.second));
        EXPECT_EQ(Graphics_GetPixel(int16_t(q.first), int16_t(q.second)), 0u);
        EXPECT_EQ(Graphics_GetRGBPixel(int16_t(q.first), int16_t(q.second)), 0u);
    }
    size_t touched = 0;
    // Only the four bytes of (5,2) are non-zero, so none of the rejected plots wrote anywhere.
    for (size_t i = 0; i < size_t(64) * 48 * 4; ++i) touched += canvas->Data[i] != 0;
    EXPECT_EQ(touched, 4u);
    // Without a canvas nothing is drawn or read.
    Graphics_SetCanvas(nullptr);
    // With no target set, both writes and reads do nothing; the read gives 0.
    Graphics_PutPixel(5, 2);
    EXPECT_EQ(Graphics_GetPixel(5, 2), 0u);
}

TEST_F(Raster, ReplaceByDefaultBlendOnRequest) {
    // Default plotting replaces all four bytes, alpha included.
    Graphics_SetColor(200, 100, 50, 255);
    Graphics_PutPixel(1, 1);
    Graphics_SetColor(0, 0, 0, 0);
    Graphics_PutPixel(1, 1);
    // Blending would have left the opaque pixel as it was; replacement clears it.
    EXPECT_EQ(Graphics_GetPixel(1, 1), 0u) << "a plot in (0, 0, 0, 0) clears the pixel";

    // Source over destination, against the formula in floating point.
    struct Case {
        // The destination bytes are written straight into the canvas, and the source becomes the
        // current colour.
        uint8_t dst[4], src[4];
    } cases[] = {
        {{200, 100, 50, 255}, {0, 0, 255, 128}}, {{200, 100, 50, 255}, {10, 20, 30, 255}},
        {{200, 100, 50, 255}, {10, 20, 30, 0}},  {{0, 0, 0, 0}, {90, 80, 70, 60}},
        {{40, 250, 9, 100}, {250, 3, 128, 77}},  {{255, 255, 255, 1}, {0, 0, 0, 254}},
    };
    // From here plots composite source over destination.
    Graphics_SetBlending(1);
    for (const Case& c : cases) {
        // Pixel (3,3) starts at byte (3·64 + 3)·4 = 780.
        uint8_t* p = canvas->Data + (size_t(3) * 64 + 3) * 4;
        std::copy(c.dst, c.dst + 4, p);
        Graphics_SetColor(c.src[0], c.src[1], c.src[2], c.src[3]);
        Graphics_PutPixel(3, 3);
        // Source-over alpha: oa = sa + da(1 - sa). For blue 255 at alpha 128 over an opaque pixel
        // of blue 50, oa = 1 and blue = 255·128/255 + 50·127/255 ≈ 152.9, which expects 153.
        const double sa = c.src[3] / 255.0, da = c.dst[3] / 255.0, oa = sa + da * (1 - sa);
        EXPECT_EQ(p[3], std::lround(oa * 255)) << int(c.src[3]) << " over " << int(c.dst[3]);
        for (int i = 0; i < 3; ++i) {
            // When the output alpha is 0, the colour channels are expected to keep the
            // destination's values. When the destination alpha is 0, the result is the source
            // colour.
            const double want = oa == 0 ? c.dst[i] : (c.src[i] * sa + c.dst[i] * da * (1 - sa)) / oa;
            // `std::lround` rounds halves away from zero, so the canvas must round the same way,
            // not truncate.
            EXPECT_EQ(p[i], std::lround(want)) << "channel " << i << ", " << int(c.src[3]) << " over " << int(c.dst[3]);
        }
    }
}

TEST_F(Raster, ChangesAreTakenOnceAndClearFillsEverything) {
    // A new canvas reports its whole area on the first take; `Right` and `Bottom` are exclusive.
    GraphicsRect r = Graphics_TakeChanges(canvas);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Right, 64);
    EXPECT_EQ(r.Bottom, 48);
    r = Graphics_TakeChanges(canvas);
    // An empty change area is reported with `Left` not less than `Right`.
    EXPECT_GE(r.Left, r.Right) << "nothing drawn since";
    Graphics_PutPixel(10, 4);
    Graphics_PutPixel(3, 20);
    Graphics_PutPixel(100, 100);  // outside: no change
    r = Graphics_TakeChanges(canvas);
    // The bounding box of x 3..10 and y 4..20 with exclusive right and bottom edges. The
    // off-canvas plot did not widen it.
    EXPECT_EQ((std::array{r.Left, r.Top, r.Right, r.Bottom}), (std::array{3, 4, 11, 21}));
    // `Clear` takes R, G, B, A and sets every pixel regardless of blending, so each one reads back
    // packed as 0x04030201.
    Graphics_Clear(1, 2, 3, 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(Graphics_GetPixel(int16_t(x), int16_t(y)), 0x04030201u);
}

TEST_F(Raster, BatchesAreReportedAndCanvasesRefuseImpossibleSizes) {
    // Nested begins and ends are each reported, two of each.
    Graphics_BeginBatch();
    Graphics_BeginBatch();
    Graphics_EndBatch();
    Graphics_EndBatch();
    EXPECT_EQ(trace.begins, 2);
    EXPECT_EQ(trace.ends, 2);
    EXPECT_EQ(Graphics_CreateCanvas(0, 10), nullptr);
    EXPECT_EQ(Graphics_CreateCanvas(10, 0), nullptr);
    // 65535 x 65535 pixels at four bytes each is more than 17 billion bytes.
    EXPECT_EQ(Graphics_CreateCanvas(65535, 65535), nullptr);
}

TEST_F(Raster, TextOutDrawsTheCurrentFontAndColour) {
    // Set 0 at 2 x 3: "AB" is glyphs 1 and 2, every set bit a block of six points.
    Graphics_SetFont(0, 2, 3);
    Graphics_SetColor(9, 8, 7, 255);
    Graphics_TextOutXY(3, 4, "AB");
    const Points text = Take();
    int bits = 0;
    // Glyphs take eight bytes each in the set, so bytes 8..23 are glyphs 1 and 2. Every set bit is
    // drawn as a 2 x 3 block of six points.
    for (uint16_t i = 8; i < 24; ++i) bits += std::popcount(CharSet_ROM_GetByte(0, i));
    ASSERT_GT(bits, 0);
    EXPECT_EQ(text.size(), size_t(bits) * 6);
    // The font module's own drawing of the same text, with the same set and scale, must give the
    // same points in the same order.
    CharSet_PutText(3, 4, "AB", 0, 2, 3);
    EXPECT_EQ(Take(), text) << "the font module's drawing of the same text";
    // The first plotted point carries the current colour.
    EXPECT_EQ(Graphics_GetRGBPixel(int16_t(text.front().first), int16_t(text.front().second)), 0x090807u);
    // The start font is set 2 at 1 x 1.
    Graphics_Destroy();
    Graphics_SetCanvas(canvas);
    Graphics_SetWatcher(Record, &trace);
    Graphics_TextOutXY(0, 0, "x");
    const Points small = Take();
    CharSet_PutText(0, 0, "x", 2, 1, 1);
    EXPECT_EQ(Take(), small);
    EXPECT_FALSE(small.empty());
}

// The presenter callbacks capture nothing, so they report through these globals, which only this
// test reads.
GraphicsCanvas* presented = nullptr;
std::vector<GraphicsCanvas*> released;

TEST_F(Raster, SwapHandsTheTargetToThePresenterAndDestroyReleasesIt) {
    // The first callback receives the target on each swap; the second receives each canvas as it
    // is destroyed.
    Graphics_SetPresenter([](GraphicsCanvas* c) { presented = c; }, [](GraphicsCanvas* c) { released.push_back(c); });
    Graphics_SwapBuffers();
    EXPECT_EQ(presented, canvas);
    GraphicsCanvas* other = Graphics_CreateCanvas(2, 2);
    Graphics_SetCanvas(other);
    // Destroying the current target releases it and leaves no target, so the following swap
    // presents nothing.
    Graphics_DestroyCanvas(other);
    EXPECT_EQ(released, std::vector<GraphicsCanvas*>{other});
    EXPECT_EQ(Graphics_GetCanvas(), nullptr) << "a destroyed target is forgotten";
    presented = nullptr;
    Graphics_SwapBuffers();
    EXPECT_EQ(presented, nullptr) << "no target, nothing presented";
}

}  // namespace
