// MP3 codec parts: the standard's tables, code tables, transforms against their definitions,
// ID3 tags, frame lengths and the slot table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "audio/MP3.h"
#include "audio/MP3_header.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

using vtqtest::ScratchDir;
using vtqtest::WriteFile;

// Fixture for the table tests: SetUp builds the codec's derived tables, so MP3_Huffman, MP3_Vlc,
// MP3_ExpVal, MP3_EnWindow and the rest are filled before any test body reads them.
class Mp3Tables : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so MP3_InitTables is called once per test; the
    // intensity-stereo test outside the fixture calls it itself.
    void SetUp() override { MP3_InitTables(); }
};

}  // namespace

// ---- Standard tables ----

TEST_F(Mp3Tables, EveryHuffmanTableIsACompletePrefixCodeOfItsSize) {
    // Side lengths of the standard's tables 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24.
    const int sides[16] = {1, 2, 3, 3, 4, 4, 6, 6, 6, 8, 8, 8, 16, 16, 16, 16};
    // Entries 1..15 are checked; sides[0] is never read. Each entry holds Size*Size codes, one for
    // each (x, y) pair, so side 16 means 256 codes.
    for (int t = 1; t < 16; ++t) {
        const MP3HuffTable& table = MP3_Huffman[t];
        // ASSERT ends this test at once, so a wrong Size never becomes the loop bound n below.
        ASSERT_EQ(table.Size, sides[t]) << "table entry " << t;
        int n = table.Size * table.Size;
        // Kraft sum exactly 1 (in units of 2^-19, the longest code) and no code a prefix of another.
        uint64_t kraft = 0;
        // Codes are kept as '0'/'1' strings. std::set sorts them, and if a is a prefix of c then
        // every word between them also starts with a, so checking adjacent pairs finds any prefix
        // clash.
        std::set<std::string> words;
        for (int i = 0; i < n; ++i) {
            int len = table.Bits[i];
            ASSERT_GE(len, 1);
            ASSERT_LE(len, 19);
            // The code value must fit in len bits. Otherwise the bit string built below would drop
            // its high bits and the Kraft sum would no longer describe the real codes.
            ASSERT_LT(table.Codes[i], 1u << len) << "table entry " << t << " code " << i;
            kraft += uint64_t{1} << (19 - len);
            std::string w;
            // Bits are written most significant first, the order the bitstream reader consumes
            // them.
            for (int b = len - 1; b >= 0; --b) w += ((table.Codes[i] >> b) & 1) ? '1' : '0';
            words.insert(w);
        }
        EXPECT_EQ(kraft, uint64_t{1} << 19) << "table entry " << t;
        // Equal sizes mean no two (x, y) pairs share a code.
        ASSERT_EQ(words.size(), static_cast<size_t>(n));
        for (auto a = words.begin(); a != words.end(); ++a) {
            auto b = std::next(a);
            if (b != words.end()) {
                // compare(0, a->size(), *a) == 0 means b begins with a.
                EXPECT_NE(b->compare(0, a->size(), *a), 0) << *a << " prefixes " << *b;
            }
        }
    }
    // The two count1 (quadruple) tables have 16 codes each, at most 6 bits long, so a complete
    // code sums to 2^6 = 64; a 1-bit code adds 32.
    for (int q = 0; q < 2; ++q) {
        uint32_t kraft = 0;
        for (int i = 0; i < 16; ++i) kraft += 1u << (6 - MP3_QuadBits[q][i]);
        EXPECT_EQ(kraft, 64u) << "count1 table " << q;
    }
}

// MP3_HuffmanData[s] is {table entry, linbits} for table_select s. In the side list above, entries
// 14 and 15 hold the standard's tables 16 and 24.
TEST_F(Mp3Tables, TableSelectMapsToTheStandardTablesAndLinbits) {
    // table_select 16..23 use table 16, 24..31 table 24, with these linbits.
    const int linbits[16] = {1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (int s = 16; s < 32; ++s) {
        // Entry 14 serves selects 16..23 and entry 15 serves 24..31; only linbits tell them apart.
        EXPECT_EQ(MP3_HuffmanData[s][0], s < 24 ? 14 : 15);
        EXPECT_EQ(MP3_HuffmanData[s][1], linbits[s - 16]);
    }
    // Selects 4 and 14 have no table in the standard and map to entry 0.
    EXPECT_EQ(MP3_HuffmanData[4][0], 0);
    EXPECT_EQ(MP3_HuffmanData[14][0], 0);
    // Escape bits (linbits) exist only for selects 16..31.
    for (int s = 0; s < 16; ++s) EXPECT_EQ(MP3_HuffmanData[s][1], 0);
}

TEST_F(Mp3Tables, BandTablesCoverTheGranule) {
    for (int r = 0; r < 9; ++r) {
        int longSum = 0, shortSum = 0;
        for (int i = 0; i < 22; ++i) longSum += MP3_BandLong[r][i];
        for (int i = 0; i < 13; ++i) shortSum += MP3_BandShort[r][i];
        EXPECT_EQ(longSum, 576) << "rate index " << r;
        EXPECT_EQ(shortSum * 3, 576) << "rate index " << r;
        // MP3_BandIndex holds cumulative band starts, so its entry 22 is the end of the granule.
        EXPECT_EQ(MP3_BandIndex[r][22], 576);
    }
}

// Round trip: random symbols are packed with the Bits/Codes tables, then decoded with MP3_Vlc. Any
// mismatch between the two forms of a table shows up as a wrong symbol or bit position.
TEST_F(Mp3Tables, CodeTablesDecodeWhatTheCodesEncode) {
    std::mt19937 rng(1);
    for (int t = 1; t < 16; ++t) {
        const MP3HuffTable& table = MP3_Huffman[t];
        int n = table.Size * table.Size;
        // 8192 bytes is 65536 bits, enough for 600 codes of at most 19 bits (11400 bits).
        std::vector<uint8_t> buf(8192, 0);
        std::vector<int> symbols;
        int bit = 0;
        for (int i = 0; i < 600; ++i) {
            // j stands for the pair x = j / Size, y = j % Size.
            int j = static_cast<int>(rng() % n);
            symbols.push_back(j);
            for (int b = table.Bits[j] - 1; b >= 0; --b, ++bit)
                if ((table.Codes[j] >> b) & 1) buf[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
        }
        // The reader sees exactly the bytes used, rounded up, so an overread past the last code
        // would show in Overrun.
        valtorinque::MsbBitReader r({buf.data(), static_cast<size_t>(bit + 7) / 8});
        for (int j : symbols) {
            int x = j / table.Size, y = j % table.Size;
            // The decoder packs x at bit 5 and up, y in the low bits, and adds 16 when both are
            // nonzero. For Size 16 and j = 35: x = 2, y = 3, expected 64 | 3 | 16 = 83.
            ASSERT_EQ(MP3_Vlc[t].Decode(r), x << 5 | y | ((x && y) ? 16 : 0)) << "table entry " << t;
        }
        // The reader must end exactly after the last code, with no extra bits consumed by
        // lookahead.
        EXPECT_EQ(r.BitPosition(), static_cast<size_t>(bit));
        EXPECT_FALSE(r.Overrun());
    }
    // All 16 codes are written in order, so the symbols decoded must come back as 0..15.
    for (int q = 0; q < 2; ++q) {  // count1 quadruples: symbol = the four values as bits
        std::vector<uint8_t> buf(64, 0);
        int bit = 0;
        for (int j = 0; j < 16; ++j)
            for (int b = MP3_QuadBits[q][j] - 1; b >= 0; --b, ++bit)
                if ((MP3_QuadCodes[q][j] >> b) & 1) buf[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
        valtorinque::MsbBitReader r({buf.data(), static_cast<size_t>(bit + 7) / 8});
        for (int j = 0; j < 16; ++j) ASSERT_EQ(MP3_QuadVlc[q].Decode(r), j) << "count1 table " << q;
        EXPECT_EQ(r.BitPosition(), static_cast<size_t>(bit));
    }
}

// Reference: v^(4/3) * 2^((x-400)/4) in fixed point with 23 fraction bits, so exponent index 400
// is a gain of 1. For example v = 1, x = 400 gives 2^23, which is 1.0.
TEST_F(Mp3Tables, DequantisationFollowsTheFourThirdsPower) {
    for (int v = 1; v < 8207; v += 13) {
        for (int x = 150; x < 440; x += 7) {
            double ref = std::pow(v, 4.0 / 3.0) * std::pow(2.0, (x - 400) / 4.0 + 23);  // 23 fraction bits
            // Only results from 64 units up to 32.0 are compared; the absolute term of the
            // tolerance below stays small against these.
            if (ref > (32 << 23) || ref < 64) continue;                                 // lines are bounded to 32.0
            // Values below 16 come from the MP3_ExpVal table and larger ones from MP3_L3UnScale,
            // so both paths are covered.
            double got = v < 16 ? MP3_ExpVal[x][v] : MP3_L3UnScale(v, x);
            // The tolerance is one part per million plus one unit in the last place.
            EXPECT_NEAR(got, ref, ref * 1e-6 + 1.0) << "value " << v << " exponent " << x;
        }
    }
    int out[4];
    // The expected split is mixed radix with weights 80, 16, 4 and 1: 399 = 4*80 + 4*16 + 3*4 + 3.
    // Only the weighted sum and out[0] = 399 / 80 = 4 are asserted.
    MP3_LsfExpand(out, 399, 5, 4, 4);
    EXPECT_EQ(out[0] * 80 + out[1] * 16 + out[2] * 4 + out[3], 399);
    EXPECT_EQ(out[0], 4);
}

// Reference is the unnormalised DCT-II, out[k] = sum of in[n]*cos((2n+1)k*pi/64), checked on 200
// random vectors.
TEST_F(Mp3Tables, CosineTransformMatchesItsDefinition) {
    std::mt19937 rng(2);
    double worst = 0;
    for (int t = 0; t < 200; ++t) {
        int32_t in[32], out[32];
        for (int& v : in) v = static_cast<int32_t>(rng() % 2000001) - 1000000;  // up to 1.0 with 20 fraction bits
        MP3_Dct32(out, in);
        for (int k = 0; k < 32; ++k) {
            double s = 0;
            for (int n = 0; n < 32; ++n) s += in[n] * std::cos((2 * n + 1) * k * kPi / 64);
            // worst keeps the largest absolute error over all 200*32 outputs.
            worst = std::max(worst, std::fabs(s - out[k]));
        }
    }
    // 20 fraction bits: an error of 4 is 1/8 LSB of the 16-bit output.
    EXPECT_LT(worst, 4.0);
}

// Block types 0, 1 and 3 use the 36-point transform; type 2 (short blocks) is not covered here.
TEST_F(Mp3Tables, ImdctMatchesItsDefinitionForEveryBlockType) {
    std::mt19937 rng(3);
    for (int type : {0, 1, 3}) {
        // buf is the overlap store, zeroed so the first half of the output is the windowed IMDCT
        // alone. out is read with stride 32, one sub-band's column of 18 time slots.
        int32_t in[18], buf[18] = {0}, out[18 * 32];
        double x[18];
        // Lines with 23 fraction bits in, sub-band samples with 20 out.
        for (int k = 0; k < 18; ++k) x[k] = (in[k] = static_cast<int32_t>(rng() % 3200001) - 1600000) / 8.0;
        MP3_Imdct36(out, buf, in, MP3_MdctWin[type]);
        for (int i = 0; i < 36; ++i) {
            double v = 0;
            // IMDCT definition: x[k]*cos(pi/72*(2i+1+18)*(2k+1)) summed over the 18 lines, for all
            // 36 outputs.
            for (int k = 0; k < 18; ++k) v += x[k] * std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
            // The sine window for normal blocks.
            double w = std::sin(kPi / 36 * (i + 0.5));
            // Start block: the second half is 1 for samples 18..23, a short sine taper for 24..29,
            // then 0.
            if (type == 1 && i >= 18) w = i < 24 ? 1 : i < 30 ? std::sin(kPi / 12 * (i - 18 + 0.5)) : 0;
            // Stop block: the mirror image in the first half, 0 for samples 0..5, a taper for
            // 6..11, then 1.
            if (type == 3 && i < 18) w = i < 6 ? 0 : i < 12 ? std::sin(kPi / 12 * (i - 6 + 0.5)) : 1;
            // The first 18 windowed samples go out at once; the last 18 stay in buf for the next
            // block's overlap.
            double got = i < 18 ? out[i * 32] : buf[i - 18];
            // 20 fraction bits: 1 is a thirty-second of the 16-bit output's LSB.
            EXPECT_NEAR(got, v * w, 1.0) << "block type " << type << " sample " << i;
        }
    }
}

// MP3_SynthFilter is run for 60 slots and each output is compared with the direct-form filter bank
// on the same sub-band samples.
TEST_F(Mp3Tables, SynthesisMatchesTheStandardFilterBank) {
    // Direct form: V = matrixing of the 32 sub-band samples into 64 values, shifted into a
    // 1024-value FIFO, windowed with D[i] (the mirrored half window) and summed.
    double D[512];
    // D is built from the 257 stored half-window values by mirroring at 256. Mirrored values are
    // negated except where k is a multiple of 64. For example i = 300 gives k = 212 and
    // -EnWindow[212]; i = 320 gives k = 192, not negated. /65536 scales by 2^-16.
    for (int i = 0; i < 512; ++i) {
        int k = i <= 256 ? i : 512 - i;
        double v = MP3_EnWindow[k] / 65536.0;
        D[i] = (i > 256 && (k % 64) != 0) ? -v : v;
    }
    std::vector<double> V(1024, 0.0);
    int32_t ring[1024] = {0};
    // ring, offset and dither are passed to the codec by pointer and carried across slots, as its
    // own running state would be.
    uint32_t offset = 0;
    int32_t dither = 0;
    std::mt19937 rng(4);
    double worst = 0;
    for (int slot = 0; slot < 60; ++slot) {
        int32_t sb[32];
        // Noise of about ±20000 on every band, plus a large steady value on band 2, so the outputs
        // are far from zero.
        for (int k = 0; k < 32; ++k) sb[k] = static_cast<int32_t>(rng() % 40001) - 20000 + (k == 2 ? 300000 : 0);
        int16_t pcm[32];
        MP3_SynthFilter(ring, &offset, MP3_Window, &dither, pcm, 1, sb);
        // V is a FIFO of 1024 values: the 64 new ones enter at the front and the rest move back by
        // 64.
        for (int i = 1023; i >= 64; --i) V[i] = V[i - 64];
        for (int i = 0; i < 64; ++i) {
            double s = 0;
            // Matrixing: V[i] = sum of cos((16+i)(2k+1)*pi/64) * sb[k] / 32 over the 32 bands.
            for (int k = 0; k < 32; ++k) s += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * sb[k] / 32.0;
            V[i] = s;
        }
        for (int j = 0; j < 32; ++j) {
            double s = 0;
            // Windowing picks U[64i+j] = V[128i+j] and U[64i+32+j] = V[128i+96+j] and sums the 16
            // products for output j.
            for (int i = 0; i < 8; ++i) s += V[128 * i + j] * D[64 * i + j] + V[128 * i + 96 + j] * D[64 * i + 32 + j];
            worst = std::max(worst, std::fabs(s - pcm[j]));
        }
    }
    // Outputs must stay within one 16-bit LSB, which leaves room for rounding and dither.
    EXPECT_LT(worst, 1.0);
}

// ---- Tags, frames and slots ----

namespace {

// One silent Layer III frame (all side information zero) of the given header fields.
// One refill of slot 0 from the start of the file: the PCM bytes it delivered. The buffer
// starts filled with a marker so that a test can see what was written.
std::vector<uint8_t> DecodeOneBuffer(const fs::path& p) {
    // The test opens its own FILE handle; MP3_Decoding reads from it on behalf of slot 0.
    FILE* f = std::fopen(p.c_str(), "rb");
    std::vector<uint8_t> pcm(65536, 0xAA);
    // n goes in as the room in pcm and comes back as the number of bytes written.
    uint32_t n = 65536;
    if (f) {
        MP3_Decoding(f, pcm.data(), &n, 0);
        std::fclose(f);
    } else {
        // A file that cannot be opened gives an empty result.
        n = 0;
    }
    // resize drops the 0xAA marker bytes that were never overwritten.
    pcm.resize(n);
    return pcm;
}

// Header byte 1 holds the sync bits 0xE0, version<<3, layer bits 01 for Layer III and 1 for no
// checksum; version 3 gives 0xFB. Byte 2 holds bitrate, rate and padding, and byte 3 holds
// mode<<6. Everything after the header is zero, so the side information is all zero and the frame
// decodes to silence.
std::vector<uint8_t> SilentFrame(int version, int bitRateIndex, int rateIndex, int padding, int mode, int size) {
    std::vector<uint8_t> f(static_cast<size_t>(size), 0);
    f[0] = 0xFF;
    f[1] = static_cast<uint8_t>(0xE0 | version << 3 | 1 << 1 | 1);
    f[2] = static_cast<uint8_t>(bitRateIndex << 4 | rateIndex << 2 | padding << 1);
    f[3] = static_cast<uint8_t>(mode << 6);
    return f;
}

// count identical frames, back to back.
std::vector<uint8_t> Frames(int count, int version, int bitRateIndex, int rateIndex, int padding, int mode, int size) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        auto f = SilentFrame(version, bitRateIndex, rateIndex, padding, mode, size);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

// ID3v1 layout: "TAG" and then fixed 30-byte title, artist and album fields, a 4-byte year, a
// 30-byte comment and a genre byte at 127. Longer title or comment text is cut to 30 bytes.
std::vector<uint8_t> Id3v1(const std::string& title, const std::string& comment30, uint8_t genre) {
    std::vector<uint8_t> t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    std::memcpy(t.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
    std::memcpy(t.data() + 33, "Quorvex team", 12);
    std::memcpy(t.data() + 63, "Album", 5);
    std::memcpy(t.data() + 93, "2026", 4);
    std::memcpy(t.data() + 97, comment30.data(), std::min<size_t>(comment30.size(), 30));
    t[127] = genre;
    return t;
}

// One ID3v2 frame: its identifier (four letters, or three for v2.2) and its raw body.
struct Id3Frame {
    std::string id;
    std::vector<uint8_t> body;
};

// A text frame body is the ID3 encoding byte followed by the bytes: 0 Latin-1, 1 UTF-16 with a
// BOM, 3 UTF-8.
std::vector<uint8_t> Text(uint8_t encoding, const std::string& bytes) {
    std::vector<uint8_t> b{encoding};
    b.insert(b.end(), bytes.begin(), bytes.end());
    return b;
}

// flags 0x80: the tag is unsynchronised (every 0xFF is followed by an inserted 0x00).
std::vector<uint8_t> Id3v2(int major, const std::vector<Id3Frame>& frames, size_t padding = 20, uint8_t flags = 0) {
    std::vector<uint8_t> body;
    for (const Id3Frame& f : frames) {
        body.insert(body.end(), f.id.begin(), f.id.end());
        uint32_t n = static_cast<uint32_t>(f.body.size());
        // v2.4 frame sizes are synchsafe (7 bits per byte); v2.3 sizes are plain big-endian. A
        // 300-byte body is 0,0,2,44 in v2.4 and 0,0,1,44 in v2.3.
        if (major == 4) {
            for (int s : {21, 14, 7, 0}) body.push_back(static_cast<uint8_t>((n >> s) & 0x7F));
        } else {
            for (int s : {24, 16, 8, 0}) body.push_back(static_cast<uint8_t>(n >> s));
        }
        // Two zero frame-flag bytes.
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), f.body.begin(), f.body.end());
    }
    // Zero padding after the last frame, as real tags often carry.
    body.resize(body.size() + padding, 0);
    // Unsynchronisation runs after frame sizes are written, so frame sizes count the original
    // bytes while the tag size below counts the inserted zeros.
    if (flags & 0x80) {
        std::vector<uint8_t> unsync;
        for (uint8_t b : body) {
            unsync.push_back(b);
            if (b == 0xFF) unsync.push_back(0);
        }
        body = unsync;
    }
    // The header is the signature, major version, revision 0 and flags, followed by a synchsafe
    // size that excludes these 10 header bytes.
    std::vector<uint8_t> tag{'I', 'D', '3', static_cast<uint8_t>(major), 0, flags};
    uint32_t n = static_cast<uint32_t>(body.size());
    for (int s : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((n >> s) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// ID3v2.2: three-letter identifiers and three-byte sizes, no frame flags.
std::vector<uint8_t> Id3v22(const std::vector<Id3Frame>& frames) {
    // Each frame gets a three-letter id and a 3-byte big-endian size, with no flag bytes.
    std::vector<uint8_t> body;
    for (const Id3Frame& f : frames) {
        body.insert(body.end(), f.id.begin(), f.id.end());
        uint32_t n = static_cast<uint32_t>(f.body.size());
        for (int sh : {16, 8, 0}) body.push_back(static_cast<uint8_t>(n >> sh));
        body.insert(body.end(), f.body.begin(), f.body.end());
    }
    // 10 bytes of zero padding after the frames.
    body.resize(body.size() + 10, 0);
    std::vector<uint8_t> tag{'I', 'D', '3', 2, 0, 0};
    uint32_t n = static_cast<uint32_t>(body.size());
    for (int sh : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((n >> sh) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// ID3v2.4 with one TIT2 frame whose own flags say it is unsynchronised.
std::vector<uint8_t> V24UnsyncTitle() {
    // The frame body: encoding 0, 'A', 0xFF with its inserted 0x00, then 'B'. Removing the zero
    // leaves "A\xFF" "B".
    const std::vector<uint8_t> text{0, 'A', 0xFF, 0x00, 'B'};  // "A\xFF" "B" with its inserted zero
    // Frame size 5 is below 128, so synchsafe and plain read the same. The second flag byte is
    // 0x02, v2.4's per-frame unsynchronisation bit; the tag header flags stay 0.
    std::vector<uint8_t> body{'T', 'I', 'T', '2', 0, 0, 0, static_cast<uint8_t>(text.size()), 0, 0x02};
    body.insert(body.end(), text.begin(), text.end());
    body.resize(body.size() + 10, 0);
    // Body length 10 + 5 + 10 = 25 fits in the last synchsafe size byte.
    std::vector<uint8_t> tag{'I', 'D', '3', 4, 0, 0, 0, 0, 0, static_cast<uint8_t>(body.size())};
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// Expected fields: title, artist, year and comment from ID3v2, then the ID3v1 title, comment,
// track and genre. Cases without an ID3v1 tag expect genre 255.
struct TagCase {
    const char* name;
    std::vector<uint8_t> head;
    std::vector<uint8_t> tail;
    const char* title;
    const char* artist;
    const char* year;
    const char* comment;
    const char* title1;
    const char* comment1;
    uint8_t track1;
    uint8_t genre1;
};

}  // namespace

TEST(Mp3Tags, TableOfTagCases) {
    // 75 characters, while the expected title keeps only the first 60.
    const std::string longTitle(75, 'T');
    // BOM FF FE (little-endian), then "Caf", U+00E9 and a two-byte terminator. The expected
    // Latin-1 result is "Caf\xE9".
    const std::string utf16Title = std::string("\xFF\xFE", 2) + std::string("C\0a\0f\0\xE9\0\0\0", 10);
    // COMM body: language, an empty description, its terminator, then the text.
    const std::string comm = std::string("eng", 3) + std::string("\0", 1) + "Made in the dark";
    // A comment with a non-empty description placed first; the expected comment is the later one
    // with an empty description.
    const std::string described = std::string("eng", 3) + "iTunNORM" + std::string("\0", 1) + " 0000 0000";
    // 300 bytes pushes the v2.4 frame size above 127. Read synchsafe, 0,0,2,44 is 300; read plain
    // it would be 556, and the TIT2 behind it would be missed.
    const std::vector<uint8_t> bigPrivate(300, 0xFF);
    std::vector<TagCase> cases = {
        {"no tags", {}, {}, "", "", "", "", "", "", 0, 255},
        {"id3v1 genre 200", {}, Id3v1("Old Title", "A comment", 200), "", "", "", "", "Old Title", "A comment", 0, 126},
        {"id3v1.1 track",
         {},
         Id3v1("T", std::string(28, 'c') + std::string("\0\x07", 2), 17),
         "",
         "",
         "",
         "",
         "T",
         "cccccccccccccccccccccccccccc",
         7,
         17},
        {"tit2 longer than 60",
         Id3v2(3, {{"TIT2", Text(0, longTitle)}}),
         {},
         "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT",
         "",
         "",
         "",
         "",
         "",
         0,
         255},
        {"v2.3 text and comment",
         Id3v2(3, {{"TIT2", Text(0, "Shadow")},
                   {"TPE1", Text(0, "Quorvex team")},
                   {"TYER", Text(0, "2026")},
                   {"COMM", Text(0, comm)}}),
         {},
         "Shadow",
         "Quorvex team",
         "2026",
         "Made in the dark",
         "",
         "",
         0,
         255},
        {"ordinary comment wins over a described one",
         Id3v2(3, {{"COMM", Text(0, described)}, {"COMM", Text(0, comm)}}),
         {},
         "",
         "",
         "",
         "Made in the dark",
         "",
         "",
         0,
         255},
        {"utf-16 text becomes latin-1",
         Id3v2(3, {{"TIT2", Text(1, utf16Title)}}),
         {},
         "Caf\xE9",
         "",
         "",
         "",
         "",
         "",
         0,
         255},
        {"v2.4 sizes are synchsafe",
         Id3v2(4, {{"PRIV", bigPrivate}, {"TIT2", Text(3, "Caf\xC3\xA9")}, {"TDRC", Text(3, "1999")}}),
         {},
         "Caf\xE9",
         "",
         "1999",
         "",
         "",
         "",
         0,
         255},
        {"both versions", Id3v2(3, {{"TIT2", Text(0, "New")}}), Id3v1("Old", "", 0), "New", "", "", "", "Old", "", 0,
         0},
        {"large picture before the text",
         Id3v2(3, {{"APIC", std::vector<uint8_t>(400000, 0x5A)}, {"TIT2", Text(0, "After")}}),
         {},
         "After",
         "",
         "",
         "",
         "",
         "",
         0,
         255},
        {"unsynchronised tag",
         Id3v2(3,
               {{"TIT2", Text(0,
                              "A\xFF"
                              "B")},
                {"TPE1", Text(0, "X")}},
               20, 0x80),
         {},
         "A\xFF"
         "B",
         "X",
         "",
         "",
         "",
         "",
         0,
         255},
        {"unsynchronised tag starting with an empty frame",
         Id3v2(3, {{"TIT2", {}}, {"TPE1", Text(0, "X")}}, 20, 0x80),
         {},
         "",
         "X",
         "",
         "",
         "",
         "",
         0,
         255},
        {"v2.4 frame unsynchronised on its own",
         V24UnsyncTitle(),
         {},
         "A\xFF"
         "B",
         "",
         "",
         "",
         "",
         "",
         0,
         255},
        {"v2.2 three-letter frames",
         Id3v22({{"TT2", Text(0, "Old style")}, {"TP1", Text(0, "Someone")}}),
         {},
         "Old style",
         "Someone",
         "",
         "",
         "",
         "",
         0,
         255},
    };
    ScratchDir tmp;
    for (const TagCase& c : cases) {
        std::vector<uint8_t> file = c.head;
        // 128 kbit/s at 44.1 kHz: 144*128000/44100 = 417.96, so 417 bytes unpadded.
        auto audio = Frames(8, 3, 9, 0, 0, 3, 417);  // 128 kbit/s 44.1 kHz mono
        file.insert(file.end(), audio.begin(), audio.end());
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        fs::path p = tmp / "tags.mp3";
        WriteFile(p, file);
        // Each case loads into slot 0, because MP3_Destroy at the end of the loop empties all
        // slots.
        MP3_Load(p.c_str());
        MP3HeaderRecord* h = MP3_GetHeader(0);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_STREQ(h->Title, c.title) << c.name;
        EXPECT_STREQ(h->Artist, c.artist) << c.name;
        EXPECT_STREQ(h->Year, c.year) << c.name;
        EXPECT_STREQ(h->Comment, c.comment) << c.name;
        EXPECT_STREQ(h->Title1, c.title1) << c.name;
        EXPECT_STREQ(h->Comment1, c.comment1) << c.name;
        EXPECT_EQ(h->Track1, c.track1) << c.name;
        EXPECT_EQ(h->Genre1, c.genre1) << c.name;
        // FileSize counts the whole file, tags included.
        EXPECT_EQ(h->FileSize, file.size()) << c.name;
        // Tags never decode as audio: exactly the 8 frames come out.
        const size_t n = DecodeOneBuffer(p).size();
        // 8 mono frames of 1152 samples at 2 bytes each.
        EXPECT_EQ(n, 8u * 1152 * 2) << c.name;
        MP3_Destroy();
    }
    // Genre 200 in the second case came back as 126, the entry named "unknown"; genres up to 125
    // have names.
    EXPECT_STREQ(MP3_Genre[126], "unknown");
    EXPECT_STREQ(MP3_Genre[0], "Blues");
    EXPECT_STREQ(MP3_Genre[125], "Dance Hall");
}

// The APIC body holds 40 fragments that each start with a valid frame header. The tag size must
// carry the decoder past them, so only the 5 real mono frames (5*2304 bytes) decode.
TEST(Mp3Tags, SyncPatternsInsideTheTagAreNotDecoded) {
    std::vector<uint8_t> fake;
    for (int i = 0; i < 40; ++i) {
        auto f = SilentFrame(3, 9, 0, 0, 3, 417);
        f[40] = 0x55;
        fake.insert(fake.end(), f.begin(), f.begin() + 100);
    }
    auto tag = Id3v2(3, {{"APIC", fake}});
    auto audio = Frames(5, 3, 9, 0, 0, 3, 417);
    tag.insert(tag.end(), audio.begin(), audio.end());
    ScratchDir tmp;
    fs::path p = tmp / "tagged.mp3";
    WriteFile(p, tag);
    MP3_Load(p.c_str());
    ASSERT_NE(MP3_GetHeader(0), nullptr);
    const size_t n = DecodeOneBuffer(p).size();
    EXPECT_EQ(n, 5u * 1152 * 2);
    MP3_Destroy();
}

TEST(Mp3Frames, FrameLengthsFollowBitRateSampleRateAndPadding) {
    struct Case {
        int version, bitRateIndex, rateIndex, padding, mode;
        int size;         // bytes of the frame
        int pcmPerFrame;  // bytes of PCM
        uint32_t rate;
    };
    // MPEG-1 frame length is 144*bitrate/rate plus padding: 320 kbit/s at 44.1 kHz gives 1044, and
    // at 32 kHz gives 1440 + 1. MPEG-2 and 2.5 use 72*bitrate/rate: 64 kbit/s at 22.05 kHz gives
    // 208. PCM per frame is 1152 (MPEG-1) or 576 samples, times channels times 2 bytes.
    const Case cases[] = {
        {3, 14, 0, 0, 0, 1044, 4608, 44100},                                       // 320 kbit/s, 44.1 kHz
        {3, 14, 0, 1, 0, 1045, 4608, 44100}, {3, 14, 2, 1, 1, 1441, 4608, 32000},  // the longest MPEG-1 frame
        {3, 9, 0, 0, 3, 417, 2304, 44100},                                         // mono MPEG-1: 2,304 bytes of PCM
        {3, 1, 1, 0, 3, 96, 2304, 48000},    {2, 8, 0, 0, 0, 208, 2304, 22050},    // stereo MPEG-2: 2,304 bytes of PCM
        {2, 1, 1, 1, 3, 25, 1152, 24000},    {0, 14, 2, 1, 0, 1441, 2304, 8000},   // MPEG-2.5 160 kbit/s at 8 kHz
        {0, 4, 0, 0, 3, 208, 1152, 11025},
    };
    ScratchDir tmp;
    for (const Case& c : cases) {
        fs::path p = tmp / "frames.mp3";
        WriteFile(p, Frames(6, c.version, c.bitRateIndex, c.rateIndex, c.padding, c.mode, c.size));
        MP3_Load(p.c_str());
        MP3HeaderRecord* h = MP3_GetHeader(0);
        ASSERT_NE(h, nullptr) << "frame of " << c.size << " bytes";
        EXPECT_EQ(h->FrameSize, c.size);
        EXPECT_EQ(h->SampleRate, c.rate);
        EXPECT_EQ(h->Channels, c.mode == 3 ? 1 : 2);
        EXPECT_EQ(h->BitsPerSample, 16);
        const std::vector<uint8_t> pcm = DecodeOneBuffer(p);
        const size_t n = pcm.size();
        EXPECT_EQ(n, 6u * c.pcmPerFrame) << "frame of " << c.size << " bytes";
        // The frames are silent, so every PCM byte must be zero and no marker byte may remain.
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](uint8_t b) { return b == 0; }));
        MP3_Destroy();
    }
}

TEST(Mp3Frames, FreeFormatFramesAreMeasured) {
    // Bit-rate index 0: the length is the distance between headers.
    std::vector<uint8_t> file;
    for (int i = 0; i < 6; ++i) {
        // Bitrate index 0 is free format. Frames alternate 600 and 601 bytes, and the padding bit
        // is set on the longer ones, so the measured unpadded length is 600.
        auto f = SilentFrame(3, 0, 0, i % 2, 0, 600 + i % 2);
        file.insert(file.end(), f.begin(), f.end());
    }
    ScratchDir tmp;
    fs::path p = tmp / "free.mp3";
    WriteFile(p, file);
    MP3_Load(p.c_str());
    MP3HeaderRecord* h = MP3_GetHeader(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->BitRate, 0u);
    EXPECT_EQ(h->FrameSize, 600);
    const size_t n = DecodeOneBuffer(p).size();
    // 6 stereo MPEG-1 frames of 4608 bytes.
    EXPECT_EQ(n, 6u * 4608);
    MP3_Destroy();
}

TEST(Mp3Frames, OtherLayersAndReservedFieldsAreNotFrames) {
    ScratchDir tmp;
    fs::path p = tmp / "bad.mp3";
    struct Bad {
        const char* what;
        uint8_t b1, b2;
    };
    // Byte 1 0xFF has layer bits 11 (Layer I) and 0xFD has 10 (Layer II). 0xEB has version bits 01
    // (reserved). With 0xFB, byte 2 0xF0 is bitrate index 15 and 0x9C is rate index 3.
    for (Bad b : {Bad{"layer I", 0xFF, 0x90}, Bad{"layer II", 0xFD, 0x90}, Bad{"reserved version", 0xEB, 0x90},
                  Bad{"bit-rate index 15", 0xFB, 0xF0}, Bad{"reserved sample rate", 0xFB, 0x9C}}) {
        std::vector<uint8_t> file;
        for (int i = 0; i < 6; ++i) {
            std::vector<uint8_t> f(417, 0);
            f[0] = 0xFF;
            f[1] = b.b1;
            f[2] = b.b2;
            file.insert(file.end(), f.begin(), f.end());
        }
        WriteFile(p, file);
        MP3_Load(p.c_str());
        // MP3_SoundNumber stays 0: no slot was filled.
        EXPECT_EQ(MP3_SoundNumber, 0) << b.what;
        EXPECT_EQ(MP3_GetHeader(0), nullptr) << b.what;
    }
    // A path that does not exist fills no slot either.
    MP3_Load((tmp / "missing.mp3").c_str());
    EXPECT_EQ(MP3_SoundNumber, 0);
}

TEST(Mp3Slots, ThirtyTwoSlotsThenRefusalAndReuse) {
    ScratchDir tmp;
    fs::path p = tmp / "s.mp3";
    WriteFile(p, Frames(3, 3, 9, 0, 0, 3, 417));
    // Loads fill slots in order, and MP3_SoundNumber counts up to MP3_SLOTS.
    for (int i = 0; i < MP3_SLOTS; ++i) MP3_Load(p.c_str());
    EXPECT_EQ(MP3_SoundNumber, MP3_SLOTS);
    // With every slot full, a further load is refused and the count stays.
    MP3_Load(p.c_str());
    EXPECT_EQ(MP3_SoundNumber, MP3_SLOTS);
    EXPECT_EQ(MP3_GetHeader(MP3_SLOTS), nullptr);
    // Moving the count back makes the next load go into slot 5, after which the count is 6.
    MP3_SetSoundNumber(5);
    MP3_Load(p.c_str());  // replaces slot 5 (its old record is freed: no leak under the sanitizer)
    EXPECT_EQ(MP3_SoundNumber, 6);
    EXPECT_NE(MP3_GetHeader(5), nullptr);
    MP3_Destroy();
    EXPECT_EQ(MP3_SoundNumber, 0);
    for (int i = 0; i < MP3_SLOTS; ++i) EXPECT_EQ(MP3_GetHeader(static_cast<uint8_t>(i)), nullptr);
    uint32_t n = 100;
    uint8_t buf[100];
    // After MP3_Destroy slot 3 holds nothing, so the call reports 0 bytes.
    MP3_Decoding(nullptr, buf, &n, 3);  // an empty slot yields nothing
    EXPECT_EQ(n, 0u);
}

TEST(Mp3Frames, EncoderInfoFrameIsNotAudio) {
    auto file = Frames(4, 3, 9, 0, 0, 0, 417);
    // For stereo MPEG-1 the side information is 32 bytes after the 4-byte header. An "Info" marker
    // there makes the first frame an encoder info frame, and it is skipped, leaving 3*4608 bytes.
    std::memcpy(file.data() + 4 + 32, "Info", 4);  // behind the stereo side information
    ScratchDir tmp;
    fs::path p = tmp / "info.mp3";
    WriteFile(p, file);
    MP3_Load(p.c_str());
    ASSERT_NE(MP3_GetHeader(0), nullptr);
    const size_t n = DecodeOneBuffer(p).size();
    EXPECT_EQ(n, 3u * 4608);
    MP3_Destroy();
}

TEST(Mp3Frames, EncoderDelayAndPaddingAreTrimmed) {
    // An Info frame with a frame count and the encoder's extension: delay 576, padding 1000.
    auto file = Frames(4, 3, 9, 0, 0, 0, 417);
    uint8_t* tag = file.data() + 4 + 32;
    std::memcpy(tag, "Info", 4);
    // tag[4..7] are big-endian flags and tag[8..11] the big-endian frame count, so these set flag
    // 1 and a count of 3.
    tag[7] = 1;   // flags: frame count present
    tag[11] = 3;  // three audio frames
    std::memcpy(tag + 12, "LAME3.100", 9);
    // The encoder extension starts at tag+12; its delay and padding are packed as two 12-bit
    // fields at offset 21. 576 and 1000 become the bytes 36, 3, 232.
    uint8_t* dp = tag + 12 + 21;
    dp[0] = 576 >> 4;
    dp[1] = static_cast<uint8_t>((576 & 15) << 4 | 1000 >> 8);
    dp[2] = 1000 & 255;
    ScratchDir tmp;
    fs::path p = tmp / "gapless.mp3";
    WriteFile(p, file);
    MP3_Load(p.c_str());
    MP3HeaderRecord* h = MP3_GetHeader(0);
    ASSERT_NE(h, nullptr);
    // The expected skip is the encoder delay plus 529 samples.
    EXPECT_EQ(h->GaplessSkip, 576u + 529u);
    // 3*1152 - 576 - 1000 = 1880 samples.
    EXPECT_EQ(h->GaplessLength, 3u * 1152 - 576 - 1000);
    // The second pass calls MP3_Rewind first; the same 1880 stereo samples (7520 bytes) must come
    // out, so the trim must be applied again.
    for (int pass = 0; pass < 2; ++pass) {  // a rewind to the start trims again
        if (pass) MP3_Rewind(0);
        const size_t n = DecodeOneBuffer(p).size();
        EXPECT_EQ(n, (3u * 1152 - 576 - 1000) * 4) << "pass " << pass;
    }
    MP3_Destroy();
}

TEST(Mp3Tags, TagSizeBeyondTheAudioFallsBackToTheFrames) {
    // An ID3v2 header claiming far more bytes than follow it.
    std::vector<uint8_t> file{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    auto audio = Frames(5, 3, 9, 0, 0, 3, 417);
    file.insert(file.end(), audio.begin(), audio.end());
    ScratchDir tmp;
    fs::path p = tmp / "lying.mp3";
    WriteFile(p, file);
    MP3_Load(p.c_str());
    ASSERT_NE(MP3_GetHeader(0), nullptr);
    const size_t n = DecodeOneBuffer(p).size();
    EXPECT_EQ(n, 5u * 2304);
    MP3_Destroy();
}

// ---- Intensity stereo ----

namespace {

struct StereoCase {
    const char* name;
    int version;           // 3 = MPEG-1, 2 = MPEG-2
    int scalefacCompress;  // channel 1's, selects the ratio family at low sampling frequencies
    int position;          // channel 1's scale factor of band 5
    int limit;             // the illegal position of that band (low sampling frequencies)
    double left, right;    // expected factors on channel 0's lines (1.0 when not intensity-coded)
    bool coded;
};

}  // namespace

TEST(Mp3Stereo, IntensityPositionsGiveTheStandardRatios) {
    MP3_InitTables();
    // The two ratio bases for low sampling frequencies; scalefac_compress parity picks one. An odd
    // position p scales the left side by base^((p+1)/2) and an even one the right side by
    // base^(p/2): position 3 gives i0even^2, and 20 gives i0odd^10.
    const double i0even = std::pow(2.0, -0.25), i0odd = std::pow(2.0, -0.5);
    const StereoCase cases[] = {
        {"mpeg1 position 0", 3, 0, 0, 0, 0.0, 1.0, true},
        {"mpeg1 position 3", 3, 0, 3, 0, 0.5, 0.5, true},
        {"mpeg1 position 5", 3, 0, 5, 0, std::tan(5 * kPi / 12) / (1 + std::tan(5 * kPi / 12)),
         1 / (1 + std::tan(5 * kPi / 12)), true},
        {"mpeg1 position 7 is illegal", 3, 0, 7, 0, 1.0, 0.0, false},
        {"lsf position 0", 2, 0, 0, 15, 1.0, 1.0, true},
        {"lsf odd position", 2, 0, 3, 15, std::pow(i0even, 2), 1.0, true},
        {"lsf even position, odd compress", 2, 1, 20, 31, 1.0, std::pow(i0odd, 10), true},
        {"lsf position 30", 2, 1, 30, 31, 1.0, std::pow(i0odd, 15), true},
        {"lsf largest value is illegal", 2, 0, 7, 7, 1.0, 0.0, false},
    };
    for (const StereoCase& c : cases) {
        // calloc zeroes every field, so channel 1's lines and all other scale factors start at 0.
        auto* h = static_cast<MP3HeaderRecord*>(std::calloc(1, sizeof(MP3HeaderRecord)));
        h->Version = static_cast<uint8_t>(c.version);
        // Mode 1 is joint stereo; extension 1 turns on intensity stereo without mid/side.
        h->Mode = 1;
        h->ModeExtension = 1;  // intensity only
        // Rate index 3 is 22.05 kHz MPEG-2 in the header test, so the low-frequency ratios apply.
        h->RateIndex = c.version == 3 ? 0 : 3;
        MP3Granule* g0 = &h->Granules[0][0];
        MP3Granule* g1 = &h->Granules[0][1];
        for (MP3Granule* g : {g0, g1}) {
            g->BlockType = 0;
            // Both channels are long-block granules spanning all 22 long bands.
            g->LongEnd = 22;
            g->ShortStart = 13;
        }
        g1->ScalefacCompress = static_cast<uint32_t>(c.scalefacCompress);
        // Limit 31 everywhere except band 5, which gets the case's limit. In MPEG-1, position 7 is
        // illegal whatever the limit.
        for (int i = 0; i < 40; ++i) g1->IsLimit[i] = 31;
        g1->ScaleFactors[5] = static_cast<uint8_t>(c.position);
        g1->IsLimit[5] = static_cast<uint8_t>(c.limit);
        // Channel 0 is 1.0 on every line in 23-fraction-bit units, so channel 1's result at band 5
        // is the ratio itself. A position 3 in MPEG-1 gives tan(pi/4) = 1, so 0.5 and 0.5.
        for (int i = 0; i < 576; ++i) g0->SbHybrid[i] = 1 << 23;  // 1.0; channel 1 is silent
        MP3_ComputeStereo(h, g0, g1);
        // The first line of band 5, read from the cumulative band starts.
        int line = MP3_BandIndex[h->RateIndex][5];
        double left = g0->SbHybrid[line] / double(1 << 23), right = g1->SbHybrid[line] / double(1 << 23);
        if (c.coded) {
            EXPECT_NEAR(left, c.left, 1e-6) << c.name;
            EXPECT_NEAR(right, c.right, 1e-6) << c.name;
        } else {
            // An illegal position leaves band 5 as plain stereo: the left is untouched and the
            // silent right stays 0.
            EXPECT_EQ(left, 1.0) << c.name;
            EXPECT_EQ(right, 0.0) << c.name;
        }
        std::free(h);
    }
}

// ---- Frame headers and the ID3v2 header ----

TEST(Mp3Header, FieldsLengthsAndValidityByTheStandardTables) {
    // Each case lists header bytes 1..3, the expected fields, the frame length and whether the
    // frame is Layer III.
    struct Case {
        const char* name;
        uint8_t b1, b2, b3;
        uint8_t version, layer, protection, mode, rateIndex;
        uint32_t bitRate, sampleRate, length;
        bool layer3;
    };
    const Case cases[] = {
        {"mpeg1 128 kbit/s 44.1 kHz", 0xFB, 0x90, 0x64, 3, 1, 0, 1, 0, 128000, 44100, 417, true},
        {"padded", 0xFB, 0x92, 0x64, 3, 1, 0, 1, 0, 128000, 44100, 418, true},
        {"with a checksum", 0xFA, 0x90, 0xC4, 3, 1, 1, 3, 0, 128000, 44100, 417, true},
        {"mpeg1 320 kbit/s 32 kHz", 0xFB, 0xE8, 0x00, 3, 1, 0, 0, 2, 320000, 32000, 1440, true},
        // Index 14 is 320 kbit/s for MPEG-1 but 160 kbit/s at the low sampling frequencies.
        {"mpeg2 index 14 at 22.05 kHz", 0xF3, 0xE0, 0x00, 2, 1, 0, 0, 3, 160000, 22050, 522, true},
        {"mpeg2 8 kbit/s 24 kHz", 0xF3, 0x14, 0xC4, 2, 1, 0, 3, 4, 8000, 24000, 24, true},
        {"mpeg2.5 64 kbit/s 8 kHz", 0xE3, 0x88, 0x00, 0, 1, 0, 0, 8, 64000, 8000, 576, true},
        {"mpeg2.5 160 kbit/s 8 kHz", 0xE3, 0xEA, 0x00, 0, 1, 0, 0, 8, 160000, 8000, 1441, true},
        {"free format", 0xFB, 0x00, 0x00, 3, 1, 0, 0, 0, 0, 44100, 0, true},
        {"reserved sample rate", 0xFB, 0x9C, 0x00, 3, 1, 0, 0, 3, 128000, 0, 0, false},
        {"forbidden bit-rate index", 0xFB, 0xF0, 0x00, 3, 1, 0, 0, 0, 1, 44100, 0, false},
        {"layer II", 0xFD, 0x90, 0x00, 3, 2, 0, 0, 0, 128000, 44100, 417, false},
        // Version 1 takes the low-frequency row, and no halving.
        {"reserved version", 0xEB, 0x90, 0x00, 1, 1, 0, 0, 0, 80000, 44100, 130, false},
        {"no sync", 0xDB, 0x90, 0x00, 3, 1, 0, 0, 0, 128000, 44100, 417, false},
    };
    for (const Case& c : cases) {
        // The parser takes only bytes 1..3. The "no sync" case clears the top sync bits of byte 1
        // (0xDB) and must fail.
        const MP3FrameHeader h = MP3_ParseFrameHeader(c.b1, c.b2, c.b3);
        EXPECT_EQ(h.Version, c.version) << c.name;
        EXPECT_EQ(h.Layer, c.layer) << c.name;
        EXPECT_EQ(h.Protection, c.protection) << c.name;
        EXPECT_EQ(h.Mode, c.mode) << c.name;
        EXPECT_EQ(h.RateIndex, c.rateIndex) << c.name;
        EXPECT_EQ(h.BitRate, c.bitRate) << c.name;
        EXPECT_EQ(h.SampleRate, c.sampleRate) << c.name;
        // For example MPEG-2 at 22.05 kHz with index 14 (160 kbit/s) gives 72*160000/22050 = 522,
        // and 8 kbit/s at 24 kHz gives 24. Free format and a reserved rate give 0.
        EXPECT_EQ(MP3_FrameLength(h), c.length) << c.name;
        EXPECT_EQ(MP3_IsLayer3(h), c.layer3) << c.name;
    }
}

// MP3_SameStream must accept changes of bit rate, padding, mode and checksum flag, and reject
// changes of version, layer or sample rate. The free-format check also requires the same bit rate
// and checksum flag, and it reads byte 0 itself.
TEST(Mp3Header, NextHeaderOfTheSameStream) {
    const uint8_t first[4] = {0xFF, 0xFB, 0x90, 0x64};
    struct Case {
        const char* name;
        uint8_t next[4];
        bool same;      // a frame of the same stream
        bool sameFree;  // a free-format stream's next frame
    };
    // In the second case, byte 2 0x93 sets the padding and private bits, and byte 3 0xC4 changes
    // mode 1 to mode 3.
    const Case cases[] = {
        {"identical", {0xFF, 0xFB, 0x90, 0x64}, true, true},
        {"padding, private bit and mode change", {0xFF, 0xFB, 0x93, 0xC4}, true, true},
        {"another bit rate", {0xFF, 0xFB, 0xA0, 0x64}, true, false},
        {"checksum flag changes", {0xFF, 0xFA, 0x90, 0x64}, true, false},
        {"another version", {0xFF, 0xF3, 0x90, 0x64}, false, false},
        {"another layer", {0xFF, 0xFD, 0x90, 0x64}, false, false},
        {"another sample rate", {0xFF, 0xFB, 0x94, 0x64}, false, false},
        {"no sync byte", {0xFE, 0xFB, 0x90, 0x64}, true, false},  // the caller tests the 0xFF
        {"no sync bits", {0xFF, 0x1B, 0x90, 0x64}, false, false},
    };
    const MP3FrameHeader a = MP3_ParseFrameHeader(first[1], first[2], first[3]);
    for (const Case& c : cases) {
        EXPECT_EQ(MP3_SameStream(a, MP3_ParseFrameHeader(c.next[1], c.next[2], c.next[3])), c.same) << c.name;
        EXPECT_EQ(MP3_SameFreeFormatStream(first, c.next), c.sameFree) << c.name;
    }
}

TEST(Mp3Header, Id3v2TagSizes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> head;
        uint32_t size;  // bytes of the whole tag, 0 = no tag
    };
    // Synchsafe 0,0,2,1 is 2*128 + 1 = 257, plus the 10-byte header. The v2.4 footer flag 0x10
    // adds another 10. v2.2 with 0,1,0,0 is 1<<14 = 16384. A size byte with its high bit set, a
    // version or revision of 0xFF, another signature, or fewer than 10 bytes all mean no tag.
    const Case cases[] = {
        {"v2.3", {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}, 10 + 257},
        {"v2.4 with a footer", {'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1}, 10 + 257 + 10},
        {"v2.4 without", {'I', 'D', '3', 4, 0, 0x00, 0, 0, 2, 1}, 10 + 257},
        {"v2.3 knows no footer", {'I', 'D', '3', 3, 0, 0x10, 0, 0, 2, 1}, 10 + 257},
        {"v2.2", {'I', 'D', '3', 2, 0, 0, 0, 1, 0, 0}, 10 + 16384},
        {"empty body", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}, 10},
        {"largest size", {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 10 + 0x0FFFFFFF},
        {"size byte with its high bit", {'I', 'D', '3', 3, 0, 0, 0, 0, 0x82, 1}, 0},
        {"first size byte with its high bit", {'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 0}, 0},
        {"major version 0xFF", {'I', 'D', '3', 0xFF, 0, 0, 0, 0, 2, 1}, 0},
        {"revision 0xFF", {'I', 'D', '3', 3, 0xFF, 0, 0, 0, 2, 1}, 0},
        {"other signature", {'I', 'D', '2', 3, 0, 0, 0, 0, 2, 1}, 0},
        {"header cut short", {'I', 'D', '3', 3, 0, 0, 0, 0, 2}, 0},
    };
    for (const Case& c : cases) {
        // MP3_Id3v2Size and MP3_ParseId3v2Header must agree: the header is valid exactly when the
        // size is nonzero.
        EXPECT_EQ(MP3_Id3v2Size(c.head), c.size) << c.name;
        const MP3Id3v2Header h = MP3_ParseId3v2Header(c.head);
        EXPECT_EQ(h.Valid, c.size != 0) << c.name;
        if (h.Valid) {
            EXPECT_EQ(h.Major, c.head[3]) << c.name;
        }
    }
}

// The codec reads the same header: a tag whose size is not synchsafe is no tag, so its text is
// not taken for the title, while the frames behind it still play.
TEST(Mp3Header, CodecTakesATagWithABrokenSizeForNoTag) {
    ScratchDir tmp;
    for (bool broken : {false, true}) {
        auto file = Id3v2(3, {{"TIT2", Text(0, "Tagged")}});
        // Byte 8 is the third size byte. Setting its high bit makes the size not synchsafe, so the
        // codec must treat the file as untagged and read no title, yet still find the 4 frames.
        if (broken) file[8] |= 0x80;
        auto audio = Frames(4, 3, 9, 0, 0, 3, 417);
        file.insert(file.end(), audio.begin(), audio.end());
        fs::path p = tmp / "tag.mp3";
        WriteFile(p, file);
        MP3_Load(p.c_str());
        MP3HeaderRecord* h = MP3_GetHeader(0);
        ASSERT_NE(h, nullptr) << broken;
        EXPECT_STREQ(h->Title, broken ? "" : "Tagged");
        EXPECT_EQ(DecodeOneBuffer(p).size(), 4u * 1152 * 2) << broken;
        MP3_Destroy();
    }
}

// ---- Rewind ----

namespace {

// Calls MP3_Decoding until one call writes 0 bytes; guard caps the number of calls at 100000. room
// is the buffer size offered on each call.
std::vector<uint8_t> DecodeRest(const fs::path& p, uint32_t room = 65536) {
    FILE* f = std::fopen(p.c_str(), "rb");
    std::vector<uint8_t> all, buffer(room);
    for (int guard = 0; f && guard < 100000; ++guard) {
        uint32_t n = room;
        MP3_Decoding(f, buffer.data(), &n, 0);
        if (n == 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    if (f) std::fclose(f);
    return all;
}

}  // namespace

// After a rewind the codec yields exactly what a fresh load yields: no PCM held back from the
// old position, no reservoir, overlap or synthesis state carried over. lame's files with and
// without its gapless tag (without it nothing is trimmed, so carried state would show at once),
// and with an ID3v2 tag that the codec skips again.
TEST(Mp3Rewind, NextDecodingEqualsAFreshLoad) {
    // Needs sox to make the source audio and lame to encode it; without both tools the test is
    // skipped.
    if (std::system("command -v sox >/dev/null 2>&1 && command -v lame >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox or lame missing";
    ScratchDir tmp;
    const fs::path src = tmp / "src.wav";
    ASSERT_EQ(
        std::system(("sox -n -r 22050 -c 2 -b 16 " + src.string() + " synth 3 sine 200-3000 sine 555 vol 0.5").c_str()),
        0);
    // "-t" makes lame write no gapless info frame, "" keeps lame's default, and the third adds an
    // ID3v2 title that must be skipped again.
    for (const char* options : {"-t", "", "--add-id3v2 --tt Quorvex"}) {
        const fs::path mp3 = tmp / "sound.mp3";
        ASSERT_EQ(std::system(
                      ("lame --quiet -b 64 " + std::string(options) + " " + src.string() + " " + mp3.string()).c_str()),
                  0);
        MP3_Load(mp3.c_str());
        const std::vector<uint8_t> fresh = DecodeRest(mp3);
        MP3_Destroy();
        // A real decode must produce well over 100000 bytes, or the comparisons below would prove
        // little.
        ASSERT_GT(fresh.size(), 100000u) << options;
        // Rewinds after part of a frame, after several buffers, and at the end of the data.
        for (uint32_t played : {1000u, 70000u, 0xFFFFFFFFu}) {
            MP3_Load(mp3.c_str());
            FILE* f = std::fopen(mp3.c_str(), "rb");
            std::vector<uint8_t> buffer(4096);
            for (uint32_t done = 0; done < played;) {
                // Each call asks for no more than the bytes still wanted, so playback stops at
                // exactly played bytes.
                uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), played - done));
                MP3_Decoding(f, buffer.data(), &n, 0);
                if (n == 0) break;
                done += n;
            }
            std::fclose(f);
            // Rewinds slot 0 from wherever decoding stopped; DecodeRest then opens the file again
            // from its start.
            MP3_Rewind(0);
            const std::vector<uint8_t> again = DecodeRest(mp3);
            EXPECT_EQ(again.size(), fresh.size()) << options << " after " << played;
            // Byte equality shows that no buffered PCM, bit reservoir, overlap or synthesis state
            // survived the rewind.
            EXPECT_TRUE(again == fresh) << options << " after " << played;
            MP3_Destroy();
        }
    }
}
