// PNG decoding: PngSuite against the RGBA libpng reads from it, its damaged files refused; PNG
// files ImageMagick writes (every colour type and depth, interlaced and not) against ImageMagick's
// decoding; small files built here for the checks, the header record and hostile input.
// labels: picture
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Inflate.h"
#include "picture/PNG.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

namespace {

namespace fs = std::filesystem;
using vtqtest::Bytes;

fs::path SuiteDir() { return fs::path(vtqtest::SourcePath("../shared/conformance/png")); }

#define NEED_SUITE()                   \
    const fs::path suite = SuiteDir(); \
    if (!fs::exists(suite)) GTEST_SKIP() << "conformance data not found at " << suite;

// Three references of the suite show the pixels of an RGB picture's tRNS key colour opaque,
// against the suite's own rule and against libpng itself (png_image_finish_read and png_set_expand
// both give those pixels alpha 0). For them the colours are checked against the reference and the
// alpha against the rule: 0 exactly where the stored sample equals the key.
const char* const kKeyedRgbReferences[] = {"tbbn2c16.png", "tbgn2c16.png", "tbrn2c08.png"};

TEST(PngSuite, EveryValidFileMatchesLibpng) {
    NEED_SUITE();
    int files = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        const fs::path file = entry.path();
        const std::string name = file.filename().string();
        if (file.extension() != ".png" || name[0] == 'x') continue;
        SCOPED_TRACE(name);
        const Bytes reference = vtqtest::ReadFile(fs::path(file).replace_extension(".rgba").string());
        ASSERT_FALSE(reference.empty());
        ++files;
        pictest::LoadedPicture loaded(file.string());
        const Picture& p = loaded.p;
        ASSERT_EQ(p.Format, PICTURE_PNG);
        ASSERT_NE(p.Data, nullptr) << PNG_Header.Error;
        ASSERT_EQ(size_t(p.Width) * p.Height * 4, reference.size());
        const bool deep = PNG_Header.BitDepth == 16;
        const bool keyed = std::find_if(std::begin(kKeyedRgbReferences), std::end(kKeyedRgbReferences),
                                        [&](const char* n) { return name == n; }) != std::end(kKeyedRgbReferences);
        int worst = 0;
        size_t off = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            if (keyed && i % 4 == 3) continue;
            const int d = std::abs(int(p.Data[i]) - int(reference[i]));
            if (d > worst) {
                worst = d;
                off = i;
            }
        }
        EXPECT_LE(worst, deep ? 1 : 0) << "at pixel " << off / 4 % p.Width << ", " << off / 4 / p.Width;
        if (!keyed) continue;
        ASSERT_EQ(PNG_Header.ColorType, 2);
        ASSERT_EQ(PNG_Header.TransparentKeys, 1);
        // The key in 8-bit terms: the 16-bit pictures' keys here are grey levels that scale exactly.
        const int kr = deep ? PNG_Header.TransparentRed / 257 : PNG_Header.TransparentRed;
        const int kg = deep ? PNG_Header.TransparentGreen / 257 : PNG_Header.TransparentGreen;
        const int kb = deep ? PNG_Header.TransparentBlue / 257 : PNG_Header.TransparentBlue;
        ASSERT_EQ(PNG_Header.TransparentRed % (deep ? 257 : 1), 0);
        int transparent = 0;
        for (size_t i = 0; i < reference.size(); i += 4) {
            const bool isKey = p.Data[i] == kr && p.Data[i + 1] == kg && p.Data[i + 2] == kb;
            EXPECT_EQ(p.Data[i + 3], isKey ? 0 : 255) << "pixel " << i / 4;
            transparent += isKey;
        }
        EXPECT_GT(transparent, 100);
    }
    EXPECT_EQ(files, 161);
}

TEST(PngSuite, DamagedFilesAreRefused) {
    NEED_SUITE();
    int files = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        const fs::path file = entry.path();
        if (file.extension() != ".png" || file.filename().string()[0] != 'x') continue;
        SCOPED_TRACE(file.filename().string());
        ++files;
        pictest::LoadedPicture loaded(file.string());
        EXPECT_EQ(loaded.p.Data, nullptr);
        // Straight through the module too, past the detection by signature.
        PNG_Load(file.c_str());
        EXPECT_NE(PNG_Header.Error, nullptr);
        uint8_t* pixels = PNG_Decoding();
        EXPECT_EQ(pixels, nullptr);
        std::free(pixels);
        PNG_UnLoad();
    }
    EXPECT_EQ(files, 14);
}

TEST(PngCorpus, ImageMagickFilesMatchImageMagick) {
    vtqtest::ScratchDir dir;
    const auto cases = pictest::MakeCorpus(dir, "png");
    size_t checked = 0;
    for (const pictest::CorpusCase& c : cases) {
        if (c.format != "PNG") continue;
        ++checked;
        if (c.tool.find("bit-depth 16") == std::string::npos) {
            pictest::CheckCorpusCase(c, dir);
            continue;
        }
        // 16-bit samples: ImageMagick's 8-bit values may be one below the rounded ones.
        SCOPED_TRACE(c.file + " (" + c.tool + ")");
        pictest::LoadedPicture loaded(c.file);
        const Picture& p = loaded.p;
        ASSERT_NE(p.Data, nullptr);
        ASSERT_EQ(p.Width, c.width);
        ASSERT_EQ(p.Height, c.height);
        ASSERT_EQ(c.reference.size(), size_t(c.width) * c.height * 4);
        int worst = 0;
        for (size_t i = 0; i < c.reference.size(); ++i) worst = std::max(worst, std::abs(p.Data[i] - c.reference[i]));
        EXPECT_LE(worst, 1);
    }
    EXPECT_GE(checked, 38u);
}

// ---- Files built here ----

void Be32(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

Bytes Chunk(const char* type, const Bytes& data, bool badCrc = false) {
    Bytes c;
    Be32(c, uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    uint32_t crc = PNG_Crc32(c.data() + 4, c.size() - 4);
    Be32(c, badCrc ? crc ^ 1 : crc);
    return c;
}

Bytes Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace = 0) {
    Bytes d;
    Be32(d, w);
    Be32(d, h);
    d.insert(d.end(), {depth, type, 0, 0, interlace});
    return Chunk("IHDR", d);
}

// A zlib stream of stored blocks (at most 65535 bytes each).
Bytes Stored(const Bytes& raw) {
    Bytes z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    } while (at < raw.size());
    Be32(z, valtorinque::Inflate_Adler32(raw));
    return z;
}

Bytes Png(std::initializer_list<Bytes> chunks) {
    Bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Bytes& c : chunks) f.insert(f.end(), c.begin(), c.end());
    const Bytes end = Chunk("IEND", {});
    f.insert(f.end(), end.begin(), end.end());
    return f;
}

// 4 x 2 RGB 8-bit rows, filter 0: red, green, blue, key colour / grey ramps.
Bytes RgbRows() {
    return {0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30,  //
            0, 1,   2, 3, 4, 5,   6, 7, 8, 9,   10, 20, 30};
}

pictest::Decoded Decode(const Bytes& file) { return pictest::DecodeAs(file, PICTURE_PNG); }

TEST(PngChecks, CrcAndAdler) {
    const std::string nine = "123456789";
    EXPECT_EQ(PNG_Crc32(reinterpret_cast<const uint8_t*>(nine.data()), nine.size()), 0xCBF43926u);
    const Bytes good = Png({Ihdr(4, 2, 8, 2), Chunk("IDAT", Stored(RgbRows()))});
    ASSERT_TRUE(Decode(good).ok);
    // A bad CRC on the image data refuses the file; on an ancillary chunk the chunk is ignored.
    EXPECT_FALSE(Decode(Png({Ihdr(4, 2, 8, 2), Chunk("IDAT", Stored(RgbRows()), true)})).ok);
    const pictest::Decoded withText =
        Decode(Png({Ihdr(4, 2, 8, 2), Chunk("tEXt", {'a', 0, 'b'}, true), Chunk("IDAT", Stored(RgbRows()))}));
    EXPECT_TRUE(withText.ok);
    EXPECT_EQ(PNG_Header.TextCount, 0);
    // A wrong Adler-32 means damaged image data.
    Bytes z = Stored(RgbRows());
    z.back() ^= 0x40;
    EXPECT_FALSE(Decode(Png({Ihdr(4, 2, 8, 2), Chunk("IDAT", z)})).ok);
}

TEST(PngChecks, KeyColoursGiveAlphaZero) {
    // RGB with tRNS (10, 20, 30): the last pixel of the first row is transparent.
    Bytes key;
    for (uint16_t v : {10, 20, 30}) key.insert(key.end(), {uint8_t(v >> 8), uint8_t(v)});
    const pictest::Decoded rgb = Decode(Png({Ihdr(4, 2, 8, 2), Chunk("tRNS", key), Chunk("IDAT", Stored(RgbRows()))}));
    ASSERT_TRUE(rgb.ok);
    EXPECT_EQ(rgb.pixels[3], 255);
    EXPECT_EQ(rgb.pixels[15], 0);
    EXPECT_EQ(rgb.pixels[31], 0);  // same colour in the second row
    EXPECT_EQ(rgb.pixels[27], 255);
    // 2-bit grey with key 2: values 0..3 scale to 0, 85, 170, 255; the value 2 is transparent.
    const Bytes grey = {0, 0x1B};  // 00 01 10 11
    const pictest::Decoded g = Decode(Png({Ihdr(4, 1, 2, 0), Chunk("tRNS", {0, 2}), Chunk("IDAT", Stored(grey))}));
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.pixels, (Bytes{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255}));
}

TEST(PngChecks, PaletteTransparencyAndIndicesPastThePalette) {
    Bytes plte;
    for (int i = 0; i < 5; ++i) plte.insert(plte.end(), {uint8_t(10 * i), uint8_t(100 + i), uint8_t(200 - i)});
    // 8-bit indices 0, 2, 4 and 7 (past the 5 entries).
    const pictest::Decoded d = Decode(Png(
        {Ihdr(4, 1, 8, 3), Chunk("PLTE", plte), Chunk("tRNS", {0, 128, 7}), Chunk("IDAT", Stored({0, 0, 2, 4, 7}))}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (Bytes{0, 100, 200, 0, 20, 102, 198, 7, 40, 104, 196, 255, 0, 0, 0, 255}));
    EXPECT_EQ(PNG_Header.PaletteAlpha[1], 128);
    EXPECT_EQ(PNG_Header.PaletteAlpha[3], 255);
    // No PLTE: refused.
    EXPECT_FALSE(Decode(Png({Ihdr(4, 1, 8, 3), Chunk("IDAT", Stored({0, 0, 2, 4, 7}))})).ok);
}

TEST(PngChecks, HeaderFieldsBelongToTheirFile) {
    Bytes time = {0x07, 0xE8, 5, 17, 12, 30, 45};
    Bytes phys;
    Be32(phys, 2835);
    Be32(phys, 2835);
    phys.push_back(1);
    ASSERT_TRUE(
        Decode(Png({Ihdr(4, 2, 8, 2), Chunk("tIME", time), Chunk("pHYs", phys), Chunk("IDAT", Stored(RgbRows()))})).ok);
    EXPECT_EQ(PNG_Header.Year, 2024);
    EXPECT_EQ(PNG_Header.Second, 45);
    EXPECT_EQ(PNG_Header.PixelsPerUnitX, 2835u);
    // The next file has neither chunk: its header does not show the first file's values.
    ASSERT_TRUE(Decode(Png({Ihdr(4, 2, 8, 2), Chunk("IDAT", Stored(RgbRows()))})).ok);
    EXPECT_EQ(PNG_Header.Year, 0);
    EXPECT_EQ(PNG_Header.PixelsPerUnitX, 0u);
    EXPECT_FALSE(PNG_Header.HasTime);
}

TEST(PngChecks, TextChunks) {
    std::vector<Bytes> chunks = {Ihdr(4, 2, 8, 2)};
    for (int i = 0; i < 11; ++i) {
        std::string keyword = i == 0 ? std::string(100, 'k') : "Key" + std::to_string(i);
        Bytes d(keyword.begin(), keyword.end());
        d.push_back(0);
        const std::string text = "text " + std::to_string(i);
        d.insert(d.end(), text.begin(), text.end());
        chunks.push_back(Chunk("tEXt", d));
    }
    chunks.push_back(
        Chunk("iTXt", {'T', 'i', 't', 'l', 'e', 0, 0, 0, 'e', 'n', 0, 'T', 'i', 't', 'e', 'l', 0, 'h', 'i'}));
    chunks.push_back(Chunk("IDAT", Stored(RgbRows())));
    Bytes file = Png({});
    file.resize(8);
    for (const Bytes& c : chunks) file.insert(file.end(), c.begin(), c.end());
    const Bytes end = Chunk("IEND", {});
    file.insert(file.end(), end.begin(), end.end());
    ASSERT_TRUE(Decode(file).ok);
    const PngHeader h = PNG_GetHeader();
    EXPECT_EQ(h.TextCount, 10);
    EXPECT_EQ(std::string(h.Texts[0].Keyword), std::string(79, 'k'));
    EXPECT_STREQ(h.Texts[0].Text, "text 0");
    EXPECT_STREQ(h.Texts[9].Keyword, "Key9");
    EXPECT_EQ(h.ITextCount, 1);
    EXPECT_STREQ(h.ITexts[0].Keyword, "Title");
    EXPECT_STREQ(h.ITexts[0].Language, "en");
    EXPECT_STREQ(h.ITexts[0].TranslatedKeyword, "Titel");
    EXPECT_STREQ(h.ITexts[0].Text, "hi");
}

TEST(PngChecks, ImageDataSplitAcrossChunks) {
    const Bytes z = Stored(RgbRows());
    const pictest::Decoded one = Decode(Png({Ihdr(4, 2, 8, 2), Chunk("IDAT", z)}));
    ASSERT_TRUE(one.ok);
    Bytes file = Png({});
    file.resize(8);
    const Bytes ih = Ihdr(4, 2, 8, 2);
    file.insert(file.end(), ih.begin(), ih.end());
    for (size_t at = 0; at < z.size(); at += 3) {
        const Bytes part = Chunk("IDAT", Bytes(z.begin() + long(at), z.begin() + long(std::min(at + 3, z.size()))));
        file.insert(file.end(), part.begin(), part.end());
        if (at == 6) {
            const Bytes other = Chunk("tEXt", {'x', 0, 'y'});
            file.insert(file.end(), other.begin(), other.end());
        }
    }
    const Bytes end = Chunk("IEND", {});
    file.insert(file.end(), end.begin(), end.end());
    const pictest::Decoded split = Decode(file);
    ASSERT_TRUE(split.ok);
    EXPECT_EQ(split.pixels, one.pixels);
    EXPECT_GT(PNG_Header.IdatCount, 5u);
}

struct Hostile {
    const char* name;
    Bytes file;
};

TEST(PngChecks, HostileFilesAreRefused) {
    Bytes rows = RgbRows();
    Bytes badFilter = rows;
    badFilter[13] = 5;
    const Bytes zlib = Stored(rows);
    const Hostile cases[] = {
        {"no IDAT", Png({Ihdr(4, 2, 8, 2)})},
        {"filter type 5", Png({Ihdr(4, 2, 8, 2), Chunk("IDAT", Stored(badFilter))})},
        {"one row short", Png({Ihdr(4, 3, 8, 2), Chunk("IDAT", Stored(rows))})},
        // A lying IHDR: 20000 x 3000 RGBA 16-bit from a few bytes of data.
        {"huge picture, little data", Png({Ihdr(20000, 3000, 16, 6), Chunk("IDAT", Stored(rows))})},
        {"wider than 65535", Png({Ihdr(70000, 1, 8, 0), Chunk("IDAT", Stored(rows))})},
        {"zero height", Png({Ihdr(4, 0, 8, 2), Chunk("IDAT", Stored(rows))})},
        {"bit depth 4 RGB", Png({Ihdr(4, 2, 4, 2), Chunk("IDAT", Stored(rows))})},
        {"interlace 2", Png({Ihdr(4, 2, 8, 2, 2), Chunk("IDAT", Stored(rows))})},
        {"IDAT before IHDR", Png({Chunk("IDAT", Stored(rows)), Ihdr(4, 2, 8, 2)})},
        {"unknown critical chunk", Png({Ihdr(4, 2, 8, 2), Chunk("ABCD", {}), Chunk("IDAT", Stored(rows))})},
        {"raw deflate without zlib header",
         Png({Ihdr(4, 2, 8, 2), Chunk("IDAT", Bytes(zlib.begin() + 2, zlib.end()))})},
    };
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.name);
        EXPECT_FALSE(Decode(h.file).ok);
        EXPECT_NE(PNG_Header.Error, nullptr);
    }
    // More data than the rows need is left unread (as libpng does).
    Bytes more = rows;
    more.insert(more.end(), rows.begin(), rows.end());
    EXPECT_TRUE(Decode(Png({Ihdr(4, 2, 8, 2), Chunk("IDAT", Stored(more))})).ok);
}

TEST(PngChecks, EveryCutOfSuiteFilesStaysInside) {
    NEED_SUITE();
    vtqtest::ScratchDir dir;
    const std::string path = dir / "cut.png";
    for (const char* name : {"basn2c08.png", "basi3p02.png", "basi6a16.png", "tbrn2c08.png"}) {
        const Bytes file = vtqtest::ReadFile((suite / name).string());
        ASSERT_FALSE(file.empty()) << name;
        const pictest::Decoded whole = Decode(file);
        ASSERT_TRUE(whole.ok) << name;
        // The IEND chunk (12 bytes) is the only part a cut may lose and still keep the picture.
        // Every byte of the small files, every 13th of the larger ones (and the last 24 bytes).
        const size_t step = file.size() > 1000 ? 13 : 1;
        for (size_t cut = 8; cut < file.size(); cut += cut + 24 >= file.size() ? 1 : step) {
            vtqtest::WriteFile(path, Bytes(file.begin(), file.begin() + long(cut)));
            PNG_Load(path.c_str());
            uint8_t* pixels = PNG_Decoding();
            PNG_UnLoad();
            if (cut < file.size() - 12) {
                EXPECT_EQ(pixels, nullptr) << name << " cut at " << cut;
            } else {
                EXPECT_NE(pixels, nullptr) << name << " cut at " << cut;
                if (pixels != nullptr) {
                    EXPECT_EQ(0, std::memcmp(pixels, whole.pixels.data(), whole.pixels.size()));
                }
            }
            std::free(pixels);
        }
    }
}

}  // namespace
