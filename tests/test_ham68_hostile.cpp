// HAM files that are truncated, lie in their header or are corrupt: loading never reads or writes
// outside a buffer (the sanitizer build checks), and yields either no pixels or a picture whose
// missing part decodes from zero bytes (base colour 0, black with the written palette).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "picture/HAM68.h"
#include "picture/picture.h"
#include "test_picture_support.h"

using pictest::Bytes;

namespace {

constexpr int kW = 32, kH = 12;

Bytes Scene() {
    Bytes rgba;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool block = (x / 5 + y / 3) % 2 == 0;
            rgba.insert(rgba.end(),
                        {uint8_t(block ? 220 : 30 + y * 10), uint8_t(block ? 40 : 200), uint8_t(x * 7), 255});
        }
    }
    return rgba;
}

Bytes EncodedScene(vtqtest::ScratchDir& dir, uint16_t mode) {
    const Bytes rgba = Scene();
    const std::string path = dir.File("scene.ham");
    HAM68_Encoding(rgba.data(), kW, kH, path.c_str(), mode);
    return vtqtest::ReadFile(path);
}

Picture LoadBytes(vtqtest::ScratchDir& dir, const Bytes& bytes, uint16_t index = 0, uint16_t mode = 0) {
    const std::string path = dir.File("input.ham");
    vtqtest::WriteFile(path, bytes);
    return Picture_Load(path.c_str(), index, mode);
}

Bytes Row(const Picture& p, int y) {
    const uint8_t* row = p.Data + size_t(y) * p.BufferWidth * 4;
    return Bytes(row, row + size_t(p.Width) * 4);
}

Bytes BlackRow(int width) {
    Bytes row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), {0, 0, 0, 255});
    return row;
}

TEST(HAM68Hostile, TruncatedStoredFileKeepsWholeRowsAndZeroesTheRest) {
    vtqtest::ScratchDir dir;
    for (unsigned planes : {6u, 8u}) {
        const Bytes full = EncodedScene(dir, uint16_t(planes));
        Picture reference = LoadBytes(dir, full);
        ASSERT_NE(reference.Data, nullptr);
        std::vector<Bytes> rows;
        for (int y = 0; y < kH; ++y) rows.push_back(Row(reference, y));
        Picture_UnLoad(reference);

        const size_t dataAt = 100 + (planes == 6 ? 32 : 192);
        const size_t rowSize = planes * kW / 8;
        for (size_t length = dataAt; length < full.size(); length += 7) {
            Picture p = LoadBytes(dir, Bytes(full.begin(), full.begin() + long(length)));
            ASSERT_NE(p.Data, nullptr) << length;
            ASSERT_EQ(p.Width, kW);
            ASSERT_EQ(p.Height, kH);
            const size_t wholeRows = (length - dataAt) / rowSize;
            for (size_t y = 0; y < wholeRows; ++y) EXPECT_EQ(Row(p, int(y)), rows[y]) << planes << "/" << length;
            // A row the file does not reach at all decodes from zero bytes.
            for (size_t y = wholeRows + 1; y < kH; ++y) EXPECT_EQ(Row(p, int(y)), BlackRow(kW)) << length;
            Picture_UnLoad(p);
        }
    }
}

TEST(HAM68Hostile, EveryTruncationOfCompressedFilesLoadsSafely) {
    vtqtest::ScratchDir dir;
    for (uint16_t mode : {uint16_t(1536), uint16_t(2048)}) {
        const Bytes full = EncodedScene(dir, mode);
        Picture reference = LoadBytes(dir, full);
        ASSERT_NE(reference.Data, nullptr);
        const Bytes first = Row(reference, 0);
        Picture_UnLoad(reference);
        for (size_t length = 1; length < full.size(); length += length < 300 ? 1 : 3) {
            Picture p = LoadBytes(dir, Bytes(full.begin(), full.begin() + long(length)));
            if (length >= 10) {
                // The header is complete: the picture has its declared size.
                ASSERT_NE(p.Data, nullptr) << length;
                EXPECT_EQ(p.Width, kW);
                EXPECT_EQ(p.Height, kH);
                if (length >= full.size() - 4) {
                    EXPECT_EQ(Row(p, 0), first) << length;
                }
                EXPECT_EQ(Row(p, kH - 1)[3], 255);
            }
            Picture_UnLoad(p);
        }
    }
}

struct LyingCase {
    const char* name;
    uint16_t bytesPerRow, height;
    uint8_t planes, compression;
    Bytes data;  // after header and HAM8-sized palette
    bool decodes;
    uint16_t width;
};

TEST(HAM68Hostile, LyingHeaders) {
    vtqtest::ScratchDir dir;
    const Bytes palette = pictest::GreyPalette(8);
    const std::vector<LyingCase> cases = {
        // Tall picture from a few bytes: loads, the part the file lacks is black.
        {"height_far_beyond_data", 4, 65535, 8, 0, Bytes(64, 0xFF), true, 32},
        // 8192 bytes per row is 65536 pixels, which a 16-bit width cannot hold.
        {"width_overflows_16_bits", 8192, 2, 8, 0, {}, false, 0},
        {"more_pixels_than_allowed", 8191, 65535, 8, 0, {}, false, 65528},
        {"more_pixels_than_allowed_compressed", 8191, 65535, 8, 1, {0x01, 0xFE, 0xFF, 0x07}, false, 65528},
        {"seven_planes", 4, 2, 7, 0, Bytes(64, 0x55), false, 32},
        {"zero_planes", 4, 2, 0, 0, Bytes(64, 0x55), false, 32},
        {"seven_planes_compressed", 4, 2, 7, 1, {0x01, 0x00, 0xFF, 0x01}, false, 32},
        {"zero_width", 0, 10, 8, 0, Bytes(64, 0), false, 0},
        {"zero_height", 4, 0, 8, 0, Bytes(64, 0), false, 32},
        // Runs that expand far past the declared data are cut at the buffer's end.
        {"runs_longer_than_picture",
         4,
         2,
         8,
         1,
         {0x01, 0xFE, 0xFF, 0x00, 0x01, 0xFE, 0xFF, 0x44, 0x01, 0xFE, 0xFF, 0x55},
         true,
         32},
        {"stream_ends_inside_token", 4, 2, 8, 1, {0x22, 0x01, 0x00}, true, 32},
        // Any compression value other than 1 reads as stored.
        {"compression_two_is_stored", 4, 2, 8, 2, Bytes(64, 0), true, 32},
    };
    for (const LyingCase& c : cases) {
        Bytes file = pictest::HamFile(8, c.bytesPerRow, c.height, c.compression, palette, c.data);
        file[8] = c.planes;
        Picture p = LoadBytes(dir, file);
        EXPECT_EQ(p.Format, PICTURE_HAM) << c.name;
        EXPECT_EQ(p.Data != nullptr, c.decodes) << c.name;
        EXPECT_EQ(p.Width, c.width) << c.name;
        if (p.Data != nullptr) {
            EXPECT_EQ(p.Height, c.height) << c.name;
            EXPECT_EQ(Row(p, p.Height - 1), BlackRow(p.Width)) << c.name;
        }
        Picture_UnLoad(p);
    }
}

TEST(HAM68Hostile, RunsLongerThanPictureFillExactlyTheDeclaredData) {
    vtqtest::ScratchDir dir;
    // 4 bytes per row x 8 planes x 2 rows = 64 data bytes; the stream offers 65279 bytes of 0xFF,
    // so every pixel has code 255: control 3 (green), value 63.
    const Bytes file = pictest::HamFile(8, 4, 2, 1, pictest::GreyPalette(8), {0x01, 0xFE, 0xFF, 0xFF});
    Picture p = LoadBytes(dir, file);
    ASSERT_NE(p.Data, nullptr);
    ASSERT_EQ(p.Width, 32);
    ASSERT_EQ(p.Height, 2);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(Bytes(p.Data + i * 4, p.Data + i * 4 + 4), (Bytes{0, 252, 0, 255})) << i;
    }
    Picture_UnLoad(p);
}

TEST(HAM68Hostile, RandomCorruptionNeverEscapesTheBuffers) {
    vtqtest::ScratchDir dir;
    std::mt19937 rng(2024);
    const std::vector<Bytes> seeds = {EncodedScene(dir, 6), EncodedScene(dir, 8), EncodedScene(dir, 1536),
                                      EncodedScene(dir, 2048)};
    int decoded = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Bytes file = seeds[trial % seeds.size()];
        const int flips = 1 + int(rng() % 12);
        for (int i = 0; i < flips; ++i) {
            // Header bytes are hit more often than the rest, as they steer the sizes.
            const size_t at = rng() % 2 ? rng() % 10 : rng() % file.size();
            file[at] = uint8_t(rng());
        }
        if (rng() % 4 == 0) file.resize(rng() % file.size());
        // Keep the sizes moderate so the trial count stays fast.
        if (file.size() >= 8) {
            file[4] = 0;
            file[6] = 0;
        }
        const uint16_t mode = trial % 10 == 0 ? uint16_t(6 + 2 * (trial % 20 == 0)) : 0;
        Picture p = LoadBytes(dir, file, uint16_t(rng() % 400), mode);
        if (p.Data != nullptr) {
            ++decoded;
            // Every pixel was written: alpha is 255 throughout.
            size_t opaque = 0;
            for (size_t i = 0; i < size_t(p.Width) * p.Height; ++i) opaque += p.Data[i * 4 + 3] == 255;
            EXPECT_EQ(opaque, size_t(p.Width) * p.Height);
        }
        Picture_UnLoad(p);
    }
    EXPECT_GT(decoded, 100);
}

}  // namespace
