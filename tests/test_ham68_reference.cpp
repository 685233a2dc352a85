// HAM round trips of pictures drawn by ImageMagick: the encoder and decoder together reproduce
// the reference pixels within the format's quantisation wherever the held colour has caught up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "picture/HAM68.h"
#include "picture/picture.h"
#include "test_picture_support.h"

using pictest::Bytes;

namespace {

// Renders an ImageMagick picture description to raw RGBA bytes.
Bytes Reference(vtqtest::ScratchDir& dir, const std::string& description, int width, int height) {
    // Produces an empty buffer on any failure, so callers need only test for empty: either convert
    // reported an error or its output is not exactly width x height x 4 bytes.
    const std::string raw = dir.File("reference.rgba");
    // The rgba: output form with -depth 8 and -alpha on gives four bytes per pixel in R, G, B, A
    // order, which is the layout HAM68_Encoding reads; convert's error output is discarded.
    const std::string command = "convert " + description + " -alpha on -depth 8 rgba:'" + raw + "' 2>/dev/null";
    if (!pictest::Run(command)) return {};
    Bytes bytes = vtqtest::ReadFile(raw);
    return bytes.size() == size_t(width) * height * 4 ? bytes : Bytes{};
}

Picture EncodeAndLoad(vtqtest::ScratchDir& dir, const Bytes& rgba, int width, int height, uint16_t mode) {
    const std::string path = dir.File("reference.ham");
    // Encodes to a file and decodes it back, so a failure in either half shows up as a null or
    // mismatching picture.
    HAM68_Encoding(rgba.data(), uint16_t(width), uint16_t(height), path.c_str(), mode);
    return Picture_Load(path.c_str(), 0, 0);
}

struct Mode {
    uint16_t mode;
    int step;  // quantisation step of a channel
};
// Modes 8 and 6 are the plane counts; the times-256 values 2048 and 1536 are the compressed forms
// of the same plane counts. A step of 4 means 64 levels a channel (256 / 4) for 8 planes; a step
// of 16 means 16 levels for 6 planes.
constexpr Mode kModes[] = {{8, 4}, {8 * 256, 4}, {6, 16}, {6 * 256, 16}};

TEST(HAM68Reference, FlatShapesMatchAfterTheHeldColourCatchesUp) {
    if (!pictest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert is not installed";
    vtqtest::ScratchDir dir;
    constexpr int kW = 96, kH = 48;
    const Bytes ref = Reference(dir,
                                "-size 96x48 xc:'#204080' +antialias -fill '#e0c010' -draw 'rectangle 10,5 40,30' "
                                "-fill '#10a050' -draw 'circle 70,24 70,6' -fill gray60 -draw 'rectangle 0,35 30,47' "
                                "-fill '#ff00ff' -draw 'rectangle 44,40 95,47'",
                                kW, kH);
    ASSERT_FALSE(ref.empty()) << "ImageMagick did not render the reference";
    for (const Mode& m : kModes) {
        Picture p = EncodeAndLoad(dir, ref, kW, kH, m.mode);
        ASSERT_NE(p.Data, nullptr) << m.mode;
        ASSERT_EQ(p.Width, kW);
        ASSERT_EQ(p.Height, kH);
        int compared = 0, fringe = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const uint8_t* s = &ref[(size_t(y) * kW + x) * 4];
                const uint8_t* d = &p.Data[(size_t(y) * kW + x) * 4];
                // Pixels in the first two columns, or whose RGB differs from either of the two
                // pixels to their left, count as fringe and are skipped, since the held colour may
                // not yet have reached them.
                const bool settled = x >= 2 && std::equal(s, s + 3, s - 4) && std::equal(s, s + 3, s - 8);
                if (!settled) {
                    ++fringe;
                    continue;
                }
                ++compared;
                for (int c = 0; c < 3; ++c) {
                    // The decoder yields the channel's top bits: never brighter, less than a step darker.
                    ASSERT_LE(d[c], s[c]) << "mode " << m.mode << " at " << x << "," << y;
                    // With a step of 16, a source channel of 0xe0 (224) passes at 224 down to 209;
                    // a decoded 208 is a full step away and fails.
                    ASSERT_LT(s[c] - d[c], m.step) << "mode " << m.mode << " at " << x << "," << y;
                }
                ASSERT_EQ(d[3], 255);
            }
        }
        // More than 80% of the 4608 pixels must be settled, i.e. at least 3687, so the fringe skip
        // cannot hide a picture that decodes badly throughout.
        EXPECT_GT(compared, kW * kH * 8 / 10) << m.mode;
        Picture_UnLoad(p);
    }
}

TEST(HAM68Reference, SmoothGradientStaysClose) {
    if (!pictest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert is not installed";
    vtqtest::ScratchDir dir;
    constexpr int kW = 128, kH = 32;
    // Left to right from orange to blue: all three channels change along every row.
    const Bytes ref = Reference(dir, "-size 32x128 gradient:'#ff8000-#0040ff' -rotate -90", kW, kH);
    ASSERT_FALSE(ref.empty()) << "ImageMagick did not render the reference";
    struct Limit {
        uint16_t mode;
        double mean;
        int max;
    };
    // Six planes quantise four times as coarsely, so their mean and worst-case limits are looser.
    for (const Limit& l : {Limit{8, 2.5, 8}, Limit{6, 10.0, 24}}) {
        Picture p = EncodeAndLoad(dir, ref, kW, kH, l.mode);
        ASSERT_NE(p.Data, nullptr);
        double sum = 0;
        int worst = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 3; x < kW; ++x) {  // the first pixels of a row climb from black
                for (int c = 0; c < 3; ++c) {
                    const int e = std::abs(ref[(size_t(y) * kW + x) * 4 + c] - p.Data[(size_t(y) * kW + x) * 4 + c]);
                    sum += e;
                    worst = std::max(worst, e);
                }
            }
        }
        // The divisor is the number of channel values compared: 32 rows x 125 columns x 3 channels
        // = 12000.
        const double mean = sum / (kH * (kW - 3) * 3);
        EXPECT_LT(mean, l.mean) << "mode " << l.mode;
        EXPECT_LE(worst, l.max) << "mode " << l.mode;
        Picture_UnLoad(p);
    }
}

}  // namespace
