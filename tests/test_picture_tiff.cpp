// TIFF decoding: files written by ImageMagick and libtiff's tiffcp against ImageMagick's reading of
// them; files built entry by entry for the header record, the value types in both byte orders,
// the readings that differ from a literal offset-8 RGB reader, LZW and PackBits streams written
// code by code, the predictor, and damaged or lying files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/TIF.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

namespace {

using vtqtest::Bytes;

enum Type : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4 };

struct Entry {
    uint16_t tag = 0;
    uint16_t type = kShort;
    std::vector<uint32_t> values = {};
    std::string text = {};  // ASCII values (terminated by the builder)
};

// One image: its pixel data (strips placed one after the other) and its directory entries. The
// StripOffsets values are offsets into data; the builder adds where data lands in the file.
struct Image {
    Bytes data = {};
    std::vector<Entry> entries = {};
};

// A TIFF file: header, then each image's data followed by its directory and the values that do
// not fit in their entries.
struct Tiff {
    bool big = false;
    std::vector<Image> images = {};
    bool loop = false;  // the last directory points back at the first

    void Put(Bytes& b, uint32_t v, int bytes) const {
        for (int i = 0; i < bytes; ++i) {
            const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
            b.push_back(uint8_t(v >> shift));
        }
    }
    void Patch(Bytes& b, size_t at, uint32_t v) const {
        Bytes tmp;
        Put(tmp, v, 4);
        std::copy(tmp.begin(), tmp.end(), b.begin() + long(at));
    }

    Bytes Build() const {
        Bytes b;
        b.push_back(big ? 'M' : 'I');
        b.push_back(big ? 'M' : 'I');
        Put(b, 42, 2);
        Put(b, 0, 4);  // first IFD, patched
        size_t linkAt = 4, firstIfd = 0;
        for (const Image& image : images) {
            const size_t dataAt = b.size();
            b.insert(b.end(), image.data.begin(), image.data.end());
            if (b.size() % 2) b.push_back(0);
            const size_t ifdAt = b.size();
            if (firstIfd == 0) firstIfd = ifdAt;
            Patch(b, linkAt, uint32_t(ifdAt));
            Put(b, uint32_t(image.entries.size()), 2);
            Bytes extra;
            const size_t extraAt = ifdAt + 2 + 12 * image.entries.size() + 4;
            for (const Entry& e : image.entries) {
                Bytes values;
                const int size = e.type == kShort ? 2 : e.type == kLong ? 4 : 1;
                if (e.type == kAscii) {
                    values.assign(e.text.begin(), e.text.end());
                    values.push_back(0);
                } else {
                    for (uint32_t v : e.values) Put(values, e.tag == 273 ? uint32_t(v + dataAt) : v, size);
                }
                Put(b, e.tag, 2);
                Put(b, e.type, 2);
                Put(b, uint32_t(values.size() / size), 4);
                if (values.size() <= 4) {
                    values.resize(4, 0);
                    b.insert(b.end(), values.begin(), values.end());
                } else {
                    Put(b, uint32_t(extraAt + extra.size()), 4);
                    extra.insert(extra.end(), values.begin(), values.end());
                    if (extra.size() % 2) extra.push_back(0);
                }
            }
            linkAt = b.size();
            Put(b, 0, 4);
            b.insert(b.end(), extra.begin(), extra.end());
        }
        if (loop) Patch(b, linkAt, uint32_t(firstIfd));
        return b;
    }
};

// The entries of an uncompressed image of w x h pixels in one strip of `bytes` bytes.
std::vector<Entry> Basic(uint32_t w, uint32_t h, std::vector<uint32_t> bits, uint16_t photometric, size_t bytes,
                         uint16_t compression = 1) {
    return {{.tag = 256, .type = kLong, .values = {w}},
            {.tag = 257, .type = kLong, .values = {h}},
            {.tag = 258, .values = bits},
            {.tag = 259, .values = {compression}},
            {.tag = 262, .values = {photometric}},
            {.tag = 273, .type = kLong, .values = {0}},
            {.tag = 277, .values = {uint32_t(bits.size())}},
            {.tag = 278, .type = kLong, .values = {h}},
            {.tag = 279, .type = kLong, .values = {uint32_t(bytes)}}};
}

Tiff OneImage(Bytes data, std::vector<Entry> entries, bool big = false) {
    return Tiff{.big = big, .images = {Image{.data = std::move(data), .entries = std::move(entries)}}};
}

// Replaces (or adds) the entry of a tag.
void Set(std::vector<Entry>& entries, Entry e) {
    for (Entry& old : entries) {
        if (old.tag == e.tag) {
            old = e;
            return;
        }
    }
    entries.push_back(e);
}

using pictest::Decoded;
Decoded Decode(const Bytes& file) { return pictest::DecodeAs(file, PICTURE_TIFF); }

// Loads through the module alone and returns its header record.
TifHeader HeaderOf(const Bytes& file) {
    vtqtest::ScratchDir dir;
    vtqtest::WriteFile(dir / "f.tif", file);
    TIF_Load((dir / "f.tif").c_str());
    TIF_UnLoad();
    return TIF_GetHeader();
}

// Codes packed most significant bit first, as TIFF's LZW writes them.
struct MsbCodes {
    Bytes bytes;
    uint64_t bits = 0;
    int count = 0;
    void Put(uint32_t code, int width) {
        bits = bits << width | code;
        count += width;
        while (count >= 8) {
            bytes.push_back(uint8_t(bits >> (count - 8)));
            count -= 8;
        }
    }
    Bytes Done() {
        if (count > 0) bytes.push_back(uint8_t(bits << (8 - count)));
        count = 0;
        return bytes;
    }
};

// An LZW encoder written from the TIFF 6.0 description: codes widen from 9 bits once the table
// holds 512, 1024 and 2048 entries (the decoder, one entry behind, widens one code early), a clear code starts and,
// with the table full at 4094 entries, restarts the table.
Bytes LzwEncode(const Bytes& in, bool clearWhenFull = true) {
    MsbCodes out;
    std::vector<std::vector<uint8_t>> table;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < 258; ++i) table.push_back({uint8_t(i)});
    };
    auto width = [&] { return table.size() >= 2048 ? 12 : table.size() >= 1024 ? 11 : table.size() >= 512 ? 10 : 9; };
    auto find = [&](const std::vector<uint8_t>& s) -> int {
        for (size_t i = 0; i < table.size(); ++i) {
            if (i != 256 && i != 257 && table[i] == s) return int(i);
        }
        return -1;
    };
    reset();
    out.Put(256, 9);
    std::vector<uint8_t> w;
    for (uint8_t c : in) {
        std::vector<uint8_t> wc = w;
        wc.push_back(c);
        if (find(wc) >= 0) {
            w = wc;
            continue;
        }
        out.Put(uint32_t(find(w)), width());
        if (table.size() < 4096) table.push_back(wc);
        if (clearWhenFull && table.size() >= 4094) {
            out.Put(256, 12);
            reset();
        }
        w = {c};
    }
    if (!w.empty()) out.Put(uint32_t(find(w)), width());
    if (table.size() < 4096) table.push_back({});  // the decoder adds one more entry after the last code
    out.Put(257, width());
    return out.Done();
}

Bytes Grey(const Decoded& d) {
    Bytes g;
    for (size_t i = 0; i < d.pixels.size(); i += 4) g.push_back(d.pixels[i]);
    return g;
}

// --- The corpus ---------------------------------------------------------------------------------

TEST(TiffCorpus, DecodesLikeImageMagickReadsThem) {
    vtqtest::ScratchDir dir;
    ASSERT_TRUE(vtqtest::HaveTool("tiffcp")) << "libtiff-tools are needed for the TIFF corpus";
    const auto cases = pictest::MakeCorpus(dir, "tiff");
    EXPECT_GE(pictest::CheckCorpus(cases, "TIFF", dir), 55u);
}

// --- The header record and the worked cases ------------------------------------------------------

TEST(TiffHeader, UncompressedRgbStripAtOffsetEightWithItsDirectoryAfter) {
    const Bytes data = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3};
    Tiff t = OneImage(data, Basic(2, 2, {8, 8, 8}, 2, data.size()));
    Set(t.images[0].entries, {.tag = 269, .type = kAscii, .text = "a scanned page"});
    const Bytes file = t.Build();
    const Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}));
    const TifHeader h = HeaderOf(file);
    EXPECT_EQ(h.ByteOrder, 'I');
    EXPECT_EQ(h.Magic, 42);
    EXPECT_EQ(h.DataStart, 8u);
    EXPECT_EQ(h.FirstIfd, 20u);
    EXPECT_EQ(h.Width, 2);
    EXPECT_EQ(h.Height, 2);
    EXPECT_EQ(h.Bits, 8);
    EXPECT_EQ(h.ImageSize, 16u);
    EXPECT_EQ(h.IfdCount, 1);
    EXPECT_EQ(h.Ifds[0].EntryCount, 10);
    EXPECT_EQ(h.Ifds[0].Entries[0].Tag, 256);
    EXPECT_EQ(h.Ifds[0].Entries[0].Type, kLong);
    EXPECT_EQ(h.Ifds[0].Entries[2].Size, 6u);  // three SHORTs
    EXPECT_STREQ(h.DocumentName, "a scanned page");
}

// Values are read by their type: a SHORT is the first two bytes of its value field in either
// byte order. A literal reading of the field as one 32-bit number and its low half finds 0 for a
// big-endian SHORT ImageWidth.
TEST(TiffHeader, ShortValuesOfBigEndianFilesAreTheFirstHalfOfTheField) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const Bytes data = {1, 2, 3, 4, 5, 6};
        std::vector<Entry> e = Basic(2, 1, {8, 8, 8}, 2, data.size());
        Set(e, {.tag = 256, .type = kShort, .values = {2}});
        Set(e, {.tag = 257, .type = kShort, .values = {1}});
        const Bytes file = OneImage(data, e, big).Build();
        const TifHeader h = HeaderOf(file);
        const uint32_t field = h.Ifds[0].Entries[0].Value;
        EXPECT_EQ(h.Ifds[0].Entries[0].Tag, 256);
        EXPECT_EQ(field & 0xFFFF, big ? 0u : 2u);  // the literal reading
        EXPECT_EQ(h.Width, 2);
        EXPECT_EQ(h.Height, 1);
        const Decoded d = Decode(file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
    }
}

// The pixels are where StripOffsets says, not right after the 8-byte header: here 6 other bytes
// lie there, which a reader starting at offset 8 would show as the first two pixels.
TEST(TiffHeader, PixelsComeFromTheStripOffsets) {
    const Bytes data = {0xEE, 0xEE, 0xEE, 0xDD, 0xDD, 0xDD, 1, 2, 3, 4, 5, 6};
    std::vector<Entry> e = Basic(2, 1, {8, 8, 8}, 2, 6);
    Set(e, {.tag = 273, .type = kLong, .values = {6}});
    const Bytes file = OneImage(data, e).Build();
    ASSERT_EQ(file[8], 0xEE);  // the literal reading's first red
    const Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_EQ(HeaderOf(file).DataStart, 14u);
}

TEST(TiffHeader, BitsPerSampleValues) {
    struct Case {
        std::vector<uint32_t> bits;
        uint8_t expectBits;
        bool decodes;
    } cases[] = {
        {{8, 8, 8}, 8, true},
        {{16, 16, 16}, 16, true},  // decoded (a literal reader returns no pixels)
        {{8, 8, 16}, 8, false},    // samples of different sizes: refused
        {{4, 4, 4}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits[0] << "," << c.bits[1] << "," << c.bits[2]);
        const Bytes data(size_t(2 * 3 * 2), 0x80);
        const Bytes file = OneImage(data, Basic(2, 1, c.bits, 2, data.size())).Build();
        const TifHeader h = HeaderOf(file);
        EXPECT_EQ(h.Bits, c.expectBits);
        EXPECT_EQ(h.BitsPerSample[2], c.bits[2]);
        EXPECT_EQ(Decode(file).ok, c.decodes);
    }
}

// One sample per pixel is grey, not the first byte of an RGB triple.
TEST(TiffHeader, GreyWithOneBitsPerSampleValueIsGrey) {
    const Bytes data = {0, 100, 200, 255};
    const Bytes file = OneImage(data, Basic(4, 1, {8}, 1, data.size())).Build();
    const Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (Bytes{0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 255, 255, 255, 255}));
    EXPECT_EQ(HeaderOf(file).Bits, 8);
}

// The first image is the picture; the directories after it (a thumbnail, more pages) do not
// change its size.
TEST(TiffHeader, FirstImageIsThePictureAndLaterPagesAreListed) {
    Tiff t;
    t.images.push_back({.data = {9, 8, 7, 6, 5, 4}, .entries = Basic(2, 3, {8}, 1, 6)});
    std::vector<Entry> thumb = Basic(1, 1, {8, 8, 8}, 2, 3);
    Set(thumb, {.tag = 254, .type = kLong, .values = {1}});
    t.images.push_back({.data = {1, 2, 3}, .entries = thumb});
    t.images.push_back({.data = Bytes(40, 0), .entries = Basic(5, 8, {1}, 0, 8, 1)});
    const Bytes file = t.Build();
    const TifHeader h = HeaderOf(file);
    EXPECT_EQ(h.Width, 2);
    EXPECT_EQ(h.Height, 3);
    EXPECT_EQ(h.IfdCount, 3);
    EXPECT_EQ(h.PageCount, 3);
    EXPECT_EQ(h.Pages[1].Width, 1u);
    EXPECT_EQ(h.Pages[2].Height, 8u);
    EXPECT_EQ(h.NextIfd, 0u);
    const Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Grey(d), (Bytes{9, 8, 7, 6, 5, 4}));

    vtqtest::ScratchDir dir;
    std::FILE* out = std::fopen((dir / "info").c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIF_Describe(out);
    std::fclose(out);
    const std::string info = vtqtest::ReadText(dir / "info");
    EXPECT_NE(info.find("pages: 3\n"), std::string::npos) << info;
    EXPECT_NE(info.find("page: 1 size 1x1 bits 8 samples 3 rgb none reduced\n"), std::string::npos) << info;
    EXPECT_NE(info.find("page: 2 size 5x8 bits 1 samples 1 white-is-zero none\n"), std::string::npos) << info;
}

TEST(TiffHeader, SecondFileIsReadFromItsOwnStart) {
    const Bytes a = OneImage({1, 2, 3}, Basic(1, 1, {8, 8, 8}, 2, 3)).Build();
    const Bytes b = OneImage({7, 7, 7, 7, 7, 7, 7, 7}, Basic(4, 2, {8}, 1, 8), true).Build();
    EXPECT_EQ(HeaderOf(a).Width, 1);
    const TifHeader h = HeaderOf(b);
    EXPECT_EQ(h.ByteOrder, 'M');
    EXPECT_EQ(h.Width, 4);
    EXPECT_EQ(h.Height, 2);
}

// A name of up to 4 bytes (3 characters and the terminator) lives in the value field itself.
TEST(TiffHeader, ShortDocumentNameIsReadFromTheValueField) {
    for (const char* name : {"abc", "", "four", "a longer document name"}) {
        std::vector<Entry> e = Basic(1, 1, {8}, 1, 1);
        Set(e, {.tag = 269, .type = kAscii, .text = name});
        EXPECT_STREQ(HeaderOf(OneImage({0}, e).Build()).DocumentName, name);
    }
}

// --- Pixels -------------------------------------------------------------------------------------

TEST(TiffPixels, PhotometricAndDepths) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bits;
        uint16_t photometric;
        uint32_t width;
        Bytes data;
        Bytes expect;  // RGBA
        std::vector<Entry> more = {};
    } cases[] = {
        {"1-bit white is zero", {1}, 0, 3, {0b10100000}, {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"1-bit black is zero", {1}, 1, 3, {0b10100000}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"2-bit grey",
         {2},
         1,
         4,
         {0b00011011},
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"4-bit white is zero", {4}, 0, 2, {0x0F}, {255, 255, 255, 255, 0, 0, 0, 255}},
        {"16-bit grey, little-endian", {16}, 1, 2, {0x80, 0x80, 0xFF, 0x00}, {128, 128, 128, 255, 1, 1, 1, 255}},
        {"grey and unassociated alpha", {8, 8}, 1, 1, {90, 60}, {90, 90, 90, 60}, {{.tag = 338, .values = {2}}}},
        {"grey and associated alpha", {8, 8}, 1, 1, {30, 60}, {128, 128, 128, 60}, {{.tag = 338, .values = {1}}}},
        {"RGB and associated alpha 0", {8, 8, 8, 8}, 2, 1, {0, 5, 0, 0}, {0, 255, 0, 0}, {{.tag = 338, .values = {1}}}},
        // An extra sample is alpha unless the file says it is associated, as ImageMagick reads it.
        {"RGB and an unspecified extra sample",
         {8, 8, 8, 8},
         2,
         1,
         {1, 2, 3, 4},
         {1, 2, 3, 4},
         {{.tag = 338, .values = {0}}}},
        {"RGB and an extra sample no tag describes", {8, 8, 8, 8}, 2, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"grey and two extra samples, the first associated",
         {8, 8, 8},
         1,
         1,
         {40, 80, 9},
         {128, 128, 128, 80},
         {{.tag = 338, .values = {1, 2}}}},
        // (1 - ink) x (1 - black): 255 - 51 = 204 of 255 - 102 = 153 is 122.4.
        {"CMYK", {8, 8, 8, 8}, 5, 2, {51, 0, 255, 102, 0, 0, 0, 0}, {122, 153, 0, 255, 255, 255, 255, 255}},
        {"2-bit palette",
         {2},
         3,
         3,
         {0b00011011},
         {0, 0, 0, 255, 1, 2, 3, 255, 255, 128, 0, 255},
         {{.tag = 320, .values = {0, 257, 65535, 0, 0, 514, 32896, 0, 0, 771, 0, 0}}}},
        // A map whose values all lie below 256 holds 8-bit values.
        {"8-bit values in the map",
         {1},
         3,
         2,
         {0b01000000},
         {10, 30, 50, 255, 20, 40, 60, 255},
         {{.tag = 320, .values = {10, 20, 30, 40, 50, 60}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> e = Basic(c.width, 1, c.bits, c.photometric, c.data.size());
        for (const Entry& m : c.more) Set(e, m);
        const Decoded d = Decode(OneImage(c.data, e).Build());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels, c.expect);
    }
}

TEST(TiffPixels, PlanesStripsAndRowsPerStrip) {
    // 3 x 3 RGB in separate planes, two rows per strip: strips R0 R1 G0 G1 B0 B1, stored out of
    // order in the file, each with its own offset and count.
    const Bytes r = {1, 2, 3, 4, 5, 6, 7, 8, 9}, g = {11, 12, 13, 14, 15, 16, 17, 18, 19},
                b = {21, 22, 23, 24, 25, 26, 27, 28, 29};
    Bytes data;
    std::vector<uint32_t> offsets(6), counts(6);
    const int order[] = {5, 0, 3, 1, 4, 2};
    for (int s : order) {
        const Bytes& plane = s / 2 == 0 ? r : s / 2 == 1 ? g : b;
        const size_t from = (s % 2) * 6, n = s % 2 ? 3 : 6;
        offsets[size_t(s)] = uint32_t(data.size());
        counts[size_t(s)] = uint32_t(n);
        data.insert(data.end(), plane.begin() + long(from), plane.begin() + long(from + n));
    }
    std::vector<Entry> e = Basic(3, 3, {8, 8, 8}, 2, 0);
    Set(e, {.tag = 273, .type = kLong, .values = offsets});
    Set(e, {.tag = 279, .type = kShort, .values = counts});
    Set(e, {.tag = 278, .values = {2}});
    Set(e, {.tag = 284, .values = {2}});
    for (bool big : {false, true}) {
        const Decoded d = Decode(OneImage(data, e, big).Build());
        ASSERT_TRUE(d.ok);
        for (size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(d.pixels[4 * i], r[i]);
            EXPECT_EQ(d.pixels[4 * i + 1], g[i]);
            EXPECT_EQ(d.pixels[4 * i + 2], b[i]);
            EXPECT_EQ(d.pixels[4 * i + 3], 255);
        }
    }
}

// Tiles of 2 x 2 over a 3 x 3 picture: four whole tiles in the file, the parts beyond the picture
// dropped; the predictor runs over the whole tile row.
TEST(TiffPixels, TilesCutAtThePicturesEdges) {
    // Tile t holds 10t + (row * 2 + column) at its pixels; differenced along each tile row.
    Bytes data;
    std::vector<uint32_t> offsets, counts;
    for (uint32_t tile = 0; tile < 4; ++tile) {
        offsets.push_back(uint32_t(data.size()));
        counts.push_back(4);
        for (uint32_t k = 0; k < 4; ++k) data.push_back(uint8_t(k % 2 == 0 ? 10 * tile + k : 1));
    }
    std::vector<Entry> e = Basic(3, 3, {8}, 1, 0);
    for (uint16_t tag : {273, 278, 279}) {
        e.erase(std::remove_if(e.begin(), e.end(), [tag](const Entry& x) { return x.tag == tag; }), e.end());
    }
    Set(e, {.tag = 317, .values = {2}});
    Set(e, {.tag = 322, .values = {2}});
    Set(e, {.tag = 323, .values = {2}});
    Set(e, {.tag = 324, .type = kLong, .values = offsets});
    Set(e, {.tag = 325, .type = kLong, .values = counts});
    // The builder adds the data's place to tag 273 only: move the offsets by hand.
    Tiff t = OneImage(data, e);
    for (Entry& x : t.images[0].entries) {
        if (x.tag == 324) {
            for (uint32_t& v : x.values) v += 8;
        }
    }
    const Decoded d = Decode(t.Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Grey(d), (Bytes{0, 1, 10, 2, 3, 12, 20, 21, 30}));
}

// Horizontal differencing on bytes and on 16-bit samples in the file's byte order, wrapping.
TEST(TiffPixels, HorizontalPredictor) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        // Grey 16-bit: 0xFFF0, +0x20 -> 0x0010, +0x7F00 -> 0x7F10.
        const uint16_t diffs[] = {0xFFF0, 0x0020, 0x7F00};
        Bytes data;
        for (uint16_t v : diffs) {
            if (big)
                data.insert(data.end(), {uint8_t(v >> 8), uint8_t(v)});
            else
                data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8)});
        }
        std::vector<Entry> e = Basic(3, 1, {16}, 1, data.size());
        Set(e, {.tag = 317, .values = {2}});
        Decoded d = Decode(OneImage(data, e, big).Build());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(Grey(d), (Bytes{255, 0, 127}));  // 0xFFF0, 0x0010, 0x7F10 rounded to 8 bits

        // RGB 8-bit, two rows: each row starts afresh.
        const Bytes rgb = {10, 20, 30, 5, 250, 1, 100, 100, 100, 1, 1, 1};
        e = Basic(2, 2, {8, 8, 8}, 2, rgb.size());
        Set(e, {.tag = 317, .values = {2}});
        d = Decode(OneImage(rgb, e, big).Build());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels, (Bytes{10, 20, 30, 255, 15, 14, 31, 255, 100, 100, 100, 255, 101, 101, 101, 255}));
    }
}

TEST(TiffPixels, PackBitsRunsLiteralsAndNoOps) {
    // literal of 3, run of 4 x 7, no-op (-128), run of 2 x 9; a strip for 10 pixels.
    const Bytes packed = {2, 1, 2, 3, 0xFD, 7, 0x80, 0xFF, 9, 0x00, 42};
    const Decoded d = Decode(OneImage(packed, Basic(10, 1, {8}, 1, packed.size(), 32773)).Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Grey(d), (Bytes{1, 2, 3, 7, 7, 7, 7, 9, 9, 42}));
}

TEST(TiffPixels, LzwAcrossEveryCodeWidthAndTableRestarts) {
    // Varied data so that the table grows past 511, 1023 and 2047 and fills: restarted by a clear
    // code, or kept full until the end.
    Bytes pixels;
    uint32_t x = 1;
    for (int i = 0; i < 24000; ++i) {
        x = x * 1103515245u + 12345u;
        pixels.push_back(uint8_t((x >> 16) % 7 + (i / 500) * 3));
    }
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "cleared when full" : "full table kept");
        const Bytes lzw = LzwEncode(pixels, clear);
        const Decoded d = Decode(OneImage(lzw, Basic(240, 100, {8}, 1, lzw.size(), 5)).Build());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(Grey(d), pixels);
    }
}

TEST(TiffPixels, LzwKwKwKAndBrokenStreams) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int>> codes;
        Bytes expect;  // 6 pixels; what the stream does not give stays 0
        bool decodes = true;
    } cases[] = {
        // 65 then 258 (being defined: "AA") then 259 ("AAA").
        {"KwKwK", {{256, 9}, {65, 9}, {258, 9}, {259, 9}, {257, 9}}, {65, 65, 65, 65, 65, 65}},
        {"code beyond the table", {{256, 9}, {65, 9}, {66, 9}, {300, 9}, {67, 9}}, {65, 66, 0, 0, 0, 0}},
        // Nothing decoded at all: the picture is refused.
        {"string code right after a clear", {{256, 9}, {258, 9}, {65, 9}}, {}, false},
        {"no end code, data runs out", {{256, 9}, {1, 9}, {2, 9}}, {1, 2, 0, 0, 0, 0}},
        {"more than the strip holds", {{256, 9}, {5, 9}, {258, 9}, {259, 9}, {260, 9}}, {5, 5, 5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsbCodes w;
        for (auto [code, width] : c.codes) w.Put(code, width);
        const Bytes lzw = w.Done();
        const Decoded d = Decode(OneImage(lzw, Basic(6, 1, {8}, 1, lzw.size(), 5)).Build());
        ASSERT_EQ(d.ok, c.decodes);
        EXPECT_EQ(Grey(d), c.expect);
    }
    // The pre-6.0 variant (least significant bit first) is refused.
    const Bytes old = {0x00, 0x01, 0x41, 0x00};
    EXPECT_FALSE(Decode(OneImage(old, Basic(2, 1, {8}, 1, old.size(), 5)).Build()).ok);
}

// --- Refused and damaged files -------------------------------------------------------------------

TEST(TiffHostile, RefusedOrCutCleanly) {
    const Bytes rgb = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        std::vector<Entry> change;
        bool decodes;
    } cases[] = {
        {"tile width without tile offsets", {{.tag = 322, .values = {16}}, {.tag = 323, .values = {16}}}, false},
        {"JPEG", {{.tag = 259, .values = {7}}}, false},
        {"old JPEG", {{.tag = 259, .values = {6}}}, false},
        {"CCITT", {{.tag = 259, .values = {3}}}, false},
        {"CMYK with three samples", {{.tag = 262, .values = {5}}}, false},
        {"separated inks other than CMYK",
         {{.tag = 262, .values = {5}},
          {.tag = 277, .values = {4}},
          {.tag = 258, .values = {8, 8, 8, 8}},
          {.tag = 332, .values = {2}}},
         false},
        {"float samples", {{.tag = 339, .values = {3, 3, 3}}}, false},
        {"floating-point predictor", {{.tag = 317, .values = {3}}}, false},
        {"no strip offsets", {{.tag = 273, .type = kLong, .values = {}}}, false},
        {"strip beyond the file", {{.tag = 273, .type = kLong, .values = {0x7FFFFFF0}}}, false},
        {"width 0", {{.tag = 256, .type = kLong, .values = {0}}}, false},
        {"width beyond 65535", {{.tag = 256, .type = kLong, .values = {70000}}}, false},
        {"more pixels than any picture may have",
         {{.tag = 256, .values = {65535}}, {.tag = 257, .values = {65535}}},
         false},
        {"bits 3", {{.tag = 258, .values = {3, 3, 3}}}, false},
        {"bits 32", {{.tag = 258, .values = {32, 32, 32}}}, false},
        {"too few samples for RGB", {{.tag = 277, .values = {2}}}, false},
        {"palette without a map",
         {{.tag = 262, .values = {3}}, {.tag = 277, .values = {1}}, {.tag = 258, .values = {8}}},
         false},
        {"predictor on 4-bit samples", {{.tag = 258, .values = {4, 4, 4}}, {.tag = 317, .values = {2}}}, false},
        {"byte count larger than the file", {{.tag = 279, .type = kLong, .values = {0x7FFFFFFF}}}, true},
        {"rows per strip 0", {{.tag = 278, .values = {0}}}, true},
        {"rows per strip beyond the height", {{.tag = 278, .type = kLong, .values = {0xFFFFFFFF}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> e = Basic(2, 1, {8, 8, 8}, 2, rgb.size());
        for (const Entry& m : c.change) Set(e, m);
        const Decoded d = Decode(OneImage(rgb, e).Build());
        EXPECT_EQ(d.ok, c.decodes);
        if (d.ok) {
            EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
        }
    }
}

TEST(TiffHostile, ValueArrayBeyondTheFile) {
    // Three strip offsets stored out of line, as the last bytes of the file; cut them off.
    std::vector<Entry> e = Basic(2, 3, {8, 8, 8}, 2, 6);
    Set(e, {.tag = 278, .values = {1}});
    Set(e, {.tag = 273, .type = kLong, .values = {0, 6, 12}});
    Set(e, {.tag = 279, .type = kLong, .values = {6}});
    Bytes file = OneImage(Bytes(18, 50), e).Build();
    EXPECT_TRUE(Decode(file).ok);
    file.erase(file.end() - 4, file.end());
    EXPECT_FALSE(Decode(file).ok);
}

// Files shorter than the 8-byte header, read by the module directly (detection needs 2 bytes).
TEST(TiffHostile, HeadersCutShort) {
    const Bytes good = OneImage({1}, Basic(1, 1, {8}, 1, 1)).Build();
    for (size_t n = 1; n <= 8; ++n) {
        const TifHeader h = HeaderOf(Bytes(good.begin(), good.begin() + long(n)));
        EXPECT_EQ(h.Width, 0) << n;
        EXPECT_EQ(h.PageCount, 0) << n;
    }
}

// A band of strips may not take more memory than the largest picture's pixels: 16 samples of 16
// bits in one strip of 4096 x 4096 would need 512 MiB.
TEST(TiffHostile, BandsLargerThanAPictureAreRefused) {
    std::vector<Entry> e = Basic(4096, 4096, std::vector<uint32_t>(16, 16), 1, 0);
    Set(e, {.tag = 338, .values = std::vector<uint32_t>(15, 0)});
    EXPECT_FALSE(Decode(OneImage({1, 2, 3}, e).Build()).ok);
    Set(e, {.tag = 278, .values = {256}});  // in strips of 256 rows: 32 MiB a band
    EXPECT_TRUE(Decode(OneImage({1, 2, 3}, e).Build()).ok);
}

TEST(TiffHostile, ShortStripsLeaveTheirRowsZero) {
    // Three rows, one strip each; the second strip's data is cut short, the third is missing.
    const Bytes data = {10, 11, 12, 20};
    std::vector<Entry> e = Basic(3, 3, {8}, 1, 0);
    Set(e, {.tag = 278, .values = {1}});
    Set(e, {.tag = 273, .type = kLong, .values = {0, 3}});
    Set(e, {.tag = 279, .type = kLong, .values = {3, 1}});
    const Decoded d = Decode(OneImage(data, e).Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Grey(d), (Bytes{10, 11, 12, 20, 0, 0, 0, 0, 0}));
}

TEST(TiffHostile, DirectoryChainsThatLoopOrLie) {
    Tiff t;
    t.images.push_back({.data = {1}, .entries = Basic(1, 1, {8}, 1, 1)});
    t.images.push_back({.data = {2}, .entries = Basic(1, 1, {8}, 1, 1)});
    t.loop = true;
    Bytes file = t.Build();
    TifHeader h = HeaderOf(file);
    EXPECT_EQ(h.PageCount, 2);
    EXPECT_TRUE(Decode(file).ok);

    // Byte-order marks that disagree, a wrong magic, BigTIFF, a first IFD beyond the file, an entry
    // count beyond the file.
    const Bytes good = OneImage({1}, Basic(1, 1, {8}, 1, 1)).Build();
    auto changed = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        for (uint8_t v : bytes) b[at++] = v;
        return b;
    };
    EXPECT_TRUE(Decode(good).ok);
    EXPECT_FALSE(Decode(changed(0, {'I', 'M'})).ok);
    EXPECT_FALSE(Decode(changed(2, {43, 0})).ok);
    EXPECT_FALSE(Decode(changed(4, {0xF0, 0xFF, 0xFF, 0x7F})).ok);
    EXPECT_EQ(HeaderOf(changed(10, {0xFF, 0xFF})).Ifds[0].EntryCount, 0xFFFF);
    EXPECT_TRUE(Decode(changed(10, {0xFF, 0xFF})).ok);  // the entries in the file are read
}

// Every prefix of real files, and files with bytes changed, load without reading or writing
// outside a buffer (the sanitizer builds check that); none may claim more than its size.
TEST(TiffHostile, TruncatedAndDamagedFiles) {
    vtqtest::ScratchDir dir;
    if (!vtqtest::HaveTool("convert") || !vtqtest::HaveTool("tiffcp")) GTEST_SKIP() << "needs ImageMagick and tiffcp";
    const std::string src = dir / "src.tif";
    const std::string cmd =
        "convert -size 23x9 -seed 4 plasma: -alpha set -channel a -fx 'i/23' -depth 8 -compress LZW '" + src +
        "' && tiffcp -c zip:2 -r 2 '" + src + "' '" + dir.File("zip.tif") + "' && tiffcp -c packbits -p separate '" +
        src + "' '" + dir.File("pb.tif") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* name : {"src.tif", "zip.tif", "pb.tif"}) {
        SCOPED_TRACE(name);
        const Bytes whole = vtqtest::ReadFile(dir / name);
        ASSERT_GT(whole.size(), 100u);
        const Decoded full = Decode(whole);
        ASSERT_TRUE(full.ok);
        for (size_t cut = 0; cut < whole.size(); cut += 7) {
            const Decoded d = Decode(Bytes(whole.begin(), whole.begin() + long(cut)));
            if (d.ok) {
                EXPECT_EQ(d.pixels.size(), size_t(23) * 9 * 4);
            }
        }
        uint32_t x = 99;
        for (int round = 0; round < 150; ++round) {
            Bytes b = whole;
            for (int k = 0; k < 4; ++k) {
                x = x * 1664525u + 1013904223u;
                b[(x >> 8) % b.size()] = uint8_t(x >> 24);
            }
            const Decoded d = Decode(b);
            if (d.ok) {
                EXPECT_EQ(d.pixels.size(), size_t(d.width) * d.height * 4);
            }
        }
    }
}

}  // namespace
