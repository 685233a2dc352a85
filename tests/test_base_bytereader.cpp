// The bounds-checked byte reader and whole-file reading shared by the picture decoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/ByteReader.h"
#include "picture/picture.h"
#include "support/scratch.h"

namespace {

// Every ByteReader test works over this six-byte buffer, so each read near the end can be checked
// byte by byte. Reads that run past the end return the bytes that exist with zeros for the rest.
// They leave the position at the end and set an overrun flag that no later seek clears. Whole-file
// reading, pixel allocation limits and loading a directory as a picture share the same rule: bad
// input yields a null buffer rather than an error code.
const std::vector<uint8_t> kBytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

TEST(ByteReader, ReadsBothByteOrders) {
    valtorinque::ByteReader be(kBytes);
    EXPECT_EQ(be.U16BE(), 0x1234);
    EXPECT_EQ(be.U32BE(), 0x56789ABCu);
    EXPECT_TRUE(be.AtEnd());
    EXPECT_FALSE(be.Overrun());

    valtorinque::ByteReader le(kBytes);
    EXPECT_EQ(le.U8(), 0x12);
    // After U8 takes 0x12, U16LE reads 0x34 then 0x56 with the low byte first, giving 0x5634.
    EXPECT_EQ(le.U16LE(), 0x5634);
    EXPECT_EQ(le.Position(), 3u);
    EXPECT_EQ(le.Remaining(), 3u);
    EXPECT_FALSE(le.Overrun());
}

TEST(ByteReader, ReadingPastTheEndGivesZerosAndSetsTheFlag) {
    struct Case {
        const char* name;
        size_t start;
        uint32_t (*read)(valtorinque::ByteReader&);
        uint32_t expected;
    };
    // Each case starts near the end; for example u16be_half at offset 5 gets 0xBC as the high byte
    // and zero for the missing low byte, giving 0xBC00.
    const Case cases[] = {
        {"u8_at_end", 6, [](valtorinque::ByteReader& r) { return uint32_t(r.U8()); }, 0},
        {"u16be_half", 5, [](valtorinque::ByteReader& r) { return uint32_t(r.U16BE()); }, 0xBC00},
        {"u16le_half", 5, [](valtorinque::ByteReader& r) { return uint32_t(r.U16LE()); }, 0x00BC},
        {"u32be_three_missing", 5, [](valtorinque::ByteReader& r) { return r.U32BE(); }, 0xBC000000u},
        {"u32le_two_missing", 4, [](valtorinque::ByteReader& r) { return r.U32LE(); }, 0x0000BC9Au},
    };
    for (const Case& c : cases) {
        valtorinque::ByteReader r(kBytes, c.start);
        EXPECT_EQ(c.read(r), c.expected) << c.name;
        EXPECT_TRUE(r.Overrun()) << c.name;
        EXPECT_EQ(r.Position(), kBytes.size()) << c.name;
        // The flag stays set.
        r.Seek(0);
        r.U8();
        EXPECT_TRUE(r.Overrun()) << c.name;
    }
}

// Two's complement in both byte orders: the top bit makes the value negative.
TEST(ByteReader, SignedReads) {
    const std::vector<uint8_t> bytes = {0xFF, 0xFE, 0x80, 0x00, 0x7F, 0xFF};
    struct Case {
        const char* name;
        size_t start;
        int32_t (*read)(valtorinque::ByteReader&);
        int32_t expected;
        bool overrun;
    };
    // For example i16le at 0 reads FF FE as 0xFEFF, which is -257. i16le_half at 5 gets 0xFF plus
    // a zero high byte, so it reads positive 255 with the flag set.
    const Case cases[] = {
        {"i16be", 0, [](valtorinque::ByteReader& r) { return int32_t(r.I16BE()); }, -2, false},
        {"i16le", 0, [](valtorinque::ByteReader& r) { return int32_t(r.I16LE()); }, -257, false},
        {"i16be_most_negative", 2, [](valtorinque::ByteReader& r) { return int32_t(r.I16BE()); }, -32768, false},
        {"i16le_positive", 3, [](valtorinque::ByteReader& r) { return int32_t(r.I16LE()); }, 0x7F00, false},
        {"i32be", 0, [](valtorinque::ByteReader& r) { return r.I32BE(); }, -98304, false},    // 0xFFFE8000
        {"i32le", 2, [](valtorinque::ByteReader& r) { return r.I32LE(); }, -8454016, false},  // 0xFF7F0080
        {"i16le_half", 5, [](valtorinque::ByteReader& r) { return int32_t(r.I16LE()); }, 0x00FF, true},
        {"i32be_half", 4, [](valtorinque::ByteReader& r) { return r.I32BE(); }, 0x7FFF0000, true},
    };
    for (const Case& c : cases) {
        valtorinque::ByteReader r(bytes, c.start);
        EXPECT_EQ(c.read(r), c.expected) << c.name;
        EXPECT_EQ(r.Overrun(), c.overrun) << c.name;
    }
}

TEST(ByteReader, BlockReadsSkipsAndSeeks) {
    valtorinque::ByteReader r(kBytes);
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(r.Skip(3));
    // The partial block is copied and the missing byte is zeroed rather than left as 0xEE, yet the
    // call still reports failure.
    EXPECT_FALSE(r.Read(out, 4));  // three bytes left
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x78, 0x9A, 0xBC, 0x00}));
    EXPECT_TRUE(r.Overrun());

    valtorinque::ByteReader v(kBytes);
    // Bytes hands back a view of the next two bytes and moves the position past them.
    auto view = v.Bytes(2);
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[1], 0x34);
    EXPECT_TRUE(v.Bytes(5).empty());  // four left: refused whole
    EXPECT_TRUE(v.Overrun());

    valtorinque::ByteReader s(kBytes);
    // A failed skip still moves the position to the end.
    EXPECT_FALSE(s.Skip(7));
    EXPECT_TRUE(s.AtEnd());
    valtorinque::ByteReader k(kBytes);
    // Seeking exactly to the size is a valid end position; one byte beyond fails and sets the
    // flag.
    EXPECT_TRUE(k.Seek(6));
    EXPECT_FALSE(k.Overrun());
    EXPECT_FALSE(k.Seek(7));
    EXPECT_TRUE(k.Overrun());
}

TEST(ByteReader, AbsoluteAccessOutsideIsZero) {
    const valtorinque::ByteReader r(kBytes);
    EXPECT_EQ(r.At(0), 0x12);
    EXPECT_EQ(r.At(5), 0xBC);
    EXPECT_EQ(r.At(6), 0);
    // The largest index must not wrap around into the buffer.
    EXPECT_EQ(r.At(size_t(-1)), 0);
    EXPECT_FALSE(r.Overrun());
    const valtorinque::ByteReader empty;
    EXPECT_EQ(empty.At(0), 0);
    EXPECT_EQ(empty.Size(), 0u);
}

TEST(ReadWholeFile, ReadsExactlyTheFile) {
    vtqtest::ScratchDir dir;
    const std::string path = dir.File("data.bin");
    vtqtest::WriteFile(path, kBytes);
    // The size is preset to 99 so the test can see that ReadWholeFile overwrites it.
    uint32_t size = 99;
    uint8_t* data = valtorinque::ReadWholeFile(path.c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), kBytes);
    std::free(data);

    // Missing, empty, a directory, or over the size limit: no buffer.
    vtqtest::WriteFile(dir.File("empty"), {});
    for (const std::string& bad : {dir.File("missing"), dir.File("empty"), dir.File("")}) {
        size = 99;
        EXPECT_EQ(valtorinque::ReadWholeFile(bad.c_str(), &size), nullptr) << bad;
        // Each failure also resets the size to zero.
        EXPECT_EQ(size, 0u);
    }
    // A limit of 5 is below the six-byte file, so the read is refused.
    EXPECT_EQ(valtorinque::ReadWholeFile(path.c_str(), &size, 5), nullptr);
    EXPECT_EQ(valtorinque::ReadWholeFile(nullptr, &size), nullptr);
}

TEST(AllocatePixels, RefusesEmptyAndOversizedPictures) {
    uint8_t* small = valtorinque::AllocatePixels(3, 2, true);
    ASSERT_NE(small, nullptr);
    // With the flag set, a 3 by 2 picture comes back zeroed across 24 bytes, four per pixel.
    EXPECT_EQ(std::vector<uint8_t>(small, small + 24), std::vector<uint8_t>(24, 0));
    std::free(small);
    EXPECT_EQ(valtorinque::AllocatePixels(0, 10), nullptr);
    EXPECT_EQ(valtorinque::AllocatePixels(10, 0), nullptr);
    EXPECT_EQ(valtorinque::AllocatePixels(65535, 65535), nullptr);
    // PICTURE_MAX_PIXELS times two lies past the limit, just as 65535 squared does.
    EXPECT_EQ(valtorinque::AllocatePixels(uint32_t(PICTURE_MAX_PIXELS), 2), nullptr);
}

TEST(PictureLoad, DirectoryIsNotAPicture) {
    vtqtest::ScratchDir dir;
    const std::string path = dir.File("");
    Picture p = Picture_Load(path.c_str(), 0, 0);
    EXPECT_EQ(p.Format, PICTURE_NONE);
    EXPECT_EQ(p.Data, nullptr);
    // Named as headerless HAM, a directory still yields no pixels.
    p = Picture_Load(path.c_str(), 0, 8);
    EXPECT_EQ(p.Data, nullptr);
    // Unloading is called even though Data is null.
    Picture_UnLoad(p);
}

}  // namespace
