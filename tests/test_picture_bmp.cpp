// BMP decoding: files written by ImageMagick and netpbm against the tools' own reading, the stored
// layouts (row strides, palettes, run-length tokens, bit fields), the readings that differ from a
// literal 40-byte-header reader, and damaged headers and data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "picture/BMP.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

namespace {

using vtqtest::Bytes;

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A BMP file as its published layout has it.
struct Bmp {
    uint32_t info = 40;  // info header size
    int32_t width = 1, height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    Bytes palette = {};                // stored entries (4 bytes, 3 for the 12-byte header)
    std::vector<uint32_t> masks = {};  // red, green, blue[, alpha]: inside the header, or after a 40-byte one
    Bytes data = {};
    int64_t dataOffset = -1;  // -1: right after the palette

    Bytes Build() const {
        Bytes file(14 + info, 0);
        file[0] = 'B', file[1] = 'M';
        Put32(file, 14, info);
        if (info == 12) {
            Put16(file, 18, uint32_t(width));
            Put16(file, 20, uint32_t(height));
            Put16(file, 22, 1);
            Put16(file, 24, bits);
        } else {
            Put32(file, 18, uint32_t(width));
            Put32(file, 22, uint32_t(height));
            Put16(file, 26, 1);
            Put16(file, 28, bits);
            Put32(file, 30, compression);
            if (info >= 50) Put32(file, 46, colorsUsed);
        }
        for (size_t i = 0; i < masks.size(); ++i) {
            if (info == 40) file.resize(file.size() + 4, 0);
            Put32(file, 54 + 4 * i, masks[i]);
        }
        file.insert(file.end(), palette.begin(), palette.end());
        Put32(file, 10, uint32_t(dataOffset >= 0 ? dataOffset : int64_t(file.size())));
        file.insert(file.end(), data.begin(), data.end());
        Put32(file, 2, uint32_t(file.size()));
        return file;
    }
};

// Palette entries (blue, green, red, 0) of colour i = (i, 2i, 3i) in red, green, blue.
Bytes Palette(unsigned count, unsigned entryBytes = 4) {
    Bytes p;
    for (unsigned i = 0; i < count; ++i) {
        p.insert(p.end(), {uint8_t(3 * i), uint8_t(2 * i), uint8_t(i)});
        if (entryBytes == 4) p.push_back(0);
    }
    return p;
}
Bytes Colour(unsigned i) { return {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 255}; }

using pictest::Decoded;
Decoded Decode(const Bytes& file) { return pictest::DecodeAs(file, PICTURE_BMP); }

Bytes Pixel(const Decoded& d, unsigned x, unsigned y) {
    const size_t at = (size_t(y) * d.width + x) * 4;
    return at + 4 <= d.pixels.size() ? Bytes(d.pixels.begin() + at, d.pixels.begin() + at + 4) : Bytes{};
}

// --- The corpus ---------------------------------------------------------------------------------

TEST(BmpCorpus, DecodesLikeTheToolsThatWroteThem) {
    vtqtest::ScratchDir dir;
    const auto cases = pictest::MakeCorpus(dir, "bmp");
    EXPECT_GE(pictest::CheckCorpus(cases, "BMP", dir), 30u);
}

// --- Stored layouts -----------------------------------------------------------------------------

TEST(BmpLayout, RowsArePaddedToFourBytes) {
    // 1-bit, 10 wide: 2 pixel bytes and 2 filler bytes a row; only the 2 leftmost bits of the
    // second byte are pixels (the set bits after them and the filler change nothing).
    Bmp one{
        .width = 10, .height = 2, .bits = 1, .palette = Palette(2), .data = {0x80, 0x3F, 0xFF, 0xFF, 0x00, 0x40, 0, 0}};
    Decoded d = Decode(one.Build());
    ASSERT_TRUE(d.ok);
    // Stored rows are bottom-up: the second stored row is the top one.
    EXPECT_EQ(Pixel(d, 0, 0), Colour(0));
    EXPECT_EQ(Pixel(d, 9, 0), Colour(1));
    EXPECT_EQ(Pixel(d, 8, 0), Colour(0));
    EXPECT_EQ(Pixel(d, 0, 1), Colour(1));
    EXPECT_EQ(Pixel(d, 1, 1), Colour(0));
    EXPECT_EQ(Pixel(d, 8, 1), Colour(0));
    EXPECT_EQ(Pixel(d, 9, 1), Colour(0));

    // 24-bit, 3 wide: 9 pixel bytes and 3 filler bytes.
    Bmp wide{.width = 3, .height = 2, .bits = 24, .data = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,
                                                           10, 11, 12, 13, 14, 15, 16, 17, 18, 0,    0,    0}};
    d = Decode(wide.Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Pixel(d, 0, 1), (Bytes{3, 2, 1, 255}));
    EXPECT_EQ(Pixel(d, 2, 1), (Bytes{9, 8, 7, 255}));
    EXPECT_EQ(Pixel(d, 0, 0), (Bytes{12, 11, 10, 255}));

    // 16-bit, 3 wide: 6 pixel bytes and 2 filler bytes.
    Bmp half{
        .width = 3, .height = 2, .bits = 16, .data = {0, 0, 0, 0, 0x1F, 0, 0xFF, 0xFF, 0xE0, 0x03, 0, 0, 0, 0, 0, 0}};
    d = Decode(half.Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Pixel(d, 2, 1), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(d, 0, 0), (Bytes{0, 255, 0, 255}));
}

TEST(BmpLayout, BitCounterCountsTheLowestRunOfOnes) {
    const struct {
        uint32_t mask;
        uint8_t count;
    } cases[] = {{0, 0},          {0xF800, 5},      {0x07E0, 6}, {0x001F, 5},     {0xFF000000, 8},
                 {0x80000000, 1}, {0xFFFFFFFF, 32}, {0x0F0F, 4}, {0x3FF00000, 10}};
    for (const auto& c : cases) EXPECT_EQ(BMP_BitCounter(c.mask), c.count) << std::hex << c.mask;
}

// RLE8 and RLE4 tokens: runs, end of line, deltas, literals with their pad byte, end of bitmap.
TEST(BmpLayout, RunLengthTokens) {
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        int32_t width, height;
        Bytes data;
        std::vector<unsigned> indices;  // expected, top row first
    };
    const Case cases[] = {
        // 03 07 00 00 fills the first stored (bottom) row with 7 and moves on.
        {"rle8 run then end of line", 8, 1, 3, 2, {3, 7, 0, 0, 3, 2, 0, 1}, {2, 2, 2, 7, 7, 7}},
        {"rle8 literal with pad", 8, 1, 3, 1, {0, 3, 4, 5, 6, 0, 0, 1}, {4, 5, 6}},
        // Delta right 1, up 1: the skipped pixels keep index 0.
        {"rle8 delta", 8, 1, 3, 2, {1, 9, 0, 2, 1, 1, 1, 8, 0, 1}, {0, 0, 8, 9, 0, 0}},
        {"rle8 end of bitmap leaves the rest", 8, 1, 2, 2, {2, 5, 0, 1, 2, 6}, {0, 0, 5, 5}},
        // RLE4 runs alternate the two nibbles, high first.
        {"rle4 run", 4, 2, 5, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}},
        {"rle4 literal", 4, 2, 3, 1, {0, 3, 0x34, 0x50, 0, 1}, {3, 4, 5}},
        // A run longer than the row stops at its end; the next row starts at the end of line.
        {"rle8 run past the row is cut", 8, 1, 3, 2, {5, 4, 0, 0, 1, 6, 0, 1}, {6, 0, 0, 4, 4, 4}},
        {"rle8 literal past the row is cut", 8, 1, 2, 2, {0, 3, 7, 8, 9, 0, 0, 0, 1, 5, 0, 1}, {5, 0, 7, 8}},
    };
    for (const Case& c : cases) {
        Bmp b{.width = c.width,
              .height = c.height,
              .bits = c.bits,
              .compression = c.compression,
              .palette = Palette(16),
              .data = c.data};
        const Decoded d = Decode(b.Build());
        ASSERT_TRUE(d.ok) << c.name;
        for (size_t i = 0; i < c.indices.size(); ++i) {
            EXPECT_EQ(Pixel(d, unsigned(i % c.width), unsigned(i / c.width)), Colour(c.indices[i]))
                << c.name << " " << i;
        }
    }
}

// --- Readings beyond a literal 40-byte-header reader: each case with what that reader gives -----

struct Mend {
    const char* name;
    Bytes file;
    unsigned x, y;
    Bytes literal;  // what a reader of bottom-up rows, 2/16/256-entry palettes, 5-5-5 x 8 and
                    // reversed 32-bit bytes gives
    Bytes ours;
};

std::vector<Mend> Mends() {
    std::vector<Mend> m;
    // Top-down rows: the first stored row is the top one (a literal reader sees height 65534).
    m.push_back({"top-down",
                 Bmp{.width = 1, .height = -2, .data = {1, 2, 3, 0, 4, 5, 6, 0}}.Build(),
                 0,
                 0,
                 {},
                 {3, 2, 1, 255}});
    // 5-5-5 channels of 31 are white, not 248.
    m.push_back({"16-bit 5-5-5 full range",
                 Bmp{.bits = 16, .data = {0xFF, 0x7F, 0, 0}}.Build(),
                 0,
                 0,
                 {248, 248, 248, 255},
                 {255, 255, 255, 255}});
    m.push_back(
        {"16-bit 5-6-5 full range",
         Bmp{.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .data = {0xFF, 0xFF, 0, 0}}.Build(),
         0,
         0,
         {248, 252, 248, 255},
         {255, 255, 255, 255}});
    // 32-bit pixels are blue, green, red, then alpha (used here, as a fourth byte is set).
    m.push_back({"32-bit byte order",
                 Bmp{.bits = 32, .data = {10, 20, 30, 40}}.Build(),
                 0,
                 0,
                 {40, 30, 20, 10},
                 {30, 20, 10, 40}});
    // Bit fields with red on bits 16-23, as writers place it.
    m.push_back({"32-bit bit fields",
                 Bmp{.info = 124,
                     .bits = 32,
                     .compression = 3,
                     .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                     .data = {10, 20, 30, 40}}
                     .Build(),
                 0,
                 0,
                 {0, 20, 0, 255},
                 {30, 20, 10, 40}});
    // 2 colours declared: index 3 has no entry (a literal reader takes it from the pixel data).
    m.push_back({"palette of the declared length",
                 Bmp{.width = 4,
                     .height = 2,
                     .bits = 8,
                     .colorsUsed = 2,
                     .palette = Palette(2),
                     .data = {3, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}}
                     .Build(),
                 0,
                 1,
                 {0x33, 0x22, 0x11, 255},
                 {0, 0, 0, 255}});
    // The OS/2 core header: 16-bit sizes, 3-byte palette entries.
    m.push_back({"OS/2 core header",
                 Bmp{.info = 12, .width = 2, .bits = 8, .palette = Palette(256, 3), .data = {5, 6, 0, 0}}.Build(),
                 1,
                 0,
                 {},
                 {6, 12, 18, 255}});
    // Masks at any position and width: 10-bit fields keep their top 8 bits.
    m.push_back({"10-bit fields",
                 Bmp{.info = 56,
                     .bits = 32,
                     .compression = 3,
                     .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0},
                     .data = {0x03, 0x00, 0xF8, 0x3F}}
                     .Build(),
                 0,
                 0,
                 {},
                 {255, 0x80, 0, 255}});
    return m;
}

TEST(BmpMends, ReadsThePublishedLayout) {
    for (const Mend& c : Mends()) {
        const Decoded d = Decode(c.file);
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(Pixel(d, c.x, c.y), c.ours) << c.name;
        if (!c.literal.empty()) {
            EXPECT_NE(c.ours, c.literal) << c.name;
        }
    }
}

// Alpha: from the alpha mask when the header has one; for 32-bit pixels without (40-byte header),
// from the fourth bytes only when any of them is set, since most writers leave them 0.
TEST(BmpAlpha, FromTheMaskOrFromUsedFourthBytes) {
    const struct {
        const char* name;
        Bmp bmp;
        Bytes alphas;  // of the pixels, stored order (one row)
    } cases[] = {
        {"fourth bytes all zero: opaque", Bmp{.width = 2, .bits = 32, .data = {1, 2, 3, 0, 4, 5, 6, 0}}, {255, 255}},
        {"fourth bytes used: alpha", Bmp{.width = 2, .bits = 32, .data = {1, 2, 3, 0, 4, 5, 6, 128}}, {0, 128}},
        {"alpha mask 0 in a V4 header: opaque",
         Bmp{.info = 108,
             .width = 2,
             .bits = 32,
             .compression = 3,
             .masks = {0xFF0000, 0xFF00, 0xFF, 0},
             .data = {1, 2, 3, 9, 4, 5, 6, 128}},
         {255, 255}},
        {"alpha mask in a V5 header",
         Bmp{.info = 124,
             .width = 2,
             .bits = 32,
             .compression = 3,
             .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
             .data = {1, 2, 3, 0, 4, 5, 6, 77}},
         {0, 77}},
        {"1-bit alpha of 1-5-5-5",
         Bmp{.info = 56,
             .width = 2,
             .bits = 16,
             .compression = 3,
             .masks = {0x7C00, 0x03E0, 0x001F, 0x8000},
             .data = {0, 0x80, 0, 0}},
         {255, 0}},
        {"4-bit alpha repeated",
         Bmp{.info = 56,
             .width = 2,
             .bits = 16,
             .compression = 3,
             .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
             .data = {0, 0xF0, 0xCC, 0x5C}},
         {255, 85}},
        {"BI_ALPHABITFIELDS after a 40-byte header",
         Bmp{.width = 1,
             .bits = 32,
             .compression = 6,
             .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
             .data = {1, 2, 3, 66}},
         {66}},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(c.bmp.Build());
        ASSERT_TRUE(d.ok) << c.name;
        for (size_t x = 0; x < c.alphas.size(); ++x) EXPECT_EQ(Pixel(d, unsigned(x), 0)[3], c.alphas[x]) << c.name;
    }
    // 4-bit fields repeat their bits as well: 0xC becomes 0xCC.
    const Decoded d = Decode(Bmp{
        .info = 56,
        .width = 1,
        .bits = 16,
        .compression = 3,
        .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
        .data = {0x5C, 0xFA, 0,
                 0}}.Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Pixel(d, 0, 0), (Bytes{0xAA, 0x55, 0xCC, 0xFF}));
}

// --- Damaged files -------------------------------------------------------------------------------

TEST(BmpDamaged, RefusesHeadersThatLie) {
    const struct {
        const char* name;
        Bmp bmp;
    } refused[] = {
        {"zero width", Bmp{.width = 0, .data = {0, 0, 0, 0}}},
        {"negative width", Bmp{.width = -2, .data = Bytes(8, 0)}},
        {"zero height", Bmp{.height = 0, .data = Bytes(4, 0)}},
        {"over the pixel limit", Bmp{.width = 65535, .height = 65535, .data = Bytes(64, 0)}},
        {"width past 16 bits", Bmp{.width = 70000, .data = Bytes(64, 0)}},
        {"data offset past the end", Bmp{.data = Bytes(4, 0), .dataOffset = 5000}},
        {"data offset inside the header", Bmp{.data = Bytes(4, 0), .dataOffset = 20}},
        {"unknown bit count", Bmp{.bits = 7, .data = Bytes(4, 0)}},
        {"RLE8 with 4 bits", Bmp{.bits = 4, .compression = 1, .palette = Palette(16), .data = {1, 1, 0, 1}}},
        {"JPEG inside", Bmp{.compression = 4, .data = Bytes(4, 0)}},
        {"unknown info header size", Bmp{.info = 200, .data = Bytes(4, 0)}},
    };
    for (const auto& c : refused) EXPECT_FALSE(Decode(c.bmp.Build()).ok) << c.name;
}

// A short file: the stored bytes it lacks read as 0 (the bottom rows come first, so the top ones go).
TEST(BmpDamaged, MissingPixelDataReadsAsZeroBytes) {
    Bmp b{.width = 2,
          .height = 3,
          .bits = 24,
          .data = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11}};  // row 0 whole, row 1 one pixel and a part
    const Decoded d = Decode(b.Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Pixel(d, 0, 2), (Bytes{3, 2, 1, 255}));
    EXPECT_EQ(Pixel(d, 0, 1), (Bytes{9, 8, 7, 255}));
    EXPECT_EQ(Pixel(d, 1, 1), (Bytes{0, 11, 10, 255}));
    EXPECT_EQ(Pixel(d, 0, 0), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(d, 1, 0), (Bytes{0, 0, 0, 255}));

    // Run-length data that ends early leaves index 0 behind, as skipped pixels do.
    Bmp r{.width = 2, .height = 2, .bits = 8, .compression = 1, .palette = Palette(4), .data = {2, 3, 0, 0, 1}};
    const Decoded rd = Decode(r.Build());
    ASSERT_TRUE(rd.ok);
    EXPECT_EQ(Pixel(rd, 0, 1), Colour(3));
    EXPECT_EQ(Pixel(rd, 0, 0), Colour(0));
}

TEST(BmpDamaged, PaletteIndicesPastThePaletteAreBlack) {
    // Two entries in the file (the data offset says so), index 3 used; and a palette cut by the end
    // of a file whose data offset lies.
    Bmp b{.width = 2, .bits = 8, .palette = Palette(2), .data = {1, 3, 0, 0}};
    const Decoded d = Decode(b.Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Pixel(d, 0, 0), Colour(1));
    EXPECT_EQ(Pixel(d, 1, 0), (Bytes{0, 0, 0, 255}));

    const BMPHeader h = BMP_GetHeader();
    EXPECT_EQ(h.Colors, 2);
    EXPECT_EQ(h.Bits, 8);
}

}  // namespace
