// 3D matrices and vectors for the GL renderer, and the small software projection used
// for picking on the screen.
#include "extra/extra.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;

// Rows a and b of m become (c*a - s*b) and (s*a + c*b): the only rows a rotation changes
// when it premultiplies. Working on rows in place avoids a full 4x4 product per call,
// which matters when the scene transforms tens of thousands of objects per frame.
void RotateRows(float* dst, const float* src, int a, int b, float c, float s) {
    if (dst != src) std::memcpy(dst, src, 16 * sizeof(float));
    for (int col = 0; col < 4; ++col) {
        const float ra = src[4 * a + col];
        const float rb = src[4 * b + col];
        dst[4 * a + col] = c * ra - s * rb;
        dst[4 * b + col] = s * ra + c * rb;
    }
}

void CosSin(float degrees, float& c, float& s) {
    const double rad = Extra_Deg2Rad(degrees);
    c = static_cast<float>(std::cos(rad));
    s = static_cast<float>(std::sin(rad));
}

// T * src with t in column 3 of one row: that row gains t times the bottom row.
void TranslateRow(float* dst, const float* src, int row, float t) {
    if (dst != src) std::memcpy(dst, src, 16 * sizeof(float));
    for (int col = 0; col < 4; ++col) dst[4 * row + col] = src[4 * row + col] + t * src[12 + col];
}

void ScaleRow(float* dst, const float* src, int row, float k) {
    if (dst != src) std::memcpy(dst, src, 16 * sizeof(float));
    for (int col = 0; col < 4; ++col) dst[4 * row + col] = k * src[4 * row + col];
}

// Float to 16-bit screen coordinate: truncate toward zero and saturate, so a point far
// off screen stays off screen instead of wrapping around onto it.
int16_t ToScreen(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

int32_t ToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

Extra3DWorld Extra_3DWorld = {};

void Extra_Identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Extra_Vector(float* v, float x, float y, float z, float w) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

void Extra_CopyMatrix(float* dst, const float* src) {
    if (dst != src) std::memmove(dst, src, 16 * sizeof(float));
}

void Extra_Multiply(float* dst, const float* a, const float* b) {
    float t[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
            t[4 * r + c] = sum;
        }
    }
    std::memcpy(dst, t, sizeof t);
}

void Extra_RotateX(float* dst, const float* src, float degrees) {
    float c, s;
    CosSin(degrees, c, s);
    RotateRows(dst, src, 1, 2, c, s);
}

void Extra_RotateY(float* dst, const float* src, float degrees) {
    // Ry rows (c, 0, s, 0), (-s, 0, c, 0) for rows 0 and 2: row0' = c*r0 + s*r2,
    // row2' = -s*r0 + c*r2, i.e. RotateRows on (2, 0).
    float c, s;
    CosSin(degrees, c, s);
    RotateRows(dst, src, 2, 0, c, s);
}

void Extra_RotateZ(float* dst, const float* src, float degrees) {
    float c, s;
    CosSin(degrees, c, s);
    RotateRows(dst, src, 0, 1, c, s);
}

void Extra_TranslateX(float* dst, const float* src, float t) { TranslateRow(dst, src, 0, t); }
void Extra_TranslateY(float* dst, const float* src, float t) { TranslateRow(dst, src, 1, t); }
void Extra_TranslateZ(float* dst, const float* src, float t) { TranslateRow(dst, src, 2, t); }
void Extra_ScaleX(float* dst, const float* src, float k) { ScaleRow(dst, src, 0, k); }
void Extra_ScaleY(float* dst, const float* src, float k) { ScaleRow(dst, src, 1, k); }
void Extra_ScaleZ(float* dst, const float* src, float k) { ScaleRow(dst, src, 2, k); }

void Extra_SubVector(float* dst, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) dst[i] = a[i] - b[i];
}

float Extra_MulVector(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

float Extra_LenVector(const float* v) { return std::sqrt(Extra_MulVector(v, v)); }

void Extra_ScaleVector(float* dst, const float* v, float k) {
    for (int i = 0; i < 4; ++i) dst[i] = v[i] * k;
}

void Extra_NormalVector(float* dst, const float* v) {
    const float len = Extra_LenVector(v);
    // A zero vector has no direction; keep it zero rather than filling it with NaNs.
    if (len == 0.0f) {
        Extra_Vector(dst, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    Extra_ScaleVector(dst, v, 1.0f / len);
}

void Extra_CrossVector(float* dst, const float* a, const float* b) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    Extra_Vector(dst, x, y, z, 1.0f);
}

void Extra_LookAt(float* dst, float* eye, const float* centre, const float* up) {
    float f[4], s[4], u[4];
    Extra_SubVector(f, centre, eye);
    Extra_NormalVector(f, f);
    // s keeps w = 1 through the normalisation, which shrinks x and y of the view by
    // 1/sqrt(2) for a perpendicular camera; the board layout is built around that scale.
    Extra_CrossVector(s, up, f);
    Extra_NormalVector(s, s);
    Extra_CrossVector(u, f, s);
    for (int i = 0; i < 3; ++i) {
        f[i] = -f[i];
        eye[i] = -eye[i];
    }
    const float* rows[3] = {s, u, f};
    for (int r = 0; r < 3; ++r) {
        dst[4 * r + 0] = rows[r][0];
        dst[4 * r + 1] = rows[r][1];
        dst[4 * r + 2] = rows[r][2];
        dst[4 * r + 3] = Extra_MulVector(rows[r], eye);
    }
    Extra_Vector(dst + 12, 0.0f, 0.0f, 0.0f, 1.0f);
}

void Extra_Ortho(float* dst, float left, float right, float bottom, float top, float nearPlane, float farPlane) {
    for (int i = 0; i < 16; ++i) dst[i] = 0.0f;
    dst[0] = 2.0f / (right - left);
    dst[3] = -(right + left) / (right - left);
    dst[5] = 2.0f / (top - bottom);
    dst[7] = -(top + bottom) / (top - bottom);
    dst[10] = -2.0f / (farPlane - nearPlane);
    dst[11] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    dst[15] = 1.0f;
}

void Extra_Perspective(float* dst, float fovDegrees, float aspect, float nearPlane, float farPlane) {
    const double h = static_cast<double>(Extra_Deg2Rad(fovDegrees)) / 2.0;
    const float f = static_cast<float>(std::cos(h) / std::sin(h));
    for (int i = 0; i < 16; ++i) dst[i] = 0.0f;
    dst[0] = f / aspect;
    dst[5] = f;
    dst[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
    dst[11] = 2.0f * nearPlane * farPlane / (nearPlane - farPlane);
    dst[14] = -1.0f;
}

float Extra_Deg2Rad(double degrees) { return static_cast<float>(degrees * kPi / 180.0); }

// ---- Software projection ----

void Extra_3Dinit(int32_t centerX, int32_t centerY, int32_t distance, int32_t focal, int32_t angleX, int32_t angleY,
                  int32_t angleZ) {
    Extra_3DWorld =
        Extra3DWorld{static_cast<int16_t>(centerX), static_cast<int16_t>(centerY), static_cast<int16_t>(distance),
                     static_cast<int16_t>(focal),   static_cast<int16_t>(angleX),  static_cast<int16_t>(angleY),
                     static_cast<int16_t>(angleZ)};
}

Extra3DWorld Extra_Get3DWorld() { return Extra_3DWorld; }

void Extra_Set3DWorld(Extra3DWorld world) { Extra_3DWorld = world; }

ScreenPoint Extra_2D(double x, double y, double z) {
    const Extra3DWorld& w = Extra_3DWorld;
    const double ax = kPi * w.AngleX / 180.0;
    const double ay = kPi * w.AngleY / 180.0;
    const double az = kPi * w.AngleZ / 180.0;
    const double ca = std::cos(ax), sa = std::sin(ax);
    const double cb = std::cos(ay), sb = std::sin(ay);
    const double cg = std::cos(az), sg = std::sin(az);

    const double x1 = x * cg + y * sg;
    const double y1 = y * cg - x * sg;
    const double z2 = x1 * sb + z * cb;
    const float x2 = static_cast<float>(x1 * cb - z * sb);
    const float z3 = static_cast<float>(z2 * ca - y1 * sa);
    const float y3 = static_cast<float>(y1 * ca + z2 * sa);
    const float depth = static_cast<float>(w.Distance) + z3;

    ScreenPoint p;
    p.x = ToScreen(static_cast<float>(w.Focal) * x2 / depth + static_cast<float>(w.CenterX));
    p.y = ToScreen(static_cast<float>(w.Focal) * y3 / depth + static_cast<float>(w.CenterY));
    p.visible = (static_cast<float>(w.Focal) + z3 > 0.0f) ? 1 : 0;
    return p;
}

uint8_t Extra_3Dvisible(ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, ScreenPoint p4) {
    if (!p1.visible || !p2.visible || !p3.visible || !p4.visible) return 0;
    float dx2 = static_cast<float>(p2.x - p1.x);
    float dx3 = static_cast<float>(p3.x - p1.x);
    if (dx2 == 0.0f) dx2 = 1.0f;
    if (dx3 == 0.0f) dx3 = 1.0f;
    const float k2 = static_cast<float>(p2.y - p1.y) / dx2;
    const float k3 = static_cast<float>(p3.y - p1.y) / dx3;
    const bool steeper = k3 > k2;
    const bool flipped = (p1.x > p3.x) != (p1.x > p2.x);
    return steeper != flipped ? 1 : 0;
}

namespace {
// Edge function of the directed edge p -> q at (mx, my): its sign tells the side.
float Edge(ScreenPoint p, ScreenPoint q, float mx, float my) {
    return static_cast<float>(q.x - p.x) * (my - static_cast<float>(p.y)) -
           static_cast<float>(q.y - p.y) * (mx - static_cast<float>(p.x));
}

bool InTriangle(ScreenPoint a, ScreenPoint b, ScreenPoint c, float mx, float my) {
    const float ab = Extra_3DclickAB(a, b, c, mx, my);
    const float bc = Extra_3DclickBC(a, b, c, mx, my);
    const float ca = Extra_3DclickCA(a, b, c, mx, my);
    return ab * bc > 0.0f && bc * ca > 0.0f;
}
}  // namespace

float Extra_3DclickAB(ScreenPoint a, ScreenPoint b, ScreenPoint, float mx, float my) { return Edge(a, b, mx, my); }
float Extra_3DclickBC(ScreenPoint, ScreenPoint b, ScreenPoint c, float mx, float my) { return Edge(b, c, mx, my); }
float Extra_3DclickCA(ScreenPoint a, ScreenPoint, ScreenPoint c, float mx, float my) { return Edge(c, a, mx, my); }

namespace {

// A point on the open diagonal p2-p4 lies inside the quad when p1 and p3 are on
// opposite sides of it. Both triangle tests are strict and miss it, which would leave a
// line of unclickable pixels across every quad.
bool OnInnerDiagonal(ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, ScreenPoint p4, float mx, float my) {
    if (Edge(p2, p4, mx, my) != 0.0f) return false;
    const float s1 = Edge(p2, p4, p1.x, p1.y);
    const float s3 = Edge(p2, p4, p3.x, p3.y);
    if (!((s1 > 0.0f && s3 < 0.0f) || (s1 < 0.0f && s3 > 0.0f))) return false;
    const float dx = static_cast<float>(p4.x - p2.x), dy = static_cast<float>(p4.y - p2.y);
    const float along = (mx - static_cast<float>(p2.x)) * dx + (my - static_cast<float>(p2.y)) * dy;
    return along > 0.0f && along < dx * dx + dy * dy;
}
}  // namespace

uint8_t Extra_3Dclick(ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, ScreenPoint p4, float mx, float my) {
    if (InTriangle(p1, p2, p4, mx, my)) return 1;
    if (InTriangle(p2, p3, p4, mx, my)) return 1;
    return OnInnerDiagonal(p1, p2, p3, p4, mx, my) ? 1 : 0;
}

void Extra_xy3d(int32_t* x, int32_t* y, int32_t z) {
    *x = ToInt32(static_cast<double>(*x) - 0.5253219888177297 * z);
    *y = ToInt32(static_cast<double>(*y) - 0.8509035245341184 * z);
}
