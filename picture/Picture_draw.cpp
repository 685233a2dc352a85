// Drawing pictures through the 2D layer: placed, scaled, keyed, inverted, turned, and sampled
// along lines. Every visible point is one Graphics_SetColor and one Graphics_PutPixel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "graphics/graphics.h"
#include "picture/picture.h"

namespace {

// The drawing functions lay a picture out with y growing upward from the anchor the caller gives
// (row r of the picture at anchor - r). The canvas grows downward, so every computed y is
// mirrored about the anchor: the picture keeps its top-left pixel at the anchor and shows
// upright, turned the way it always turned.
struct Placement {
    int32_t anchorY = 0;
    bool mirrored = false;
    int16_t Y(int32_t y) const { return static_cast<int16_t>(mirrored ? 2 * anchorY - y : y); }
};

constexpr Placement kAsGiven{};

// Pixel source: where a picture's pixels are and how many bytes of them may be read.
struct Source {
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    uint32_t stride = 0;  // pixels per row
};

Source MainPixels(const Picture& p) { return {p.Data, uint64_t(p.BufferWidth) * p.BufferHeight * 4, p.BufferWidth}; }

Source ThumbPixels(const Picture& p) {
    return {p.ThumbData, uint64_t(p.ThumbBufferWidth) * p.ThumbBufferHeight * 4, p.ThumbBufferWidth};
}

// The four bytes at byteOffset, or null when they lie outside the buffer.
const uint8_t* At(const Source& s, uint64_t byteOffset) {
    if (!s.data || byteOffset + 4 > s.bytes) return nullptr;
    return s.data + byteOffset;
}

const uint8_t* AtPixel(const Source& s, int64_t column, int64_t row) {
    if (column < 0 || row < 0) return nullptr;
    return At(s, (uint64_t(row) * s.stride + uint64_t(column)) * 4);
}

bool IsKey(const uint8_t* p) {
    return p[0] == PictureCR && p[1] == PictureCG && p[2] == PictureCB && p[3] == PictureCA;
}

void SetColour(const uint8_t* p) { Graphics_SetColor(p[0], p[1], p[2], p[3]); }

void Put(int32_t x, int32_t y, const Placement& place) { Graphics_PutPixel(static_cast<int16_t>(x), place.Y(y)); }

// 1:1 with alpha-0 pixels skipped: the whole picture or its thumbnail.
void PutOneToOne(int16_t x, int16_t y, const Source& s, uint16_t width, uint16_t height) {
    const Placement place{y, true};
    Graphics_BeginBatch();
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const uint8_t* p = AtPixel(s, c, r);
            if (!p || p[3] == 0) continue;
            SetColour(p);
            Put(x + c, static_cast<int16_t>(y - r), place);
        }
    }
    Graphics_EndBatch();
}

// The scaled walk shared by Draw, CDraw and Inverse: plot(p, x, y) decides what each source
// pixel p becomes at destination (x, y).
template <typename Plot>
void ScaledWalk(int16_t x, int16_t y, const Picture& picture, int16_t width, int16_t height, Plot plot) {
    Graphics_BeginBatch();
    if (picture.Data && width > 0 && height > 0) {
        const Source s = MainPixels(picture);
        const float sx = static_cast<float>(picture.Width) / static_cast<float>(width);
        const float sy = static_cast<float>(picture.Height) / static_cast<float>(height);
        const Placement place{y, true};
        for (int32_t r = 0; r < height; ++r) {
            const auto sr = static_cast<int64_t>(static_cast<float>(r) * sy);
            for (int32_t c = 0; c < width; ++c) {
                const auto sc = static_cast<int64_t>(static_cast<float>(c) * sx);
                const uint8_t* p = AtPixel(s, sc, sr);
                if (!p) continue;
                if (plot(p)) Put(x + c, static_cast<int16_t>(y - r), place);
            }
        }
    }
    Graphics_EndBatch();
}

// The line walk of Graphics_Line without its last point: visit(x, y) before every step.
template <typename Visit>
void WalkLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Visit visit) {
    const int16_t dx = static_cast<int16_t>(x2 - x1), dy = static_cast<int16_t>(y2 - y1);
    const int16_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int16_t adx = static_cast<int16_t>(dx < 0 ? -dx : dx), ady = static_cast<int16_t>(dy < 0 ? -dy : dy);
    int16_t x = x1, y = y1;
    if (adx <= ady) {
        int16_t e = static_cast<int16_t>(2 * adx - ady);
        while (y != y2) {
            visit(x, y);
            if (e > 0) {
                e = static_cast<int16_t>(e + 2 * (adx - ady));
                x = static_cast<int16_t>(x + sx);
            } else {
                e = static_cast<int16_t>(e + 2 * adx);
            }
            y = static_cast<int16_t>(y + sy);
        }
    } else {
        int16_t e = static_cast<int16_t>(2 * ady - adx);
        while (x != x2) {
            visit(x, y);
            if (e > 0) {
                e = static_cast<int16_t>(e + 2 * (ady - adx));
                y = static_cast<int16_t>(y + sy);
            } else {
                e = static_cast<int16_t>(e + 2 * ady);
            }
            x = static_cast<int16_t>(x + sx);
        }
    }
}

void PutSourcePixel(int16_t x, int16_t y, const Picture& picture, uint32_t byteOffset, const Placement& place) {
    const uint8_t* p = At(MainPixels(picture), byteOffset);
    if (!p) return;
    SetColour(p);
    if (!IsKey(p)) Put(x, y, place);
}

// Source positions along a textured line: byteOffset + trunc(t) * 4 in 32-bit arithmetic.
uint32_t SampleOffset(uint32_t byteOffset, float t) {
    const double whole = std::trunc(static_cast<double>(t));
    // A step that runs away (huge or not a number) reads nothing sensible; keep it in range.
    const int64_t index = std::isfinite(whole) && std::fabs(whole) < 1e15 ? static_cast<int64_t>(whole) : 0;
    return byteOffset + static_cast<uint32_t>(static_cast<uint64_t>(index) * 4u);
}

void TexturedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const Picture& picture, uint32_t byteOffset,
                  float step, const Placement& place) {
    float t = 0.0f;
    WalkLine(x1, y1, x2, y2, [&](int16_t x, int16_t y) {
        PutSourcePixel(x, y, picture, SampleOffset(byteOffset, t), place);
        t += step;
    });
}

// A line's points without its last, as many as the walk gives.
void LinePoints(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::vector<int16_t>& xs, std::vector<int16_t>& ys) {
    xs.clear();
    ys.clear();
    WalkLine(x1, y1, x2, y2, [&](int16_t x, int16_t y) {
        xs.push_back(x);
        ys.push_back(y);
    });
}

}  // namespace

void Picture_Put(int16_t x, int16_t y, Picture picture) {
    if (!picture.Data) return;
    PutOneToOne(x, y, MainPixels(picture), picture.Width, picture.Height);
}

void Picture_PutThumbnail(int16_t x, int16_t y, Picture picture) {
    if (!picture.ThumbData) return;
    PutOneToOne(x, y, ThumbPixels(picture), picture.ThumbWidth, picture.ThumbHeight);
}

void Picture_Draw(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height) {
    ScaledWalk(x, y, picture, width, height, [](const uint8_t* p) {
        SetColour(p);
        return !IsKey(p);
    });
}

void Picture_HDraw(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height) {
    Picture_Draw(x, y, picture, width, height);
}

void Picture_VDraw(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height) {
    Picture_Draw(x, y, picture, width, height);
}

void Picture_CDraw(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height, uint8_t r, uint8_t g,
                   uint8_t b, uint8_t a) {
    ScaledWalk(x, y, picture, width, height, [&](const uint8_t* p) {
        if (IsKey(p))
            Graphics_SetColor(r, g, b, a);
        else
            SetColour(p);
        return true;
    });
}

void Picture_Inverse(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height) {
    ScaledWalk(x, y, picture, width, height, [](const uint8_t* p) {
        Graphics_SetColor(static_cast<uint8_t>(~p[0]), static_cast<uint8_t>(~p[1]), static_cast<uint8_t>(~p[2]), p[3]);
        return true;
    });
}

void Picture_PutRotate(int16_t x, int16_t y, Picture picture, int16_t angle, int16_t width, int16_t height) {
    Graphics_BeginBatch();
    if (picture.Data && picture.Width > 0 && picture.Height > 0) {
        const Source s = MainPixels(picture);
        const auto a = static_cast<int16_t>(angle + 180);
        const auto theta = static_cast<float>(std::numbers::pi * a / 180.0);
        const double cosT = std::cos(static_cast<double>(theta)), sinT = std::sin(static_cast<double>(theta));
        const float sx = width > 0 ? static_cast<float>(picture.Width) / static_cast<float>(width) : 0.0f;
        const float sy = height > 0 ? static_cast<float>(picture.Height) / static_cast<float>(height) : 0.0f;
        const Placement place{y, true};
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t c = 0; c < width; ++c) {
                const auto u = static_cast<int16_t>(width / 2 - c);
                const auto v = static_cast<int16_t>(height / 2 - r);
                const auto rx = static_cast<int16_t>(static_cast<int32_t>(std::trunc(cosT * u - sinT * v)));
                const auto ry = static_cast<int16_t>(static_cast<int32_t>(std::trunc(sinT * u + cosT * v)));
                const int64_t sc = static_cast<int64_t>(static_cast<float>(c) * sx) % picture.Width;
                const int64_t sr = static_cast<int64_t>(static_cast<float>(r) * sy) % picture.Height;
                const uint8_t* p = AtPixel(s, sc, sr);
                if (!p || p[3] == 0) continue;
                SetColour(p);
                Put(x + rx, static_cast<int16_t>(y - ry), place);
            }
        }
    }
    Graphics_EndBatch();
}

void Picture_PutPixel(int16_t x, int16_t y, Picture* picture, uint32_t byteOffset) {
    if (picture) PutSourcePixel(x, y, *picture, byteOffset, kAsGiven);
}

void Picture_Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Picture* picture, uint32_t byteOffset, float step) {
    if (picture) TexturedLine(x1, y1, x2, y2, *picture, byteOffset, step, kAsGiven);
}

uint16_t Picture_GetLineXY(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t* xs, uint16_t* ys) {
    uint16_t count = 0;
    WalkLine(x1, y1, x2, y2, [&](int16_t x, int16_t y) {
        if (xs) xs[count] = static_cast<uint16_t>(x);
        if (ys) ys[count] = static_cast<uint16_t>(y);
        ++count;
    });
    return static_cast<uint16_t>(count - 1);
}

void Picture_Rotate(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height, int16_t angle) {
    const Placement place{y, true};
    Graphics_BeginBatch();
    const auto top = static_cast<int16_t>(y - picture.Height);
    const auto turn = static_cast<int16_t>(-angle);
    if (!picture.Data) {
        Graphics_EndBatch();
        return;
    }
    const int32_t halfW = width / 2, halfH = height / 2;
    const float radius = std::sqrt(static_cast<float>(halfW * halfW + halfH * halfH));
    const float hw = static_cast<float>(width) / 2.0f, hh = static_cast<float>(height) / 2.0f;
    const auto cx = static_cast<int16_t>(static_cast<int32_t>(std::trunc(x + hw)));
    const auto cy = static_cast<int16_t>(static_cast<int32_t>(std::trunc(top + hh)));

    // The corners: the first whole angle of each quarter at which the radius reaches half the
    // width (upper right, upper left, lower left, lower right before turning), turned.
    int32_t corner[4][2] = {};
    int k = 0;
    for (int d = 0; d < 360 && k < 4; ++d) {
        const double t = std::numbers::pi * d / 180.0;
        const double reach = std::fabs(std::cos(t) * radius);
        if (hw - 1 < reach && reach < hw + 1 && d > 90 * k) {
            const double t2 = std::numbers::pi * (d + turn) / 180.0;
            corner[k][0] = static_cast<int32_t>(std::lround(std::cos(t2) * radius));
            corner[k][1] = static_cast<int32_t>(std::lround(std::sin(t2) * radius));
            ++k;
        }
    }
    auto cornerX = [&](int i) { return static_cast<int16_t>(cx + corner[i][0]); };
    auto cornerY = [&](int i) { return static_cast<int16_t>(cy + corner[i][1]); };

    // The edge lists hold every point of their edge, however the rounded corners fall.
    std::vector<int16_t> bottomX, bottomY, leftX, leftY, rightX, rightY;
    LinePoints(cornerX(2), cornerY(2), cornerX(3), cornerY(3), bottomX, bottomY);
    LinePoints(cornerX(2), cornerY(2), cornerX(1), cornerY(1), leftX, leftY);
    LinePoints(cornerX(3), cornerY(3), cornerX(0), cornerY(0), rightX, rightY);
    // Counts as the line walk reports them: points minus one. An edge of fewer than two points
    // leaves nothing to scale by, and nothing is drawn.
    const auto bottomCount = static_cast<int32_t>(bottomX.size()) - 1;
    const auto leftCount = static_cast<int32_t>(leftX.size()) - 1;
    const auto rightCount = static_cast<int32_t>(rightX.size()) - 1;
    if (bottomCount > 0 && leftCount > 0 && rightCount > 0) {
        const float sx = static_cast<float>(picture.Width) / static_cast<float>(bottomCount);
        const float sy = static_cast<float>(picture.Height) / static_cast<float>(leftCount);
        for (int32_t i = 0; i < rightCount; ++i) {
            // A left edge shorter than the right one repeats its last point.
            const size_t li = std::min(static_cast<size_t>(i), leftX.size() - 1);
            const auto s = static_cast<uint32_t>(static_cast<float>(rightCount - i - 1) * sy);
            const uint32_t byteOffset = s * picture.BufferWidth * 4u;
            TexturedLine(leftX[li], leftY[li], rightX[size_t(i)], rightY[size_t(i)], picture, byteOffset, sx, place);
            TexturedLine(static_cast<int16_t>(leftX[li] + 1), leftY[li], static_cast<int16_t>(rightX[size_t(i)] + 1),
                         rightY[size_t(i)], picture, byteOffset, sx, place);
        }
    }
    Graphics_EndBatch();
}
