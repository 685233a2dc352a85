// Pictures drawn through the 2D layer onto a canvas: placement and row stride, alpha and key
// colour skips, scaling by repeated columns, key replacement, inversion, the line walk and its
// sampling, and turns compared with the picture turned independently here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "graphics/graphics.h"
#include "picture/picture.h"

namespace {

using Rgba = std::array<uint8_t, 4>;
using Point = std::pair<int, int>;

struct Trace {
    std::vector<Point> plots;
    int begins = 0, ends = 0;
    bool plotOutsideBatch = false;
    int depth = 0;
};

void Record(uint8_t event, int16_t x, int16_t y, void* user) {
    auto* t = static_cast<Trace*>(user);
    if (event == GRAPHICS_EVENT_PLOT) {
        t->plots.emplace_back(x, y);
        if (t->depth == 0) t->plotOutsideBatch = true;
    }
    if (event == GRAPHICS_EVENT_BEGIN_BATCH) ++t->begins, ++t->depth;
    if (event == GRAPHICS_EVENT_END_BATCH) ++t->ends, --t->depth;
}

// A picture whose rows are `stride` pixels apart; the padding columns hold `padding`.
struct TestPicture {
    std::vector<uint8_t> bytes;
    Picture picture{};
    TestPicture(int width, int height, int stride, const std::vector<Rgba>& pixels, Rgba padding = {9, 9, 9, 9}) {
        bytes.resize(size_t(stride) * height * 4);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < stride; ++c) {
                const Rgba& p = c < width ? pixels[size_t(r) * width + c] : padding;
                std::memcpy(&bytes[(size_t(r) * stride + c) * 4], p.data(), 4);
            }
        picture.Width = uint16_t(width);
        picture.Height = uint16_t(height);
        picture.BufferWidth = uint16_t(stride);
        picture.BufferHeight = uint16_t(height);
        picture.Bits = 32;
        picture.Data = bytes.data();
        picture.Format = PICTURE_BMP;
    }
};

constexpr Rgba kBackground{1, 2, 3, 4};

class PictureDraw : public ::testing::Test {
protected:
    void SetUp() override {
        canvas = Graphics_CreateCanvas(40, 30);
        ASSERT_NE(canvas, nullptr);
        Graphics_SetCanvas(canvas);
        Graphics_Clear(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
        Graphics_SetWatcher(Record, &trace);
        Picture_SetColor(0, 0, 0, 0);
    }
    void TearDown() override {
        Graphics_DestroyCanvas(canvas);
        Graphics_Destroy();
        Picture_SetColor(0, 0, 0, 0);
    }
    Rgba At(int x, int y) const {
        Rgba p;
        std::memcpy(p.data(), canvas->Data + (size_t(y) * canvas->Width + x) * 4, 4);
        return p;
    }
    int CountNot(const Rgba& colour) const {
        int n = 0;
        for (int y = 0; y < canvas->Height; ++y)
            for (int x = 0; x < canvas->Width; ++x) n += At(x, y) != colour;
        return n;
    }

    GraphicsCanvas* canvas = nullptr;
    Trace trace;
};

// Six distinct opaque colours, 3 x 2, asymmetric in both directions.
std::vector<Rgba> SixColours() {
    return {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {0, 40, 0, 255}, {0, 50, 0, 255}, {0, 60, 0, 255}};
}

TEST_F(PictureDraw, PutPlacesTheTopLeftAtTheAnchorUprightAndKeepsToTheVisibleColumns) {
    TestPicture t(3, 2, 5, SixColours());
    Picture_Put(4, 6, t.picture);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(At(4 + c, 6 + r), SixColours()[size_t(r) * 3 + c]) << c << "," << r;
    EXPECT_EQ(CountNot(kBackground), 6) << "padding columns are not drawn";
    // Row by row from the top, each row left to right: the points laid out upward from the
    // anchor (row r at 6 - r) and mirrored onto the canvas.
    std::vector<Point> expected;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) expected.emplace_back(4 + c, 6 + r);
    EXPECT_EQ(trace.plots, expected);
    EXPECT_EQ(trace.begins, 1);
    EXPECT_EQ(trace.ends, 1);
}

TEST_F(PictureDraw, PutSkipsAlphaZeroAndStillBracketsAnEmptyDrawing) {
    std::vector<Rgba> px = SixColours();
    px[1] = {200, 200, 200, 0};
    px[4] = {0, 0, 0, 0};
    TestPicture t(3, 2, 3, px);
    Picture_Put(0, 0, t.picture);
    EXPECT_EQ(At(1, 0), kBackground);
    EXPECT_EQ(At(1, 1), kBackground);
    EXPECT_EQ(At(2, 1), px[5]);
    EXPECT_EQ(trace.plots.size(), 4u);

    trace = {};
    TestPicture clear(2, 2, 2, {{5, 5, 5, 0}, {6, 6, 6, 0}, {7, 7, 7, 0}, {8, 8, 8, 0}});
    Picture_Put(0, 0, clear.picture);
    EXPECT_TRUE(trace.plots.empty());
    EXPECT_EQ(trace.begins, 1);
    EXPECT_EQ(trace.ends, 1);

    trace = {};
    Picture none{};
    Picture_Put(0, 0, none);
    Picture_PutThumbnail(0, 0, none);
    EXPECT_EQ(trace.begins + trace.ends, 0) << "no pixels, no batch";
}

TEST_F(PictureDraw, ThumbnailComesFromItsOwnBuffer) {
    TestPicture main(1, 1, 1, {{255, 255, 255, 255}});
    TestPicture thumb(3, 2, 4, SixColours());
    Picture p = main.picture;
    p.ThumbData = thumb.bytes.data();
    p.ThumbWidth = 3;
    p.ThumbHeight = 2;
    p.ThumbBufferWidth = 4;
    p.ThumbBufferHeight = 2;
    Picture_PutThumbnail(10, 10, p);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(At(10 + c, 10 + r), SixColours()[size_t(r) * 3 + c]);
    EXPECT_EQ(CountNot(kBackground), 6);
}

TEST_F(PictureDraw, DoubleWidthRepeatsEveryColumnAndDoubleHeightEveryRow) {
    TestPicture t(3, 2, 3, SixColours());
    Picture_Draw(0, 0, t.picture, 6, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(At(c, r), SixColours()[size_t(r / 2) * 3 + c / 2]) << c << "," << r;
    EXPECT_EQ(CountNot(kBackground), 24);
    // HDraw and VDraw are the same drawing.
    for (auto draw : {Picture_HDraw, Picture_VDraw}) {
        Graphics_Clear(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
        draw(0, 0, t.picture, 6, 4);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 6; ++c) EXPECT_EQ(At(c, r), SixColours()[size_t(r / 2) * 3 + c / 2]);
    }
}

TEST_F(PictureDraw, DrawSkipsTheKeyColourOnly) {
    TestPicture t(2, 1, 2, {{0, 0, 0, 0}, {0, 0, 0, 255}});
    Picture_Draw(0, 0, t.picture, 2, 1);
    EXPECT_EQ(At(0, 0), kBackground) << "(0, 0, 0, 0) matches the start key";
    EXPECT_EQ(At(1, 0), (Rgba{0, 0, 0, 255}));
    // Another key: transparent black is drawn (the alpha is not tested), the key is not.
    Graphics_Clear(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
    Picture_SetColor(0, 0, 0, 255);
    Picture_Draw(0, 0, t.picture, 2, 1);
    EXPECT_EQ(At(0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(At(1, 0), kBackground);
    Picture none{};
    trace = {};
    Picture_Draw(0, 0, none, 4, 4);
    EXPECT_EQ(trace.begins, 1) << "a drawing without pixels still opens and closes its batch";
    EXPECT_EQ(trace.ends, 1);
}

TEST_F(PictureDraw, CDrawReplacesTheKeyInsteadOfSkippingIt) {
    const Rgba magenta{255, 0, 255, 255}, blue{0, 0, 200, 255};
    TestPicture t(2, 2, 2, {magenta, blue, blue, magenta});
    Picture_SetColor(255, 0, 255, 255);
    Picture_CDraw(3, 3, t.picture, 2, 2, 0, 0, 0, 0);
    EXPECT_EQ(At(3, 3), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(At(4, 4), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(At(4, 3), blue);
    EXPECT_EQ(At(3, 4), blue);
    EXPECT_EQ(trace.plots.size(), 4u) << "every point plotted";
}

TEST_F(PictureDraw, InverseComplementsTheColourAndKeepsAlpha) {
    TestPicture t(2, 1, 2, {{10, 20, 30, 40}, {0, 0, 0, 0}});
    Picture_Inverse(0, 0, t.picture, 2, 1);
    EXPECT_EQ(At(0, 0), (Rgba{245, 235, 225, 40}));
    EXPECT_EQ(At(1, 0), (Rgba{255, 255, 255, 0})) << "no key skip";
}

TEST_F(PictureDraw, GetLineXYStoresTheWalkWithoutItsEnd) {
    uint16_t xs[8] = {}, ys[8] = {};
    EXPECT_EQ(Picture_GetLineXY(0, 0, 3, 1, xs, ys), 2);
    EXPECT_EQ((std::array{xs[0], ys[0], xs[1], ys[1], xs[2], ys[2]}), (std::array<uint16_t, 6>{0, 0, 1, 0, 2, 1}));
    EXPECT_EQ(Picture_GetLineXY(5, 5, 5, 5, xs, ys), 65535);
    EXPECT_EQ(Picture_GetLineXY(2, 9, 2, 2, xs, ys), 6);
    EXPECT_EQ((std::array{xs[6], ys[6]}), (std::array<uint16_t, 2>{2, 3}));
    uint16_t nx[2], ny[2];
    EXPECT_EQ(Picture_GetLineXY(0, 0, -2, 0, nx, ny), 1);
    EXPECT_EQ(nx[1], uint16_t(-1)) << "negative coordinates as 16-bit values";
}

TEST_F(PictureDraw, LineSamplesSuccessivePixelsAtItsStep) {
    // Two rows of eight: reds 100-107, then greens 100-107.
    std::vector<Rgba> row, both;
    for (uint8_t i = 0; i < 8; ++i) row.push_back({uint8_t(100 + i), 0, 0, 255});
    both = row;
    for (uint8_t i = 0; i < 8; ++i) both.push_back({0, uint8_t(100 + i), 0, 255});
    TestPicture t(8, 2, 8, both);
    Picture_Line(2, 5, 8, 5, &t.picture, 0, 0.5f);
    const int expected[] = {0, 0, 1, 1, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At(2 + i, 5), row[size_t(expected[i])]) << "point " << i;
    EXPECT_EQ(At(8, 5), kBackground) << "the end point is not plotted";
    // From the second row (byte offset of its start), step 2, along a steep line.
    Picture_Line(20, 1, 21, 5, &t.picture, 8 * 4, 2.0f);
    const std::vector<Point> steep = {{20, 1}, {20, 2}, {20, 3}, {21, 4}};
    for (size_t i = 0; i < steep.size(); ++i)
        EXPECT_EQ(At(steep[i].first, steep[i].second), (Rgba{0, uint8_t(100 + 2 * i), 0, 255}));
    // Offsets past the buffer read nothing.
    trace = {};
    Picture_Line(0, 20, 10, 20, &t.picture, 15 * 4, 1.0f);
    EXPECT_EQ(trace.plots.size(), 1u) << "only the last pixel of the buffer is inside";
    EXPECT_TRUE(trace.plotOutsideBatch) << "lines are parts of larger drawings and open no batch";
}

TEST_F(PictureDraw, PutPixelSkipsTheKey) {
    TestPicture t(2, 1, 2, {{7, 7, 7, 7}, {0, 0, 0, 0}});
    Picture_PutPixel(1, 1, &t.picture, 0);
    Picture_PutPixel(2, 1, &t.picture, 4);
    EXPECT_EQ(At(1, 1), (Rgba{7, 7, 7, 7}));
    EXPECT_EQ(At(2, 1), kBackground);
}

// The picture turned independently: 180 degrees is every index reversed; 90 clockwise puts
// source (c, r) at column H - 1 - r, row c.
std::vector<Rgba> Turn180(const std::vector<Rgba>& p, int w, int h) {
    std::vector<Rgba> out(p.size());
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) out[size_t(h - 1 - r) * w + (w - 1 - c)] = p[size_t(r) * w + c];
    return out;
}

std::vector<Rgba> Turn90Clockwise(const std::vector<Rgba>& p, int w, int h) {
    std::vector<Rgba> out(p.size());
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) out[size_t(c) * h + (h - 1 - r)] = p[size_t(r) * w + c];
    return out;
}

std::vector<Rgba> Asymmetric(int w, int h) {
    std::vector<Rgba> p;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            p.push_back({uint8_t(20 + 30 * c), uint8_t(20 + 40 * r), uint8_t(c == 0 && r == 0 ? 255 : 0), 255});
    return p;
}

TEST_F(PictureDraw, PutRotateByHalfATurnIsThePictureTurnedAboutTheMiddle) {
    // angle -180 is the turn whose computed angle is exactly 0, so no rounding enters.
    const int w = 5, h = 4;
    const std::vector<Rgba> src = Asymmetric(w, h);
    TestPicture t(w, h, w, src);
    Picture_PutRotate(20, 15, t.picture, -180, w, h);
    const std::vector<Rgba> turned = Turn180(src, w, h);
    // The middle (w / 2, h / 2) of the area stays at the anchor.
    const int left = 20 + w / 2 - (w - 1), top = 15 + h / 2 - (h - 1);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) EXPECT_EQ(At(left + c, top + r), turned[size_t(r) * w + c]) << c << "," << r;
    EXPECT_EQ(CountNot(kBackground), w * h);
}

// Every drawn point holds the colour the independently turned picture (tw x th, placed at
// left, top) has there or one pixel away: each point is truncated to a whole position after an
// angle held in single precision, which moves some by one. The colours are distinct per pixel,
// so a turn the wrong way or a misplaced picture fails.
void ExpectNearTurned(const GraphicsCanvas* canvas, const std::vector<Rgba>& turned, int tw, int th, int left, int top,
                      int minimumDrawn) {
    int drawn = 0;
    for (int y = 0; y < canvas->Height; ++y) {
        for (int x = 0; x < canvas->Width; ++x) {
            Rgba p;
            std::memcpy(p.data(), canvas->Data + (size_t(y) * canvas->Width + x) * 4, 4);
            if (p == kBackground) continue;
            ++drawn;
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int c = x + dx - left, r = y + dy - top;
                    if (c >= 0 && r >= 0 && c < tw && r < th && turned[size_t(r) * tw + c] == p) near = true;
                }
            EXPECT_TRUE(near) << "at " << x << "," << y;
        }
    }
    EXPECT_GE(drawn, minimumDrawn);
}

TEST_F(PictureDraw, PutRotateByNoAngleAndQuarterTurns) {
    const int w = 10, h = 6;
    const std::vector<Rgba> src = Asymmetric(w, h);
    TestPicture t(w, h, w, src);
    // The middle (w / 2, h / 2) of the area lies at the anchor (20, 15).
    Picture_PutRotate(20, 15, t.picture, 0, w, h);
    ExpectNearTurned(canvas, src, w, h, 20 - w / 2, 15 - h / 2, w * h / 2);

    // Positive angles turn clockwise: source (c, r) goes to column h/2 - r, row c - w/2 from the middle.
    Graphics_Clear(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
    Picture_PutRotate(20, 15, t.picture, 90, w, h);
    ExpectNearTurned(canvas, Turn90Clockwise(src, w, h), h, w, 20 + h / 2 - (h - 1), 15 - w / 2, w * h / 2);
    bool markNearTopRight = false;  // the marked top-left source pixel
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) markNearTopRight |= At(20 + h / 2 + dx, 15 - w / 2 + dy)[2] == 255;
    EXPECT_TRUE(markNearTopRight);

    // -90 is the quarter turn the other way: three clockwise quarters.
    Graphics_Clear(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
    Picture_PutRotate(20, 15, t.picture, -90, w, h);
    const std::vector<Rgba> back = Turn90Clockwise(Turn180(src, w, h), w, h);
    ExpectNearTurned(canvas, back, h, w, 20 - h / 2, 15 + w / 2 - (w - 1), w * h / 2);
}

TEST_F(PictureDraw, RotateFillsTheTurnedAreaWithTheSourceColoursInOneBatch) {
    const int w = 8, h = 8;
    std::vector<Rgba> src(size_t(w) * h, Rgba{0, 200, 0, 255});
    TestPicture t(w, h, w + 3, src, Rgba{255, 0, 0, 255});
    Picture_Rotate(12, 20, t.picture, w, h, 30);
    EXPECT_EQ(trace.begins, 1);
    EXPECT_EQ(trace.ends, 1);
    EXPECT_FALSE(trace.plotOutsideBatch);
    ASSERT_GT(trace.plots.size(), size_t(w * h / 2));
    // The area sits below and right of the anchor, about its middle (12 + 4, 20 + 4), within the
    // half diagonal (and a pixel for the second pass of each line).
    for (auto [x, y] : trace.plots) {
        const double dx = x - 16, dy = y - 24;
        EXPECT_LE(dx * dx + dy * dy, (std::sqrt(32.0) + 2) * (std::sqrt(32.0) + 2)) << x << "," << y;
    }
    // Rows start BufferWidth apart: no row begins in the padding.
    std::set<Rgba> colours;
    for (auto [x, y] : trace.plots) colours.insert(At(x, y));
    EXPECT_TRUE(colours.count(Rgba{0, 200, 0, 255}));
    trace = {};
    Picture none{};
    Picture_Rotate(0, 0, none, 4, 4, 10);
    EXPECT_TRUE(trace.plots.empty());
    EXPECT_EQ(trace.begins, 1);
}

}  // namespace
