// 2D drawing layer: the canvas, the pixel operations and the rasterisers.
#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "graphics/CharSet.h"

// Only mode 1 lets the shape functions draw. Graphics_PutPixel, Graphics_Clear and text output
// ignore the mode.
uint8_t Graphics_Mode = 0;

namespace {

// The defaults give opaque white, which stays the colour until Graphics_SetColor is called.
struct Colour {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

// All module state lives in the single instance g. Graphics_Destroy resets it by assigning a fresh
// State, which drops the target, callbacks and font but frees no canvas.
struct State {
    GraphicsCanvas* target = nullptr;
    Colour colour;
    bool blending = false;
    int16_t penX = 0, penY = 0;
    // Graphics_TextOutXY reads these fields; they default to set 2 at scale 1.
    uint8_t fontSet = 2, fontScaleX = 1, fontScaleY = 1;
    GraphicsPresenter present = nullptr;
    GraphicsRelease release = nullptr;
    GraphicsWatcher watcher = nullptr;
    void* watcherUser = nullptr;
    int batchDepth = 0;
};

State g;

constexpr GraphicsRect kNothing{0, 0, 0, 0};

bool Drawing() { return Graphics_Mode == 1; }

// Changed is half-open, with Right and Bottom exclusive. An empty rectangle is replaced by the
// point, otherwise the rectangle grows. Example: from empty, plotting (5,7) gives {5,7,6,8}, and
// then (2,9) gives {2,7,6,10}.
void MarkChanged(GraphicsCanvas& c, int32_t x, int32_t y) {
    GraphicsRect& r = c.Changed;
    if (r.Left >= r.Right || r.Top >= r.Bottom) {
        r = {x, y, x + 1, y + 1};
        return;
    }
    r.Left = std::min(r.Left, x);
    r.Top = std::min(r.Top, y);
    r.Right = std::max(r.Right, x + 1);
    r.Bottom = std::max(r.Bottom, y + 1);
}

// Each pixel is 4 bytes, R, G, B, A, row-major with no padding. Example: at width 10, pixel (3,2)
// starts at byte (2 × 10 + 3) × 4 = 92. With no target or off the canvas this returns nullptr,
// which is where every drawing call is clipped.
uint8_t* PixelAt(int32_t x, int32_t y) {
    GraphicsCanvas* c = g.target;
    if (!c || x < 0 || y < 0 || x >= c->Width || y >= c->Height) return nullptr;
    return c->Data + (static_cast<size_t>(y) * c->Width + static_cast<size_t>(x)) * 4;
}

// Source over destination, not premultiplied, in integers scaled by 255 * 255.
void Blend(uint8_t* p, const Colour& s) {
    // A transparent source changes nothing. Otherwise total is at least 255, so the divisions
    // below never divide by zero.
    if (s.a == 0) return;
    const uint32_t sa = s.a, da = p[3];
    // Example: red 255 at alpha 128 over opaque black gives keep = 255 × 127 = 32385 and total =
    // 65025. Red becomes (8323200 + 32512) / 65025 = 128, and alpha becomes 255. Over a fully
    // transparent pixel keep is 0, so the source colour is copied with its own alpha.
    const uint32_t keep = da * (255 - sa);   // destination weight, scaled by 255 * 255
    const uint32_t total = sa * 255 + keep;  // resulting alpha, scaled by 255 * 255
    const uint8_t src[3] = {s.r, s.g, s.b};
    for (int i = 0; i < 3; ++i) {
        const uint32_t num = src[i] * sa * 255 + p[i] * keep;
        p[i] = static_cast<uint8_t>((num + total / 2) / total);
    }
    p[3] = static_cast<uint8_t>((total + 127) / 255);
}

// With blending on, the colour is mixed in; otherwise all four channels are replaced, alpha
// included. Only pixels that land on the canvas extend Changed.
void Plot(int32_t x, int32_t y) {
    uint8_t* p = PixelAt(x, y);
    if (!p) return;
    if (g.blending) {
        Blend(p, g.colour);
    } else {
        p[0] = g.colour.r;
        p[1] = g.colour.g;
        p[2] = g.colour.b;
        p[3] = g.colour.a;
    }
    MarkChanged(*g.target, x, y);
}

void Notify(uint8_t event, int16_t x, int16_t y) {
    if (g.watcher) g.watcher(event, x, y, g.watcherUser);
}

// A horizontal run of plots from x1 to x2 inclusive on row y, through Graphics_PutPixel so that
// a watcher sees every point.
void Span(int32_t x1, int32_t x2, int32_t y) {
    for (int32_t x = x1; x <= x2; ++x) Graphics_PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// The steps of Graphics_Circle, each handed to visit(x, y); returns the values the loop ends on.
template <typename Visit>
void WalkCircle(int16_t r, Visit visit, int16_t* endX = nullptr, int16_t* endY = nullptr) {
    // This is an integer midpoint walk of one octant, starting at (r, 0) and running while x > y;
    // the caller mirrors each step. Example: r = 4 visits (4,0), (4,1) and (4,2), then ends at x =
    // 3, y = 3 without visiting it. A radius of 0 or below visits nothing and ends at (r, 0).
    int16_t e = r, x = r, y = 0;
    while (x > y) {
        visit(x, y);
        y = static_cast<int16_t>(y + 1);
        e = static_cast<int16_t>(e - y);
        if (e < 0) {
            x = static_cast<int16_t>(x - 1);
            e = static_cast<int16_t>(e + x);
        }
    }
    if (endX) *endX = x;
    if (endY) *endY = y;
}

// The steps of Graphics_Ellipse, each (x, y) handed to visit. Decision values are 32-bit and
// wrap as 32-bit values do (unsigned arithmetic read back as signed), so the walk is the same
// for every size; a walk of more than 65536 steps in the first region (possible only once the
// products wrap) ends there.
template <typename Visit>
void WalkEllipse(int16_t a, int16_t b, Visit visit) {
    auto s32 = [](uint32_t v) { return static_cast<int32_t>(v); };
    // A and B are the squared semi-axes. Region one starts at the top point (0, b) and moves along
    // the flat part of the quadrant.
    const uint32_t A = uint32_t(int32_t(a) * a), B = uint32_t(int32_t(b) * b);
    uint32_t x = 0, y = uint32_t(int32_t(b));
    uint32_t d1 = B - A * y + uint32_t(s32(A) / 4);
    visit(0, s32(y));
    // Region one advances x on every step, and lowers y as well when d1 is non-negative, until A·y
    // no longer exceeds B·(x+1). Example: a = 2, b = 1 gives A = 4, B = 1 and a starting d1 of 1 -
    // 4 + 1 = -2. The walk visits (0,1), (1,1) and (2,0), and region two then finds y already at
    // 0.
    while (s32(A * y) > s32(B * (x + 1)) && x < 65536) {
        if (s32(d1) < 0) {
            d1 += B * (2 * x + 3);
        } else {
            d1 += B * (2 * x + 3) + A * (2 - 2 * y);
            --y;
        }
        ++x;
        visit(s32(x), s32(y));
    }
    // Region two lowers y by exactly one per step until it reaches 0, and moves x out only when d2
    // < 0. With a = 0 the walk stays at x = 0 and Graphics_Ellipse draws a vertical run of 2b + 1
    // pixels.
    uint32_t d2 = B * (x + 1) * (x + 1) + A * (y - 1) * (y - 1) - A * B;
    while (s32(y) > 0) {
        if (s32(d2) < 0) {
            d2 += 2 * B * (x + 1) + A * (3 - 2 * y);
            ++x;
        } else {
            d2 += A * (3 - 2 * y);
        }
        --y;
        visit(s32(x), s32(y));
    }
}

// Direction of (dx, dy) from a centre in whole-circle degrees [0, 360), counterclockwise as seen
// (canvas y grows downward, so up is -dy).
double Direction(int32_t dx, int32_t dy) {
    // Example: a point straight above the centre (dx 0, dy -5) gives 90, and one straight to the
    // left gives 180.
    double d = std::atan2(-static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / std::numbers::pi;
    if (d < 0) d += 360.0;
    return d;
}

// Whether a direction lies in the arc from start to end (degrees, counterclockwise).
struct ArcRange {
    double start = 0, sweep = 0;
    ArcRange(int16_t startDegrees, int16_t endDegrees) {
        // The span is taken before reducing, so a full turn survives. Start 0, end 360 gives a
        // sweep of 360, while equal start and end give a sweep of 0, a single direction. Example:
        // start 350, end 10 gives start 350 and sweep 20.
        const int span = int(endDegrees) - int(startDegrees);
        start = ((int(startDegrees) % 360) + 360) % 360;
        const int s = ((span % 360) + 360) % 360;
        sweep = (s == 0 && span != 0) ? 360.0 : s;
    }
    bool Holds(double direction) const {
        // The offset is wrapped into [0, 360), and the second test below accepts directions just
        // short of start.
        double offset = direction - start;
        if (offset < 0) offset += 360.0;
        // Directions are computed; a point exactly on an end may come out a hair outside.
        constexpr double kSlack = 1e-9;
        return offset <= sweep + kSlack || offset >= 360.0 - kSlack;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Canvases

GraphicsCanvas* Graphics_CreateCanvas(uint16_t width, uint16_t height) {
    // The product is taken in uint64_t, so width × height cannot overflow before the
    // GRAPHICS_MAX_PIXELS check. A zero side returns nullptr.
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels == 0 || pixels > GRAPHICS_MAX_PIXELS) return nullptr;
    auto* canvas = static_cast<GraphicsCanvas*>(std::malloc(sizeof(GraphicsCanvas)));
    if (!canvas) return nullptr;
    // calloc zeroes every channel, so a new canvas is transparent black. Changed is set to cover
    // all of it, so the first Graphics_TakeChanges reports the whole canvas.
    canvas->Data = static_cast<uint8_t*>(std::calloc(pixels, 4));
    if (!canvas->Data) {
        std::free(canvas);
        return nullptr;
    }
    canvas->Width = width;
    canvas->Height = height;
    canvas->Changed = {0, 0, width, height};
    return canvas;
}

void Graphics_DestroyCanvas(GraphicsCanvas* canvas) {
    if (!canvas) return;
    // release runs while the canvas and its data still exist. Clearing target afterwards makes
    // later drawing clip to nothing instead of writing to freed memory.
    if (g.release) g.release(canvas);
    if (g.target == canvas) g.target = nullptr;
    std::free(canvas->Data);
    std::free(canvas);
}

// The canvas is not owned here; only Graphics_DestroyCanvas frees it.
void Graphics_SetCanvas(GraphicsCanvas* canvas) { g.target = canvas; }
GraphicsCanvas* Graphics_GetCanvas() { return g.target; }

// The fill writes raw channels, with no blending and no watcher call.
void Graphics_Clear(uint8_t r, uint8_t g_, uint8_t b, uint8_t a) {
    GraphicsCanvas* c = g.target;
    if (!c) return;
    const size_t pixels = size_t(c->Width) * c->Height;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = c->Data + i * 4;
        p[0] = r;
        p[1] = g_;
        p[2] = b;
        p[3] = a;
    }
    c->Changed = {0, 0, c->Width, c->Height};
}

// This reads and resets: the caller gets the region drawn since the last call, and the next call
// starts empty. A canvas with nothing drawn returns kNothing.
GraphicsRect Graphics_TakeChanges(GraphicsCanvas* canvas) {
    if (!canvas) return kNothing;
    const GraphicsRect r = canvas->Changed;
    canvas->Changed = kNothing;
    if (r.Left >= r.Right || r.Top >= r.Bottom) return kNothing;
    return r;
}

void Graphics_SetBlending(uint8_t on) { g.blending = on != 0; }

void Graphics_SetPresenter(GraphicsPresenter present, GraphicsRelease release) {
    g.present = present;
    g.release = release;
}

void Graphics_SwapBuffers() {
    if (g.present && g.target) g.present(g.target);
}

void Graphics_BeginBatch() {
    // The depth only stops at 0. Both batch calls always notify the watcher, even an EndBatch with
    // no matching BeginBatch.
    ++g.batchDepth;
    Notify(GRAPHICS_EVENT_BEGIN_BATCH, 0, 0);
}

void Graphics_EndBatch() {
    if (g.batchDepth > 0) --g.batchDepth;
    Notify(GRAPHICS_EVENT_END_BATCH, 0, 0);
}

void Graphics_SetWatcher(GraphicsWatcher watcher, void* user) {
    g.watcher = watcher;
    g.watcherUser = user;
}

// ---------------------------------------------------------------------------------------------
// Pixel operations

void Graphics_Init() {}

void Graphics_SetMode(uint8_t mode) { Graphics_Mode = mode; }

void Graphics_SetColor(uint8_t r, uint8_t g_, uint8_t b, uint8_t a) { g.colour = {r, g_, b, a}; }

void Graphics_PutPixel(int16_t x, int16_t y) {
    // The watcher is told before the pixel is plotted, even for points off the canvas or with no
    // target; only Plot clips.
    Notify(GRAPHICS_EVENT_PLOT, x, y);
    Plot(x, y);
}

uint32_t Graphics_GetPixel(int16_t x, int16_t y) {
    const uint8_t* p = PixelAt(x, y);
    if (!p) return 0;
    // The pixel is packed with R in the low byte up to A in the high byte. Off the canvas, or with
    // no target, the result is 0, the same value as a transparent black pixel.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Graphics_GetRGBPixel(int16_t x, int16_t y) {
    const uint8_t* p = PixelAt(x, y);
    if (!p) return 0;
    // The result has the form 0x00RRGGBB, with alpha dropped.
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

void Graphics_Move(int16_t x, int16_t y) {
    g.penX = x;
    g.penY = y;
}

void Graphics_Draw(int16_t x, int16_t y) {
    // The pen moves even when Graphics_Mode stops the line from drawing.
    Graphics_Line(g.penX, g.penY, x, y);
    Graphics_Move(x, y);
}

// ---------------------------------------------------------------------------------------------
// Shapes. The error terms are 16-bit as the rasterisers have always computed them, so far-apart
// ends wrap exactly as they always did.

void Graphics_Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!Drawing()) return;
    const int16_t dx = static_cast<int16_t>(x2 - x1), dy = static_cast<int16_t>(y2 - y1);
    const int16_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int16_t adx = static_cast<int16_t>(dx < 0 ? -dx : dx), ady = static_cast<int16_t>(dy < 0 ? -dy : dy);
    Graphics_PutPixel(x1, y1);
    int16_t x = x1, y = y1;
    // This is Bresenham's walk: one pixel per step along the longer axis, and a step on the other
    // axis when e > 0. Example: (0,0) to (4,2) gives adx 4, ady 2 and e starting at 0, and plots
    // (0,0), (1,0), (2,1), (3,1), (4,2). Equal ends plot one pixel.
    if (adx <= ady) {
        int16_t e = static_cast<int16_t>(2 * adx - ady);
        while (y != y2) {
            if (e > 0) {
                e = static_cast<int16_t>(e + 2 * (adx - ady));
                x = static_cast<int16_t>(x + sx);
            } else {
                e = static_cast<int16_t>(e + 2 * adx);
            }
            y = static_cast<int16_t>(y + sy);
            Graphics_PutPixel(x, y);
        }
    } else {
        int16_t e = static_cast<int16_t>(2 * ady - adx);
        while (x != x2) {
            if (e > 0) {
                e = static_cast<int16_t>(e + 2 * (ady - adx));
                y = static_cast<int16_t>(y + sy);
            } else {
                e = static_cast<int16_t>(e + 2 * ady);
            }
            x = static_cast<int16_t>(x + sx);
            Graphics_PutPixel(x, y);
        }
    }
}

void Graphics_Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!Drawing()) return;
    Graphics_Line(x1, y1, x2, y1);
    Graphics_Line(x2, y1, x2, y2);
    Graphics_Line(x2, y2, x1, y2);
    Graphics_Line(x1, y2, x1, y1);
}

void Graphics_CirclePoints(int16_t cx, int16_t cy, int16_t a, int16_t b) {
    // The point and its swap are plotted in all four quadrants, whatever Graphics_Mode holds.
    auto at = [](int v) { return static_cast<int16_t>(v); };
    Graphics_PutPixel(at(cx - a), at(cy - b));
    Graphics_PutPixel(at(cx - a), at(cy + b));
    Graphics_PutPixel(at(cx + a), at(cy - b));
    Graphics_PutPixel(at(cx + a), at(cy + b));
    Graphics_PutPixel(at(cx - b), at(cy - a));
    Graphics_PutPixel(at(cx - b), at(cy + a));
    Graphics_PutPixel(at(cx + b), at(cy - a));
    Graphics_PutPixel(at(cx + b), at(cy + a));
}

void Graphics_Circle(int16_t cx, int16_t cy, int16_t r) {
    if (!Drawing()) return;
    WalkCircle(r, [&](int16_t x, int16_t y) { Graphics_CirclePoints(cx, cy, x, y); });
}

void Graphics_EllipsePoints(int16_t cx, int16_t cy, int16_t x, int16_t y) {
    auto at = [](int v) { return static_cast<int16_t>(v); };
    Graphics_PutPixel(at(cx - x), at(cy - y));
    Graphics_PutPixel(at(cx - x), at(cy + y));
    Graphics_PutPixel(at(cx + x), at(cy - y));
    Graphics_PutPixel(at(cx + x), at(cy + y));
}

void Graphics_Ellipse(int16_t cx, int16_t cy, int16_t a, int16_t b) {
    if (!Drawing()) return;
    // Each step is plotted in all four quadrants through Graphics_EllipsePoints.
    WalkEllipse(a, b, [&](int32_t x, int32_t y) {
        Graphics_EllipsePoints(cx, cy, static_cast<int16_t>(x), static_cast<int16_t>(y));
    });
}

void Graphics_Arc(int16_t cx, int16_t cy, int16_t a, int16_t b, int16_t startDegrees, int16_t endDegrees) {
    if (!Drawing()) return;
    const ArcRange range(startDegrees, endDegrees);
    // Each step's four mirrors are tested one by one against the range, so an arc is the matching
    // part of the Graphics_Ellipse outline.
    WalkEllipse(a, b, [&](int32_t x, int32_t y) {
        const int32_t points[4][2] = {{-x, -y}, {-x, y}, {x, -y}, {x, y}};
        for (const auto& p : points) {
            if (range.Holds(Direction(p[0], p[1])))
                Graphics_PutPixel(static_cast<int16_t>(cx + p[0]), static_cast<int16_t>(cy + p[1]));
        }
    });
}

void Graphics_FillRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!Drawing()) return;
    // Both corners are inclusive, and they may be given in any order.
    const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
    for (int32_t y = std::min(y1, y2); y <= std::max(y1, y2); ++y) Span(left, right, y);
}

void Graphics_FillCircle(int16_t cx, int16_t cy, int16_t r) {
    if (!Drawing()) return;
    // Each step of the outline bounds four rows, each row as wide as its widest step.
    std::vector<int32_t> halfWidth;
    // A negative radius leaves a single row whose width stays negative, so nothing is drawn.
    const int32_t rows = r < 0 ? 0 : r;
    halfWidth.assign(static_cast<size_t>(rows) + 1, -1);
    auto widen = [&](int32_t row, int32_t half) {
        if (row >= 0 && row <= rows) halfWidth[size_t(row)] = std::max(halfWidth[size_t(row)], half);
    };
    int16_t endX = 0, endY = 0;
    WalkCircle(
        r, [&](int16_t x, int16_t y) { widen(y, x), widen(x, y); }, &endX, &endY);
    // Rows the outline left without a point get the step it left out.
    auto close = [&](int32_t row, int32_t half) {
        if (row >= 0 && row <= rows && halfWidth[size_t(row)] < 0) halfWidth[size_t(row)] = half;
    };
    // Example: at r = 4 the walk stops at (3,3) without visiting it, so row 3 gets no width until
    // close gives it 3. At r = 0 the walk visits nothing, and close gives row 0 width 0, a single
    // pixel.
    close(endY, endX);
    close(endX, endY);
    for (int32_t row = 0; row <= rows; ++row) {
        const int32_t half = halfWidth[size_t(row)];
        if (half < 0) continue;
        // Row 0 is drawn once; every other row is drawn twice, above and below the centre.
        Span(cx - half, cx + half, cy - row);
        if (row != 0) Span(cx - half, cx + half, cy + row);
    }
}

void Graphics_FillEllipse(int16_t cx, int16_t cy, int16_t a, int16_t b) {
    if (!Drawing()) return;
    // Every row from 0 to b is reached by the walk; a row keeps its widest step.
    const int32_t rows = b < 0 ? 0 : b;
    std::vector<int32_t> halfWidth(static_cast<size_t>(rows) + 1, -1);
    WalkEllipse(a, b, [&](int32_t x, int32_t y) {
        if (y >= 0 && y <= rows) halfWidth[size_t(y)] = std::max(halfWidth[size_t(y)], x);
    });
    // Example: a = 2, b = 1 gives a half width of 2 for row 0 and 1 for row 1, which yields runs
    // of 5, 3 and 3 pixels.
    for (int32_t row = 0; row <= rows; ++row) {
        const int32_t half = halfWidth[size_t(row)];
        if (half < 0) continue;
        Span(cx - half, cx + half, cy - row);
        if (row != 0) Span(cx - half, cx + half, cy + row);
    }
}

void Graphics_FillArc(int16_t cx, int16_t cy, int16_t a, int16_t b, int16_t startDegrees, int16_t endDegrees) {
    if (!Drawing()) return;
    const ArcRange range(startDegrees, endDegrees);
    const int32_t rows = b < 0 ? 0 : b;
    std::vector<int32_t> halfWidth(static_cast<size_t>(rows) + 1, -1);
    WalkEllipse(a, b, [&](int32_t x, int32_t y) {
        if (y >= 0 && y <= rows) halfWidth[size_t(y)] = std::max(halfWidth[size_t(y)], x);
    });
    // The whole ellipse is scanned row by row, but only pixels whose direction from the centre
    // lies in the arc are plotted. The centre has no direction and is always plotted. Example:
    // start 0, end 90 keeps the upper-right quarter, where dx ≥ 0 and row ≤ 0.
    for (int32_t row = -rows; row <= rows; ++row) {
        const int32_t half = halfWidth[size_t(std::abs(row))];
        for (int32_t dx = -half; dx <= half; ++dx) {
            if ((dx == 0 && row == 0) || range.Holds(Direction(dx, row)))
                Graphics_PutPixel(static_cast<int16_t>(cx + dx), static_cast<int16_t>(cy + row));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Text

void Graphics_SetFont(uint8_t set, uint8_t scaleX, uint8_t scaleY) {
    // The values are only stored here. A scale of 0 makes CharSet_PutChar draw nothing.
    g.fontSet = set;
    g.fontScaleX = scaleX;
    g.fontScaleY = scaleY;
}

void Graphics_TextOutXY(int16_t x, int16_t y, const char* text) {
    if (!text) return;
    // Text is drawn whatever Graphics_Mode holds. A negative x or y passes through uint16_t and
    // comes back in CharSet_PutChar's int16_t cast, since these conversions wrap modulo 65536.
    CharSet_PutText(static_cast<uint16_t>(x), static_cast<uint16_t>(y), text, g.fontSet, g.fontScaleX, g.fontScaleY);
}

// No canvas is freed here. Once the reset has cleared it, the release callback is no longer called
// for any canvas destroyed later.
void Graphics_Destroy() { g = State{}; }
