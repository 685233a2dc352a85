// PNM decoding: files written by ImageMagick and netpbm against the tools' own reading, the header
// as the netpbm formats define it (comments and whitespace anywhere, P7's keyword lines), sample
// scaling, and short or damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/PXM.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

namespace {

using vtqtest::Bytes;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using pictest::Decoded;
Decoded Decode(const Bytes& file) { return pictest::DecodeAs(file, PICTURE_PNM); }

Bytes Grey(uint8_t v, uint8_t a = 255) { return {v, v, v, a}; }
using pictest::Pixels;

TEST(PnmCorpus, DecodesLikeTheToolsThatWroteThem) {
    vtqtest::ScratchDir dir;
    const auto cases = pictest::MakeCorpus(dir, "pnm");
    EXPECT_GE(pictest::CheckCorpus(cases, "PNM", dir), 30u);
}

struct Case {
    const char* name;
    Bytes file;
    uint16_t width, height;
    Bytes pixels;  // all of them, top row first
};

// Files a reader of the one fixed layout (a comment line, single separators, 8-bit samples)
// reads correctly decode the same.
TEST(PnmLayout, FixedLayoutFilesStillDecode) {
    const Case cases[] = {
        {"P5 with a comment line", Concat(Text("P5\n# c\n2 1\n255\n"), {0, 255}), 2, 1, Pixels({Grey(0), Grey(255)})},
        {"P1 0 1 0 1", Text("P1\n# c\n4 1\n0 1 0 1\n"), 4, 1, Pixels({Grey(255), Grey(0), Grey(255), Grey(0)})},
        {"maxval 15", Concat(Text("P5\n# c\n3 1\n15\n"), {15, 1, 4}), 3, 1, Pixels({Grey(255), Grey(17), Grey(68)})},
        {"P6", Concat(Text("P6\n# c\n1 1\n255\n"), {10, 20, 30}), 1, 1, Bytes{10, 20, 30, 255}},
        {"P4 width 8", Concat(Text("P4\n# c\n8 1\n"), {0xA5}), 8, 1,
         Pixels({Grey(0), Grey(255), Grey(0), Grey(255), Grey(255), Grey(0), Grey(255), Grey(0)})},
        {"P3", Text("P3\n# c\n1 1\n7\n7 0 4\n"), 1, 1, Bytes{255, 0, 145, 255}},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(c.file);
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.width, c.width) << c.name;
        EXPECT_EQ(d.height, c.height) << c.name;
        EXPECT_EQ(d.pixels, c.pixels) << c.name;
    }
}

// What the fixed-layout reader gets wrong, read as the formats define it. literal: what that
// reader decodes (empty when it decodes nothing useful).
TEST(PnmMends, ReadsThePublishedFormat) {
    const struct {
        Case c;
        Bytes literal;
    } cases[] = {
        // No comment line: the fixed reader skips the dimensions with it.
        {{"no comment line", Concat(Text("P6\n1 1\n255\n"), {10, 20, 30}), 1, 1, Bytes{10, 20, 30, 255}}, {}},
        {{"comments between every field", Concat(Text("P5#a\n2#b\n#c\n1 # d\n255\n"), {7, 9}), 2, 1,
          Pixels({Grey(7), Grey(9)})},
         {}},
        {{"runs of whitespace, CR LF", Concat(Text("P5\r\n  2\t\t1\r\n255\n"), {7, 9}), 2, 1,
          Pixels({Grey(7), Grey(9)})},
         {}},
        // A sample above maxval is maxval (the fixed reader keeps its low 8 bits: 300 -> 44).
        {{"sample above maxval", Text("P2\n# c\n2 1\n255\n300 7\n"), 2, 1, Pixels({Grey(255), Grey(7)})},
         Pixels({Grey(44), Grey(7)})},
        // 16-bit samples, most significant byte first.
        {{"16-bit raw", Concat(Text("P5\n2 1\n65535\n"), {0xFF, 0xFF, 0x80, 0x00}), 2, 1,
          Pixels({Grey(255), Grey(127)})},
         {}},
        {{"16-bit plain", Text("P2 2 1 1000 1000 500"), 2, 1, Pixels({Grey(255), Grey(127)})}, {}},
        // P4 rows are whole bytes: width 3 takes one byte a row.
        {{"P4 width 3", Concat(Text("P4\n3 2\n"), {0x40, 0xA0}), 3, 2,
          Pixels({Grey(255), Grey(0), Grey(255), Grey(0), Grey(255), Grey(0)})},
         {}},
        // P1 digits need no whitespace between them.
        {{"P1 packed digits", Text("P1\n3 1\n010"), 3, 1, Pixels({Grey(255), Grey(0), Grey(255)})}, {}},
        // P7: keyword lines up to ENDHDR.
        {{"P7 RGB_ALPHA",
          Concat(Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), {1, 2, 3, 4}), 1, 1,
          Bytes{1, 2, 3, 4}},
         {}},
        {{"P7 GRAYSCALE_ALPHA, 16-bit",
          Concat(Text("P7\n# c\nHEIGHT 1\nWIDTH 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"),
                 {0x12, 0x34, 0xFF, 0xFF}),
          1, 1, Grey(0x12, 255)},
         {}},
        {{"P7 BLACKANDWHITE",
          Concat(Text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n"), {0, 1}), 2, 1,
          Pixels({Grey(0), Grey(255)})},
         {}},
        {{"P7 RGB", Concat(Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 7\nTUPLTYPE RGB\nENDHDR\n"), {7, 4, 0}), 1, 1,
          Bytes{255, 145, 0, 255}},
         {}},
    };
    for (const auto& m : cases) {
        const Decoded d = Decode(m.c.file);
        ASSERT_TRUE(d.ok) << m.c.name;
        EXPECT_EQ(d.width, m.c.width) << m.c.name;
        EXPECT_EQ(d.height, m.c.height) << m.c.name;
        EXPECT_EQ(d.pixels, m.c.pixels) << m.c.name;
        if (!m.literal.empty()) {
            EXPECT_NE(m.c.pixels, m.literal) << m.c.name;
        }
    }
}

TEST(PnmLayout, ReadNumberSkipsWhitespaceAndComments) {
    vtqtest::ScratchDir dir;
    const std::string path = dir / "n.pgm";
    vtqtest::WriteText(path, "P2 # x\n 12#y\n\t345 99999999 z");
    PXM_Load(path.c_str());
    PXM_Pos = 2;
    EXPECT_EQ(PXM_ReadNumber(), 12u);
    EXPECT_EQ(PXM_ReadNumber(), 345u);
    EXPECT_EQ(PXM_ReadNumber(), 65536u);  // past every 16-bit field
    EXPECT_EQ(PXM_ReadNumber(), 0u);      // "z" is no number
    EXPECT_EQ(PXM_Pos, 27u);              // at the "z"
    PXM_UnLoad();
}

TEST(PnmDamaged, RefusesHeadersItCannotTrust) {
    const struct {
        const char* name;
        std::string file;
    } refused[] = {
        {"zero width", "P5 0 1 255 x"},
        {"no height", "P5 1"},
        {"maxval 0", "P5 1 1 0 x"},
        {"maxval past 16 bits", "P5 1 1 70000 xx"},
        {"over the pixel limit", "P5 65535 65535 255 x"},
        {"width past 16 bits", "P5 70000 1 255 x"},
        {"P7 without ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n"},
        {"P7 without DEPTH", "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\nx"},
        {"P7 depth 5", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\nxxxxx"},
        {"letters for the width", "P6 one 1 255 xxx"},
    };
    for (const auto& c : refused) EXPECT_FALSE(Decode(Text(c.file)).ok) << c.name;
}

// Pixels the file does not supply stay 0 (transparent black), whatever the type.
TEST(PnmDamaged, ShortFilesKeepWhatTheyHold) {
    const Case cases[] = {
        {"raw cut inside a pixel", Concat(Text("P6 2 2 255\n"), {1, 2, 3, 4, 5}), 2, 2,
         Pixels({Bytes{1, 2, 3, 255}, Bytes(4, 0), Bytes(4, 0), Bytes(4, 0)})},
        {"16-bit cut inside a sample", Concat(Text("P5 2 1 65535\n"), {0xFF, 0xFF, 0x12}), 2, 1,
         Pixels({Grey(255), Bytes(4, 0)})},
        {"plain cut", Text("P2 3 1 255 5 6"), 3, 1, Pixels({Grey(5), Grey(6), Bytes(4, 0)})},
        {"plain with junk", Text("P3 2 1 255 1 2 3 4 x 6"), 2, 1, Pixels({Bytes{1, 2, 3, 255}, Bytes(4, 0)})},
        {"P1 cut", Text("P1 3 1 1"), 3, 1, Pixels({Grey(0), Bytes(4, 0), Bytes(4, 0)})},
        {"P4 cut", Concat(Text("P4 9 2\n"), {0xFF, 0x80}), 9, 2,
         Concat(Pixels({Grey(0), Grey(0), Grey(0), Grey(0), Grey(0), Grey(0), Grey(0), Grey(0), Grey(0)}),
                Bytes(9 * 4, 0))},
        {"no data at all", Text("P6 1 1 255\n"), 1, 1, Bytes(4, 0)},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(c.file);
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.pixels, c.pixels) << c.name;
    }
}

}  // namespace
