// SPR sprite sheets, built here from the layout: "SPRITES", count, width, height (0 meaning 256),
// then the sprites' blue, green, red pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/SPR.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

using pictest::PixelAt;
using vtqtest::Bytes;
using Loaded = pictest::LoadedPicture;

namespace {

// count sprites of width x height (bytes as stored: 0 means 256); pixel p of sprite s stored as
// blue = s, green = p % 256, red = 7; `keep` cuts the file to that many bytes.
Bytes SprFile(uint8_t count, uint8_t width, uint8_t height, size_t keep = SIZE_MAX) {
    Bytes f = {'S', 'P', 'R', 'I', 'T', 'E', 'S', count, width, height};
    const size_t pixels = size_t(width == 0 ? 256 : width) * (height == 0 ? 256 : height);
    for (unsigned s = 0; s < count; ++s) {
        for (size_t p = 0; p < pixels; ++p) f.insert(f.end(), {uint8_t(s), uint8_t(p % 256), 7});
    }
    if (keep < f.size()) f.resize(keep);
    return f;
}

TEST(Spr, PixelsAreStoredBlueGreenRed) {
    vtqtest::ScratchDir dir;
    vtqtest::WriteFile(dir / "one.spr", Bytes{'S', 'P', 'R', 'I', 'T', 'E', 'S', 1, 1, 1, 10, 20, 30});
    EXPECT_EQ(Picture_Check((dir / "one.spr").c_str(), 0), PICTURE_SPR);
    Loaded l(dir / "one.spr");
    ASSERT_NE(l.p.Data, nullptr);
    EXPECT_EQ(PixelAt(l.p, 0, 0), (std::vector<int>{30, 20, 10, 255}));
    EXPECT_EQ(l.p.Bits, 24);
}

TEST(Spr, EverySpriteHasItsBufferAndThePictureShowsTheFirst) {
    vtqtest::ScratchDir dir;
    vtqtest::WriteFile(dir / "three.spr", SprFile(3, 4, 2));
    Loaded l(dir / "three.spr");
    ASSERT_NE(l.p.Data, nullptr);
    EXPECT_EQ(l.p.Width, 4);
    EXPECT_EQ(l.p.Height, 2);
    const SPRHeader h = SPR_GetHeader();
    EXPECT_EQ(h.Count, 3);
    EXPECT_EQ(h.Size, 4u * 2 * 4);
    EXPECT_EQ(h.Sprites[0], l.p.Data);
    for (int s = 0; s < 3; ++s) {
        ASSERT_NE(h.Sprites[s], nullptr);
        EXPECT_EQ(h.Sprites[s][2], s) << s;          // blue of pixel 0
        EXPECT_EQ(h.Sprites[s][4 * 5 + 1], 5) << s;  // green of pixel 5
    }
    EXPECT_EQ(h.Sprites[3], nullptr);
    // Picture_UnLoad (at the end of scope) frees all three: the leak checker holds it to that.
}

TEST(Spr, ZeroSizesMean256) {
    vtqtest::ScratchDir dir;
    const Bytes file = SprFile(1, 0, 0);
    EXPECT_EQ(file.size(), 10u + 196608);
    vtqtest::WriteFile(dir / "big.spr", file);
    Loaded l(dir / "big.spr");
    ASSERT_NE(l.p.Data, nullptr);
    EXPECT_EQ(l.p.Width, 256);
    EXPECT_EQ(l.p.Height, 256);
    EXPECT_EQ(PixelAt(l.p, 255, 255), (std::vector<int>{7, 255, 0, 255}));
}

// A file shorter than its sprites keeps the whole ones it holds; without one there is no picture.
TEST(Spr, ShortFilesKeepOnlyWholeSprites) {
    vtqtest::ScratchDir dir;
    struct Case {
        const char* name;
        Bytes file;
        int count;
    } cases[] = {
        {"two_and_a_half", SprFile(3, 4, 2, 10 + 24 * 2 + 12), 2},
        {"one_byte_short", SprFile(2, 4, 2, 10 + 24 * 2 - 1), 1},
        {"header_only", SprFile(2, 4, 2, 10), 0},
        {"cut_header", SprFile(2, 4, 2, 9), 0},
        {"no_sprites", SprFile(0, 4, 2), 0},
    };
    for (const Case& c : cases) {
        vtqtest::WriteFile(dir / c.name, c.file);
        Loaded l(dir / c.name);
        EXPECT_EQ(l.p.Format, PICTURE_SPR) << c.name;
        EXPECT_EQ(l.p.Data != nullptr, c.count > 0) << c.name;
        const SPRHeader h = SPR_GetHeader();
        EXPECT_EQ(h.Count, c.count) << c.name;
        for (int s = 0; s < 256; ++s) EXPECT_EQ(h.Sprites[s] != nullptr, s < c.count) << c.name << " " << s;
    }
}

// A sheet loaded over one that was never unloaded: the first sheet's buffers are released by the
// second load (the leak checker sees the rest), and the second's pixels are its own.
TEST(Spr, LoadingAgainReleasesTheLastSheet) {
    vtqtest::ScratchDir dir;
    vtqtest::WriteFile(dir / "a.spr", SprFile(2, 2, 2));
    vtqtest::WriteFile(dir / "b.spr", SprFile(1, 3, 1));
    Picture first = Picture_Load((dir / "a.spr").c_str(), 0, 0);
    ASSERT_NE(first.Data, nullptr);
    Loaded second(dir / "b.spr");
    ASSERT_NE(second.p.Data, nullptr);
    EXPECT_EQ(SPR_GetHeader().Count, 1);
    EXPECT_EQ(PixelAt(second.p, 2, 0), (std::vector<int>{7, 2, 0, 255}));
}

}  // namespace
