// HAM6/HAM8: decoding of hand-built files, the run-length form, the encoder's codes and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>

#include "picture/HAM68.h"
#include "picture/picture.h"
#include "test_picture_support.h"

using pictest::Bytes;

namespace {

// Colour channels as `int`s, so gtest can compare and print them.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Rows are `BufferWidth` pixels apart rather than `Width`, and each pixel is four bytes, R, G, B,
// A.
Rgb PixelAt(const Picture& p, int x, int y) {
    const uint8_t* px = p.Data + (size_t(y) * p.BufferWidth + x) * 4;
    return {px[0], px[1], px[2]};
}

// Lets gtest print mismatching pixels as (r,g,b).
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// Writes a HAM file from rows of pixel codes and loads it through the picture module.
Picture LoadCodes(vtqtest::ScratchDir& dir, unsigned planes, const std::vector<std::vector<unsigned>>& rows,
                  const Bytes& palette) {
    // Each row of codes is packed into bit planes. The header's byte width is the pixel count over
    // 8, so rows need a multiple of 8 codes. Compression is 0.
    Bytes data;
    for (const auto& row : rows) pictest::PackRow(row, planes, data);
    const std::string path = dir.File("codes.ham");
    vtqtest::WriteFile(path,
                       pictest::HamFile(planes, uint16_t(rows[0].size() / 8), uint16_t(rows.size()), 0, palette, data));
    return Picture_Load(path.c_str(), 0, 0);
}

TEST(HAM68Decoding, Ham6ControlsAndTheHeldColour) {
    vtqtest::ScratchDir dir;
    // HAM6 code: value in bits 0-3, control in bits 4-5 (1 blue, 2 red, 3 green).
    std::vector<unsigned> row0 = {0x0F, 0x29, 0x35, 0x1C, 0x00, 0x27, 0x27, 0x3F};
    std::vector<unsigned> row1 = {0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    Picture p = LoadCodes(dir, 6, {row0, row1}, pictest::GreyPalette(6));
    ASSERT_NE(p.Data, nullptr);
    ASSERT_EQ(p.Format, PICTURE_HAM);
    EXPECT_EQ(p.Width, 8);
    EXPECT_EQ(p.Height, 2);
    EXPECT_EQ(p.Bits, 6);
    const std::vector<Rgb> expected0 = {{240, 240, 240}, {144, 240, 240}, {144, 80, 240}, {144, 80, 192},
                                        {0, 0, 0},       {112, 0, 0},     {112, 0, 0},    {112, 240, 0}};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(p, x, 0), expected0[x]) << "x=" << x;
    // Every row starts from black: control 2 value 3 on the first pixel gives pure red.
    EXPECT_EQ(PixelAt(p, 0, 1), (Rgb{48, 0, 0}));
    // Both rows, all 16 pixels, are decoded fully opaque.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.Data[i * 4 + 3], 255);
    Picture_UnLoad(p);
}

TEST(HAM68Decoding, Ham8ControlInLowPlanesValueInHighPlanes) {
    vtqtest::ScratchDir dir;
    Bytes palette = pictest::GreyPalette(8);
    // HAM8 entries are three bytes each, so entry 9 starts at byte 27.
    palette[3 * 9 + 0] = 10, palette[3 * 9 + 1] = 20, palette[3 * 9 + 2] = 30;  // base colour 9
    // A HAM8 value is six bits, scaled by 4 when applied: 63 gives 252, 32 gives 128, and 50 gives
    // 200. The control codes are the same as HAM6's.
    auto code = [](unsigned control, unsigned value) { return (value << 2) | control; };
    std::vector<unsigned> row = {code(0, 9),  code(2, 63), code(3, 1), code(1, 32),
                                 code(0, 63), code(0, 0),  code(1, 0), code(3, 50)};
    Picture p = LoadCodes(dir, 8, {row}, palette);
    ASSERT_NE(p.Data, nullptr);
    // `code(1, 0)` on black leaves black; the last pixel sets only green.
    const std::vector<Rgb> expected = {{10, 20, 30},    {252, 20, 30}, {252, 4, 30}, {252, 4, 128},
                                       {252, 252, 252}, {0, 0, 0},     {0, 0, 0},    {0, 200, 0}};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(p, x, 0), expected[x]) << "x=" << x;
    Picture_UnLoad(p);
}

TEST(HAM68Decoding, Ham6PaletteNibblesAndUnusedAlpha) {
    vtqtest::ScratchDir dir;
    Bytes palette = pictest::GreyPalette(6);
    // HAM6 entries are two bytes, so entry 3 starts at byte 6. Each of its four nibbles is widened
    // by shifting left four bits.
    palette[2 * 3] = 0xA5, palette[2 * 3 + 1] = 0x3C;  // entry 3: alpha A, red 5, green 3, blue C
    Picture p = LoadCodes(dir, 6, {std::vector<unsigned>(8, 3)}, palette);
    ASSERT_NE(p.Data, nullptr);
    const HAM68Header h = HAM68_GetHeader();
    EXPECT_EQ(h.Palette[3][0], 0x50);
    EXPECT_EQ(h.Palette[3][1], 0x30);
    EXPECT_EQ(h.Palette[3][2], 0xC0);
    EXPECT_EQ(h.Palette[3][3], 0xA0);
    // Pixel data starts after the 100-byte header and the 32-byte HAM6 palette.
    EXPECT_EQ(h.Offset, 132);
    // The base colour's alpha never reaches the pixels.
    EXPECT_EQ(PixelAt(p, 5, 0), (Rgb{0x50, 0x30, 0xC0}));
    EXPECT_EQ(p.Data[5 * 4 + 3], 255);
    Picture_UnLoad(p);
}

TEST(HAM68Decoding, MissingFileOrPlaneMismatchGivesNoPixels) {
    vtqtest::ScratchDir dir;
    // A missing file leaves no file handle and a zero header, and decoding then returns null.
    HAM68_Load(dir.File("missing.ham8").c_str(), 0, 0);
    EXPECT_EQ(HAM68_File, nullptr);
    EXPECT_EQ(HAM68_GetHeader().Width, 0);
    EXPECT_EQ(HAM68_Decoding(8), nullptr);
    HAM68_UnLoad();

    // A HAM8 file decoded with a different plane count than its header states.
    Bytes data;
    pictest::PackRow(std::vector<unsigned>(8, 0), 8, data);
    const std::string path = dir.File("one.ham8");
    vtqtest::WriteFile(path, pictest::HamFile(8, 1, 1, 0, pictest::GreyPalette(8), data));
    HAM68_Load(path.c_str(), 0, 0);
    EXPECT_EQ(HAM68_GetHeader().Planes, 8);
    // Decoding with a plane count other than the header's gives null. The matching count gives a
    // buffer that the caller frees with `std::free`, as here.
    EXPECT_EQ(HAM68_Decoding(6), nullptr);
    uint8_t* pixels = HAM68_Decoding(8);
    EXPECT_NE(pixels, nullptr);
    std::free(pixels);
    HAM68_UnLoad();
    EXPECT_EQ(HAM68_File, nullptr);
}

// ---- run-length form ----

struct ExpandCase {
    // Names the case in failure messages.
    const char* name;
    // 0x01 is the escape byte: 0x01 0xFF is a literal 0x01, and 0x01 hi lo v is a run of (hi·256 +
    // lo) copies of v. Any other byte is a literal.
    Bytes stream;
    // Size of the destination buffer, the most bytes `HAM68_Expand` may write.
    uint32_t capacity;
    // The bytes expected in the first n places of the destination, where n is the returned count.
    Bytes expected;
};

TEST(HAM68Expand, TokensAndBounds) {
    // Run counts are big-endian: 0x01 0x02 gives 258. A zero count writes nothing. A run or
    // literals past the capacity are cut at the capacity. An escape without all of its following
    // bytes ends the output after what came before it.
    const std::vector<ExpandCase> cases = {
        {"escaped_one", {0x01, 0xFF}, 16, {0x01}},
        {"run_of_five", {0x01, 0x00, 0x05, 0x07}, 16, Bytes(5, 0x07)},
        {"run_of_zero", {0x01, 0x00, 0x00, 0x07}, 16, {}},
        {"literals_around_run", {0x09, 0x01, 0x00, 0x03, 0x01, 0x02}, 16, {0x09, 0x01, 0x01, 0x01, 0x02}},
        {"long_run_count_high_byte", {0x01, 0x01, 0x02, 0xAB}, 300, Bytes(258, 0xAB)},
        {"run_cut_at_capacity", {0x01, 0xFE, 0xFF, 0x07, 0x08}, 10, Bytes(10, 0x07)},
        {"literals_cut_at_capacity", {1, 0xFF, 2, 3, 4, 5}, 3, {1, 2, 3}},
        {"lone_escape_at_end", {0x05, 0x01}, 16, {0x05}},
        {"escape_missing_value", {0x05, 0x01, 0x00, 0x09}, 16, {0x05}},
    };
    for (const ExpandCase& c : cases) {
        // The destination is exactly capacity bytes on the heap, so any overrun is caught.
        std::vector<uint8_t> dst(c.capacity, 0xEE);
        // The return value is the number of bytes written.
        const uint32_t n = HAM68_Expand(c.stream.data(), uint32_t(c.stream.size()), dst.data(), c.capacity);
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + n), c.expected) << c.name;
    }
}

struct PackCase {
    const char* name;
    Bytes data;
    Bytes expected;
};

TEST(HAM68RunLength, EncoderTokens) {
    // A run of five or more equal bytes becomes a four-byte run token, and four equal bytes stay
    // literal. Even four 0x01 bytes are written as escaped literals, doubling their size, while
    // six become a run.
    const std::vector<PackCase> cases = {
        {"four_equal_literal", Bytes(4, 0x42), Bytes(4, 0x42)},
        {"five_equal_run", Bytes(5, 0x42), {0x01, 0x00, 0x05, 0x42}},
        {"one_escaped", {0x07, 0x01, 0x08}, {0x07, 0x01, 0xFF, 0x08}},
        {"four_ones_escaped", Bytes(4, 0x01), {0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF}},
        {"run_of_ones", Bytes(6, 0x01), {0x01, 0x00, 0x06, 0x01}},
        {"empty", {}, {}},
    };
    for (const PackCase& c : cases) EXPECT_EQ(HAM68_RunLengthEncode(c.data), c.expected) << c.name;

    // The largest count per token is 0xFEFF = 65279. A high byte of 0xFF would read as the
    // literal-one escape. The remaining 4721 is 0x1271.
    const Bytes long_run = HAM68_RunLengthEncode(Bytes(70000, 0x00));
    EXPECT_EQ(long_run, (Bytes{0x01, 0xFE, 0xFF, 0x00, 0x01, 0x12, 0x71, 0x00}));  // 65279 + 4721
}

TEST(HAM68RunLength, ExpandUndoesEncode) {
    // A fixed seed keeps every trial reproducible.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        Bytes data;
        while (data.size() < 3000) {
            // Runs of every length, with 0x01 and 0xFF over-represented.
            const uint8_t v = std::array<uint8_t, 5>{0x00, 0x01, 0xFF, 0xFE, uint8_t(rng())}[rng() % 5];
            // Every third trial uses runs of up to 400, so the count's high byte is exercised. The
            // rest use runs of 1 to 9, either side of the five-byte threshold.
            data.insert(data.end(), 1 + rng() % (trial % 3 == 0 ? 400 : 9), v);
        }
        const Bytes packed = HAM68_RunLengthEncode(data);
        Bytes back(data.size());
        uint32_t consumed = 0;
        const uint32_t n =
            HAM68_Expand(packed.data(), uint32_t(packed.size()), back.data(), uint32_t(back.size()), &consumed);
        ASSERT_EQ(n, data.size());
        EXPECT_EQ(consumed, packed.size());
        ASSERT_EQ(back, data) << "trial " << trial;
    }
}

// ---- encoder ----

struct Encoded {
    // `file` holds all the bytes written, and `bytesPerRow` is the width over 8.
    Bytes file;
    uint16_t bytesPerRow, height;
    unsigned planes;
    // Reads one row's codes from an uncompressed file. Data begins after the 100-byte header and
    // the palette (32 bytes for HAM6, 192 for HAM8), and each row is `planes` times `bytesPerRow`
    // bytes.
    std::vector<unsigned> Codes(size_t row) const {
        const size_t rowSize = size_t(planes) * bytesPerRow;
        const size_t at = 100 + (planes == 6 ? 32 : 192) + row * rowSize;
        return pictest::UnpackRow(file.data() + at, bytesPerRow, planes);
    }
};

// `mode` is the plane count, 6 or 8, for a stored file, or that count times 256 for a compressed
// one. The plane count is recovered here accordingly.
Encoded Encode(vtqtest::ScratchDir& dir, const Bytes& rgba, uint16_t width, uint16_t height, uint16_t mode) {
    const std::string path = dir.File("enc.ham");
    HAM68_Encoding(rgba.data(), width, height, path.c_str(), mode);
    Encoded e;
    e.file = vtqtest::ReadFile(path);
    // Division by 8 truncates, matching the encoder, which drops pixels beyond the last whole
    // byte.
    e.bytesPerRow = uint16_t(width / 8);
    e.height = height;
    e.planes = mode > 256 ? mode / 256 : mode;
    return e;
}

// Every pixel is opaque.
Bytes Solid(int width, int height, Rgb c) {
    Bytes b;
    for (int i = 0; i < width * height; ++i) b.insert(b.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
    return b;
}

TEST(HAM68Encoding, HeaderPaletteAndBlackRows) {
    vtqtest::ScratchDir dir;
    for (unsigned planes : {6u, 8u}) {
        const Encoded e = Encode(dir, Solid(16, 3, {0, 0, 0}), 16, 3, uint16_t(planes));
        const size_t palette = planes == 6 ? 32 : 192;
        // 16 pixels are two bytes per row per plane, over three rows.
        ASSERT_EQ(e.file.size(), 100 + palette + 2 * planes * 3);
        EXPECT_EQ(std::string(e.file.begin(), e.file.begin() + 4), planes == 6 ? "HAM6" : "HAM8");
        // After the four-byte tag come big-endian bytes per row (2) and rows (3), then the plane
        // count and a compression byte of 0.
        EXPECT_EQ(Bytes(e.file.begin() + 4, e.file.begin() + 10), (Bytes{0, 2, 0, 3, uint8_t(planes), 0}));
        EXPECT_EQ(Bytes(e.file.begin() + 10, e.file.begin() + 100), Bytes(HAM68_Description, HAM68_Description + 90));
        // The written palette is the grey one for the plane count.
        EXPECT_EQ(Bytes(e.file.begin() + 100, e.file.begin() + 100 + palette), pictest::GreyPalette(planes));
        // On black, every pixel is base colour 0.
        for (uint16_t y = 0; y < 3; ++y) EXPECT_EQ(e.Codes(y), std::vector<unsigned>(16, 0)) << planes;
    }
}

TEST(HAM68Encoding, OneColourRowStartsWithThreeModifies) {
    vtqtest::ScratchDir dir;
    // Largest channel first: red 200, then green 100, then blue 50.
    const Encoded e8 = Encode(dir, Solid(16, 1, {200, 100, 50}), 16, 1, 8);
    // Code = control + value·4 in HAM8. Red 200 and green 100 are exact, but blue 50 keeps its top
    // six bits, giving 48. The rest of the row repeats the last modify.
    std::vector<unsigned> want8 = {2 + 200, 3 + 100, 1 + 48};
    want8.resize(16, 1 + 48);
    EXPECT_EQ(e8.Codes(0), want8);

    const Encoded e6 = Encode(dir, Solid(8, 1, {30, 190, 110}), 8, 1, 6);
    // HAM6 keeps the top four bits. Green 190 is largest and goes first (value 11), then blue 110
    // (6), then red 30 (1).
    std::vector<unsigned> want6 = {0x30 + (190 >> 4), 0x10 + (110 >> 4), 0x20 + (30 >> 4)};
    want6.resize(8, 0x20 + (30 >> 4));
    EXPECT_EQ(e6.Codes(0), want6);
}

TEST(HAM68Encoding, GreyPixelEqualToHeldColourUsesBaseColour) {
    vtqtest::ScratchDir dir;
    // Grey 128 needs three modifies from black, then picks base colour 32 (HAM8) / 8 (HAM6).
    const Encoded e8 = Encode(dir, Solid(8, 1, {128, 128, 128}), 8, 1, 8);
    // After the three modifies from black, the held colour equals base colour 32 (128/4), whose
    // code with control 0 is 128. HAM6 likewise moves to base colour 8.
    EXPECT_EQ(e8.Codes(0), (std::vector<unsigned>{2 + 128, 3 + 128, 1 + 128, 128, 128, 128, 128, 128}));
    const Encoded e6 = Encode(dir, Solid(8, 1, {128, 128, 128}), 8, 1, 6);
    EXPECT_EQ(e6.Codes(0), (std::vector<unsigned>{0x28, 0x38, 0x18, 8, 8, 8, 8, 8}));
}

TEST(HAM68Encoding, WidthNotMultipleOfEightDropsTheRest) {
    vtqtest::ScratchDir dir;
    Bytes rgba;
    for (int x = 0; x < 13; ++x) rgba.insert(rgba.end(), {uint8_t(x * 16), uint8_t(x * 16), uint8_t(x * 16), 255});
    const std::string path = dir.File("odd.ham8");
    HAM68_Encoding(rgba.data(), 13, 1, path.c_str(), 8);
    Picture p = Picture_Load(path.c_str(), 0, 0);
    ASSERT_NE(p.Data, nullptr);
    EXPECT_EQ(p.Width, 8);
    // 13 pixels make one byte per row, so eight planes give eight data bytes, and pixels 8 to 12
    // are not stored.
    EXPECT_EQ(vtqtest::ReadFile(path).size(), 100u + 192 + 8);
    Picture_UnLoad(p);
}

TEST(HAM68Encoding, InvalidModesWriteNothing) {
    vtqtest::ScratchDir dir;
    const Bytes rgba = Solid(8, 1, {1, 2, 3});
    // Only 6, 8, 1536 and 2048 are used as valid modes in these tests; each value here writes no
    // file.
    for (uint16_t mode : {0, 4, 7, 256, 7 * 256, 9 * 256}) {
        const std::string path = dir.File("m" + std::to_string(mode));
        HAM68_Encoding(rgba.data(), 8, 1, path.c_str(), mode);
        EXPECT_FALSE(vtqtest::FileExists(path)) << mode;
    }
}

TEST(HAM68Encoding, CompressedBlackPictureIsOneRun) {
    vtqtest::ScratchDir dir;
    const Encoded e = Encode(dir, Solid(64, 40, {0, 0, 0}), 64, 40, 8 * 256);
    // 8 planes × 8 bytes per row × 40 rows = 2560 zero bytes, one run token across every row.
    ASSERT_EQ(e.file.size(), 100u + 192 + 4);
    // Header byte 9 is the compression flag.
    EXPECT_EQ(e.file[9], 1);
    const size_t n = 8 * 8 * 40;
    EXPECT_EQ(Bytes(e.file.end() - 4, e.file.end()), (Bytes{0x01, uint8_t(n >> 8), uint8_t(n & 0xFF), 0x00}));
}

// ---- round trips ----

// Rows made of runs of at least three equal pixels: from the third pixel of a run on, the held
// colour has caught up and the decoded pixel is the source within the format's quantisation.
Bytes RunPicture(std::mt19937& rng, int width, int height, bool greys) {
    Bytes rgba;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            // Runs are 3 to 11 pixels, but the last run of a row is cut at the row's end and can
            // be shorter. The round-trip check skips such pixels.
            const int run = 3 + int(rng() % 9);
            Rgb c{int(rng() % 256), int(rng() % 256), int(rng() % 256)};
            // About a third of the runs are grey when `greys` is set, which brings base colours
            // into play.
            if (greys && rng() % 3 == 0) c.g = c.b = c.r;
            for (int i = 0; i < run && x < width; ++i, ++x) {
                // Alpha is random, and the decoded alpha is still expected to be 255.
                rgba.insert(rgba.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(rng())});
            }
        }
    }
    return rgba;
}

struct RoundTrip {
    uint16_t mode;
    // HAM8 keeps 6 bits, so the loss is at most 2² - 1 = 3; HAM6 keeps 4, so at most 2⁴ - 1 = 15.
    int tolerance;  // largest loss of one channel: HAM8 keeps 6 bits, HAM6 4
};

TEST(HAM68RoundTrip, DecodedMatchesSourceWithinQuantisation) {
    vtqtest::ScratchDir dir;
    std::mt19937 rng(1234);
    // 2048 and 1536 are the compressed forms of 8 and 6 planes.
    for (const RoundTrip& t : {RoundTrip{8, 3}, RoundTrip{2048, 3}, RoundTrip{6, 15}, RoundTrip{1536, 15}}) {
        constexpr int kW = 64, kH = 24;
        const Bytes src = RunPicture(rng, kW, kH, true);
        const std::string path = dir.File("rt" + std::to_string(t.mode));
        HAM68_Encoding(src.data(), kW, kH, path.c_str(), t.mode);
        Picture p = Picture_Load(path.c_str(), 0, 0);
        ASSERT_NE(p.Data, nullptr) << t.mode;
        ASSERT_EQ(p.Width, kW);
        ASSERT_EQ(p.Height, kH);
        EXPECT_EQ(p.Bits, t.mode > 256 ? t.mode / 256 : t.mode);
        int checked = 0;
        for (int y = 0; y < kH; ++y) {
            // Starts at x = 2 because each checked pixel is compared with the two before it.
            for (int x = 2; x < kW; ++x) {
                const uint8_t* s = &src[(size_t(y) * kW + x) * 4];
                // One pixel changes at most one channel, so only the third equal pixel in a row
                // onwards is guaranteed to hold all three channels of the source.
                if (std::memcmp(s, s - 4, 3) != 0 || std::memcmp(s, s - 8, 3) != 0) continue;
                const Rgb d = PixelAt(p, x, y);
                for (int c = 0; c < 3; ++c) {
                    const int got = c == 0 ? d.r : c == 1 ? d.g : d.b;
                    // Decoded values never exceed the source, so the encoder truncates; 50 became
                    // 48 above.
                    EXPECT_LE(s[c] - got, t.tolerance) << "mode " << t.mode << " at " << x << "," << y;
                    EXPECT_GE(s[c] - got, 0) << "mode " << t.mode << " at " << x << "," << y;
                }
                EXPECT_EQ(p.Data[(size_t(y) * kW + x) * 4 + 3], 255);
                ++checked;
            }
        }
        // More than half the pixels must have been checked, so the loop is not vacuous.
        EXPECT_GT(checked, kW * kH / 2);
        Picture_UnLoad(p);
    }
}

TEST(HAM68RoundTrip, StoredAndCompressedDecodeIdentically) {
    vtqtest::ScratchDir dir;
    std::mt19937 rng(99);
    const Bytes src = RunPicture(rng, 40, 30, true);
    for (unsigned planes : {6u, 8u}) {
        const std::string stored = dir.File("s.ham"), packed = dir.File("p.ham");
        HAM68_Encoding(src.data(), 40, 30, stored.c_str(), uint16_t(planes));
        HAM68_Encoding(src.data(), 40, 30, packed.c_str(), uint16_t(planes * 256));
        Picture a = Picture_Load(stored.c_str(), 0, 0), b = Picture_Load(packed.c_str(), 0, 0);
        ASSERT_NE(a.Data, nullptr);
        ASSERT_NE(b.Data, nullptr);
        EXPECT_EQ(Bytes(a.Data, a.Data + 40 * 30 * 4), Bytes(b.Data, b.Data + 40 * 30 * 4)) << planes;
        // Byte 9 marks the compressed file.
        EXPECT_EQ(vtqtest::ReadFile(packed)[9], 1);
        Picture_UnLoad(a);
        Picture_UnLoad(b);
    }
}

// ---- headerless data ----

TEST(HAM68Headerless, HeightFromWholeRowsAndWidthFromIndex) {
    // A headerless file is the palette followed by row data. The width in pixels and the plane
    // count come from the `Picture_Load` arguments.
    vtqtest::ScratchDir dir;
    struct Case {
        unsigned planes;
        uint16_t width;    // index handed to Picture_Load
        size_t dataBytes;  // after the palette
        uint16_t wantWidth, wantHeight;
    };
    // Rows are `planes` × (width / 8) bytes. 80 bytes make 5 rows, and 11 more still make 5. Width
    // 0 uses 320, so 240-byte rows and 720 bytes make 3. Width 21 uses two bytes, i.e. 16 pixels.
    // 15 bytes are less than a 16-byte row, giving height 0 and no pixels.
    const std::vector<Case> cases = {
        {8, 16, 8 * 2 * 5, 16, 5},  {8, 16, 8 * 2 * 5 + 11, 16, 5},  // a partial last row is not a row
        {6, 0, 6 * 40 * 3, 320, 3},                                  // width 0 means 320
        {6, 21, 6 * 2 * 4, 16, 4},                                   // only whole bytes of a row hold pixels
        {8, 16, 15, 16, 0},                                          // less than one row
    };
    for (const Case& c : cases) {
        Bytes file = pictest::GreyPalette(c.planes);
        file.resize(file.size() + c.dataBytes, 0);
        const std::string path = dir.File("raw");
        vtqtest::WriteFile(path, file);
        Picture p = Picture_Load(path.c_str(), c.width, uint16_t(c.planes));
        EXPECT_EQ(p.Format, PICTURE_HAM);
        EXPECT_EQ(p.Width, c.wantWidth) << c.planes << "/" << c.width;
        EXPECT_EQ(p.Height, c.wantHeight) << c.planes << "/" << c.width;
        EXPECT_EQ(p.Data != nullptr, c.wantHeight > 0);
        if (p.Data != nullptr) {
            // All-zero data decodes to base colour 0, black.
            EXPECT_EQ(PixelAt(p, p.Width - 1, p.Height - 1), (Rgb{0, 0, 0}));
        }
        // Without a header the header fields are left empty.
        const HAM68Header h = HAM68_GetHeader();
        EXPECT_EQ(h.Compression, 0);
        EXPECT_EQ(h.Description[0], 0);
        Picture_UnLoad(p);
    }
}

TEST(HAM68Headerless, PaletteAtStartThenRows) {
    vtqtest::ScratchDir dir;
    Bytes file = pictest::GreyPalette(6);
    // Entry 2 has alpha 0, red F, green 0, blue 0, so red widens to 240.
    file[2 * 2] = 0x0F, file[2 * 2 + 1] = 0x00;  // entry 2: pure red
    // Code 0x15 is control 1 with value 5, setting blue to 80. Code 0 returns to base colour 0.
    pictest::PackRow({2, 0x15, 0, 0, 0, 0, 0, 0}, 6, file);
    const std::string path = dir.File("raw6");
    vtqtest::WriteFile(path, file);
    Picture p = Picture_Load(path.c_str(), 8, 6);
    ASSERT_NE(p.Data, nullptr);
    EXPECT_EQ(PixelAt(p, 0, 0), (Rgb{240, 0, 0}));
    EXPECT_EQ(PixelAt(p, 1, 0), (Rgb{240, 0, 80}));
    EXPECT_EQ(PixelAt(p, 2, 0), (Rgb{0, 0, 0}));
    Picture_UnLoad(p);
}

}  // namespace
