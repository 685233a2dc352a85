// PCX: the corpus of files written by netpbm and ImageMagick against their own decoders, the
// worked cases of the run-length coding and layouts, and files built here byte by byte for what
// those writers never produce (padded rows, missing palettes, truncation, lying headers).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "picture/PCX.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

using pictest::PixelAt;
using vtqtest::Bytes;

namespace {

struct PcxSpec {
    uint8_t version = 5, encoding = 1, bitsPerPlane = 8, planes = 1;
    uint16_t xmin = 0, ymin = 0, width = 1, height = 1, bytesPerLine = 0;
    Bytes headerPalette = {};  // up to 48 bytes at offset 16
};

Bytes PcxFile(const PcxSpec& s, const Bytes& data, const Bytes& tail = {}) {
    Bytes f(128, 0);
    f[0] = 0x0A;
    f[1] = s.version;
    f[2] = s.encoding;
    f[3] = s.bitsPerPlane;
    auto put16 = [&](size_t at, unsigned v) {
        f[at] = uint8_t(v);
        f[at + 1] = uint8_t(v >> 8);
    };
    put16(4, s.xmin);
    put16(6, s.ymin);
    put16(8, s.xmin + s.width - 1);
    put16(10, s.ymin + s.height - 1);
    std::copy(s.headerPalette.begin(), s.headerPalette.end(), f.begin() + 16);
    f[65] = s.planes;
    put16(66, s.bytesPerLine);
    f.insert(f.end(), data.begin(), data.end());
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

// A 256-colour palette block: the marker, then colour i = (i, 255 - i, i / 2).
Bytes PaletteBlock(bool marker = true) {
    Bytes b;
    if (marker) b.push_back(0x0C);
    for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    return b;
}

using Loaded = pictest::LoadedPicture;

TEST(PcxCorpus, EveryWrittenFileDecodesAsItsToolsDecodeIt) {
    vtqtest::ScratchDir dir;
    const auto cases = pictest::MakeCorpus(dir, "pcx");
    EXPECT_GE(pictest::CheckCorpus(cases, "PCX", dir), 20u);
}

TEST(PcxRunLength, WorkedCases) {
    struct Case {
        Bytes in, out;
        uint32_t room = 8;  // bytes the output may take
    } cases[] = {
        {{0xC3, 0x05}, {0x05, 0x05, 0x05}},
        {{0xC0}, {0xC0}},  // a run of nothing is taken as a literal
        {{0xC1, 0xC1}, {0xC1}},
        {{0xFF, 0x02}, {0x02}, 1},  // the run's count caps at the output's room
        {{0x07, 0xC2}, {0x07}},     // a run without its value ends the data
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        const uint32_t n = PCX_Expand(c.in.data(), uint32_t(c.in.size()), out, c.room);
        EXPECT_EQ(Bytes(out, out + n), c.out);
    }
}

TEST(PcxLayouts, WorkedCases) {
    vtqtest::ScratchDir dir;
    // 24 bits: a row of width 2 stored R0 R1 G0 G1 B0 B1.
    PcxSpec rgb{.encoding = 0, .planes = 3, .width = 2, .bytesPerLine = 2};
    vtqtest::WriteFile(dir / "rgb.pcx", PcxFile(rgb, {10, 11, 20, 21, 30, 31}));
    {
        Loaded l(dir / "rgb.pcx");
        ASSERT_NE(l.p.Data, nullptr);
        EXPECT_EQ(PixelAt(l.p, 0, 0), (std::vector<int>{10, 20, 30, 255}));
        EXPECT_EQ(PixelAt(l.p, 1, 0), (std::vector<int>{11, 21, 31, 255}));
        EXPECT_EQ(l.p.Bits, 24);
    }
    // An uncompressed 8-bit file takes its palette from its last 768 bytes.
    PcxSpec indexed{.encoding = 0, .width = 4, .bytesPerLine = 4};
    vtqtest::WriteFile(dir / "raw8.pcx", PcxFile(indexed, {0, 1, 200, 255}, PaletteBlock()));
    {
        Loaded l(dir / "raw8.pcx");
        ASSERT_NE(l.p.Data, nullptr);
        EXPECT_EQ(PixelAt(l.p, 2, 0), (std::vector<int>{200, 55, 100, 255}));
        EXPECT_EQ(PixelAt(l.p, 3, 0), (std::vector<int>{255, 0, 127, 255}));
    }
    // Xmin 10 and Xmax 19 give width 10.
    PcxSpec window{.xmin = 10, .width = 10, .bytesPerLine = 10};
    vtqtest::WriteFile(dir / "window.pcx", PcxFile(window, Bytes(10, 0xC1 - 1), PaletteBlock()));
    {
        Loaded l(dir / "window.pcx");
        EXPECT_EQ(l.p.Width, 10);
        EXPECT_EQ(PCX_GetHeader().XMax, 19);
    }
}

// Rows are as long as the header's bytes per line says. The reading that takes width / 8 bytes
// (1 bit) or width bytes (8 bits) a row shears every file whose rows carry filler.
TEST(PcxMend, RowsOfTheHeadersBytesPerLine) {
    vtqtest::ScratchDir dir;
    // 1 bit, width 10, rows of 4 bytes: row 0 has pixel 0 set, row 1 pixel 9.
    PcxSpec mono{.bitsPerPlane = 1, .width = 10, .height = 2, .bytesPerLine = 4};
    mono.headerPalette = {0, 0, 0, 255, 255, 255};
    vtqtest::WriteFile(dir / "mono.pcx", PcxFile(mono, {0x80, 0x00, 0x77, 0x77, 0x00, 0x40, 0x77, 0x77}));
    {
        Loaded l(dir / "mono.pcx");
        ASSERT_NE(l.p.Data, nullptr);
        for (unsigned x = 0; x < 10; ++x) {
            // Taken 1 byte a row, row 1 would start at the file's second byte (0x00, then 0x77...).
            EXPECT_EQ(PixelAt(l.p, x, 0)[0], x == 0 ? 255 : 0) << x;
            EXPECT_EQ(PixelAt(l.p, x, 1)[0], x == 9 ? 255 : 0) << x;
        }
    }
    // 8 bits, width 3, rows of 4 bytes (ImageMagick and netpbm write such rows for odd widths).
    PcxSpec indexed{.width = 3, .height = 2, .bytesPerLine = 4};
    vtqtest::WriteFile(dir / "odd8.pcx", PcxFile(indexed, {1, 2, 3, 99, 4, 5, 6, 99}, PaletteBlock()));
    {
        Loaded l(dir / "odd8.pcx");
        ASSERT_NE(l.p.Data, nullptr);
        const int want[2][3] = {{1, 2, 3}, {4, 5, 6}};  // read 3 bytes a row: {1, 2, 3}, {99, 4, 5}
        for (unsigned y = 0; y < 2; ++y) {
            for (unsigned x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(l.p, x, y)[0], want[y][x]);
        }
    }
}

// 2 and 4 bits in one plane are packed pixels, leftmost in the high bits; read as bitplanes they
// would be a different picture.
TEST(PcxMend, PackedPixels) {
    vtqtest::ScratchDir dir;
    Bytes palette;
    for (int i = 0; i < 16; ++i) palette.insert(palette.end(), {uint8_t(16 * i), uint8_t(i), 0});
    PcxSpec four{.bitsPerPlane = 4, .width = 4, .bytesPerLine = 2, .headerPalette = palette};
    vtqtest::WriteFile(dir / "p4.pcx", PcxFile(four, {0x1F, 0x80}));
    PcxSpec two{.bitsPerPlane = 2, .width = 5, .bytesPerLine = 2, .headerPalette = palette};
    vtqtest::WriteFile(dir / "p2.pcx", PcxFile(two, {0x1B, 0x80}));  // 00 01 10 11 | 10
    struct Case {
        const char* file;
        std::vector<int> indices;
    } cases[] = {{"p4.pcx", {1, 15, 8, 0}}, {"p2.pcx", {0, 1, 2, 3, 2}}};
    for (const Case& c : cases) {
        Loaded l(dir / c.file);
        ASSERT_NE(l.p.Data, nullptr) << c.file;
        for (size_t x = 0; x < c.indices.size(); ++x) {
            EXPECT_EQ(PixelAt(l.p, unsigned(x), 0)[1], c.indices[x]) << c.file << " x " << x;
        }
    }
}

// A file whose header palette is all zero has no palette (netpbm's reading): the standard colours,
// black and white first, instead of a black picture.
TEST(PcxMend, HeaderWithoutPalette) {
    vtqtest::ScratchDir dir;
    PcxSpec planar{.bitsPerPlane = 1, .planes = 4, .width = 8, .bytesPerLine = 1};
    // Pixels 0..7 take indices 0, 1, 2, 4, 8, 15, 9, 6.
    const Bytes planes = {0x46, 0x25, 0x15, 0x0E};
    vtqtest::WriteFile(dir / "std.pcx", PcxFile(planar, planes));
    Loaded l(dir / "std.pcx");
    ASSERT_NE(l.p.Data, nullptr);
    const std::vector<std::vector<int>> want = {{0, 0, 0, 255},     {255, 255, 255, 255}, {0, 170, 0, 255},
                                                {170, 0, 0, 255},   {85, 85, 85, 255},    {255, 255, 255, 255},
                                                {85, 85, 255, 255}, {170, 170, 0, 255}};
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(l.p, x, 0), want[x]) << x;
}

// Truncation: the rows the data reaches decode, the rest stay transparent black.
TEST(PcxBadInput, TruncatedRowsStayEmpty) {
    vtqtest::ScratchDir dir;
    PcxSpec rgb{.planes = 3, .width = 4, .height = 3, .bytesPerLine = 4};
    Bytes rows;
    for (int y = 0; y < 3; ++y) {
        for (int i = 0; i < 12; ++i) rows.push_back(uint8_t(10 * y + i));
    }
    Bytes cut(rows.begin(), rows.begin() + 18);  // row 0 whole, half of row 1
    vtqtest::WriteFile(dir / "cut.pcx", PcxFile(rgb, cut));
    Loaded l(dir / "cut.pcx");
    ASSERT_NE(l.p.Data, nullptr);
    EXPECT_EQ(PixelAt(l.p, 1, 0), (std::vector<int>{1, 5, 9, 255}));
    EXPECT_EQ(PixelAt(l.p, 1, 1), (std::vector<int>{11, 15, 0, 255}));  // blue plane missing
    for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(l.p, x, 2), (std::vector<int>{0, 0, 0, 0}));
}

TEST(PcxBadInput, LyingHeadersNeverReadOrAllocateBeyondTheFile) {
    vtqtest::ScratchDir dir;
    struct Case {
        const char* name;
        PcxSpec spec;
        bool decodes;
    } cases[] = {
        {"too_many_pixels", {.width = 65535, .height = 65535, .bytesPerLine = 65535}, false},
        {"huge_rows_few_pixels", {.planes = 4, .width = 1, .height = 60000, .bytesPerLine = 65535}, true},
        {"unsupported_layout", {.bitsPerPlane = 4, .planes = 2, .width = 4, .bytesPerLine = 2}, false},
        {"bits_16", {.bitsPerPlane = 16, .width = 4, .bytesPerLine = 8}, false},
        {"short_bytes_per_line", {.bitsPerPlane = 1, .width = 64, .height = 4, .bytesPerLine = 1}, true},
    };
    for (const Case& c : cases) {
        vtqtest::WriteFile(dir / c.name, PcxFile(c.spec, {0xFF, 0xC5, 0x07, 0x01}));
        Loaded l(dir / c.name);
        EXPECT_EQ(l.p.Format, PICTURE_PCX) << c.name;
        EXPECT_EQ(l.p.Data != nullptr, c.decodes) << c.name;
    }
    // The end of the window before its start.
    Bytes backwards = PcxFile({.width = 2, .bytesPerLine = 2}, {1, 2});
    backwards[8] = 0;  // Xmax 0 < Xmin? make Xmin 5
    backwards[4] = 5;
    vtqtest::WriteFile(dir / "backwards.pcx", backwards);
    Loaded l(dir / "backwards.pcx");
    EXPECT_EQ(l.p.Data, nullptr);
    // A file of the signature byte alone.
    vtqtest::WriteFile(dir / "byte.pcx", {0x0A});
    Loaded one(dir / "byte.pcx");
    EXPECT_EQ(one.p.Format, PICTURE_PCX);
    EXPECT_EQ(one.p.Data, nullptr);
}

}  // namespace
