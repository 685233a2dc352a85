// The board textures in datas/: thirteen square HAM8 pictures, all different, with the eight
// digits in clearly different colours on the open-tile plate.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "support/scratch.h"

namespace {

// The digits One to Eight sit at indices 5 to 12, which DigitsHaveDistinctInkColours reaches as
// kNames[5 + d].
const char* const kNames[] = {"Base",  "Mine", "Empty", "Question", "Flag",  "One",  "Two",
                              "Three", "Four", "Five",  "Six",      "Seven", "Eight"};

std::string TexturePath(const char* name) { return vtqtest::SourcePath(std::string("datas/") + name + ".ham8"); }

// Left with size 0 and an empty rgba when the picture fails to load, is not square or has a buffer
// wider than the picture; callers test rgba.empty() or compare sizes to catch that.
struct Loaded {
    std::string name;
    int size = 0;
    std::vector<uint8_t> rgba;
};

Loaded Load(const char* name) {
    Loaded t;
    t.name = name;
    Picture p = Picture_Load(TexturePath(name).c_str(), 0, 0);
    // The copy reads Width x Height x 4 bytes in one run, which holds only when rows carry no
    // padding, hence the BufferWidth check; a 128-wide texture gives 65536 bytes.
    if (p.Data != nullptr && p.Width == p.Height && p.BufferWidth == p.Width) {
        t.size = p.Width;
        t.rgba.assign(p.Data, p.Data + size_t(p.Width) * p.Height * 4);
    }
    // The pixels are already copied into rgba, so the picture is unloaded before returning,
    // whether or not the copy was made.
    Picture_UnLoad(p);
    return t;
}

TEST(BoardTextures, ThirteenSquareHam8Pictures) {
    for (const char* name : kNames) {
        Picture p = Picture_Load(TexturePath(name).c_str(), 0, 0);
        EXPECT_EQ(p.Format, PICTURE_HAM) << name;
        EXPECT_EQ(p.Bits, 8) << name;
        ASSERT_NE(p.Data, nullptr) << name;
        EXPECT_EQ(p.Width, p.Height) << name;
        EXPECT_GE(p.Width, 128) << name;
        // x & (x - 1) clears the lowest set bit, so it is 0 only for powers of two: 256 & 255 is
        // 0, while 192 & 191 is 128.
        EXPECT_EQ(p.Width & (p.Width - 1), 0) << name << ": not a power of two";
        Picture_UnLoad(p);
    }
}

TEST(BoardTextures, AllDifferent) {
    std::vector<Loaded> all;
    for (const char* name : kNames) all.push_back(Load(name));
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_FALSE(all[i].rgba.empty()) << all[i].name;
        for (size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_NE(all[i].rgba, all[j].rgba) << all[i].name << " and " << all[j].name;
        }
    }
}

TEST(BoardTextures, DigitsHaveDistinctInkColours) {
    const Loaded plate = Load("Empty");
    ASSERT_FALSE(plate.rgba.empty());
    std::vector<std::array<double, 3>> inks;
    for (int d = 0; d < 8; ++d) {
        const Loaded digit = Load(kNames[5 + d]);
        // Pixels are compared with the plate byte for byte at the same offset, so both textures
        // must be the same size.
        ASSERT_EQ(digit.size, plate.size) << digit.name;
        // Ink: pixels far from the plain plate; its colour is the per-channel median.
        std::array<std::vector<int>, 3> channels;
        for (size_t i = 0; i < digit.rgba.size(); i += 4) {
            int diff = 0;
            for (int c = 0; c < 3; ++c) diff += std::abs(digit.rgba[i + c] - plate.rgba[i + c]);
            // The summed difference over three channels runs from 0 to 765; under 150 the pixel
            // counts as plate, not ink.
            if (diff < 150) continue;
            for (int c = 0; c < 3; ++c) channels[c].push_back(digit.rgba[i + c]);
        }
        const size_t inkPixels = channels[0].size();
        // Thick enough to read when the texture is shown at about 64 pixels: at least 5 % ink.
        EXPECT_GT(inkPixels, digit.rgba.size() / 4 / 20) << digit.name;
        std::array<double, 3> ink{};
        for (int c = 0; c < 3; ++c) {
            if (channels[c].empty()) continue;
            // Each channel's median is found on its own, so the ink colour need not be any single
            // pixel's colour; all three vectors hold inkPixels entries.
            std::nth_element(channels[c].begin(), channels[c].begin() + long(inkPixels / 2), channels[c].end());
            ink[c] = channels[c][inkPixels / 2];
        }
        inks.push_back(ink);
    }
    for (size_t i = 0; i < inks.size(); ++i) {
        for (size_t j = i + 1; j < inks.size(); ++j) {
            const double distance =
                std::hypot(inks[i][0] - inks[j][0], inks[i][1] - inks[j][1], inks[i][2] - inks[j][2]);
            EXPECT_GT(distance, 40.0) << kNames[5 + i] << " and " << kNames[5 + j] << " look alike";
        }
    }
}

}  // namespace
