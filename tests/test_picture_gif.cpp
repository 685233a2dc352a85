// GIF decoding: every frame of files written by ImageMagick and giflib's gifbuild against
// ImageMagick's -coalesce of them; LZW streams written code by code (clear codes, KwKwK, a full
// table kept until a clear, codes not yet defined); the three ways of composing frames; the
// header and frame records; damaged files; the application's byte heaps left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "extra/extra.h"
#include "picture/GIF.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

namespace {

using vtqtest::Bytes;

// Codes packed least significant bit first, each with its own width.
struct CodeWriter {
    Bytes bytes;
    uint32_t bits = 0;
    int count = 0;
    void Put(uint32_t code, int width) {
        bits |= code << count;
        count += width;
        while (count >= 8) {
            bytes.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    Bytes Done() {
        if (count > 0) bytes.push_back(uint8_t(bits));
        count = 0;
        return bytes;
    }
};

// Data bytes as sub-blocks of at most `block` bytes and the terminator.
Bytes SubBlocks(const Bytes& data, size_t block = 255) {
    Bytes out;
    for (size_t at = 0; at < data.size(); at += block) {
        const size_t n = std::min(block, data.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

void Le16(Bytes& b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }

// Palette colour i of the test files (distinct for the 256 indices).
std::vector<int> Colour(unsigned i, int alpha = 255) {
    return {int(i & 255), int((255 - i) & 255), int((7 * i + 3) & 255), alpha};
}
Bytes Palette(unsigned entries) {
    Bytes p;
    for (unsigned i = 0; i < entries; ++i) {
        const auto c = Colour(i);
        p.insert(p.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
    }
    return p;
}

struct Image {
    unsigned left = 0, top = 0, width = 1, height = 1;
    Bytes data;        // the LZW bytes (packed codes)
    int codeSize = 2;  // minimum code size byte
    bool interlaced = false;
    int control = -1;  // -1: no graphic control; else its flag byte
    unsigned delay = 0, transparentIndex = 0;
    unsigned localEntries = 0;  // a local table of this many entries (a power of two), colours from 100
};

// A GIF89a file: screen, global table of 2^(flags&7+1) entries when flags has bit 7, images.
Bytes GifFile(unsigned width, unsigned height, const std::vector<Image>& images, uint8_t flags = 0x81,
              bool trailer = true, const Bytes& beforeImages = {}) {
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(f, width);
    Le16(f, height);
    f.insert(f.end(), {flags, 0, 0});
    if (flags & 0x80) {
        const Bytes p = Palette(2u << (flags & 7));
        f.insert(f.end(), p.begin(), p.end());
    }
    f.insert(f.end(), beforeImages.begin(), beforeImages.end());
    for (const Image& im : images) {
        if (im.control >= 0) {
            f.insert(f.end(), {0x21, 0xF9, 4, uint8_t(im.control)});
            Le16(f, im.delay);
            f.insert(f.end(), {uint8_t(im.transparentIndex), 0});
        }
        f.push_back(0x2C);
        Le16(f, im.left);
        Le16(f, im.top);
        Le16(f, im.width);
        Le16(f, im.height);
        unsigned bits = 0;
        while ((2u << bits) < im.localEntries) ++bits;
        f.push_back(uint8_t((im.interlaced ? 0x40 : 0) | (im.localEntries > 0 ? 0x80 | bits : 0)));
        for (unsigned i = 0; im.localEntries > 0 && i < (2u << bits); ++i) {
            const auto c = Colour(100 + i);
            f.insert(f.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
        }
        f.push_back(uint8_t(im.codeSize));
        const Bytes blocks = SubBlocks(im.data);
        f.insert(f.end(), blocks.begin(), blocks.end());
    }
    if (trailer) f.push_back(0x3B);
    return f;
}

// LZW codes as an encoder of the published scheme writes them: each code is as wide as the next
// free entry needs (from MinCodeSize + 1 bits up to 12); every code but the first after a clear
// defines an entry while the table has room.
Bytes Lzw(int minCodeSize, const std::vector<uint32_t>& codes) {
    CodeWriter w;
    const uint32_t clear = 1u << minCodeSize;
    int width = minCodeSize + 1;
    uint32_t next = clear + 2;
    bool first = true;
    for (uint32_t c : codes) {
        w.Put(c, width);
        if (c == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (c == clear + 1) continue;
        if (!first && next < 4096) ++next;
        first = false;
        if (next >= (1u << width) && width < 12) ++width;
    }
    return w.Done();
}
// Codes of a minimum code size of 2: literals 0-3, clear 4, end 5, entries from 6.
Bytes Codes2(std::initializer_list<uint32_t> codes) { return Lzw(2, codes); }

// A GIF written to a scratch file and loaded through the picture module with a compose mode.
struct LoadedGif {
    vtqtest::ScratchDir dir;
    Picture p{};
    LoadedGif(const Bytes& file, uint16_t compose = GIF_COMPOSE_COALESCE) {
        vtqtest::WriteFile(dir / "picture.gif", file);
        p = Picture_Load((dir / "picture.gif").c_str(), compose, 0);
    }
    ~LoadedGif() { Picture_UnLoad(p); }
    LoadedGif(const LoadedGif&) = delete;
    LoadedGif& operator=(const LoadedGif&) = delete;
    uint16_t Frames() const { return GIF_GetHeader().FrameCount; }
    std::vector<int> At(uint16_t frame, unsigned x, unsigned y) const {
        const uint8_t* data = GIF_HEADER_GetFrameData(frame);
        if (data == nullptr) return {};
        const uint8_t* px = data + (size_t(y) * p.BufferWidth + x) * 4;
        return {px[0], px[1], px[2], px[3]};
    }
    int Alpha(uint16_t frame, unsigned x, unsigned y) const { return At(frame, x, y).at(3); }
    // The row of colour indices that frame shows, -1 where alpha is 0.
    std::vector<int> Row(uint16_t frame, unsigned y, unsigned base = 0) const {
        std::vector<int> row;
        for (unsigned x = 0; x < p.Width; ++x) {
            const auto px = At(frame, x, y);
            int index = -1;
            if (px.at(3) != 0) {
                for (unsigned i = 0; i < 256; ++i) {
                    if (Colour(base + i) == px) {
                        index = int(i);
                        break;
                    }
                }
                if (index < 0) index = 999;
            }
            row.push_back(index);
        }
        return row;
    }
};

// ---------------------------------------------------------------------------------------------
// Every frame of the corpus against ImageMagick's coalesced frames.
// ---------------------------------------------------------------------------------------------

// Compares frame `frame` of the loaded GIF with the reference frame: equal bytes where the
// reference is visible, alpha 0 where it is transparent.
void ExpectFrame(const pictest::CorpusCase& c, size_t frame, const uint8_t* ours, unsigned stride) {
    const size_t frameBytes = size_t(c.width) * c.height * 4;
    const uint8_t* want = c.reference.data() + frame * frameBytes;
    size_t wrong = 0, first = 0;
    for (size_t y = 0; y < c.height; ++y) {
        for (size_t x = 0; x < c.width; ++x) {
            const uint8_t* got = ours + (y * stride + x) * 4;
            const uint8_t* ref = want + (y * c.width + x) * 4;
            const bool same = ref[3] == 0 ? got[3] == 0 : std::equal(got, got + 4, ref);
            if (same) continue;
            if (wrong++ == 0) first = y * c.width + x;
        }
    }
    EXPECT_EQ(wrong, 0u) << "frame " << frame << ": first differing pixel (" << first % c.width << ", "
                         << first / c.width << ")";
}

// The corpus is made once for the tests of this suite.
class GifCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EXPECT_TRUE(vtqtest::HaveTool("gifbuild")) << "giflib's gifbuild is needed for the GIF corpus";
        dir_ = new vtqtest::ScratchDir;
        cases_ = new std::vector<pictest::CorpusCase>(pictest::MakeCorpus(*dir_, "gif"));
    }
    static void TearDownTestSuite() {
        delete cases_;
        delete dir_;
    }
    static vtqtest::ScratchDir* dir_;
    static std::vector<pictest::CorpusCase>* cases_;
};
vtqtest::ScratchDir* GifCorpus::dir_ = nullptr;
std::vector<pictest::CorpusCase>* GifCorpus::cases_ = nullptr;

TEST_F(GifCorpus, EveryFrameIsImageMagicksCoalescedFrame) {
    const auto& cases = *cases_;
    size_t checked = 0, frames = 0;
    for (const auto& c : cases) {
        if (c.format != "GIF") continue;
        SCOPED_TRACE(c.file + " (" + c.tool + ")");
        ++checked;
        EXPECT_EQ(Picture_Check(c.file.c_str(), 0), PICTURE_GIF);
        Picture p = Picture_Load(c.file.c_str(), GIF_COMPOSE_COALESCE, 0);
        const GifHeader h = GIF_GetHeader();
        EXPECT_EQ(p.Format, PICTURE_GIF);
        EXPECT_EQ(p.Width, c.width);
        EXPECT_EQ(p.Height, c.height);
        const size_t frameBytes = size_t(c.width) * c.height * 4;
        ASSERT_EQ(c.reference.size() % frameBytes, 0u);
        EXPECT_EQ(h.FrameCount, c.reference.size() / frameBytes);
        if (p.Data != nullptr && p.Width == c.width && p.Height == c.height) {
            EXPECT_EQ(p.Data, GIF_HEADER_GetFrameData(0));
            for (uint16_t i = 0; i < h.FrameCount && i < c.reference.size() / frameBytes; ++i, ++frames) {
                ExpectFrame(c, i, GIF_HEADER_GetFrameData(i), p.BufferWidth);
            }
        } else {
            ADD_FAILURE() << "not decoded at the reference size";
        }
        Picture_UnLoad(p);
        // The first frame alone is the first coalesced frame, whatever the mode.
        for (uint16_t compose : {GIF_COMPOSE_ALONE, GIF_COMPOSE_OVER}) {
            Picture q = Picture_Load(c.file.c_str(), compose, 0);
            if (q.Data != nullptr && q.Width == c.width && q.Height == c.height)
                ExpectFrame(c, 0, q.Data, q.BufferWidth);
            Picture_UnLoad(q);
        }
    }
    EXPECT_GE(checked, 20u);
    EXPECT_GE(frames, 40u);
}

TEST_F(GifCorpus, DelaysLoopsAndDisposalsAsTheWriterWasToldThem) {
    const auto& cases = *cases_;
    for (const auto& c : cases) {
        const bool mixed = c.file.ends_with("anim_mixed.gif"), previous = c.file.ends_with("anim_Previous.gif");
        if (!mixed && !previous) continue;
        pictest::LoadedPicture loaded(c.file);
        const GifHeader h = GIF_GetHeader();
        const GifFrame* f = GIF_GetFrames();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(h.HasLoop, 1);
        if (mixed) {
            // convert -loop 3 means three plays: the extension counts the two repetitions.
            EXPECT_EQ(h.LoopCount, 2);
            ASSERT_EQ(h.FrameCount, 6);
            const uint8_t disposals[] = {1, 3, 2, 1, 3, 3};
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(f[i].Delay, 5) << i;
                EXPECT_EQ(f[i].Disposal, disposals[i]) << i;
            }
            EXPECT_EQ(f[1].Left, 2);
            EXPECT_EQ(f[1].Top, 2);
            EXPECT_EQ(f[1].Width, 12);
            EXPECT_EQ(f[1].Transparent, 1);
        } else {
            EXPECT_EQ(h.LoopCount, 0);  // -loop 0: forever
            ASSERT_EQ(h.FrameCount, 5);
            EXPECT_EQ(f[0].Delay, 7);
            for (int i = 1; i < 5; ++i) EXPECT_EQ(f[i].Delay, 12) << i;
            EXPECT_EQ(f[2].Left, 14);
            EXPECT_EQ(f[2].Top, 7);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Header and records
// ---------------------------------------------------------------------------------------------

TEST(GifHeader, ScreenDescriptorFlagByteF7) {
    const Image im{.data = Codes2({4, 1, 5})};
    LoadedGif g(GifFile(1, 1, {im}, 0xF7));
    const GifHeader h = GIF_GetHeader();
    EXPECT_EQ(h.PaletteSize, 256);
    EXPECT_EQ(h.Bits, 6);
    EXPECT_EQ(h.HasPalette, 1);
    EXPECT_EQ(h.Sorted, 0);
    EXPECT_EQ(h.Version, '9');
    EXPECT_EQ(g.p.Bits, 6);
    EXPECT_EQ(g.At(0, 0, 0), Colour(1));
}

TEST(GifHeader, CommentKeepsItsSizeByte) {
    const Bytes comment = {0x21, 0xFE, 5, 'H', 'e', 'l', 'l', 'o', 0};
    LoadedGif g(GifFile(1, 1, {Image{.data = Codes2({4, 1, 5})}}, 0x81, true, comment));
    const GifHeader h = GIF_GetHeader();
    EXPECT_EQ(h.Comment[0], 5);
    EXPECT_EQ(std::string(h.Comment + 1), "Hello");
    EXPECT_EQ(g.Frames(), 1);
    EXPECT_EQ(g.At(0, 0, 0), Colour(1));
}

TEST(GifHeader, LoopingExtensionAndControlFields) {
    Bytes loop = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0x34, 0x12, 0};
    Image a{.data = Codes2({4, 1, 5}),
            .control = 0x0B /* disposal 2, user input, transparent */,
            .delay = 300,
            .transparentIndex = 3};
    Image b{.data = Codes2({4, 2, 5})};  // no graphic control: opaque, nothing set
    LoadedGif g(GifFile(1, 1, {a, b}, 0x81, true, loop));
    const GifHeader h = GIF_GetHeader();
    EXPECT_EQ(h.HasLoop, 1);
    EXPECT_EQ(h.LoopCount, 0x1234);
    EXPECT_EQ(h.Trailer, 1);
    ASSERT_EQ(g.Frames(), 2);
    const GifFrame* f = GIF_GetFrames();
    EXPECT_EQ(f[0].HasControl, 1);
    EXPECT_EQ(f[0].Disposal, 2);
    EXPECT_EQ(f[0].UserInput, 1);
    EXPECT_EQ(f[0].Transparent, 1);
    EXPECT_EQ(f[0].TransparentIndex, 3);
    EXPECT_EQ(f[0].Delay, 300);
    EXPECT_EQ(f[1].HasControl, 0);
    EXPECT_EQ(f[1].Transparent, 0);
    EXPECT_EQ(f[1].Delay, 0);
    EXPECT_EQ(g.At(1, 0, 0), Colour(2));
}

// ---------------------------------------------------------------------------------------------
// LZW streams written code by code
// ---------------------------------------------------------------------------------------------

struct LzwCase {
    const char* name;
    Bytes data;
    unsigned width;
    std::vector<int> row;  // colour indices shown, -1 where nothing was drawn
};

TEST(GifLzw, StreamsOfCodeSizeTwo) {
    const LzwCase cases[] = {
        {"literals", Codes2({4, 0, 1, 2, 3, 5}), 4, {0, 1, 2, 3}},
        {"clear codes at the start and repeated are skipped", Codes2({4, 4, 4, 1, 4, 4, 2, 5}), 2, {1, 2}},
        {"end code right after a clear ends the image", Codes2({4, 1, 2, 4, 5, 3}), 3, {1, 2, -1}},
        // 6 is the entry being defined (1 then its own first byte).
        {"KwKwK", Codes2({4, 1, 6, 5}), 3, {1, 1, 1}},
        // 6 = (1,2), 7 = (2,2 of 6's first byte)...
        {"entries made of earlier entries", Codes2({4, 1, 2, 6, 5}), 4, {1, 2, 1, 2}},
        {"a code not yet defined stops the image", Codes2({4, 1, 7, 1, 5}), 3, {1, -1, -1}},
        {"the first code of a table must be a single byte", Codes2({4, 6, 1, 5}), 2, {-1, -1}},
        {"output longer than the image is cut", Codes2({4, 1, 6, 6, 6, 5}), 2, {1, 1}},
        // 3 + 3 + 3 + 3 + 4 bits: the data ends with the byte that completes the last code.
        {"data that ends before the end code", Codes2({4, 3, 2, 1, 0}), 6, {3, 2, 1, 0, -1, -1}},
        {"no data at all", Bytes{}, 2, {-1, -1}},
    };
    for (const LzwCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedGif g(GifFile(c.width, 1, {Image{.width = c.width, .data = c.data}}));
        ASSERT_NE(g.p.Data, nullptr);
        EXPECT_EQ(g.Row(0, 0), c.row);
    }
}

TEST(GifLzw, AFullTableKeepsTwelveBitCodesUntilAClear) {
    // Literal codes only: each but the first adds an entry (the pair of the previous byte and
    // its own) until 4096 entries exist; then 12-bit codes refer to them without adding more,
    // until a clear code brings back 9-bit codes and a new table.
    std::vector<uint32_t> codes = {256};
    std::vector<int> expected;
    const uint32_t literals = 4096 - 258 + 1;
    for (uint32_t k = 0; k < literals; ++k) {
        codes.push_back(k * 7 % 256);
        expected.push_back(int(k * 7 % 256));
    }
    // Entry 258 is (literal 0, literal 1), entry 4095 the last pair; 9 a literal.
    codes.insert(codes.end(), {258, 4095, 9});
    expected.insert(expected.end(), {0, 7, int((literals - 2) * 7 % 256), int((literals - 1) * 7 % 256), 9});
    // After the clear, 258 is the entry being defined: 200 and its own first byte.
    codes.insert(codes.end(), {256, 200, 258, 201, 257});
    expected.insert(expected.end(), {200, 200, 200, 201});
    const Bytes data = Lzw(8, codes);
    // The widths: 9 bits for the clear and 255 literals, 10 for 512, 11 for 1024, 12 for the
    // rest and the four codes after them, 9 again after the clear.
    const size_t bits = 9 * (1 + 255) + 10 * 512 + 11 * 1024 + 12 * (literals - 255 - 512 - 1024 + 4) + 9 * 4;
    ASSERT_EQ(data.size(), (bits + 7) / 8);
    const unsigned width = unsigned(expected.size());
    Image im{.width = width, .data = data, .codeSize = 8};
    LoadedGif g(GifFile(width, 1, {im}, 0x87));
    ASSERT_NE(g.p.Data, nullptr);
    EXPECT_EQ(g.Row(0, 0), expected);
}

TEST(GifLzw, MinimumCodeSizesOutsideOneToEightGiveNoPixels) {
    for (int size : {0, 9, 11, 12, 13, 255}) {
        SCOPED_TRACE(size);
        CodeWriter w;
        w.Put(1u << std::min(size, 12), std::min(13, size + 1));
        w.Put(1, std::min(13, size + 1));
        Image im{.width = 2, .data = w.Done(), .codeSize = size};
        LoadedGif g(GifFile(2, 1, {im}));
        ASSERT_NE(g.p.Data, nullptr);
        EXPECT_EQ(g.Row(0, 0), (std::vector<int>{-1, -1}));
    }
    // A minimum code size of 1: clear 2, end 3, entries from 4; 3-bit codes from the second on.
    LoadedGif g(GifFile(4, 1, {Image{.width = 4, .data = Lzw(1, {2, 1, 0, 4, 3}), .codeSize = 1}}));
    EXPECT_EQ(g.Row(0, 0), (std::vector<int>{1, 0, 1, 0}));
}

// ---------------------------------------------------------------------------------------------
// Composition
// ---------------------------------------------------------------------------------------------

// Three frames on a 3 x 1 screen: opaque colours 1 1 1; then colour 2 at x = 1 with disposal
// `disposal`; then a transparent frame over x = 0..1.
std::vector<Image> ThreeFrames(int disposal) {
    return {
        Image{.width = 3, .data = Codes2({4, 1, 1, 1, 5})},
        Image{.left = 1, .data = Codes2({4, 2, 5}), .control = disposal << 2},
        Image{.width = 2, .data = Codes2({4, 0, 0, 5}), .control = 1, .transparentIndex = 0},
    };
}

TEST(GifCompose, TheThreeModes) {
    struct Case {
        const char* name;
        uint16_t compose;
        int disposal;
        std::vector<int> frame1, frame2;
    } cases[] = {
        {"alone: outside and transparent pixels have alpha 0", GIF_COMPOSE_ALONE, 2, {-1, 2, -1}, {-1, -1, -1}},
        {"over: disposal ignored", GIF_COMPOSE_OVER, 2, {1, 2, 1}, {1, 2, 1}},
        {"coalesce, keep", GIF_COMPOSE_COALESCE, 1, {1, 2, 1}, {1, 2, 1}},
        {"coalesce, unspecified acts as keep", GIF_COMPOSE_COALESCE, 0, {1, 2, 1}, {1, 2, 1}},
        {"coalesce, background clears the rectangle", GIF_COMPOSE_COALESCE, 2, {1, 2, 1}, {1, -1, 1}},
        {"coalesce, previous restores what was there", GIF_COMPOSE_COALESCE, 3, {1, 2, 1}, {1, 1, 1}},
        {"other modes act as alone", 7, 2, {-1, 2, -1}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedGif g(GifFile(3, 1, ThreeFrames(c.disposal)), c.compose);
        ASSERT_EQ(g.Frames(), 3);
        EXPECT_EQ(g.Row(0, 0), (std::vector<int>{1, 1, 1}));
        EXPECT_EQ(g.Row(1, 0), c.frame1);
        EXPECT_EQ(g.Row(2, 0), c.frame2);
    }
}

TEST(GifCompose, AloneGivesTheBackgroundColourWithAlphaZeroOutsideTheImage) {
    Bytes f = GifFile(3, 1, {Image{.left = 1, .data = Codes2({4, 2, 5})}});
    f[11] = 3;  // background index
    LoadedGif g(f, GIF_COMPOSE_ALONE);
    EXPECT_EQ(g.At(0, 0, 0), Colour(3, 0));
    EXPECT_EQ(g.At(0, 1, 0), Colour(2));
    EXPECT_EQ(g.At(0, 2, 0), Colour(3, 0));
}

TEST(GifCompose, LocalTablesAndMissingEntries) {
    // Frame 0 uses the global table; frame 1 a local one of 4 entries, index 7 past it is black.
    Image a{.width = 2, .data = Codes2({4, 1, 3, 5})};
    CodeWriter w;
    for (uint32_t c : {8u, 2u, 7u, 9u}) w.Put(c, 4);
    Image b{.width = 2, .data = w.Done(), .codeSize = 3, .localEntries = 4};
    LoadedGif g(GifFile(2, 1, {a, b}));
    ASSERT_EQ(g.Frames(), 2);
    EXPECT_EQ(g.At(0, 0, 0), Colour(1));
    EXPECT_EQ(g.At(0, 1, 0), Colour(3));
    EXPECT_EQ(g.At(1, 0, 0), Colour(102));
    EXPECT_EQ(g.At(1, 1, 0), (std::vector<int>{0, 0, 0, 255}));
}

TEST(GifCompose, InterlacedImageOffTheOriginInItsOwnRectangle) {
    // A 1 x 5 image at (1, 1): stored rows 0, 4 (pass 1), 2 (pass 3), 1, 3 (pass 4).
    Image im{.left = 1, .top = 1, .width = 1, .height = 5, .data = Codes2({4, 0, 3, 2, 1, 1, 5}), .interlaced = true};
    LoadedGif g(GifFile(2, 6, {im}), GIF_COMPOSE_ALONE);
    const int want[] = {-1, 0, 1, 2, 1, 3};
    for (unsigned y = 0; y < 6; ++y) {
        EXPECT_EQ(g.Row(0, y), (std::vector<int>{-1, want[y]})) << y;
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile files
// ---------------------------------------------------------------------------------------------

TEST(GifDamaged, ImagesLargerThanTheScreenAreClipped) {
    // A 4 x 3 image at (1, 1) on a 3 x 2 screen: only its top-left 2 x 1 shows.
    Image im{.left = 1, .top = 1, .width = 4, .height = 3, .data = Codes2({4, 0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 5})};
    for (bool interlaced : {false, true}) {
        im.interlaced = interlaced;
        LoadedGif g(GifFile(3, 2, {im}));
        ASSERT_NE(g.p.Data, nullptr);
        EXPECT_EQ(g.p.Width, 3);
        EXPECT_EQ(g.Row(0, 0), (std::vector<int>{-1, -1, -1}));
        EXPECT_EQ(g.Row(0, 1), (std::vector<int>{-1, 0, 1}));
    }
}

TEST(GifDamaged, ScreenOfNoSizeTakesTheFirstImagesExtent) {
    LoadedGif g(GifFile(0, 0, {Image{.left = 1, .width = 2, .height = 2, .data = Codes2({4, 1, 2, 3, 0, 5})}}));
    ASSERT_NE(g.p.Data, nullptr);
    EXPECT_EQ(g.p.Width, 3);
    EXPECT_EQ(g.p.Height, 2);
    EXPECT_EQ(g.Row(0, 1), (std::vector<int>{-1, 3, 0}));
    // Without any image the picture has no pixels.
    LoadedGif none(GifFile(0, 0, {}));
    EXPECT_EQ(none.p.Format, PICTURE_GIF);
    EXPECT_EQ(none.p.Data, nullptr);
}

TEST(GifDamaged, CutFilesKeepWhatTheyHold) {
    const Image a{.width = 4, .data = Codes2({4, 1, 2, 3, 0, 5})};
    const Bytes whole = GifFile(4, 1, {a, a});
    // Without its trailer, both frames.
    {
        LoadedGif g(Bytes(whole.begin(), whole.end() - 1));
        EXPECT_EQ(g.Frames(), 2);
        EXPECT_EQ(GIF_GetHeader().Trailer, 0);
        EXPECT_EQ(g.Row(1, 0), (std::vector<int>{1, 2, 3, 0}));
    }
    // Cut inside the last image's only sub-block, after its first data byte (the clear code, the
    // 1 and two bits of the next code): what the byte holds draws, the rest does not.
    {
        LoadedGif g(Bytes(whole.begin(), whole.end() - 4), GIF_COMPOSE_ALONE);
        ASSERT_EQ(g.Frames(), 2);
        EXPECT_EQ(g.Row(1, 0), (std::vector<int>{1, -1, -1, -1}));
    }
    // Every shorter cut loads without a fault.
    for (size_t n = 0; n < whole.size(); ++n) {
        LoadedGif g(Bytes(whole.begin(), whole.begin() + long(n)));
        EXPECT_LE(g.Frames(), 2);
    }
}

TEST(GifDamaged, ThousandsOfTinyFramesKeepTheFirst1024) {
    std::vector<Image> images(3000, Image{.data = Codes2({4, 1, 5})});
    images.back().data = Codes2({4, 2, 5});
    LoadedGif g(GifFile(1, 1, images));
    ASSERT_EQ(g.Frames(), GIF_MAX_FRAMES);
    EXPECT_EQ(g.Row(1023, 0), (std::vector<int>{1}));
}

TEST(GifDamaged, LargeScreensKeepTheFramesThatFitTheBudget) {
    // 4096 x 4096 screen: 2^24 pixels a frame, so 8 of the 20 frames fit 2^27 pixels. The frames
    // are only counted and decoded to indices here, not composed.
    vtqtest::ScratchDir dir;
    std::vector<Image> images(20, Image{.data = Codes2({4, 1, 5})});
    vtqtest::WriteFile(dir / "big.gif", GifFile(4096, 4096, images));
    GIF_Load((dir / "big.gif").c_str());
    EXPECT_EQ(GIF_GetHeader().FrameCount, GIF_MAX_ANIMATION_PIXELS / (4096u * 4096u));
    GIF_UnLoad();
    GIF_ReleasePixels();
}

TEST(GifDamaged, BlocksTheWalkDoesNotKnow) {
    // Stray bytes between blocks are passed over; a plain text extension is skipped by its
    // sub-blocks (its text holds a ',' that is no image) and takes the control before it along.
    Bytes before = {0x00, 0x17, 0x21, 0xF9, 4, 1, 0, 0, 1,   0,   0x21, 0x01, 12,   0,    0, 0,   0,   8,
                    0,    8,    0,    8,    8, 1, 0, 3, ',', ',', ',',  0,    0x21, 0x99, 2, 'x', 'y', 0};
    LoadedGif g(GifFile(2, 1, {Image{.width = 2, .data = Codes2({4, 1, 1, 5})}}, 0x81, true, before));
    ASSERT_EQ(g.Frames(), 1);
    EXPECT_EQ(GIF_GetFrames()[0].Transparent, 0);
    EXPECT_EQ(g.Row(0, 0), (std::vector<int>{1, 1}));
}

// ---------------------------------------------------------------------------------------------
// The application's heaps
// ---------------------------------------------------------------------------------------------

TEST(GifHeaps, LoadingLeavesEveryHeapAsTheCallerHadIt) {
    Extra_InitHeap();
    Extra_CreateHeap(0, 64);
    Extra_SetHeap(0, 0);
    for (uint32_t b : {11u, 22u, 33u}) Extra_PushByte(b);
    Extra_CreateHeap(5, 16);
    Extra_SetHeap(5, 1);  // current heap 5, queue order
    Extra_PushByte(44);
    uint8_t* const heap0 = Extra_Heap[0];
    const uint32_t head0 = Extra_Head[0], tail0 = Extra_Tail[0];

    std::vector<uint32_t> codes = {256};
    for (uint32_t k = 0; k < 599; ++k) codes.push_back(k % 200);
    LoadedGif g(GifFile(599, 1, {Image{.width = 599, .data = Lzw(8, codes), .codeSize = 8}}, 0x87));
    ASSERT_NE(g.p.Data, nullptr);

    EXPECT_EQ(Extra_Pointer, 5);
    EXPECT_EQ(Extra_LIFOorFIFO, 1);
    EXPECT_EQ(Extra_Heap[0], heap0);
    EXPECT_EQ(Extra_Head[0], head0);
    EXPECT_EQ(Extra_Tail[0], tail0);
    EXPECT_EQ(Extra_PullByte(), 44);
    Extra_SetHeap(0, 0);
    EXPECT_EQ(Extra_PullByte(), 33);
    EXPECT_EQ(Extra_PullByte(), 22);
    EXPECT_EQ(Extra_PullByte(), 11);
    Extra_DestroyHeap(0);
    Extra_DestroyHeap(5);
}

}  // namespace
