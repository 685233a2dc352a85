// TGA decoding: files written by ImageMagick and netpbm against netpbm's reading, the packets and
// origins of the published format, the variants beyond 24/32-bit true colour, and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/TGA.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

namespace {

using vtqtest::Bytes;

// Describes a TGA file field by field so each case sets only what differs; the defaults give a 1 x
// 1 uncompressed true-colour (type 2) 24-bit picture with descriptor 0x20, and the cases show bit
// 5 of the descriptor marking a top origin, bit 4 a right origin and the low four bits the alpha
// bits.
struct Tga {
    Bytes id = {};
    uint8_t mapType = 0, type = 2;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapDepth = 0;
    Bytes map = {};
    uint16_t width = 1, height = 1;
    uint8_t depth = 24, descriptor = 0x20;
    Bytes data = {};
    Bytes tail = {};  // footer or anything after the pixels

    // Lays out the 18-byte header with 16-bit fields low byte first and bytes 8 to 11 zero, then
    // the ID, map, pixel data and tail in that order; the ID length byte comes from id.size(), so
    // offsets follow from the parts, e.g. one ID byte and one four-byte map entry put the data at
    // 18 + 1 + 4 = 23.
    Bytes Build() const {
        Bytes f = {uint8_t(id.size()),
                   mapType,
                   type,
                   uint8_t(mapFirst),
                   uint8_t(mapFirst >> 8),
                   uint8_t(mapLength),
                   uint8_t(mapLength >> 8),
                   mapDepth,
                   0,
                   0,
                   0,
                   0,
                   uint8_t(width),
                   uint8_t(width >> 8),
                   uint8_t(height),
                   uint8_t(height >> 8),
                   depth,
                   descriptor};
        for (const Bytes* part : {&id, &map, &data, &tail}) f.insert(f.end(), part->begin(), part->end());
        return f;
    }
};

using pictest::Decoded;
Decoded Decode(const Bytes& file) { return pictest::DecodeAs(file, PICTURE_TGA); }

using pictest::Pixels;
// An opaque pixel in the red, green, blue, alpha order the decoder returns, while the file itself
// stores blue, green, red.
Bytes Rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

TEST(TgaCorpus, DecodesLikeTheToolsThatWroteThem) {
    vtqtest::ScratchDir dir;
    const auto cases = pictest::MakeCorpus(dir, "tga");
    // At least 20 of the generated corpus files must be built and match.
    EXPECT_GE(pictest::CheckCorpus(cases, "TGA", dir), 20u);
}

struct Case {
    const char* name;
    Tga tga;
    Bytes pixels;   // all, top row first
    Bytes literal;  // what a reader of ID-less, map-less 24/32-bit files with top/bottom rows
                    // only gives; empty when it gives no picture
};

TEST(TgaLayout, PacketsOriginsAndPixels) {
    // Packet headers: bit 7 marks a run and the low seven bits hold the count less one, so 0x82
    // repeats one pixel three times and 0x01 copies two. In the 16-bit cases 0x0421 has 1 in every
    // five-bit channel, widened to 1 << 3 | 1 >> 2 = 8; in the colour-map case indices 3 and 2
    // less mapFirst 2 pick entries 1 and 0, stored blue first.
    const Case cases[] = {
        // A run packet repeats one pixel; a raw packet copies its pixels.
        {"run packet", Tga{.type = 10, .width = 3, .data = {0x82, 1, 2, 3}},
         Pixels({Rgb(3, 2, 1), Rgb(3, 2, 1), Rgb(3, 2, 1)}), Pixels({Rgb(3, 2, 1), Rgb(3, 2, 1), Rgb(3, 2, 1)})},
        {"raw packet", Tga{.type = 10, .width = 2, .data = {0x01, 1, 2, 3, 4, 5, 6}},
         Pixels({Rgb(3, 2, 1), Rgb(6, 5, 4)}), Pixels({Rgb(3, 2, 1), Rgb(6, 5, 4)})},
        // Packets cross rows.
        {"run across rows", Tga{.type = 10, .width = 2, .height = 2, .data = {0x82, 9, 9, 9, 0x00, 1, 1, 1}},
         Pixels({Rgb(9, 9, 9), Rgb(9, 9, 9), Rgb(9, 9, 9), Rgb(1, 1, 1)}),
         Pixels({Rgb(9, 9, 9), Rgb(9, 9, 9), Rgb(9, 9, 9), Rgb(1, 1, 1)})},
        // Origin 0 (bottom left): the first stored pixel is the bottom row's first.
        {"bottom-left", Tga{.width = 2, .height = 2, .descriptor = 0, .data = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},
         Pixels({Rgb(3, 3, 3), Rgb(4, 4, 4), Rgb(1, 1, 1), Rgb(2, 2, 2)}),
         Pixels({Rgb(3, 3, 3), Rgb(4, 4, 4), Rgb(1, 1, 1), Rgb(2, 2, 2)})},
        {"32-bit", Tga{.depth = 32, .descriptor = 0x28, .data = {10, 20, 30, 40}}, Bytes{30, 20, 10, 40},
         Bytes{30, 20, 10, 40}},
        // Right-to-left origins mirror the rows (a top/bottom-only reader takes them as left to right).
        {"bottom-right", Tga{.width = 2, .height = 2, .descriptor = 0x10, .data = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},
         Pixels({Rgb(4, 4, 4), Rgb(3, 3, 3), Rgb(2, 2, 2), Rgb(1, 1, 1)}),
         Pixels({Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4)})},
        {"top-right", Tga{.width = 2, .height = 2, .descriptor = 0x30, .data = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},
         Pixels({Rgb(2, 2, 2), Rgb(1, 1, 1), Rgb(4, 4, 4), Rgb(3, 3, 3)}),
         Pixels({Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4)})},
        // The image ID field is skipped (a reader starting at byte 18 takes it for pixels).
        {"image ID", Tga{.id = {'a', 'b', 'c'}, .data = {1, 2, 3}}, Rgb(3, 2, 1), Bytes{'c', 'b', 'a', 255}},
        // Colour-mapped: indices less the map's first index; 24- and 16-bit entries.
        {"colour map",
         Tga{.mapType = 1,
             .type = 1,
             .mapFirst = 2,
             .mapLength = 2,
             .mapDepth = 24,
             .map = {1, 2, 3, 4, 5, 6},
             .width = 2,
             .depth = 8,
             .data = {3, 2}},
         Pixels({Rgb(6, 5, 4), Rgb(3, 2, 1)}),
         {}},
        {"colour map RLE, 16-bit entries",
         Tga{.mapType = 1,
             .type = 9,
             .mapLength = 2,
             .mapDepth = 16,
             .map = {0x1F, 0x00, 0x00, 0x7C},
             .width = 3,
             .depth = 8,
             .data = {0x81, 1, 0x00, 0}},
         Pixels({Rgb(255, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 255)}),
         {}},
        {"grey",
         Tga{.type = 3, .width = 2, .depth = 8, .data = {7, 200}},
         Pixels({Rgb(7, 7, 7), Rgb(200, 200, 200)}),
         {}},
        {"grey with alpha",
         Tga{.type = 11, .width = 2, .depth = 16, .descriptor = 0x28, .data = {0x81, 7, 99}},
         Pixels({Bytes{7, 7, 7, 99}, Bytes{7, 7, 7, 99}}),
         {}},
        // 15/16-bit: 5 bits a channel, repeated to 8; the top bit is alpha when alpha bits are declared.
        {"16-bit",
         Tga{.width = 2, .depth = 16, .data = {0xFF, 0x7F, 0x21, 0x04}},
         Pixels({Rgb(255, 255, 255), Rgb(8, 8, 8)}),
         {}},
        {"16-bit with alpha bit",
         Tga{.width = 2, .depth = 16, .descriptor = 0x21, .data = {0x00, 0xFC, 0x1F, 0x00}},
         Pixels({Bytes{255, 0, 0, 255}, Bytes{0, 0, 255, 0}}),
         {}},
        {"15-bit", Tga{.depth = 15, .data = {0xE0, 0x83}}, Rgb(0, 255, 0), {}},
        // The footer after the pixels changes nothing.
        {"footer", Tga{.type = 10, .data = {0x80, 1, 2, 3}, .tail = Bytes(26, 0x55)}, Rgb(3, 2, 1), Rgb(3, 2, 1)},
    };
    // ASSERT stops the test at the first case that fails to load, so the cases after it go
    // unchecked until it loads.
    for (const Case& c : cases) {
        const Decoded d = Decode(c.tga.Build());
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.pixels, c.pixels) << c.name;
        // The decoder must avoid the naive reader's result only where that result differs from the
        // right one; for the image ID case that reader takes 'a', 'b', 'c' as one blue-green-red
        // pixel.
        if (!c.literal.empty() && c.literal != c.pixels) {
            EXPECT_NE(d.pixels, c.literal) << c.name;
        }
    }
}

// Descriptor 0x38 gives 8 alpha bits and origin 3 (bits 4 and 5 shifted down); the run packet 0x85
// supplies 6 pixels for the 3 x 2 picture, and Size counts 4 bytes for each, 24 in all.
TEST(TgaLayout, HeaderFields) {
    vtqtest::ScratchDir dir;
    const std::string path = dir / "h.tga";
    vtqtest::WriteFile(path, Tga{.id = {'x'},
                                 .mapType = 1,
                                 .type = 9,
                                 .mapFirst = 5,
                                 .mapLength = 1,
                                 .mapDepth = 32,
                                 .map = {1, 2, 3, 4},
                                 .width = 3,
                                 .height = 2,
                                 .depth = 8,
                                 .descriptor = 0x38,
                                 .data = {0x85, 5}}
                                 .Build());
    // The module is loaded directly so that TGA_GetHeader reports this file's header.
    TGA_Load(path.c_str());
    const TGAHeader h = TGA_GetHeader();
    EXPECT_EQ(h.Width, 3u);
    EXPECT_EQ(h.Height, 2u);
    EXPECT_EQ(h.Size, 24u);
    EXPECT_EQ(h.Depth, 8);
    EXPECT_EQ(h.Type, 1);  // run-length data expanded
    EXPECT_TRUE(h.RunLength);
    EXPECT_EQ(h.AlphaBits, 8);
    EXPECT_EQ(h.Origin, 3);
    EXPECT_STREQ(TGA_Direction[h.Origin], "TopRight");
    // The data starts after the 18-byte header, the one ID byte and the single 32-bit map entry.
    EXPECT_EQ(h.DataOffset, 18u + 1 + 4);
    EXPECT_EQ(h.Supplied, 6u);
    TGA_UnLoad();
}

TEST(TgaDamaged, RefusesHeadersItCannotTrust) {
    const struct {
        const char* name;
        Tga tga;
    } refused[] = {
        {"zero width", Tga{.width = 0, .data = {1, 2, 3}}},
        {"over the pixel limit", Tga{.width = 65535, .height = 65535, .data = {1, 2, 3}}},
        {"colour map past the end", Tga{.mapType = 1, .type = 1, .mapLength = 300, .mapDepth = 24, .depth = 8}},
        {"colour-mapped without a map", Tga{.type = 1, .depth = 8, .data = {0}}},
        {"depth 12", Tga{.depth = 12, .data = {1, 2}}},
        {"grey 24-bit", Tga{.type = 3, .data = {1, 2, 3}}},
        {"no image", Tga{.type = 0, .data = {1, 2, 3}}},
        {"ID field past the end", Tga{.id = Bytes(10, 'i'), .data = {}}},
    };
    for (const auto& c : refused) {
        Bytes file = c.tga.Build();
        // Build writes all ten ID bytes; cutting the file to 20 leaves the header and two of them,
        // so the declared ID runs past the end.
        if (std::string(c.name) == "ID field past the end") file.resize(20);
        EXPECT_FALSE(Decode(file).ok) << c.name;
    }
}

// Pixels the file does not supply stay 0; map indices outside the map are opaque black.
TEST(TgaDamaged, ShortFilesKeepWhatTheyHold) {
    // 'raw cut' holds one whole pixel and two spare bytes; 'raw cut, bottom-up' puts its one
    // stored pixel on the bottom row; 'run-length cut' gives a two-pixel run and then one of a raw
    // packet's three pixels; 0x85 asks for six pixels where two fit; with mapFirst 1 and one
    // entry, only index 1 reaches the map.
    const Case cases[] = {
        {"raw cut",
         Tga{.width = 2, .height = 2, .descriptor = 0x20, .data = {1, 2, 3, 4, 5}},
         Pixels({Rgb(3, 2, 1), Bytes(4, 0), Bytes(4, 0), Bytes(4, 0)}),
         {}},
        {"raw cut, bottom-up",
         Tga{.width = 1, .height = 2, .descriptor = 0, .data = {1, 2, 3}},
         Pixels({Bytes(4, 0), Rgb(3, 2, 1)}),
         {}},
        {"run-length cut",
         Tga{.type = 10, .width = 3, .data = {0x81, 1, 2, 3, 0x02, 4, 5, 6}},
         Pixels({Rgb(3, 2, 1), Rgb(3, 2, 1), Rgb(6, 5, 4)}),
         {}},
        {"run-length cut in a run value",
         Tga{.type = 10, .width = 3, .data = {0x80, 1, 2, 3, 0x81, 4}},
         Pixels({Rgb(3, 2, 1), Bytes(4, 0), Bytes(4, 0)}),
         {}},
        {"packet longer than the picture",
         Tga{.type = 10, .width = 2, .data = {0x85, 1, 2, 3}},
         Pixels({Rgb(3, 2, 1), Rgb(3, 2, 1)}),
         {}},
        {"index outside the map",
         Tga{.mapType = 1,
             .type = 1,
             .mapFirst = 1,
             .mapLength = 1,
             .mapDepth = 24,
             .map = {1, 2, 3},
             .width = 3,
             .depth = 8,
             .data = {0, 1, 2}},
         Pixels({Rgb(0, 0, 0), Rgb(3, 2, 1), Rgb(0, 0, 0)}),
         {}},
    };
    // No naive reading is compared here; each case needs only the load to succeed and every pixel
    // to match.
    for (const Case& c : cases) {
        const Decoded d = Decode(c.tga.Build());
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.pixels, c.pixels) << c.name;
    }
}

}  // namespace
