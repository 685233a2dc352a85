// XBM: the corpus of files written by netpbm and ImageMagick against their decoding, the worked
// cases of both forms, and texts built here for spacing, short values, several images and files
// that end in the middle of a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/XBM.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

using pictest::PixelAt;
using Loaded = pictest::LoadedPicture;

namespace {

// The pixels of row y as '#' (black) and '.' (white), over the buffer's width.
std::string Row(const Picture& p, unsigned y) {
    std::string s;
    for (unsigned x = 0; x < p.BufferWidth; ++x) {
        const std::vector<int> px = PixelAt(p, x, y);
        s += px == std::vector<int>{0, 0, 0, 255} ? '#' : px == std::vector<int>{255, 255, 255, 255} ? '.' : '?';
    }
    return s;
}

TEST(XbmCorpus, EveryWrittenFileDecodesAsItsToolsDecodeIt) {
    vtqtest::ScratchDir dir;
    const auto cases = pictest::MakeCorpus(dir, "xbm");
    EXPECT_GE(pictest::CheckCorpus(cases, "XBM", dir), 14u);
}

struct TextCase {
    const char* name;
    const char* text;
    unsigned width, height, bufferWidth;
    std::vector<std::string> rows;
};

// Worked cases, and the mends: X10 rows are whole words (read in pairs across rows, a width of
// 20 would shear); numbers after tabs, and values of one digit, read as written; when values run
// out the rest is white; of several images the first is read.
TEST(XbmText, Cases) {
    const TextCase cases[] = {
        {"x11",
         "#define t_width 10\n#define t_height 2\nstatic char t_bits[] = {0x01, 0x02, 0x00, 0x00};\n",
         10,
         2,
         16,
         {"#........#......", "................"}},
        {"x10_word",
         "#define t_width 16\n#define t_height 1\nstatic short t_bits[] = { 0x8001 };\n",
         16,
         1,
         16,
         {"#..............#"}},
        {"upper_case",
         "#define T_WIDTH 8\n#define T_HEIGHT 1\nstatic char T_BITS[] = { 0X0F };\n",
         8,
         1,
         8,
         {"####...."}},
        {"x10_width_20",
         "#define t_width 20\n#define t_height 2\nstatic short t_bits[] = {0x0001, 0x0008, 0x8000, 0x0001};\n",
         20,
         2,
         32,
         {"#..................#............", "...............##..............."}},
        {"tabs_and_short_values",
         "#define\tt_width\t\t10\n#define t_height \t 2\nstatic char t_bits[] = {\n\t0x1,0x2 ,\n 0x00,0xf};\n",
         10,
         2,
         16,
         {"#........#......", "........####...."}},
        {"values_run_out",
         "#define t_width 8\n#define t_height 3\nstatic char t_bits[] = { 0xFF };\n",
         8,
         3,
         8,
         {"########", "........", "........"}},
        {"two_images",
         "#define a_width 8\n#define a_height 1\nstatic char a_bits[] = { 0x81 };\n"
         "#define b_width 16\n#define b_height 2\nstatic char b_bits[] = { 0xFF, 0xFF, 0xFF, 0xFF };\n",
         8,
         1,
         8,
         {"#......#"}},
        {"ends_in_value",
         "#define t_width 16\n#define t_height 1\nstatic char t_bits[] = { 0x3",
         16,
         1,
         16,
         {"##.............."}},
        {"ends_at_prefix", "#define t_width 8\n#define t_height 1\nstatic char t_bits[] = { 0x", 8, 1, 8, {"........"}},
    };
    vtqtest::ScratchDir dir;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        vtqtest::WriteText(path, c.text);
        ASSERT_EQ(Picture_Check(path.c_str(), 0), PICTURE_XBM);
        Loaded l(path);
        ASSERT_NE(l.p.Data, nullptr);
        EXPECT_EQ(l.p.Width, c.width);
        EXPECT_EQ(l.p.Height, c.height);
        EXPECT_EQ(l.p.BufferWidth, c.bufferWidth);
        EXPECT_EQ(l.p.Bits, 1);
        for (unsigned y = 0; y < c.rows.size(); ++y) EXPECT_EQ(Row(l.p, y), c.rows[y]) << "row " << y;
    }
}

TEST(XbmText, HeaderFields) {
    vtqtest::ScratchDir dir;
    vtqtest::WriteText(
        dir / "hot.xbm",
        "#define c_width 8\n#define c_height 2\n#define c_x_hot 3\n#define c_hot_x 5\n#define c_hot_y 1\n"
        "static char c_bits[] = { 0x00, 0x00 };\n");
    vtqtest::WriteText(dir / "plain.xbm", "#define p_width 9\n#define p_height 2\nstatic char p_bits[] = {0,0,0,0};\n");
    {
        Loaded l(dir / "hot.xbm");
        const XBMHeader h = XBM_GetHeader();
        EXPECT_EQ(h.HotX, 5);
        EXPECT_EQ(h.HotY, 1);
        EXPECT_EQ(h.Form, 11);
        EXPECT_EQ(h.Size, 2u * 1 * 32);
    }
    {
        Loaded l(dir / "plain.xbm");
        const XBMHeader h = XBM_GetHeader();
        EXPECT_EQ(h.HotX, 0);
        EXPECT_EQ(h.BytesPerRow, 2);
        EXPECT_EQ(h.DataPosition, 0u);  // no "0x" value at all: an all-white picture
        ASSERT_NE(l.p.Data, nullptr);
        EXPECT_EQ(Row(l.p, 1), "................");
    }
}

TEST(XbmBadInput, SizesThatCannotBeShown) {
    vtqtest::ScratchDir dir;
    const char* texts[] = {
        "#define t_width 0\n#define t_height 4\nstatic char t_bits[] = { 0x01 };\n",
        "#define t_width\n#define t_height\nstatic char t_bits[] = { 0x01 };\n",
        "#define t_width 99999999\n#define t_height 4\nstatic char t_bits[] = { 0x01 };\n",
        "#define t_width 65535\n#define t_height 65535\nstatic char t_bits[] = { 0x01 };\n",
    };
    for (const char* text : texts) {
        vtqtest::WriteText(dir / "bad.xbm", text);
        Loaded l(dir / "bad.xbm");
        EXPECT_EQ(l.p.Format, PICTURE_XBM) << text;
        EXPECT_EQ(l.p.Data, nullptr) << text;
    }
}

}  // namespace
