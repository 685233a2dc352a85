// The bounded bit readers: both bit orders, the end of the data, and JPEG byte stuffing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/BitReader.h"

using valtorinque::JpegBitReader;
using valtorinque::LsbBitReader;
using valtorinque::MsbBitReader;

namespace {

const std::vector<uint8_t> kData = {0xA5, 0x0F, 0xF0, 0x3C, 0x96, 0x71, 0x2B, 0xDE, 0x44, 0x80, 0x01, 0xFF};

// Bit i of the data in either order, 0 past the end: the plain definition the readers must match.
uint32_t BitAt(const std::vector<uint8_t>& data, size_t i, bool msbFirst) {
    if (i >= data.size() * 8) return 0;
    const int shift = msbFirst ? 7 - int(i & 7) : int(i & 7);
    return (data[i >> 3] >> shift) & 1u;
}

uint32_t BitsAt(const std::vector<uint8_t>& data, size_t start, int n, bool msbFirst) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
        const uint32_t b = BitAt(data, start + size_t(k), msbFirst);
        v = msbFirst ? (v << 1) | b : v | (b << k);
    }
    return v;
}

struct Read {
    int width;
    uint32_t value;
};

TEST(BitReader, MixedWidthsMostSignificantFirst) {
    // A5 0F F0 3C 96 71 2B DE 44 80 01 FF, split by hand into the widths below.
    const Read reads[] = {{3, 0x5},  {1, 0x0},      {12, 0x50F}, {16, 0xF03C},    {0, 0},
                          {5, 0x12}, {20, 0xCE257}, {7, 0x5E},   {32, 0x448001FF}};
    MsbBitReader r(kData);
    size_t position = 0;
    for (const Read& read : reads) {
        EXPECT_EQ(r.Get(read.width), read.value) << "width " << read.width << " at bit " << position;
        position += size_t(read.width);
        EXPECT_EQ(r.BitPosition(), position);
    }
    EXPECT_EQ(r.BitsLeft(), 0u);
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.Get(8), 0u);
    EXPECT_TRUE(r.Overrun());
}

TEST(BitReader, MixedWidthsLeastSignificantFirst) {
    // The same bytes read as one little-endian number, from its low end.
    const Read reads[] = {{3, 0x5},  {1, 0x0},      {12, 0x0FA}, {16, 0x3CF0},    {0, 0},
                          {5, 0x16}, {20, 0x15B8C}, {7, 0x6F},   {32, 0xFF018044}};
    LsbBitReader r(kData);
    size_t position = 0;
    for (const Read& read : reads) {
        EXPECT_EQ(r.Get(read.width), read.value) << "width " << read.width << " at bit " << position;
        position += size_t(read.width);
        EXPECT_EQ(r.BitPosition(), position);
    }
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.Get(3), 0u);
    EXPECT_TRUE(r.Overrun());
}

TEST(BitReader, SingleBitsAlignmentAndSkips) {
    for (bool msb : {true, false}) {
        auto check = [&](auto r) {
            EXPECT_EQ(r.Get1(), BitAt(kData, 0, msb));
            EXPECT_EQ(r.Get1(), BitAt(kData, 1, msb));
            r.AlignToByte();
            EXPECT_EQ(r.BitPosition(), 8u);
            EXPECT_EQ(r.BytePosition(), 1u);
            r.AlignToByte();  // already aligned: stays
            EXPECT_EQ(r.Get(8), 0x0Fu);
            r.Skip(5 * 8 + 3);  // past what the buffer holds
            EXPECT_EQ(r.BitPosition(), 59u);
            EXPECT_EQ(r.Get(9), BitsAt(kData, 59, 9, msb));
            EXPECT_EQ(r.BytePosition(), 8u);
            EXPECT_EQ(r.BitsLeft(), 96u - 68u);
            r.Skip(28);
            EXPECT_FALSE(r.Overrun());
            r.Skip(1);
            EXPECT_TRUE(r.Overrun());
            EXPECT_EQ(r.BitPosition(), 97u);  // keeps counting past the end
            EXPECT_EQ(r.BytePosition(), kData.size());
        };
        if (msb) {
            check(MsbBitReader(kData));
        } else {
            check(LsbBitReader(kData));
        }
    }
}

// Near the end the buffer fills byte by byte up to 64 bits; skipping all of them at once.
TEST(BitReader, SkippingAWholeBuffer) {
    const std::vector<uint8_t> three = {0x81, 0x42, 0x24};
    MsbBitReader m(three);
    LsbBitReader l(three);
    EXPECT_EQ(m.Peek(8), 0x81u);
    EXPECT_EQ(l.Peek(8), 0x81u);
    m.Skip(64);
    l.Skip(64);
    EXPECT_EQ(m.BitPosition(), 64u);
    EXPECT_EQ(l.BitPosition(), 64u);
    EXPECT_TRUE(m.Overrun() && l.Overrun());
    m.Seek(8);
    l.Seek(8);
    EXPECT_EQ(m.Get(16), 0x4224u);
    EXPECT_EQ(l.Get(16), 0x2442u);
}

// Random sequences of every operation against the bit-at-a-time definition, over spans whose
// lengths cross the eight-byte refill.
TEST(BitReader, RandomOperationsMatchThePlainDefinition) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> data(rng() % 40);
        for (uint8_t& b : data) b = uint8_t(rng());
        const bool msb = round & 1;
        auto run = [&](auto r) {
            size_t pos = 0;
            for (int op = 0; op < 60; ++op) {
                const int n = int(rng() % 33);
                switch (rng() % 6) {
                    case 0:  // a look ahead takes at least one bit
                        ASSERT_EQ(r.Peek(1 + n % 32), BitsAt(data, pos, 1 + n % 32, msb)) << "peek at " << pos;
                        break;
                    case 1:
                    case 2:
                        ASSERT_EQ(r.Get(n), BitsAt(data, pos, n, msb)) << "get " << n << " at " << pos;
                        pos += size_t(n);
                        break;
                    case 3:
                        ASSERT_EQ(r.Get1(), BitAt(data, pos, msb)) << "bit at " << pos;
                        ++pos;
                        break;
                    case 4: {
                        const size_t skip = rng() % 100;
                        r.Skip(skip);
                        pos += skip;
                        break;
                    }
                    case 5:
                        r.AlignToByte();
                        pos = (pos + 7) & ~size_t(7);
                        break;
                }
                ASSERT_EQ(r.BitPosition(), pos);
                ASSERT_EQ(r.Overrun(), pos > data.size() * 8) << "at " << pos;
                ASSERT_EQ(r.BitsLeft(), pos < data.size() * 8 ? data.size() * 8 - pos : 0);
            }
            const size_t target = rng() % (data.size() * 8 + 20);
            const bool wasOverrun = r.Overrun();
            r.Seek(target);
            ASSERT_EQ(r.BitPosition(), target);
            ASSERT_EQ(r.Get(13), BitsAt(data, target, 13, msb));
            ASSERT_EQ(r.Overrun(), wasOverrun || target + 13 > data.size() * 8);
        };
        if (msb) {
            run(MsbBitReader(data));
        } else {
            run(LsbBitReader(data));
        }
    }
}

// Spans of zero and one byte on the heap, so that the sanitizers see any read outside them.
TEST(BitReader, TinySpansStayInside) {
    for (size_t size : {0u, 1u}) {
        const std::vector<uint8_t> bytes(size, 0xC3);  // exactly `size` bytes on the heap
        std::span<const uint8_t> span(bytes);
        MsbBitReader m(span);
        LsbBitReader l(span);
        JpegBitReader j(span);
        EXPECT_EQ(m.Peek(32), size ? 0xC3000000u : 0u) << size;
        EXPECT_EQ(l.Peek(32), size ? 0xC3u : 0u) << size;
        EXPECT_FALSE(m.Overrun() || l.Overrun()) << "a look ahead is no overrun";
        EXPECT_EQ(m.Get(8), size ? 0xC3u : 0u);
        EXPECT_EQ(l.Get(8), size ? 0xC3u : 0u);
        EXPECT_EQ(j.Get(8), size ? 0xC3u : 0u);
        EXPECT_EQ(m.Overrun(), size == 0);
        EXPECT_EQ(m.Get(32), 0u);
        EXPECT_EQ(l.Get(32), 0u);
        EXPECT_EQ(j.Get(32), 0u);
        EXPECT_TRUE(m.Overrun() && l.Overrun() && j.Overrun());
        m.Skip(1000);
        l.Seek(3);
        EXPECT_EQ(m.Get1() + l.Get1(), 0u);
        EXPECT_TRUE(l.Overrun()) << "the flag outlives a seek";
        EXPECT_FALSE(j.MarkerHit());
    }
    MsbBitReader empty;
    EXPECT_EQ(empty.Get(17), 0u);
    EXPECT_TRUE(empty.Overrun());
}

// ---- JPEG mode ----

TEST(BitReader, JpegStuffingAndMarkerStop) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<uint8_t> decoded;  // the data bytes the reader must deliver
        bool markerHit;
        uint8_t marker;
        size_t markerPosition;
    };
    const Case cases[] = {
        {"stuffed_ff", {0x12, 0xFF, 0x00, 0x34}, {0x12, 0xFF, 0x34}, false, 0, 4},
        {"marker_stops", {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9, 0x56}, {0x12, 0xFF, 0x34}, true, 0xD9, 4},
        {"restart_marker_first", {0xFF, 0xD0, 0x77}, {}, true, 0xD0, 0},
        {"fill_byte", {0x01, 0xFF, 0xFF, 0xD9}, {0x01}, true, 0xFF, 1},
        {"lone_ff_at_end", {0x12, 0xFF}, {0x12}, false, 0, 1},
        {"stuffing_pairs_in_a_row", {0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00, 0xFF}, false, 0, 7},
        {"long_run_then_marker",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0xFF, 0x00, 0x0B, 0xFF, 0xC4},
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0xFF, 0x0B},
         true,
         0xC4,
         13},
    };
    for (const Case& c : cases) {
        JpegBitReader r(c.data);
        for (size_t i = 0; i < c.decoded.size(); ++i) {
            EXPECT_EQ(r.Get(8), c.decoded[i]) << c.name << " byte " << i;
        }
        EXPECT_FALSE(r.Overrun()) << c.name;
        EXPECT_EQ(r.BitPosition(), c.decoded.size() * 8) << c.name;
        EXPECT_EQ(r.BytePosition(), c.markerPosition) << c.name;
        EXPECT_EQ(r.Get(1), 0u) << c.name;
        EXPECT_TRUE(r.Overrun()) << c.name;
        EXPECT_EQ(r.MarkerHit(), c.markerHit) << c.name;
        EXPECT_EQ(r.Marker(), c.marker) << c.name;
        EXPECT_EQ(r.MarkerPosition(), c.markerPosition) << c.name;
    }
}

// Random data with many FF bytes, stuffed and closed by a marker: the JPEG reader delivers what
// a plain reader delivers from the unstuffed bytes, and stops at the marker.
TEST(BitReader, JpegModeMatchesAPlainReaderOfTheUnstuffedBytes) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> plain(rng() % 50), stuffed;
        std::vector<size_t> rawOffset;  // where each plain byte starts in the stuffed data
        for (uint8_t& b : plain) {
            // Some rounds have few FF bytes, so that whole eight-byte words load at once.
            b = rng() % (round % 2 ? 4 : 60) == 0 ? 0xFF : uint8_t(rng());
            rawOffset.push_back(stuffed.size());
            stuffed.push_back(b);
            if (b == 0xFF) stuffed.push_back(0x00);
        }
        const size_t markerAt = stuffed.size();
        stuffed.insert(stuffed.end(), {0xFF, 0xDA, 0x12, 0x34});
        JpegBitReader jpeg(stuffed);
        MsbBitReader reference(plain);
        size_t pos = 0;
        while (pos < plain.size() * 8 + 10) {
            const int n = int(rng() % 33);
            ASSERT_EQ(jpeg.Get(n), reference.Get(n)) << "round " << round << " bit " << pos;
            pos += size_t(n);
            ASSERT_EQ(jpeg.BitPosition(), pos);
            ASSERT_EQ(jpeg.Overrun(), pos > plain.size() * 8);
            const size_t byte = pos >> 3;
            ASSERT_EQ(jpeg.BytePosition(), byte < plain.size() ? rawOffset[byte] : markerAt) << "bit " << pos;
        }
        EXPECT_TRUE(jpeg.MarkerHit());
        EXPECT_EQ(jpeg.Marker(), 0xDA);
        EXPECT_EQ(jpeg.MarkerPosition(), markerAt);
        // Reading resumes after the marker's segment once the decoder seeks there.
        jpeg.Seek((markerAt + 2) * 8);
        EXPECT_EQ(jpeg.Get(16), 0x1234u);
        EXPECT_FALSE(jpeg.MarkerHit());
    }
}

}  // namespace
