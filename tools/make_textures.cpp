// Draws the thirteen board textures and writes them as run-length HAM8 files:
//   make_textures [DIR]   (default DIR: datas)
// Every shape is a signed distance field sampled at the pixel centre with a one-pixel soft
// edge, so the pictures are anti-aliased without supersampling. Only +, -, *, /, sqrt and
// comparisons feed the pixels (angles are handled as vectors), so every build of this program
// writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace {

constexpr int kSize = 256;

struct Colour {
    double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

struct Vec {
    double x, y;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Normalised(Vec a) { return a * (1.0 / Length(a)); }

// Distance fields: negative inside, in pixels.
using Field = std::function<double(Vec)>;

Field Circle(Vec c, double r) {
    return [=](Vec p) { return Length(p - c) - r; };
}

Field Box(Vec c, double hw, double hh, double radius) {
    return [=](Vec p) {
        const double qx = std::abs(p.x - c.x) - hw + radius, qy = std::abs(p.y - c.y) - hh + radius;
        const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
    };
}

double SegmentDistance(Vec p, Vec a, Vec b) {
    const Vec ab = b - a;
    const double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
    return Length(p - (a + ab * t));
}

// A stroke of half-width w along the segment a-b, with round caps.
Field Stroke(Vec a, Vec b, double w) {
    return [=](Vec p) { return SegmentDistance(p, a, b) - w; };
}

// A stroke along the arc of circle (c, r) turning clockwise on screen (y down) from direction
// `from` to direction `to` (both vectors from the centre). Equal directions make a full ring.
Field Arc(Vec c, double r, Vec from, Vec to, double w) {
    const Vec u = Normalised(from), v = Normalised(to);
    const bool ring = u.x == v.x && u.y == v.y;
    const Vec a = c + u * r, b = c + v * r;
    // Clockwise on screen is increasing angle with y down, i.e. positive cross product.
    const double span = Cross(u, v);
    const bool large = span < 0 || (span == 0 && Dot(u, v) < 0);
    return [=](Vec p) {
        const Vec d = p - c;
        bool inside = ring;
        if (!inside) {
            const bool afterStart = Cross(u, d) >= 0;
            const bool beforeEnd = Cross(d, v) >= 0;
            inside = large ? (afterStart || beforeEnd) : (afterStart && beforeEnd);
        }
        if (inside) return std::abs(Length(d) - r) - w;
        return std::min(Length(p - a), Length(p - b)) - w;
    };
}

Field Polygon(std::vector<Vec> points) {
    return [=](Vec p) {
        double best = 1e9;
        bool inside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const Vec a = points[j], b = points[i];
            best = std::min(best, SegmentDistance(p, a, b));
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
        }
        return inside ? -best : best;
    };
}

Field Union(std::vector<Field> parts) {
    return [=](Vec p) {
        double d = 1e9;
        for (const Field& f : parts) d = std::min(d, f(p));
        return d;
    };
}

Vec Dir(double x, double y) { return {x, y}; }

class Canvas {
public:
    Canvas() : pixels_(kSize * kSize, Colour{0, 0, 0}) {}

    // Paints shape with a colour that may vary over the picture; opacity scales the coverage.
    void Paint(const Field& shape, const std::function<Colour(Vec)>& colour, double opacity = 1.0) {
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const Vec p{x + 0.5, y + 0.5};
                const double coverage = std::clamp(0.5 - shape(p), 0.0, 1.0) * opacity;
                if (coverage <= 0) continue;
                Colour& dst = pixels_[y * kSize + x];
                dst = Mix(dst, colour(p), coverage);
            }
        }
    }
    void Paint(const Field& shape, Colour colour, double opacity = 1.0) {
        Paint(
            shape, [colour](Vec) { return colour; }, opacity);
    }

    std::vector<uint8_t> Rgba() const {
        std::vector<uint8_t> out;
        out.reserve(pixels_.size() * 4);
        for (const Colour& c : pixels_) {
            for (double v : {c.r, c.g, c.b}) out.push_back(uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)));
            out.push_back(255);
        }
        return out;
    }

private:
    std::vector<Colour> pixels_;
};

const Field kWhole = [](Vec) { return -1e9; };

// The raised tile of a covered cell: light upper and left bevel, dark lower and right bevel.
void CoveredTile(Canvas& c) {
    const Colour light = Rgb(240, 246, 255), face = Rgb(168, 182, 206), dark = Rgb(72, 82, 104);
    c.Paint(kWhole, Rgb(60, 66, 80));
    constexpr double kBevel = 22;
    c.Paint(Box({128, 128}, 125, 125, 10), [&](Vec p) {
        const double toTopLeft = std::min(p.x, p.y), toBottomRight = std::min(kSize - p.x, kSize - p.y);
        return toTopLeft < toBottomRight ? Mix(light, face, std::clamp(toTopLeft / (kBevel * 2), 0.0, 0.5))
                                         : Mix(dark, face, std::clamp(toBottomRight / (kBevel * 2), 0.0, 0.5));
    });
    // The face: a soft vertical gradient.
    c.Paint(Box({128, 128}, 128 - kBevel, 128 - kBevel, 6),
            [&](Vec p) { return Mix(Rgb(184, 196, 218), Rgb(146, 160, 186), p.y / kSize); });
}

// An uncovered cell: a flat, slightly sunken plate.
void OpenTile(Canvas& c, Colour plate = Rgb(214, 214, 210)) {
    c.Paint(kWhole, Rgb(128, 128, 128));
    c.Paint(Box({129, 129}, 125, 125, 6), Mix(plate, Rgb(255, 255, 255), 0.25));
    c.Paint(Box({127, 127}, 124, 124, 6), Mix(plate, Rgb(0, 0, 0), 0.35));
    c.Paint(Box({128, 128}, 122, 122, 6), plate);
}

void Mine(Canvas& c) {
    OpenTile(c, Rgb(222, 60, 52));
    const Vec centre{128, 132};
    std::vector<Field> spikes;
    const double s = 0.7071067811865476;
    for (Vec d : {Dir(1, 0), Dir(0, 1), Dir(s, s), Dir(s, -s)}) {
        spikes.push_back(Stroke(centre + d * 84, centre - d * 84, 9));
    }
    c.Paint(Union(spikes), Rgb(20, 20, 24));
    for (Vec d : {Dir(1, 0), Dir(-1, 0), Dir(0, 1), Dir(0, -1), Dir(s, s), Dir(-s, -s), Dir(s, -s), Dir(-s, s)}) {
        c.Paint(Circle(centre + d * 84, 12), Rgb(20, 20, 24));
    }
    // The ball, lit from the upper left.
    const Vec light = centre + Vec{-22, -24};
    c.Paint(Circle(centre, 58), [&](Vec p) {
        return Mix(Rgb(96, 100, 112), Rgb(8, 8, 10), std::clamp(Length(p - light) / 80.0, 0.0, 1.0));
    });
    c.Paint(Circle(light, 14), Rgb(250, 250, 250), 0.9);
}

void Flag(Canvas& c) {
    CoveredTile(c);
    c.Paint(Box({128, 204}, 56, 10, 4), Rgb(30, 30, 36));
    c.Paint(Box({128, 190}, 30, 8, 4), Rgb(30, 30, 36));
    c.Paint(Stroke({132, 48}, {132, 190}, 6), Rgb(40, 40, 46));
    const Field cloth = Polygon({{128, 44}, {60, 82}, {128, 122}});
    c.Paint(cloth, [](Vec p) { return Mix(Rgb(236, 40, 36), Rgb(170, 16, 16), (p.y - 44) / 78.0); });
}

void Question(Canvas& c) {
    CoveredTile(c);
    const double w = 15;
    const Field mark = Union({
        Arc({128, 94}, 40, Dir(-1, 0.35), Dir(0.55, 1), w),
        Stroke({128 + 40 * 0.4819, 94 + 40 * 0.8762}, {128, 152}, w),
        Stroke({128, 152}, {128, 164}, w),
    });
    c.Paint(mark, Rgb(34, 52, 150));
    c.Paint(Circle({128, 204}, 16), Rgb(34, 52, 150));
}

// The digits as thick strokes in a box about 96 x 160 pixels around the centre.
Field Digit(int n) {
    const double w = 15;
    switch (n) {
        case 1:
            return Union(
                {Stroke({132, 50}, {132, 206}, w), Stroke({132, 50}, {96, 82}, w), Stroke({100, 206}, {164, 206}, w)});
        case 2:
            return Union({Arc({128, 96}, 44, Dir(-1, 0.3), Dir(0.75, 0.66), w),
                          Stroke({128 + 44 * 0.7507, 96 + 44 * 0.6606}, {86, 204}, w),
                          Stroke({86, 204}, {172, 204}, w)});
        case 3:
            return Union(
                {Arc({126, 88}, 36, Dir(-1, -0.35), Dir(0, 1), w), Arc({126, 164}, 42, Dir(0, -1), Dir(-1, 0.45), w)});
        case 4:
            return Union(
                {Stroke({150, 50}, {82, 152}, w), Stroke({82, 152}, {178, 152}, w), Stroke({150, 50}, {150, 206}, w)});
        case 5:
            return Union({Stroke({170, 52}, {98, 52}, w), Stroke({98, 52}, {94, 120}, w),
                          Arc({126, 160}, 44, Dir(-0.64, -0.77), Dir(-0.77, 0.64), w)});
        case 6:
            return Union(
                {Arc({128, 160}, 42, Dir(1, 0), Dir(1, 0), w), Arc({190, 162}, 104, Dir(-1, 0), Dir(-0.42, -0.91), w)});
        case 7: return Union({Stroke({84, 52}, {172, 52}, w), Stroke({172, 52}, {112, 206}, w)});
        default:
            return Union({Arc({128, 92}, 34, Dir(1, 0), Dir(1, 0), w), Arc({128, 164}, 40, Dir(1, 0), Dir(1, 0), w)});
    }
}

void Number(Canvas& c, int n) {
    static const Colour colours[8] = {Rgb(28, 84, 230), Rgb(24, 140, 40), Rgb(214, 34, 34), Rgb(28, 30, 140),
                                      Rgb(140, 24, 24), Rgb(0, 138, 140), Rgb(24, 24, 24),  Rgb(140, 50, 170)};
    OpenTile(c);
    const Field glyph = Digit(n);
    // A faint shadow lifts the digit off the plate.
    c.Paint([&](Vec p) { return glyph(p - Vec{4, 4}); }, Rgb(150, 150, 146), 0.6);
    c.Paint(glyph, colours[n - 1]);
}

bool Write(const Canvas& canvas, const std::string& path) {
    std::vector<uint8_t> rgba = canvas.Rgba();
    Picture picture{};
    picture.Width = picture.BufferWidth = kSize;
    picture.Height = picture.BufferHeight = kSize;
    picture.Bits = 24;
    picture.Data = rgba.data();
    std::remove(path.c_str());
    Picture_Converter(4, path.c_str(), picture);  // HAM8, run-length
    return Picture_Check(path.c_str(), 0) == PICTURE_HAM;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "datas";
    struct Texture {
        const char* name;
        std::function<void(Canvas&)> draw;
    };
    const Texture textures[] = {
        {"Base", CoveredTile},
        {"Mine", Mine},
        {"Empty", [](Canvas& c) { OpenTile(c); }},
        {"Question", Question},
        {"Flag", Flag},
        {"One", [](Canvas& c) { Number(c, 1); }},
        {"Two", [](Canvas& c) { Number(c, 2); }},
        {"Three", [](Canvas& c) { Number(c, 3); }},
        {"Four", [](Canvas& c) { Number(c, 4); }},
        {"Five", [](Canvas& c) { Number(c, 5); }},
        {"Six", [](Canvas& c) { Number(c, 6); }},
        {"Seven", [](Canvas& c) { Number(c, 7); }},
        {"Eight", [](Canvas& c) { Number(c, 8); }},
    };
    int failures = 0;
    for (const Texture& t : textures) {
        Canvas canvas;
        t.draw(canvas);
        const std::string path = dir + "/" + t.name + ".ham8";
        if (!Write(canvas, path)) {
            std::fprintf(stderr, "make_textures: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
