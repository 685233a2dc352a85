// IFF ILBM and PBM: the corpus of files written by netpbm (and by the fixture script for the modes
// netpbm does not write) against netpbm's decoding, the worked cases of the chunk walk and
// ByteRun1, and files built here for padding, masks, display modes and damaged data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/LBM.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

using pictest::PixelAt;
using vtqtest::Bytes;
using Loaded = pictest::LoadedPicture;
using Pixel = std::vector<int>;

namespace {

void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

Bytes Chunk(const char* id, const Bytes& body) {
    Bytes c(id, id + 4);
    Put32(c, uint32_t(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() & 1) c.push_back(0);
    return c;
}

struct Bmhd {
    uint16_t width = 8, height = 1;
    uint8_t planes = 1, masking = 0, compression = 0;
    uint16_t transparent = 0;
};

Bytes BmhdChunk(const Bmhd& h) {
    Bytes b = {uint8_t(h.width >> 8),
               uint8_t(h.width),
               uint8_t(h.height >> 8),
               uint8_t(h.height),
               0,
               0,
               0,
               0,
               h.planes,
               h.masking,
               h.compression,
               0,
               uint8_t(h.transparent >> 8),
               uint8_t(h.transparent),
               1,
               1,
               uint8_t(h.width >> 8),
               uint8_t(h.width),
               uint8_t(h.height >> 8),
               uint8_t(h.height)};
    return Chunk("BMHD", b);
}

Bytes Form(const char* type, const std::vector<Bytes>& chunks) {
    Bytes body(type, type + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes f = {'F', 'O', 'R', 'M'};
    Put32(f, uint32_t(body.size()));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Plane rows of `bytes` bytes for pixel codes, bit 7 leftmost.
Bytes Planes(const std::vector<unsigned>& codes, unsigned planes, size_t bytes) {
    Bytes out;
    for (unsigned p = 0; p < planes; ++p) {
        Bytes row(bytes, 0);
        for (size_t x = 0; x < codes.size(); ++x) {
            if ((codes[x] >> p) & 1u) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Colour i = (10 i, 10 i + 1, 10 i + 2), each modulo 256, for `count` entries.
Bytes Cmap(unsigned count) {
    Bytes b;
    for (unsigned i = 0; i < count; ++i) b.insert(b.end(), {uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2)});
    return Chunk("CMAP", b);
}

Pixel Colour(unsigned i, int alpha = 255) { return {uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2), alpha}; }

TEST(LbmCorpus, EveryWrittenFileDecodesAsNetpbmDecodesIt) {
    vtqtest::ScratchDir dir;
    const auto cases = pictest::MakeCorpus(dir, "ilbm");
    EXPECT_GE(pictest::CheckCorpus(cases, "IFF", dir), 30u);
}

TEST(LbmByteRun1, WorkedCases) {
    struct Case {
        Bytes in, out;
    } cases[] = {
        {{0xFE, 0x07}, {0x07, 0x07, 0x07}},
        {{0x02, 0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
        {{0x80, 0x00, 0x05}, {0x05}},
        {{0x04, 0x09, 0x08}, {0x09, 0x08}},  // a literal run cut by the end keeps what is there
        {{0xFF}, {}},                        // a repeat without its byte ends the data
    };
    for (const Case& c : cases) {
        Bytes out(8, 0);
        const uint64_t n = LBM_Expand(c.in, out);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(n)), c.out);
    }
    Bytes small(2, 0);
    EXPECT_EQ(LBM_Expand(Bytes{0x81, 0x01}, small), 128u);  // counts past what it may write
}

TEST(LbmChunks, WorkedCases) {
    vtqtest::ScratchDir dir;
    // A width of 20: buffer width 24; the annotation keeps 127 of 200 bytes and the walk goes on
    // past it; an odd chunk of 5 bytes is followed by the next one 6 bytes later.
    const Bytes text(200, 'a');
    const Bytes file = Form(
        "ILBM", {BmhdChunk({.width = 20, .height = 1, .planes = 1}), Chunk("ANNO", text), Chunk("ODDS", Bytes(5, 0xEE)),
                 Cmap(2), Chunk("BODY", Planes(std::vector<unsigned>(20, 1), 1, 4))});
    vtqtest::WriteFile(dir / "w20.iff", file);
    Loaded l(dir / "w20.iff");
    ASSERT_NE(l.p.Data, nullptr);
    EXPECT_EQ(l.p.Width, 20);
    EXPECT_EQ(l.p.BufferWidth, 24);
    EXPECT_EQ(l.p.Bits, 1);
    const LBMHeader h = LBM_GetHeader();
    EXPECT_EQ(std::string(h.Annotation), std::string(127, 'a'));
    EXPECT_EQ(h.PaletteCount, 2);
    EXPECT_EQ(PixelAt(l.p, 19, 0), Colour(1));
    EXPECT_EQ(PixelAt(l.p, 20, 0), (Pixel{0, 0, 0, 0}));  // filler columns
}

TEST(LbmLayouts, TwentyFourPlanes) {
    vtqtest::ScratchDir dir;
    std::vector<unsigned> codes(8, 0);
    codes[3] = 1u | 1u << 8;  // plane 0 and plane 8
    codes[5] = 0xFFFFFF;
    vtqtest::WriteFile(dir / "deep.iff",
                       Form("ILBM", {BmhdChunk({.planes = 24}), Chunk("BODY", Planes(codes, 24, 2))}));
    Loaded l(dir / "deep.iff");
    ASSERT_NE(l.p.Data, nullptr);
    EXPECT_EQ(PixelAt(l.p, 3, 0), (Pixel{1, 1, 0, 255}));
    EXPECT_EQ(PixelAt(l.p, 5, 0), (Pixel{255, 255, 255, 255}));
}

// Plane rows are padded to 16-bit words. Read as width / 8 rounded up (3 bytes for width 20),
// every row after the first would start inside the previous one's padding.
TEST(LbmMend, PlaneRowsPaddedToWords) {
    vtqtest::ScratchDir dir;
    std::vector<std::vector<unsigned>> rows = {std::vector<unsigned>(20, 0), std::vector<unsigned>(20, 0)};
    rows[0][0] = 3;
    rows[1][19] = 2;
    Bytes body = Planes(rows[0], 2, 4);
    const Bytes second = Planes(rows[1], 2, 4);
    body.insert(body.end(), second.begin(), second.end());
    vtqtest::WriteFile(dir / "pad.iff", Form("ILBM", {BmhdChunk({.width = 20, .height = 2, .planes = 2}), Cmap(4),
                                                      Chunk("BODY", body)}));
    Loaded l(dir / "pad.iff");
    ASSERT_NE(l.p.Data, nullptr);
    for (unsigned x = 0; x < 20; ++x) {
        EXPECT_EQ(PixelAt(l.p, x, 0), Colour(x == 0 ? 3 : 0)) << x;
        EXPECT_EQ(PixelAt(l.p, x, 1), Colour(x == 19 ? 2 : 0)) << x;
    }
    // A writer that pads plane rows to bytes only: a BODY of exactly those rows is read that way.
    Bytes tight = Planes(rows[0], 2, 3);
    const Bytes tight2 = Planes(rows[1], 2, 3);
    tight.insert(tight.end(), tight2.begin(), tight2.end());
    vtqtest::WriteFile(dir / "tight.iff", Form("ILBM", {BmhdChunk({.width = 20, .height = 2, .planes = 2}), Cmap(4),
                                                        Chunk("BODY", tight)}));
    Loaded t(dir / "tight.iff");
    ASSERT_NE(t.p.Data, nullptr);
    EXPECT_EQ(PixelAt(t.p, 0, 0), Colour(3));
    EXPECT_EQ(PixelAt(t.p, 19, 1), Colour(2));
    EXPECT_EQ(PixelAt(t.p, 18, 1), Colour(0));
}

// Masking 1 puts a mask plane after each row's planes: skipping it would shear the picture, and
// its clear bits are transparent. Masking 2 makes the transparent colour's pixels transparent.
TEST(LbmMend, MaskPlaneAndTransparentColour) {
    vtqtest::ScratchDir dir;
    const std::vector<unsigned> row0 = {0, 1, 2, 3, 0, 1, 2, 3}, row1 = {3, 3, 3, 3, 1, 1, 1, 1};
    const std::vector<unsigned> mask = {1, 0, 1, 0, 1, 1, 0, 0};
    Bytes body;
    for (const auto* row : {&row0, &row1}) {
        const Bytes planes = Planes(*row, 2, 2), m = Planes(mask, 1, 2);
        body.insert(body.end(), planes.begin(), planes.end());
        body.insert(body.end(), m.begin(), m.end());
    }
    vtqtest::WriteFile(dir / "mask.iff", Form("ILBM", {BmhdChunk({.height = 2, .planes = 2, .masking = 1}), Cmap(4),
                                                       Chunk("BODY", body)}));
    Loaded l(dir / "mask.iff");
    ASSERT_NE(l.p.Data, nullptr);
    for (unsigned x = 0; x < 8; ++x) {
        EXPECT_EQ(PixelAt(l.p, x, 0), Colour(row0[x], mask[x] ? 255 : 0)) << x;
        EXPECT_EQ(PixelAt(l.p, x, 1), Colour(row1[x], mask[x] ? 255 : 0)) << x;
    }
    vtqtest::WriteFile(dir / "transparent.iff", Form("ILBM", {BmhdChunk({.planes = 2, .masking = 2, .transparent = 2}),
                                                              Cmap(4), Chunk("BODY", Planes(row0, 2, 2))}));
    Loaded t(dir / "transparent.iff");
    ASSERT_NE(t.p.Data, nullptr);
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(t.p, x, 0), Colour(row0[x], row0[x] == 2 ? 0 : 255)) << x;
}

// The CAMG display modes: Extra-Halfbrite doubles 32 colours with halves; Hold-And-Modify
// changes the top bits of one channel of the colour to its left (HAM6: 4 bits, HAM8: 6 bits),
// starting every row from black. Plane counts other than 4, 5, 8 and 24 decode too.
TEST(LbmMend, DisplayModesAndPlaneCounts) {
    vtqtest::ScratchDir dir;
    Bytes camgHalf, camgHam;
    Put32(camgHalf, 0x80);
    Put32(camgHam, 0x800);
    // Palette: colour 3 = (30, 31, 32); colour 33 = colour 1 halved = (5, 5, 6).
    const std::vector<unsigned> ehb = {3, 33, 63, 0, 0, 0, 0, 0};
    vtqtest::WriteFile(dir / "ehb.iff", Form("ILBM", {BmhdChunk({.planes = 6}), Cmap(32), Chunk("CAMG", camgHalf),
                                                      Chunk("BODY", Planes(ehb, 6, 2))}));
    {
        Loaded l(dir / "ehb.iff");
        ASSERT_NE(l.p.Data, nullptr);
        EXPECT_EQ(PixelAt(l.p, 0, 0), Colour(3));
        EXPECT_EQ(PixelAt(l.p, 1, 0), (Pixel{5, 5, 6, 255}));
        EXPECT_EQ(PixelAt(l.p, 2, 0), (Pixel{27, 27, 28, 255}));  // colour 31 = (54, 55, 56)
    }
    // HAM6: red 5, then colour 3, then red 1 (keeps the low 4 bits of 30), green 15, blue 0.
    const std::vector<unsigned> ham6 = {0x20 | 5, 3, 0x20 | 1, 0x30 | 15, 0x10 | 0, 0, 0, 0};
    vtqtest::WriteFile(dir / "ham6.iff", Form("ILBM", {BmhdChunk({.height = 2, .planes = 6}), Cmap(16),
                                                       Chunk("CAMG", camgHam), Chunk("BODY", [&] {
                                                           Bytes b = Planes(ham6, 6, 2);
                                                           const Bytes r = Planes({0x30 | 2}, 6, 2);
                                                           b.insert(b.end(), r.begin(), r.end());
                                                           return b;
                                                       }())}));
    {
        Loaded l(dir / "ham6.iff");
        ASSERT_NE(l.p.Data, nullptr);
        const std::vector<Pixel> want = {{80, 0, 0, 255},
                                         {30, 31, 32, 255},
                                         {30 % 16 + 16, 31, 32, 255},
                                         {30 % 16 + 16, 31 % 16 + 240, 32, 255},
                                         {30 % 16 + 16, 31 % 16 + 240, 32 % 16, 255}};
        for (unsigned x = 0; x < want.size(); ++x) EXPECT_EQ(PixelAt(l.p, x, 0), want[x]) << x;
        EXPECT_EQ(PixelAt(l.p, 0, 1), (Pixel{0, 32, 0, 255}));  // the second row starts from black
    }
    // HAM8: control in the top two planes; green 63 gives 252 plus the kept 2 low bits.
    const std::vector<unsigned> ham8 = {1, 0xC0 | 63, 0x80 | 2};
    vtqtest::WriteFile(dir / "ham8.iff", Form("ILBM", {BmhdChunk({.planes = 8}), Cmap(64), Chunk("CAMG", camgHam),
                                                       Chunk("BODY", Planes(ham8, 8, 2))}));
    {
        Loaded l(dir / "ham8.iff");
        ASSERT_NE(l.p.Data, nullptr);
        EXPECT_EQ(PixelAt(l.p, 0, 0), Colour(1));
        EXPECT_EQ(PixelAt(l.p, 1, 0), (Pixel{10, 252 | (11 & 3), 12, 255}));
        EXPECT_EQ(PixelAt(l.p, 2, 0), (Pixel{8 | (10 & 3), 252 | (11 & 3), 12, 255}));
    }
    // 1, 2, 3, 6 and 7 planes without display modes: plain palette indices.
    for (uint8_t planes : {1, 2, 3, 6, 7}) {
        const unsigned top = (1u << planes) - 1;
        const std::vector<unsigned> codes = {top, 0, 1, top / 2};
        const std::string name = dir / ("planes" + std::to_string(planes) + ".iff");
        vtqtest::WriteFile(name, Form("ILBM", {BmhdChunk({.planes = planes}), Cmap(top + 1),
                                               Chunk("BODY", Planes(codes, planes, 2))}));
        Loaded l(name);
        ASSERT_NE(l.p.Data, nullptr) << int(planes);
        for (unsigned x = 0; x < codes.size(); ++x) {
            EXPECT_EQ(PixelAt(l.p, x, 0), Colour(codes[x])) << int(planes) << " x " << x;
        }
    }
}

TEST(LbmPbm, ChunkyRowsPaddedToEven) {
    vtqtest::ScratchDir dir;
    // Width 3: rows of 4 bytes, ByteRun1 coded row by row.
    const Bytes body = {0x02, 1, 2, 3, 0x00, 9, 0x02, 4, 5, 6, 0x00, 9};
    vtqtest::WriteFile(dir / "pbm.iff",
                       Form("PBM ", {BmhdChunk({.width = 3, .height = 2, .planes = 8, .compression = 1}), Cmap(8),
                                     Chunk("BODY", body)}));
    Loaded l(dir / "pbm.iff");
    ASSERT_NE(l.p.Data, nullptr);
    EXPECT_EQ(l.p.BufferWidth, 8);
    const unsigned want[2][3] = {{1, 2, 3}, {4, 5, 6}};  // rows of 3 bytes would give {9, 4, 5} below
    for (unsigned y = 0; y < 2; ++y) {
        for (unsigned x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(l.p, x, y), Colour(want[y][x])) << x << "," << y;
    }
}

TEST(LbmBadInput, DamagedFiles) {
    vtqtest::ScratchDir dir;
    const std::vector<unsigned> codes = {1, 2, 3, 1, 2, 3, 1, 2};
    Bytes twoRows = Planes(codes, 2, 2);
    const Bytes again = twoRows;
    twoRows.insert(twoRows.end(), again.begin(), again.end());
    struct Case {
        const char* name;
        Bytes file;
        bool decodes;
    } cases[] = {
        {"no_bmhd", Form("ILBM", {Cmap(4), Chunk("BODY", twoRows)}), false},
        {"no_body", Form("ILBM", {BmhdChunk({.height = 2, .planes = 2}), Cmap(4)}), false},
        {"planes_12", Form("ILBM", {BmhdChunk({.planes = 12}), Chunk("BODY", Bytes(24, 0))}), false},
        {"planes_0", Form("ILBM", {BmhdChunk({.planes = 0}), Chunk("BODY", Bytes(4, 0))}), false},
        {"compression_2", Form("ILBM", {BmhdChunk({.planes = 1, .compression = 2}), Chunk("BODY", Bytes(4, 0))}),
         false},
        {"huge",
         Form("ILBM", {BmhdChunk({.width = 65535, .height = 65535, .planes = 8, .compression = 1}),
                       Chunk("BODY", Bytes{0x81, 0})}),
         false},
        {"short_bmhd", Form("ILBM", {Chunk("BMHD", Bytes(10, 1)), Chunk("BODY", twoRows)}), false},
        {"bmhd_after_body", Form("ILBM", {Cmap(4), Chunk("BODY", twoRows), BmhdChunk({.height = 2, .planes = 2})}),
         true},
        {"short_cmap", Form("ILBM", {BmhdChunk({.height = 2, .planes = 2}), Cmap(2), Chunk("BODY", twoRows)}), true},
        {"wide_compressed",
         Form("ILBM", {BmhdChunk({.width = 65535, .height = 1, .planes = 1, .compression = 1}),
                       Chunk("BODY", Bytes{0x81, 0xAA})}),
         false},
    };
    for (const Case& c : cases) {
        vtqtest::WriteFile(dir / c.name, c.file);
        Loaded l(dir / c.name);
        EXPECT_EQ(l.p.Format, PICTURE_IFF) << c.name;
        EXPECT_EQ(l.p.Data != nullptr, c.decodes) << c.name;
    }
    {
        // Indices past a short palette are black; the palette's own entries still show.
        Loaded l(dir / "short_cmap");
        ASSERT_NE(l.p.Data, nullptr);
        EXPECT_EQ(PixelAt(l.p, 0, 0), Colour(1));
        EXPECT_EQ(PixelAt(l.p, 1, 0), (Pixel{0, 0, 0, 255}));
    }
    // A BODY cut after two of its three rows: those decode, the third stays transparent black; the
    // form, which claims more than the file holds, is cut to the file.
    Bytes threeRows = twoRows;
    threeRows.insert(threeRows.end(), again.begin(), again.end());
    Bytes cut = Form("ILBM", {BmhdChunk({.height = 3, .planes = 2}), Cmap(4), Chunk("BODY", threeRows)});
    cut.resize(cut.size() - 4);
    vtqtest::WriteFile(dir / "cut.iff", cut);
    Loaded l(dir / "cut.iff");
    ASSERT_NE(l.p.Data, nullptr);
    for (unsigned x = 0; x < 8; ++x) {
        EXPECT_EQ(PixelAt(l.p, x, 0), Colour(codes[x])) << x;
        EXPECT_EQ(PixelAt(l.p, x, 1), Colour(codes[x])) << x;
        EXPECT_EQ(PixelAt(l.p, x, 2), (Pixel{0, 0, 0, 0})) << x;
    }
}

}  // namespace
