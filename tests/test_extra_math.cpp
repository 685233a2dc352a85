// Matrices, vectors, camera and projection matrices, and the software projection with
// its picking tests.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "extra/extra.h"

namespace {

using Mat = std::array<float, 16>;
using Vec = std::array<float, 4>;

// Returns the identity as built by the code under test, so every expectation that starts from it
// also depends on Extra_Identity.
Mat Ident() {
    Mat m{};
    Extra_Identity(m.data());
    return m;
}

// Reference product in double precision, independent of the code under test.
Mat RefMul(const Mat& a, const Mat& b) {
    // Element (i, j) sits at index 4 * i + j, so r is a times b with both stored row by row. It
    // sums in double and rounds once, so comparisons against it need a tolerance.
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += double(a[4 * i + k]) * double(b[4 * k + j]);
            r[4 * i + j] = float(s);
        }
    return r;
}

// A tolerance of 0 is used where two calls of the code under test must agree bit for bit.
void ExpectNear(const Mat& got, const Mat& want, float tol = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

// kB mixes signs and fractions, so a transposed or reversed product gives different numbers from
// the right one.
const Mat kA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Mat kB = {0.5f, -1, 2, 0, 3, 0.25f, -2, 1, 1, 1, 1, 1, -4, 2, 0, 3};

TEST(ExtraMatrix, IdentityAndCopy) {
    Mat m;
    // Every element starts at 7, so the check below fails if Extra_Identity writes only the
    // diagonal.
    m.fill(7.0f);
    Extra_Identity(m.data());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m[4 * r + c], r == c ? 1.0f : 0.0f);
    Mat d{};
    Extra_CopyMatrix(d.data(), kA.data());
    EXPECT_EQ(d, kA);
}

TEST(ExtraMatrix, MultiplyIsRowMajorProduct) {
    Mat d{};
    Extra_Multiply(d.data(), kA.data(), kB.data());
    // Elements of A times B reach 77, for example 0 + 14 + 15 + 48 in row 3. The float result may
    // therefore differ from the double reference in its last bits.
    ExpectNear(d, RefMul(kA, kB), 1e-4f);
    // Row 0 of A times column 3 of B, worked by hand: 1*0 + 2*1 + 3*1 + 4*3 = 17.
    EXPECT_FLOAT_EQ(d[3], 17.0f);
    Mat i = Ident();
    Extra_Multiply(d.data(), i.data(), kA.data());
    EXPECT_EQ(d, kA);
}

TEST(ExtraMatrix, MultiplyAllowsAliasedOperands) {
    // The wanted products are computed before m is overwritten. Extra_Multiply must therefore use
    // its operands as they were on entry, even when the destination is one or both of them.
    const Mat want_ab = RefMul(kA, kB);
    Mat m = kA;
    Extra_Multiply(m.data(), m.data(), kB.data());  // dst is a
    ExpectNear(m, want_ab, 1e-4f);
    m = kB;
    Extra_Multiply(m.data(), kA.data(), m.data());  // dst is b
    ExpectNear(m, want_ab, 1e-4f);
    m = kB;
    Extra_Multiply(m.data(), m.data(), m.data());  // squaring in place
    ExpectNear(m, RefMul(kB, kB), 1e-4f);
}

// Rotation matrices written out from their rows, premultiplied by the reference product.
Mat RotX(double deg) {
    // Degrees become radians in double, and each entry is rounded to float once.
    const float c = float(std::cos(deg * M_PI / 180)), s = float(std::sin(deg * M_PI / 180));
    return {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
}
Mat RotY(double deg) {
    const float c = float(std::cos(deg * M_PI / 180)), s = float(std::sin(deg * M_PI / 180));
    return {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
}
Mat RotZ(double deg) {
    const float c = float(std::cos(deg * M_PI / 180)), s = float(std::sin(deg * M_PI / 180));
    return {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

TEST(ExtraMatrix, RotationsPremultiplySource) {
    struct Case {
        void (*fn)(float*, const float*, float);
        Mat (*ref)(double);
        const char* name;
    };
    const Case cases[] = {{Extra_RotateX, RotX, "X"}, {Extra_RotateY, RotY, "Y"}, {Extra_RotateZ, RotZ, "Z"}};
    for (const Case& c : cases) {
        for (float deg : {0.0f, 30.0f, 90.0f, -45.0f, 200.0f}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(deg));
            Mat d{};
            // The rotation must equal the reference matrix times the source, that is, applied from
            // the left. The in-place call below must then match this result exactly.
            c.fn(d.data(), kB.data(), deg);
            ExpectNear(d, RefMul(c.ref(deg), kB));
            Mat inplace = kB;
            c.fn(inplace.data(), inplace.data(), deg);
            ExpectNear(inplace, d, 0.0f);
        }
    }
}

TEST(ExtraMatrix, RotateZQuarterTurnOfIdentity) {
    Mat i = Ident(), d{};
    // At 90 degrees cos is about zero and sin is 1, so the top two rows become (0, -1, 0, 0) and
    // (1, 0, 0, 0).
    Extra_RotateZ(d.data(), i.data(), 90.0f);
    ExpectNear(d, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);
}

TEST(ExtraMatrix, TranslationsAndScalings) {
    struct Case {
        void (*fn)(float*, const float*, float);
        int index;  // element of the identity that holds the parameter
        bool add;   // translation puts t beside the identity; scaling replaces the 1
    };
    const Case cases[] = {{Extra_TranslateX, 3, true}, {Extra_TranslateY, 7, true}, {Extra_TranslateZ, 11, true},
                          {Extra_ScaleX, 0, false},    {Extra_ScaleY, 5, false},    {Extra_ScaleZ, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Mat op = Ident();
        // The reference operator is the identity with 2.5 written at c.index. For a translation
        // that is the last column of row 0, 1 or 2, and for a scaling it is the diagonal.
        op[c.index] = 2.5f;
        Mat d{};
        c.fn(d.data(), kB.data(), 2.5f);
        ExpectNear(d, RefMul(op, kB));
        Mat inplace = kB;
        c.fn(inplace.data(), inplace.data(), 2.5f);
        ExpectNear(inplace, d, 0.0f);
    }
    Mat m = Ident();
    // Each call premultiplies in place. Translations commute, so the result holds 3 and -4 in the
    // last column exactly.
    Extra_TranslateX(m.data(), m.data(), 3.0f);
    Extra_TranslateY(m.data(), m.data(), -4.0f);
    ExpectNear(m, {1, 0, 0, 3, 0, 1, 0, -4, 0, 0, 1, 0, 0, 0, 0, 1}, 0.0f);
}

TEST(ExtraMatrix, PerspectiveWorkedValues) {
    Mat m;
    // The fill of 9 lets the zero checks below catch any element left unwritten.
    m.fill(9.0f);
    Extra_Perspective(m.data(), 45.0f, 1.0f, 0.1f, 256.0f);
    // cot(22.5 degrees) = 2.41421. With near 0.1 and far 256, (far + near) / (near - far) = 256.1
    // / -255.9 = -1.00078, and 2 * far * near / (near - far) = 51.2 / -255.9 = -0.20008.
    EXPECT_NEAR(m[0], 2.41421f, 1e-4f);
    EXPECT_NEAR(m[5], 2.41421f, 1e-4f);
    EXPECT_NEAR(m[10], -1.00078f, 1e-5f);
    EXPECT_NEAR(m[11], -0.20008f, 1e-5f);
    EXPECT_EQ(m[14], -1.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(m[i], 0.0f) << i;
    // With near 1 and far 3, (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3.
    Extra_Perspective(m.data(), 90.0f, 2.0f, 1.0f, 3.0f);
    EXPECT_NEAR(m[0], 0.5f, 1e-6f);  // cot(45 degrees) / aspect
    EXPECT_NEAR(m[5], 1.0f, 1e-6f);
    EXPECT_NEAR(m[10], -2.0f, 1e-6f);
    EXPECT_NEAR(m[11], -3.0f, 1e-6f);
}

TEST(ExtraMatrix, OrthoMapsBoxToUnitCube) {
    Mat m;
    m.fill(9.0f);
    // The three pairs give the x, y and z ranges: 2 / 8 = 0.25, 2 / 6 = 1/3 and -2 / 4 = -0.5. The
    // box is centred, so the last column carries no offset.
    Extra_Ortho(m.data(), -4, 4, -3, 3, -2, 2);
    ExpectNear(m, {0.25f, 0, 0, 0, 0, 1.0f / 3, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1}, 1e-6f);
    // For an off-centre box the offsets are -(max + min) / (max - min), giving -10 / 10 = -1, -20
    // / 20 = -1 and -6 / 4 = -1.5.
    Extra_Ortho(m.data(), 0, 10, 0, 20, 1, 5);
    EXPECT_NEAR(m[3], -1.0f, 1e-6f);
    EXPECT_NEAR(m[7], -1.0f, 1e-6f);
    EXPECT_NEAR(m[10], -0.5f, 1e-6f);
    EXPECT_NEAR(m[11], -1.5f, 1e-6f);
}

TEST(ExtraMatrix, LookAtGameCamera) {
    for (float d : {5.0f, 12.5f}) {
        Vec eye = {0, 0, -d, 0}, centre = {0, 0, 0, 0}, up = {0, 1, 0, 0};
        Mat m;
        m.fill(9.0f);
        Extra_LookAt(m.data(), eye.data(), centre.data(), up.data());
        // h comes from the side vector. Its cross product (1, 0, 0) gets w = 1 and is normalised
        // over four components to (h, 0, 0, h), as the next test's construction shows. The last
        // column is each row dotted with the negated eye, which leaves only -d.
        const float h = 1.0f / std::sqrt(2.0f);
        ExpectNear(m, {h, 0, 0, 0, 0, h, 0, 0, 0, 0, -1, -d, 0, 0, 0, 1}, 1e-6f);
        EXPECT_EQ(eye, (Vec{0, 0, d, 0}));  // the caller's eye is left negated
    }
}

TEST(ExtraMatrix, LookAtGeneralCamera) {
    // Independent evaluation of the construction in double precision.
    const double E[4] = {1, 2, 3, 0.5}, C[4] = {4, 6, 3, 0.5}, U[4] = {0, 0, 1, 0};
    // Divides by the length over all four components; these inputs never give zero.
    auto norm4 = [](double v[4]) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
        for (int i = 0; i < 4; ++i) v[i] /= l;
    };
    // The w of the cross product is set to 1, and the following normalisation then shrinks x, y
    // and z as well.
    auto cross = [](const double a[4], const double b[4], double o[4]) {
        o[0] = a[1] * b[2] - a[2] * b[1];
        o[1] = a[2] * b[0] - a[0] * b[2];
        o[2] = a[0] * b[1] - a[1] * b[0];
        o[3] = 1;
    };
    double f[4], s[4], u[4];
    // The w parts cancel to 0, so only x, y and z set the forward direction.
    for (int i = 0; i < 4; ++i) f[i] = C[i] - E[i];
    norm4(f);
    cross(U, f, s);
    norm4(s);
    cross(f, s, u);
    // Only x, y and z are negated. The eye's w of 0.5 therefore adds half of each row's w to the
    // last column.
    const double fn[4] = {-f[0], -f[1], -f[2], f[3]}, en[4] = {-E[0], -E[1], -E[2], E[3]};
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; };
    const Mat want = {float(s[0]),
                      float(s[1]),
                      float(s[2]),
                      float(dot(s, en)),
                      float(u[0]),
                      float(u[1]),
                      float(u[2]),
                      float(dot(u, en)),
                      float(fn[0]),
                      float(fn[1]),
                      float(fn[2]),
                      float(dot(fn, en)),
                      0,
                      0,
                      0,
                      1};
    Vec eye = {1, 2, 3, 0.5f}, centre = {4, 6, 3, 0.5f}, up = {0, 0, 1, 0};
    Mat m{};
    Extra_LookAt(m.data(), eye.data(), centre.data(), up.data());
    ExpectNear(m, want, 1e-5f);
    EXPECT_EQ(eye, (Vec{-1, -2, -3, 0.5f}));
}

TEST(ExtraVector, Operations) {
    Vec a, b, d;
    Extra_Vector(a.data(), 1, 2, 3, 4);
    Extra_Vector(b.data(), 4, -1, 0.5f, 2);
    EXPECT_EQ(a, (Vec{1, 2, 3, 4}));
    Extra_SubVector(d.data(), a.data(), b.data());
    EXPECT_EQ(d, (Vec{-3, 3, 2.5f, 2}));
    // The dot product and the length both include w: 4 - 2 + 1.5 + 8 = 11.5 and sqrt(1 + 4 + 9 +
    // 16).
    EXPECT_FLOAT_EQ(Extra_MulVector(a.data(), b.data()), 4 - 2 + 1.5f + 8);
    EXPECT_FLOAT_EQ(Extra_LenVector(a.data()), std::sqrt(30.0f));
    Extra_ScaleVector(d.data(), a.data(), -2);
    EXPECT_EQ(d, (Vec{-2, -4, -6, -8}));
    Extra_CrossVector(d.data(), a.data(), b.data());
    // The cross product uses x, y and z only and sets w to 1.
    EXPECT_EQ(d, (Vec{2 * 0.5f - 3 * -1, 3 * 4 - 1 * 0.5f, 1 * -1 - 2 * 4, 1}));
}

TEST(ExtraVector, NormalisationRunsOverAllFourComponents) {
    Vec v = {3, 0, 4, 0}, d;
    Extra_NormalVector(d.data(), v.data());
    EXPECT_NEAR(Extra_LenVector(d.data()), 1.0f, 1e-6f);
    EXPECT_NEAR(d[0], 0.6f, 1e-6f);
    // With w = 1 the x, y, z part comes out shorter than 1.
    v = {3, 0, 4, 1};
    Extra_NormalVector(d.data(), v.data());
    EXPECT_NEAR(Extra_LenVector(d.data()), 1.0f, 1e-6f);
    // The length is sqrt(26), so x, y and z end at 5 / 5.099 = 0.981.
    EXPECT_LT(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.99f);
    // A zero vector stays zero instead of turning into NaNs.
    v = {0, 0, 0, 0};
    Extra_NormalVector(d.data(), v.data());
    EXPECT_EQ(d, (Vec{0, 0, 0, 0}));
    // Source and destination may be the same vector.
    v = {0, 2, 0, 0};
    Extra_NormalVector(v.data(), v.data());
    EXPECT_EQ(v, (Vec{0, 1, 0, 0}));
}

TEST(ExtraMath, Deg2Rad) {
    EXPECT_FLOAT_EQ(Extra_Deg2Rad(180.0), 3.14159265f);
    EXPECT_FLOAT_EQ(Extra_Deg2Rad(-90.0), -1.5707963f);
    EXPECT_EQ(Extra_Deg2Rad(0.0), 0.0f);
}

// ---- Software projection ----

TEST(ExtraProjection, WorldRecordRoundTrip) {
    Extra_3Dinit(320, 240, 500, 256, 10, 20, 70000);  // 70000 keeps its low 16 bits
    // The record read back holds the parameters in the order Extra_3Dinit received them.
    const Extra3DWorld w = Extra_Get3DWorld();
    EXPECT_EQ(w.CenterX, 320);
    EXPECT_EQ(w.CenterY, 240);
    EXPECT_EQ(w.Distance, 500);
    EXPECT_EQ(w.Focal, 256);
    EXPECT_EQ(w.AngleX, 10);
    EXPECT_EQ(w.AngleY, 20);
    EXPECT_EQ(w.AngleZ, static_cast<int16_t>(70000 - 65536));
    // Extra_Set3DWorld writes the global Extra_3DWorld, which the next line reads directly.
    Extra_Set3DWorld(Extra3DWorld{1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(Extra_3DWorld.Focal, 4);
    EXPECT_EQ(Extra_Get3DWorld().AngleZ, 7);
}

TEST(ExtraProjection, ProjectsPoints) {
    struct Case {
        int16_t ax, ay, az;
        double x, y, z;
        int16_t sx, sy;
        uint8_t visible;
    };
    // Centre (320, 240), distance 100, focal 200.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 320, 240, 1},    {0, 0, 0, 10, 5, 0, 340, 250, 1},  // 200 * 10 / 100, 200 * 5 / 100
        {0, 0, 0, 10, 5, 100, 330, 245, 1},                                    // twice as deep, half as far out
        {0, 0, 0, -15, -7, 0, 290, 226, 1},                                    // truncation toward zero: 240 - 14
        {0, 0, 90, 10, 0, 0, 320, 220, 1},                                     // Z by 90: y1 = -x
        {0, 90, 0, 10, 0, 0, 320, 240, 1},   // Y by 90: the point goes into depth, x2 = 0
        {90, 0, 0, 0, 10, 0, 320, 240, 1},   // X by 90: y3 = 0, depth 100 + (-10)
        {0, 0, 0, 0, 0, -201, 320, 240, 0},  // behind the viewer: focal + z <= 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << " angles " << c.ax << "," << c.ay << ","
                                        << c.az);
        // Each case re-initialises the world, so angles never carry over. Positions follow centre
        // + focal * coordinate / (distance + depth): 320 + 200 * 10 / 100 = 340 and 240 + 200 * 5
        // / 100 = 250, and at z = 100 the divisor doubles.
        Extra_3Dinit(320, 240, 100, 200, c.ax, c.ay, c.az);
        const ScreenPoint p = Extra_2D(c.x, c.y, c.z);
        EXPECT_EQ(p.x, c.sx);
        EXPECT_EQ(p.y, c.sy);
        EXPECT_EQ(p.visible, c.visible);
    }
}

TEST(ExtraProjection, HugeCoordinatesSaturateInsteadOfWrapping) {
    Extra_3Dinit(0, 0, 100, 200, 0, 0, 0);
    // 200 * 1e6 / 100 = 2e6 is beyond int16_t, so x must clamp to 32767 and y to -32768 rather
    // than wrap.
    ScreenPoint p = Extra_2D(1e6, -1e6, 0);
    EXPECT_EQ(p.x, 32767);
    EXPECT_EQ(p.y, -32768);
    // z = -100 cancels the distance of 100, so the divisor is 0.
    p = Extra_2D(1, 1, -100);  // depth exactly 0
    EXPECT_EQ(p.x, 32767);
    EXPECT_EQ(p.y, 32767);
}

// Corners count as visible unless a third argument of 0 is given.
ScreenPoint SP(int x, int y, int vis = 1) { return ScreenPoint{int16_t(x), int16_t(y), uint8_t(vis)}; }

TEST(ExtraProjection, BackFaceFollowsWinding) {
    struct Case {
        ScreenPoint p1, p2, p3, p4;
        uint8_t want;
    };
    const Case cases[] = {
        {SP(0, 0), SP(10, 0), SP(10, 10), SP(0, 10), 1},
        {SP(0, 0), SP(0, 10), SP(10, 10), SP(10, 0), 0},  // the same face wound the other way (dx2 = 0)
        {SP(10, 10), SP(0, 10), SP(0, 0), SP(10, 0), 1},  // first order, started elsewhere
        {SP(10, 10), SP(10, 0), SP(0, 0), SP(0, 10), 0},
        {SP(0, 0), SP(10, 0), SP(10, 10), SP(0, 10, 0), 0},  // one corner not visible
    };
    // The result is 1 only for the first case's winding, whichever corner it starts from. It is 0
    // for the reverse winding or for a corner marked not visible.
    for (const Case& c : cases) EXPECT_EQ(Extra_3Dvisible(c.p1, c.p2, c.p3, c.p4), c.want);
}

TEST(ExtraProjection, EdgeFunctions) {
    const ScreenPoint a = SP(0, 0), b = SP(10, 0), c = SP(0, 10);
    // Each value is the 2D cross product of the edge vector and the vector from the edge's start
    // to the point. For AB at (3, 4) that is 10 * 4 - 0 * 3 = 40, and the others come to -40 + 70
    // = 30 and 30. All are positive for this inside point.
    EXPECT_FLOAT_EQ(Extra_3DclickAB(a, b, c, 3, 4), 10.0f * 4 - 0 * 3);
    EXPECT_FLOAT_EQ(Extra_3DclickBC(a, b, c, 3, 4), -10.0f * 4 - 10 * (3 - 10));
    EXPECT_FLOAT_EQ(Extra_3DclickCA(a, b, c, 3, 4), 0.0f * (4 - 10) - (-10.0f) * 3);
    EXPECT_FLOAT_EQ(Extra_3DclickAB(a, b, c, 5, 0), 0.0f);  // on the edge
}

TEST(ExtraProjection, PointInQuad) {
    const ScreenPoint sq[4] = {SP(0, 0), SP(10, 0), SP(10, 10), SP(0, 10)};
    const ScreenPoint rev[4] = {SP(0, 0), SP(0, 10), SP(10, 10), SP(10, 0)};
    // A skewed convex quad.
    const ScreenPoint skew[4] = {SP(100, 100), SP(160, 90), SP(170, 150), SP(90, 140)};
    struct Case {
        const ScreenPoint* q;
        float x, y;
        uint8_t want;
    };
    // Points on outer edges or corners count as outside, while points on the p2-p4 diagonal
    // strictly inside count as inside. Either winding of the square is accepted.
    const Case cases[] = {
        {sq, 2, 2, 1},      {sq, 8, 8, 1},      {sq, 2, 8, 1},       {sq, 5, 5, 1},  // 5,5 lies on the p2-p4 diagonal
        {sq, 3, 7, 1},                                                               // so does 3,7
        {sq, 11, 5, 0},     {sq, -1, 5, 0},     {sq, 5, 10, 0},      {sq, 0, 0, 0},  // outside, on an edge, a corner
        {sq, 10, 0, 0},     {sq, 15, -5, 0},                                         // diagonal's end and its extension
        {rev, 2, 2, 1},     {rev, 5, 5, 1},     {rev, 12, 3, 0},     {skew, 130, 120, 1},
        {skew, 95, 139, 1}, {skew, 92, 100, 0}, {skew, 165, 145, 1}, {skew, 165, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(Extra_3Dclick(c.q[0], c.q[1], c.q[2], c.q[3], c.x, c.y), c.want);
    }
}

TEST(ExtraProjection, CubeFacesAndPicking) {
    // A cube seen from outside shows at most three faces, never two opposite ones, and
    // the projected centre of each face lies inside that face's quad.
    const int c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Corner indexes of each face, all wound the same way seen from outside; faces 2k
    // and 2k + 1 are opposite.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (int ay : {20, 35, 150, 250}) {
        SCOPED_TRACE(ay);
        Extra_3Dinit(400, 300, 600, 500, 25, ay, 10);
        ScreenPoint p[8];
        // Corners are at most 100 * sqrt(3) = 173 from the origin, and rotation keeps that. Focal
        // 500 and distance 600 therefore keep every corner in front.
        for (int i = 0; i < 8; ++i) p[i] = Extra_2D(100.0 * c[i][0], 100.0 * c[i][1], 100.0 * c[i][2]);
        int shown = 0;
        uint8_t vis[6];
        for (int f = 0; f < 6; ++f) {
            const int* q = faces[f];
            vis[f] = Extra_3Dvisible(p[q[0]], p[q[1]], p[q[2]], p[q[3]]);
            shown += vis[f];
            // Twenty-five times the sum of four corners is 100 times their average, which is the
            // face centre on the cube.
            double cx = 0, cy = 0, cz = 0;
            for (int k = 0; k < 4; ++k) {
                cx += 25.0 * c[q[k]][0];
                cy += 25.0 * c[q[k]][1];
                cz += 25.0 * c[q[k]][2];
            }
            const ScreenPoint m = Extra_2D(cx, cy, cz);
            // The centre, converted to int16 screen coordinates, must still fall strictly inside
            // the projected quad.
            EXPECT_EQ(Extra_3Dclick(p[q[0]], p[q[1]], p[q[2]], p[q[3]], m.x, m.y), 1) << "face " << f;
        }
        EXPECT_EQ(shown, 3);
        for (int f = 0; f < 6; f += 2) EXPECT_NE(vis[f], vis[f + 1]) << "faces " << f << " and " << f + 1;
    }
}

TEST(ExtraProjection, ObliqueProjection) {
    struct Case {
        int32_t x, y, z, wx, wy;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},    {100, 100, 10, 94, 91},  // 100 - 5.25, 100 - 8.51
        {0, 0, -10, 5, 8},                           // truncation toward zero of 5.25 and 8.51
        {0, 0, 10, -5, -8}, {2147483647, 0, -2147483647 - 1, 2147483647, 1827301404},  // x saturates
    };
    for (const Case& c : cases) {
        // Extra_xy3d shifts x and y in place by amounts proportional to z, truncating toward zero.
        // In the last case x would pass INT32_MAX and is held there, while y reaches 1827301404
        // without overflowing.
        int32_t x = c.x, y = c.y;
        Extra_xy3d(&x, &y, c.z);
        EXPECT_EQ(x, c.wx);
        EXPECT_EQ(y, c.wy);
    }
}

}  // namespace
