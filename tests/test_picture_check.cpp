// Format detection by content, loading dispatch, conversion kinds and the drawing colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "picture/HAM68.h"
#include "picture/picture.h"
#include "test_picture_support.h"

using pictest::Bytes;

namespace {

// Copies the characters with no terminating zero, so the byte count equals s.size(); this lets
// text sit between binary runs in the Concat cases.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Takes the first part by value and appends to that copy, so calls can nest without changing the
// caller's vectors.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds an 18-byte TGA-shaped header with only the image type (byte 2) and pixel depth (byte 16)
// set. The ID length, colour map type and all sizes stay 0.
Bytes TgaLike(uint8_t imageType, uint8_t depth) {
    Bytes b(18, 0);
    b[2] = imageType;
    b[16] = depth;
    return b;
}

// A whole TGA header: ID length, colour map type and entries, image type, size and depth.
Bytes TgaHeader(uint8_t idLength, uint8_t mapType, uint8_t imageType, uint16_t mapLength, uint8_t mapDepth,
                uint8_t depth, uint16_t width = 4, uint16_t height = 2) {
    // Multi-byte fields are written little-endian, low byte first: the colour map length at 5-6,
    // the width at 12-13 and the height at 14-15.
    Bytes b(18, 0);
    b[0] = idLength;
    b[1] = mapType;
    b[2] = imageType;
    b[5] = uint8_t(mapLength), b[6] = uint8_t(mapLength >> 8);
    b[7] = mapDepth;
    b[12] = uint8_t(width), b[13] = uint8_t(width >> 8);
    b[14] = uint8_t(height), b[15] = uint8_t(height >> 8);
    b[16] = depth;
    // Appends the image ID field plus 64 more bytes, all 'i', after the 18-byte header. For
    // example, an ID length of 17 gives 18 + 17 + 64 = 99 bytes, so detection can read past both.
    b.resize(18 + idLength + 64, 'i');
    return b;
}

// A complete two-row XBM. The order-quirk cases reuse it behind other magic bytes to show which
// later test overrides an earlier match.
const std::string kXbm = "#define t_width 8\n#define t_height 2\nstatic unsigned char t_bits[] = { 0x01, 0x80 };\n";

// The name also becomes the parameterised test's suffix, so it must be unique and use only
// letters, digits and underscores.
struct DetectCase {
    const char* name;
    Bytes content;
    uint8_t expected;
};

// Each case pairs file content with the format code that content detection must return, whatever
// the file is named.
std::vector<DetectCase> DetectCases() {
    return {
        {"ham6", Concat(Text("HAM6"), Bytes(120, 0)), PICTURE_HAM},
        {"ham8", Concat(Text("HAM8"), Bytes(300, 0)), PICTURE_HAM},
        {"ham_other_digit", Text("HAM7xxxx"), PICTURE_NONE},
        {"bmp", Concat(Text("BM"), Bytes(60, 7)), PICTURE_BMP},
        {"pcx", Bytes{0x0A, 5, 1, 8}, PICTURE_PCX},
        // Version 1 with run-length coding reads as TGA ID length 10, colour map 1, type 1, but has
        // no colour map entry size: it stays PCX.
        {"pcx_version_1", Bytes{0x0A, 1, 1, 8, 0, 0, 0, 0, 15, 0, 15, 0, 72, 0, 72, 0, 0, 0}, PICTURE_PCX},
        {"pnm_p1", Text("P1\n2 2\n0 1 1 0\n"), PICTURE_PNM},
        {"pnm_p6", Text("P6\n1 1\n255\nabc"), PICTURE_PNM},
        {"pnm_p7_pam", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\nx"), PICTURE_PNM},
        {"pnm_p7_xv_thumbnail_not", Text("P7 332\n#XVVERSION:Version 3.10\n"), PICTURE_NONE},
        {"pnm_p8_not", Text("P8\nWIDTH 1\n"), PICTURE_NONE},
        {"pnm_p0_not", Text("P0 nothing"), PICTURE_NONE},
        {"jfif", Concat(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, Text("JFIF")), PICTURE_JPEG},
        {"exif", Concat(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34}, Text("Exif")), PICTURE_JPEG},
        // Any start of image followed by a marker: a table, another APP0, Adobe's APP14, a comment.
        {"jpeg_dqt_first", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0, 0, 0, 0}, PICTURE_JPEG},
        {"jfif_marker_without_text", Concat(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, Text("JFXX")), PICTURE_JPEG},
        {"jpeg_adobe_first", Concat(Bytes{0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E}, Text("Adobe")), PICTURE_JPEG},
        {"jpeg_comment_first", Concat(Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04}, Text("hi")), PICTURE_JPEG},
        {"jpeg_no_marker_not", Bytes{0xFF, 0xD8, 0x00, 0xE0, 0x00, 0x10}, PICTURE_NONE},
        {"jpeg_data_byte_not", Bytes{0xFF, 0xD8, 0xFF, 0x12, 0x00, 0x10}, PICTURE_NONE},
        {"tga_24", TgaLike(2, 24), PICTURE_TGA},
        {"tga_zero_depth", TgaLike(2, 0), PICTURE_TGA},
        {"tga_depth_not_multiple_of_8", TgaLike(2, 12), PICTURE_NONE},
        {"tga_type_zero_not", TgaLike(0, 24), PICTURE_NONE},
        // Headers the two-zero-bytes test misses: an image ID field, a colour map, 15-bit pixels.
        {"tga_with_image_id", TgaHeader(17, 0, 2, 0, 0, 24), PICTURE_TGA},
        {"tga_rle_grey_with_image_id", TgaHeader(18, 0, 11, 0, 0, 8), PICTURE_TGA},
        {"tga_colour_mapped", TgaHeader(0, 1, 1, 16, 24, 8), PICTURE_TGA},
        {"tga_colour_mapped_rle_with_id", TgaHeader(20, 1, 9, 256, 32, 8), PICTURE_TGA},
        {"tga_15_bit", TgaHeader(0, 0, 2, 0, 0, 15), PICTURE_TGA},
        {"tga_id_and_map_type_2_not", TgaHeader(3, 2, 2, 0, 0, 24), PICTURE_NONE},
        {"tga_id_and_no_width_not", TgaHeader(3, 0, 2, 0, 0, 24, 0, 2), PICTURE_NONE},
        {"tga_id_and_depth_12_not", TgaHeader(3, 0, 2, 0, 0, 12), PICTURE_NONE},
        {"tga_colour_map_without_entries_not", TgaHeader(3, 1, 1, 0, 24, 8), PICTURE_NONE},
        {"tga_colour_mapped_24_bit_indices_not", TgaHeader(3, 1, 1, 16, 24, 24), PICTURE_NONE},
        {"tga_interleaved_not",
         [] {
             // Starts from a header that the TGA check would otherwise accept: an ID field, no
             // colour map, 24 bits.
             Bytes b = TgaHeader(3, 0, 2, 0, 0, 24);
             // Byte 17 is the TGA image descriptor, and 0x40 sets its interleaving bits (6-7). The
             // case expects this header to be rejected.
             b[17] = 0x40;
             return b;
         }(),
         PICTURE_NONE},
        {"png", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, PICTURE_PNG},
        {"png_damaged_signature", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x00}, PICTURE_NONE},
        {"iff_ilbm", Concat(Text("FORM"), Concat(Bytes{0, 0, 1, 0}, Text("ILBMBMHD"))), PICTURE_IFF},
        {"iff_pbm", Concat(Text("FORM"), Concat(Bytes{0, 0, 1, 0}, Text("PBM BMHD"))), PICTURE_IFF},
        {"iff_aiff_not", Concat(Text("FORM"), Concat(Bytes{0, 0, 1, 0}, Text("AIFFCOMM"))), PICTURE_NONE},
        {"xbm", Text(kXbm), PICTURE_XBM},
        {"xbm_upper_case", Text("#DEFINE T_WIDTH 8\n#DEFINE T_HEIGHT 1\nSTATIC CHAR T_BITS[] = {0X00};"), PICTURE_XBM},
        {"xbm_missing_bits_not", Text("#define t_width 8\n#define t_height 1\n"), PICTURE_NONE},
        {"xbm_bits_beyond_sample_not",
         Text("#define t_width 8\n#define t_height 1\n" + std::string(260, ' ') + "static char t_bits[] = {0};"),
         PICTURE_NONE},
        {"xbm_text_after_zero_byte_not", Concat(Text("x"), Concat(Bytes{0}, Text(kXbm))), PICTURE_NONE},
        {"tiff_ii", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, PICTURE_TIFF},
        {"tiff_mm", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}, PICTURE_TIFF},
        {"gif87", Text("GIF87a\x01\x00\x01\x00"), PICTURE_GIF},
        {"gif89", Text("GIF89a\x01\x00\x01\x00"), PICTURE_GIF},
        {"spr", Text("SPRITES\x01\x00"), PICTURE_SPR},
        {"plain_text", Text("hello world"), PICTURE_NONE},
        {"zeros", Bytes(300, 0), PICTURE_NONE},
        // Order quirks: every matching test overrides the earlier ones.
        {"xbm_text_starting_bm_is_xbm", Text("BM " + kXbm), PICTURE_XBM},
        {"mm_beats_xbm", Text("MM " + kXbm), PICTURE_TIFF},
        {"mm_beats_anything_text", Text("MMMM just text"), PICTURE_TIFF},
        {"ii_beats_xbm", Text("II" + kXbm), PICTURE_TIFF},
        {"ham_header_that_is_also_xbm", Text("HAM8" + kXbm), PICTURE_XBM},
        {"pcx_byte_then_xbm_text", Concat(Bytes{0x0A}, Text(kXbm)), PICTURE_XBM},
    };
}

// Runs DetectsFormatByContent once for each DetectCase.
class PictureCheckTable : public ::testing::TestWithParam<DetectCase> {};

// Writes each sample twice, under a neutral name and under a HAM-looking name. Both results must
// match, which shows that mode 0 reads only the content.
TEST_P(PictureCheckTable, DetectsFormatByContent) {
    vtqtest::ScratchDir dir;
    const DetectCase& c = GetParam();
    const std::string path = dir.File("sample.bin");
    vtqtest::WriteFile(path, c.content);
    // Mode 0 asks for detection. The later tests show that modes 6 and 8 return HAM without it.
    EXPECT_EQ(Picture_Check(path.c_str(), 0), c.expected) << c.name;
    // The name never matters.
    const std::string other = dir.File("sample.ham8");
    vtqtest::WriteFile(other, c.content);
    EXPECT_EQ(Picture_Check(other.c_str(), 0), c.expected) << c.name;
}

// The lambda names each instance after its case, so a failure report points at the sample
// directly.
INSTANTIATE_TEST_SUITE_P(Formats, PictureCheckTable, ::testing::ValuesIn(DetectCases()),
                         [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

// Files written by ImageMagick in each format it can produce are recognised by their content.
TEST(PictureCheck, RecognisesFilesWrittenByImageMagick) {
    // Needs the external convert tool, so the test is skipped rather than failed when it is
    // absent.
    if (!pictest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert is not installed";
    vtqtest::ScratchDir dir;
    struct Case {
        const char* output;  // ImageMagick output name (format from the extension or prefix)
        const char* options;
        uint8_t expected;
    };
    const Case cases[] = {
        {"a.bmp", "", PICTURE_BMP},
        {"a.pcx", "", PICTURE_PCX},
        {"a.ppm", "", PICTURE_PNM},
        {"a.pgm", "", PICTURE_PNM},
        {"a.pbm", "", PICTURE_PNM},
        {"a.pnm", "-compress none", PICTURE_PNM},
        {"a.jpg", "", PICTURE_JPEG},
        {"a.tga", "", PICTURE_TGA},
        {"b.tga", "-compress rle", PICTURE_TGA},
        {"c.tga", "-type palette", PICTURE_TGA},
        {"d.tga", "-set comment an-image-id", PICTURE_TGA},
        {"a.pam", "", PICTURE_PNM},
        {"a.png", "", PICTURE_PNG},
        {"a.xbm", "", PICTURE_XBM},
        {"a.tif", "-define tiff:endian=lsb", PICTURE_TIFF},
        {"b.tif", "-define tiff:endian=msb", PICTURE_TIFF},
        {"a.gif", "", PICTURE_GIF},
    };
    // Each pass reuses the same neutral path. Because the mv overwrites it, a format is always
    // checked against the file written in that pass.
    for (const Case& c : cases) {
        // Written under a neutral name so that nothing but the content can tell the format.
        const std::string written = dir.File(c.output), neutral = dir.File("picture.bin");
        // The && means the move happens only if convert succeeds, and convert's stderr is
        // discarded. The options string goes into the shell command unquoted, so it can hold
        // several words.
        ASSERT_TRUE(pictest::Run("convert -size 24x16 gradient:red-blue " + std::string(c.options) + " '" + written +
                                 "' 2>/dev/null && mv '" + written + "' '" + neutral + "'"))
            << c.output;
        EXPECT_EQ(Picture_Check(neutral.c_str(), 0), c.expected) << c.output << " " << c.options;
    }
}

// Even the modes that skip detection return none when the file cannot be opened.
TEST(PictureCheck, MissingFileIsNoneWhateverTheMode) {
    for (uint16_t mode : {0, 6, 8}) {
        EXPECT_EQ(Picture_Check("/nonexistent/dir/picture.ham8", mode), PICTURE_NONE) << mode;
    }
}

// An empty file has nothing to detect, so mode 0 gives none. Modes 6 and 8 return HAM without
// reading, and the neighbouring mode 7 does not.
TEST(PictureCheck, EmptyFileIsNoneButHamModeSkipsDetection) {
    vtqtest::ScratchDir dir;
    const std::string path = dir.File("empty");
    vtqtest::WriteFile(path, {});
    EXPECT_EQ(Picture_Check(path.c_str(), 0), PICTURE_NONE);
    EXPECT_EQ(Picture_Check(path.c_str(), 6), PICTURE_HAM);
    EXPECT_EQ(Picture_Check(path.c_str(), 8), PICTURE_HAM);
    // Only 6 and 8 skip detection.
    EXPECT_EQ(Picture_Check(path.c_str(), 7), PICTURE_NONE);

    // Loading in mode 8 names the format even though there are no bytes to decode. Data stays null
    // and the height is 0, and unloading such a record is still expected to work.
    Picture p = Picture_Load(path.c_str(), 0, 8);
    EXPECT_EQ(p.Format, PICTURE_HAM);
    EXPECT_EQ(p.Data, nullptr);
    EXPECT_EQ(p.Height, 0);
    Picture_UnLoad(p);
}

// The text file and the missing path both end with the same all-zero record; the sum checks all
// five size fields in one comparison.
TEST(PictureLoad, UnrecognisedAndMissingFilesGiveEmptyRecord) {
    vtqtest::ScratchDir dir;
    const std::string text = dir.File("notes.txt");
    vtqtest::WriteText(text, "just some words");
    for (const std::string& path : {text, dir.File("missing")}) {
        Picture p = Picture_Load(path.c_str(), 0, 0);
        EXPECT_EQ(p.Format, PICTURE_NONE);
        EXPECT_EQ(p.Data, nullptr);
        EXPECT_EQ(p.ThumbData, nullptr);
        EXPECT_EQ(p.Width + p.Height + p.BufferWidth + p.BufferHeight + p.Bits, 0);
        Picture_UnLoad(p);
    }
}

// The ten-byte GIF89a header is enough for detection. The test expects the format to be reported
// while Data stays null.
TEST(PictureLoad, RecognisedFormatWithoutDecoderReportsFormatAndNoPixels) {
    vtqtest::ScratchDir dir;
    const std::string path = dir.File("image.gif");
    vtqtest::WriteText(path, "GIF89a\x02\x00\x02\x00");
    Picture p = Picture_Load(path.c_str(), 0, 0);
    EXPECT_EQ(p.Format, PICTURE_GIF);
    EXPECT_EQ(p.Data, nullptr);
    Picture_UnLoad(p);
}

// The file is a headerless palette followed by one packed row; mode 8 decodes it as HAM8 even
// though it starts with PNG signature bytes.
TEST(PictureLoad, ModeEightDecodesAnyFileAsHeaderlessHam8) {
    vtqtest::ScratchDir dir;
    // A PNG signature at the start does not matter: the mode names the format.
    Bytes palette = pictest::GreyPalette(8);
    palette[0] = 0x89, palette[1] = 'P', palette[2] = 'N';  // base colour 0 = (0x89, 'P', 'N')
    std::vector<unsigned> codes(16, 0);
    codes[1] = (40 << 2) | 2;  // red 160
    codes[2] = 5 << 2;         // base colour 5 = grey 20
    Bytes data;
    // Packs the 16 six-bit-value codes as 8 bitplanes, one row, into data.
    pictest::PackRow(codes, 8, data);
    const std::string path = dir.File("raw.bin");
    vtqtest::WriteFile(path, Concat(palette, data));

    // The second argument matches the Width of 16 in the result. The height of 1 follows from the
    // single packed row.
    Picture p = Picture_Load(path.c_str(), 16, 8);
    ASSERT_EQ(p.Format, PICTURE_HAM);
    ASSERT_NE(p.Data, nullptr);
    EXPECT_EQ(p.Width, 16);
    EXPECT_EQ(p.Height, 1);
    EXPECT_EQ(p.Bits, 8);
    const uint8_t* px = p.Data;
    // The first pixel, code 0, is base colour 0 (0x89, 'P', 'N'). The second changes only red to
    // 160 and keeps 'P' and 'N' from the first. The third loads base 5, which is grey 20.
    EXPECT_EQ(Bytes(px, px + 12), (Bytes{0x89, 'P', 'N', 255, 160, 'P', 'N', 255, 20, 20, 20, 255}));
    Picture_UnLoad(p);
}

// Kinds 1 and 3 write HAM6 and kinds 2 and 4 write HAM8; kinds 3 and 4 also set compression to 1.
// Byte 8 holds the plane count and byte 9 the compression.
TEST(PictureConverter, KindSelectsPlanesAndCompression) {
    vtqtest::ScratchDir dir;
    Bytes pixels(16 * 2 * 4, 0);
    // Each pixel's red equals its byte offset: for example pixel 3 is red 12, and the largest
    // offset, 124, does not wrap. Alpha is opaque.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = uint8_t(i), pixels[i + 3] = 255;
    Picture p{};
    p.Width = p.BufferWidth = 16;
    p.Height = p.BufferHeight = 2;
    p.Data = pixels.data();
    p.Format = PICTURE_HAM;

    struct Kind {
        uint8_t kind;
        char digit;
        uint8_t planes, compression;
    };
    for (const Kind& k : {Kind{1, '6', 6, 0}, Kind{2, '8', 8, 0}, Kind{3, '6', 6, 1}, Kind{4, '8', 8, 1}}) {
        const std::string path = dir.File("out" + std::to_string(k.kind));
        Picture_Converter(k.kind, path.c_str(), p);
        const Bytes file = vtqtest::ReadFile(path);
        ASSERT_GE(file.size(), 10u) << int(k.kind);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("HAM") + k.digit);
        EXPECT_EQ(file[8], k.planes);
        EXPECT_EQ(file[9], k.compression);
    }
    // Kind codes outside 1 to 4 must not create a file at all.
    for (uint8_t kind : {0, 5, 255}) {
        const std::string path = dir.File("none" + std::to_string(kind));
        Picture_Converter(kind, path.c_str(), p);
        EXPECT_FALSE(vtqtest::FileExists(path)) << int(kind);
    }
    // Nothing to write without pixels.
    p.Data = nullptr;
    const std::string path = dir.File("nodata");
    Picture_Converter(2, path.c_str(), p);
    EXPECT_FALSE(vtqtest::FileExists(path));
}

// The buffer is 12 pixels wide and 4 rows tall, but only 8 by 3 are visible, so the converter must
// step rows by BufferWidth and stop at Width and Height.
TEST(PictureConverter, PaddedRowsWriteOnlyTheVisiblePart) {
    vtqtest::ScratchDir dir;
    // 8 visible columns of grey 100 in rows 12 pixels apart; the filler is bright red.
    constexpr int kStride = 12, kWidth = 8, kHeight = 3;
    // 12 × 4 pixels × 4 bytes = 192 bytes. The fourth row exists only as filler.
    Bytes pixels(size_t(kStride) * (kHeight + 1) * 4, 0);
    for (int y = 0; y < kHeight + 1; ++y) {
        for (int x = 0; x < kStride; ++x) {
            uint8_t* px = &pixels[(size_t(y) * kStride + x) * 4];
            const bool visible = x < kWidth && y < kHeight;
            px[0] = visible ? 100 : 255;
            px[1] = px[2] = visible ? 100 : 0;
            px[3] = 255;
        }
    }
    Picture p{};
    p.Width = kWidth;
    p.Height = kHeight;
    p.BufferWidth = kStride;
    p.BufferHeight = kHeight + 1;
    p.Data = pixels.data();
    p.Format = PICTURE_JPEG;
    const std::string path = dir.File("padded.ham8");
    Picture_Converter(2, path.c_str(), p);

    // Mode 0 finds the HAM8 header written by kind 2, so the result reads back through the normal
    // detection path.
    Picture back = Picture_Load(path.c_str(), 0, 0);
    ASSERT_NE(back.Data, nullptr);
    ASSERT_EQ(back.Width, kWidth);
    ASSERT_EQ(back.Height, kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // Grey 100 is on the HAM8 ramp exactly; any red filler would show as a modified channel.
        if (i % kWidth < 3) continue;  // the held colour converges over the first pixels of a row
        EXPECT_EQ(back.Data[i * 4 + 0], 100) << i;
        EXPECT_EQ(back.Data[i * 4 + 1], 100) << i;
        EXPECT_EQ(back.Data[i * 4 + 2], 100) << i;
    }
    // Unlike the loop above, this checks every visible pixel, including the first three of each
    // row. Filler red of 255 would exceed 100 anywhere it leaked.
    for (int i = 0; i < kWidth * kHeight; ++i) EXPECT_LE(back.Data[i * 4], 100) << "filler leaked at " << i;
    Picture_UnLoad(back);
}

TEST(PictureUnLoad, LeavesBuffersOwnedByGifAndSprModulesAlone) {
    // GIF frames and SPR sprites belong to their modules' tables; freeing Data here would be a
    // double free later (and freeing this stack buffer is caught at once).
    uint8_t pixels[4] = {1, 2, 3, 4};
    // Unloading must leave Data alone for these two formats. Freeing this stack buffer would abort
    // at once, so passing this loop is the real check.
    for (uint8_t format : {PICTURE_GIF, PICTURE_SPR}) {
        Picture p{};
        p.Format = format;
        p.Width = p.Height = p.BufferWidth = p.BufferHeight = 1;
        p.Data = pixels;
        Picture_UnLoad(p);
        EXPECT_EQ(pixels[3], 4) << int(format);
    }
}

// The decoder table is what detection, loading, releasing and the names are read from: one row
// per format, in the order the detection tests run (a later match wins).
TEST(PictureDecoders, OneRowPerFormatInDetectionOrder) {
    const struct {
        uint8_t format;
        const char* name;
    } expected[] = {{PICTURE_HAM, "HAM"},   {PICTURE_BMP, "BMP"},   {PICTURE_PCX, "PCX"}, {PICTURE_PNM, "PNM"},
                    {PICTURE_JPEG, "JPEG"}, {PICTURE_TGA, "TGA"},   {PICTURE_PNG, "PNG"}, {PICTURE_IFF, "IFF"},
                    {PICTURE_XBM, "XBM"},   {PICTURE_TIFF, "TIFF"}, {PICTURE_GIF, "GIF"}, {PICTURE_SPR, "SPR"}};
    // One table serves detection, loading, unloading and naming, so its order is the detection
    // order tested above.
    const auto rows = Picture_GetDecoders();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Format, expected[i].format) << "row " << i;
        EXPECT_STREQ(rows[i].Name, expected[i].name) << "row " << i;
        EXPECT_NE(rows[i].Detect, nullptr) << "row " << i;
        // The lookup by code finds this very row, so no code has a second one.
        EXPECT_EQ(Picture_GetDecoder(rows[i].Format), &rows[i]) << "row " << i;
        EXPECT_STREQ(Picture_FormatName(rows[i].Format), expected[i].name);
    }
    // Codes with no row give a null decoder and the name "none".
    for (uint8_t unknown : {0, 13, 255}) {
        EXPECT_EQ(Picture_GetDecoder(unknown), nullptr) << int(unknown);
        EXPECT_STREQ(Picture_FormatName(unknown), "none") << int(unknown);
    }
}

// What `vtq info` adds for a HAM file: the fields of the file loaded last, the free-text
// description on one line.
TEST(PictureDecoders, HamDescribesTheLastLoad) {
    // Describe prints fields kept from the most recent HAM load, so each case must load its own
    // file before calling it.
    const PictureDecoder* ham = Picture_GetDecoder(PICTURE_HAM);
    ASSERT_NE(ham, nullptr);
    ASSERT_NE(ham->Describe, nullptr);
    struct Case {
        unsigned planes;
        uint8_t compression;
        std::string description;
        std::string expected;
    };
    const Case cases[] = {
        {6, 0, "two\nlines\tand a tab", "planes: 6\ncompression: stored\ndescription: two lines and a tab\n"},
        // All 90 bytes used: no terminator in the file, the text ends with the field.
        {8, 1, std::string(90, 'd'), "planes: 8\ncompression: run-length\ndescription: " + std::string(90, 'd') + "\n"},
        {8, 0, "", "planes: 8\ncompression: stored\ndescription: \n"},
    };
    vtqtest::ScratchDir dir;
    for (const Case& c : cases) {
        Bytes data;
        // PackRow packs eight zero codes in the case's plane count; zero bytes keep the stored
        // data free of run-length escapes.
        pictest::PackRow(std::vector<unsigned>(8, 0), c.planes, data);  // zero bytes: no run-length escapes
        Bytes file = pictest::HamFile(c.planes, 1, 1, c.compression, pictest::GreyPalette(c.planes), data);
        // The description field starts at byte 10 of the HAM header, after the magic, planes (byte
        // 8) and compression (byte 9).
        std::copy(c.description.begin(), c.description.end(), file.begin() + 10);
        const std::string path = dir.File("described.ham");
        vtqtest::WriteFile(path, file);
        Picture p = Picture_Load(path.c_str(), 0, 0);
        ASSERT_NE(p.Data, nullptr) << c.expected;
        // Unloading comes before Describe, so the described fields must outlive the pixel buffer.
        Picture_UnLoad(p);

        char* text = nullptr;
        size_t size = 0;
        // POSIX open_memstream collects the output in memory. text and size are valid only after
        // fclose, and text must then be freed.
        std::FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        ham->Describe(out);
        std::fclose(out);
        const std::string described(text, size);
        std::free(text);
        // The newline and tab in the description come out as spaces, which keeps the description
        // on one line.
        EXPECT_EQ(described, c.expected);
    }
}

// The drawing colour lives in four globals, PictureCR to PictureCA.
TEST(PictureSetColor, StoresTheFourBytes) {
    Picture_SetColor(1, 2, 3, 4);
    EXPECT_EQ(PictureCR, 1);
    EXPECT_EQ(PictureCG, 2);
    EXPECT_EQ(PictureCB, 3);
    EXPECT_EQ(PictureCA, 4);
    // Resets the colour to zeros so later tests do not inherit 1, 2, 3, 4.
    Picture_SetColor(0, 0, 0, 0);
}

}  // namespace
