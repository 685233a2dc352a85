// The inflater against zlib: streams that python's zlib module writes at test time (every level
// and strategy, raw and wrapped, small windows) must give back their input; truncated, damaged
// and hand-built hostile streams are refused with the status zlib's own checks would name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/Inflate.h"
#include "support/scratch.h"

using valtorinque::Inflate_Adler32;
using valtorinque::Inflate_Raw;
using valtorinque::Inflate_Zlib;
using valtorinque::InflateResult;
using valtorinque::InflateStatus;
using vtqtest::Bytes;

namespace {

// Writes, for each case, NAME.in (the data) and NAME.z (zlib stream) or NAME.raw (raw deflate),
// and lists the cases in list.txt as "NAME EXT".
const char kMaker[] = R"PY(
import os, random, sys, zlib
out = sys.argv[1]
rnd = random.Random(1234)
words = [b"mine", b"flag", b"board", b"cell", b"quorvex", b"the", b"a", b"of", b"\n", b" "]
text = b"".join(rnd.choice(words) + b" " for _ in range(30000))
noise = bytes(rnd.getrandbits(8) for _ in range(70000))
walk = bytearray(); v = 128
for _ in range(200000):
    v = (v + rnd.randint(-3, 3)) & 255; walk.append(v)
periods = b"".join(bytes(range(p)) * (3000 // p) for p in range(1, 12)) * 3
data = {"empty": b"", "one": b"x", "text": text, "noise": noise, "zeros": bytes(300000),
        "walk": bytes(walk), "periods": periods, "mixed": text[:20000] + noise[:20000] + bytes(40000) + periods}
strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
              "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
cases = []
def add(name, ext, raw, packed):
    open(os.path.join(out, name + ".in"), "wb").write(raw)
    open(os.path.join(out, name + "." + ext), "wb").write(packed)
    cases.append(name + " " + ext)
def pack(raw, level, wbits, strategy):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
    return c.compress(raw) + c.flush()
for dn, raw in data.items():
    for level in range(10):
        add("%s_l%d" % (dn, level), "z", raw, pack(raw, level, 15, zlib.Z_DEFAULT_STRATEGY))
    for sn, st in strategies.items():
        add("%s_%s" % (dn, sn), "z", raw, pack(raw, 6, 15, st))
    add("%s_raw" % dn, "raw", raw, pack(raw, 9, -15, zlib.Z_DEFAULT_STRATEGY))
    add("%s_w9" % dn, "z", raw, pack(raw, 9, 9, zlib.Z_DEFAULT_STRATEGY))
    # Many small blocks: a full flush every 1000 bytes ends a block and byte-aligns with an
    # empty stored block.
    c = zlib.compressobj(6, zlib.DEFLATED, 15)
    packed = b"".join(c.compress(raw[i:i + 1000]) + c.flush(zlib.Z_FULL_FLUSH) for i in range(0, len(raw), 1000))
    add("%s_flushed" % dn, "z", raw, packed + c.flush())
open(os.path.join(out, "list.txt"), "w").write("\n".join(cases) + "\n")
)PY";

struct Case {
    std::string name;
    bool zlib;
    Bytes data;
    Bytes packed;
};

std::vector<Case> MakeCases(const vtqtest::ScratchDir& dir) {
    std::vector<Case> cases;
    vtqtest::WriteText(dir / "maker.py", kMaker);
    const std::string cmd = "python3 '" + dir.File("maker.py") + "' '" + dir.Path() + "'";
    if (std::system(cmd.c_str()) != 0) return cases;
    const std::string list = vtqtest::ReadText(dir / "list.txt");
    size_t at = 0;
    while (at < list.size()) {
        const size_t nl = list.find('\n', at);
        const std::string line = list.substr(at, nl - at);
        at = nl + 1;
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string ext = line.substr(space + 1);
        cases.push_back(
            {name, ext == "z", vtqtest::ReadFile(dir / (name + ".in")), vtqtest::ReadFile(dir / (name + "." + ext))});
    }
    return cases;
}

const std::vector<Case>& Cases() {
    static const vtqtest::ScratchDir dir;
    static const std::vector<Case> cases = MakeCases(dir);
    return cases;
}

InflateResult InflateCase(const Case& c, std::span<const uint8_t> in, std::span<uint8_t> out) {
    return c.zlib ? Inflate_Zlib(in, out) : Inflate_Raw(in, out);
}

#define NEED_CASES()                                                                     \
    if (!vtqtest::HaveTool("python3")) GTEST_SKIP() << "python3 makes the zlib streams"; \
    ASSERT_GT(Cases().size(), 100u)

TEST(Inflate, ZlibStreamsGiveBackTheirData) {
    NEED_CASES();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Trailing bytes after the stream are not the stream's.
        Bytes in = c.packed;
        in.insert(in.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00});
        Bytes out(c.data.size() + 16, 0xAA);
        const InflateResult r = InflateCase(c, in, out);
        EXPECT_EQ(r.Status, InflateStatus::Done);
        EXPECT_EQ(r.Written, c.data.size());
        EXPECT_EQ(r.Consumed, c.packed.size());
        out.resize(r.Written);
        EXPECT_TRUE(out == c.data);
    }
}

TEST(Inflate, ExactOutputAndOneByteShort) {
    NEED_CASES();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Bytes out(c.data.size());
        InflateResult r = InflateCase(c, c.packed, out);
        EXPECT_EQ(r.Status, InflateStatus::Done);
        EXPECT_TRUE(out == c.data);
        if (c.data.empty()) continue;
        // One byte short: the stream stops at the end of the buffer, with everything before it.
        Bytes shorter(c.data.size() - 1);
        r = InflateCase(c, c.packed, shorter);
        EXPECT_EQ(r.Status, InflateStatus::OutputFull);
        EXPECT_EQ(r.Written, shorter.size());
        EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), c.data.begin()));
    }
}

TEST(Inflate, EveryCutIsTruncated) {
    NEED_CASES();
    for (const Case& c : Cases()) {
        if (c.packed.size() > 3000) continue;  // the small ones cut at every byte
        SCOPED_TRACE(c.name);
        Bytes out(c.data.size());
        for (size_t cut = 0; cut < c.packed.size(); ++cut) {
            const InflateResult r = InflateCase(c, std::span<const uint8_t>(c.packed).first(cut), out);
            ASSERT_EQ(r.Status, InflateStatus::Truncated) << "cut at " << cut;
            ASSERT_LE(r.Consumed, cut);
        }
    }
    // The large ones at a few places.
    for (const Case& c : Cases()) {
        if (c.packed.size() <= 3000) continue;
        SCOPED_TRACE(c.name);
        Bytes out(c.data.size());
        for (size_t cut : {size_t(2), c.packed.size() / 3, c.packed.size() - 5, c.packed.size() - 1}) {
            const InflateResult r = InflateCase(c, std::span<const uint8_t>(c.packed).first(cut), out);
            EXPECT_EQ(r.Status, InflateStatus::Truncated) << "cut at " << cut;
        }
    }
}

TEST(Inflate, DamagedStreamsStayInsideTheirBuffers) {
    NEED_CASES();
    std::mt19937 rng(99);
    int refused = 0;
    int runs = 0;
    for (const Case& c : Cases()) {
        if (c.packed.size() < 8 || c.packed.size() > 20000) continue;
        for (int k = 0; k < 20; ++k) {
            Bytes in = c.packed;
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) in[rng() % in.size()] ^= uint8_t(1 + rng() % 255);
            // Sized exactly, so that ASan sees any write past the end.
            std::vector<uint8_t> out(c.data.size() + rng() % 3);
            const InflateResult r = InflateCase(c, in, out);
            ASSERT_LE(r.Written, out.size());
            ASSERT_LE(r.Consumed, in.size());
            ++runs;
            if (r.Status != InflateStatus::Done) ++refused;
        }
    }
    // The Adler-32 check catches what the structure does not: nearly every damage is noticed.
    EXPECT_GT(refused, runs * 95 / 100);
}

// Builds a bit stream in deflate's order: fields least-significant bit first, Huffman codes
// most-significant bit first.
class Bits {
public:
    Bits& Field(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) Put((value >> i) & 1);
        return *this;
    }
    Bits& Code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1);
        return *this;
    }
    Bytes Done() const { return bytes_; }

private:
    void Put(uint32_t bit) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        bytes_.back() |= uint8_t(bit << (count_ % 8));
        ++count_;
    }
    Bytes bytes_;
    size_t count_ = 0;
};

// Fixed-code words.
Bits& Literal(Bits& b, int v) { return v < 144 ? b.Code(0x30 + v, 8) : b.Code(0x190 + v - 144, 9); }
Bits& LengthSym(Bits& b, int sym) { return sym < 280 ? b.Code(sym - 256, 7) : b.Code(0xC0 + sym - 280, 8); }

// A dynamic-block header whose code-length code has two one-bit codes: symbol `zero` gets code 0
// and symbol `one` code 1 (zero < one); the lengths of the code-length symbols are sent for the
// first `hclen` positions of the transmission order.
Bits DynamicHeader(int hlit, int hdist, int hclen, int zero, int one) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    Bits b;
    b.Field(1, 1)
        .Field(2, 2)
        .Field(uint32_t(hlit - 257), 5)
        .Field(uint32_t(hdist - 1), 5)
        .Field(uint32_t(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i) b.Field(order[i] == zero || order[i] == one ? 1 : 0, 3);
    return b;
}

struct Hostile {
    const char* name;
    Bytes stream;
    InflateStatus expected;
    size_t written;
};

std::vector<Hostile> HostileCases() {
    std::vector<Hostile> cases;
    {
        Bits b;
        b.Field(1, 1).Field(3, 2).Field(0, 16);
        cases.push_back({"block type 3", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        Bits b;
        b.Field(1, 1).Field(0, 2).Field(0, 5).Field(3, 16).Field(0xFFFD, 16).Field('a', 8).Field('b', 8).Field('c', 8);
        cases.push_back({"stored length check off by one", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        Bits b;
        b.Field(1, 1).Field(0, 2).Field(0, 5).Field(3, 16).Field(0xFFFC, 16).Field('a', 8).Field('b', 8).Field('c', 8);
        cases.push_back({"stored block", b.Done(), InflateStatus::Done, 3});
    }
    {
        Bits b;
        b.Field(1, 1).Field(1, 2);
        Literal(b, 'A');
        LengthSym(b, 257).Code(30, 5);
        cases.push_back({"distance code 30", b.Done(), InflateStatus::Corrupt, 1});
    }
    {
        Bits b;
        b.Field(1, 1).Field(1, 2);
        Literal(b, 'A');
        LengthSym(b, 257).Code(31, 5);
        cases.push_back({"distance code 31", b.Done(), InflateStatus::Corrupt, 1});
    }
    {
        Bits b;
        b.Field(1, 1).Field(1, 2);
        Literal(b, 'A');
        LengthSym(b, 286).Code(0, 5);
        cases.push_back({"length code 286", b.Done(), InflateStatus::Corrupt, 1});
    }
    {
        Bits b;
        b.Field(1, 1).Field(1, 2);
        Literal(b, 'A');
        LengthSym(b, 257).Code(1, 5);  // distance 2 with one byte written
        cases.push_back({"distance before the start", b.Done(), InflateStatus::Corrupt, 1});
    }
    {
        Bits b;
        b.Field(1, 1).Field(1, 2);
        Literal(b, 'A');
        LengthSym(b, 284).Field(31, 5).Code(0, 5);  // 258 copies of the last byte
        LengthSym(b, 256);
        cases.push_back({"fixed block, longest run", b.Done(), InflateStatus::Done, 259});
    }
    {
        // The code-length code: 0 -> '0', 16 -> '1'; the first length is a repeat.
        Bits b = DynamicHeader(257, 1, 4, 0, 16);
        b.Code(1, 1).Field(0, 2);
        cases.push_back({"repeat with no previous length", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        // 0 -> '0', 1 -> '1': 256 zeros, then 256 gets the only literal/length code (one bit),
        // and no distance codes: a block with nothing but its end.
        Bits b = DynamicHeader(257, 1, 18, 0, 1);
        for (int i = 0; i < 256; ++i) b.Code(0, 1);
        b.Code(1, 1).Code(0, 1);
        b.Code(0, 1);  // end of block
        cases.push_back({"lone one-bit code, no distances", b.Done(), InflateStatus::Done, 0});
    }
    {
        // Every literal/length symbol one bit long: over-subscribed.
        Bits b = DynamicHeader(257, 1, 18, 0, 1);
        for (int i = 0; i < 258; ++i) b.Code(1, 1);
        cases.push_back({"over-subscribed literal code", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        // 0 -> '0', 2 -> '1': 'A' and end-of-block two bits long, nothing else: incomplete.
        Bits b = DynamicHeader(257, 1, 16, 0, 2);
        for (int i = 0; i < 258; ++i) b.Code(i == 'A' || i == 256 ? 1 : 0, 1);
        b.Code(0, 2);
        cases.push_back({"incomplete literal code", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        // 0 -> '0', 1 -> '1': 'A' and 'B' one bit long, no end-of-block.
        Bits b = DynamicHeader(257, 1, 18, 0, 1);
        for (int i = 0; i < 258; ++i) b.Code(i == 'A' || i == 'B' ? 1 : 0, 1);
        cases.push_back({"no end-of-block code", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        // 'A' and 256 one bit long, two distance codes of one bit... and a third: over-subscribed.
        Bits b = DynamicHeader(257, 3, 18, 0, 1);
        for (int i = 0; i < 260; ++i) b.Code(i == 'A' || i >= 256 ? 1 : 0, 1);
        cases.push_back({"over-subscribed distance code", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        Bits b = DynamicHeader(287, 1, 18, 0, 1);
        cases.push_back({"287 literal/length codes", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        Bits b = DynamicHeader(257, 31, 18, 0, 1);
        cases.push_back({"31 distance codes", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        // The code-length code itself incomplete: one code of one bit.
        Bits b;
        b.Field(1, 1).Field(2, 2).Field(0, 5).Field(0, 5).Field(0, 4);
        b.Field(0, 3).Field(0, 3).Field(0, 3).Field(1, 3);
        for (int i = 0; i < 258; ++i) b.Code(0, 1);
        cases.push_back({"incomplete code-length code", b.Done(), InflateStatus::Corrupt, 0});
    }
    {
        // A repeat of zeros running past the last length.
        Bits b = DynamicHeader(257, 1, 4, 0, 18);
        for (int i = 0; i < 2; ++i) b.Code(1, 1).Field(127, 7);  // 2 x 138 zeros > 258
        cases.push_back({"repeat past the last length", b.Done(), InflateStatus::Corrupt, 0});
    }
    return cases;
}

TEST(Inflate, HostileRawStreams) {
    for (const Hostile& h : HostileCases()) {
        SCOPED_TRACE(h.name);
        Bytes in = h.stream;
        in.resize(in.size() + 8, 0);  // zero padding: an error is not blamed on the end of the input
        std::vector<uint8_t> out(1000);
        const InflateResult r = Inflate_Raw(in, out);
        EXPECT_EQ(r.Status, h.expected) << valtorinque::Inflate_StatusName(r.Status);
        EXPECT_EQ(r.Written, h.written);
    }
}

TEST(Inflate, ZlibWrapper) {
    // "hello" written by zlib at level 9.
    const Bytes good = {0x78, 0xDA, 0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00, 0x06, 0x2C, 0x02, 0x15};
    std::vector<uint8_t> out(5);
    InflateResult r = Inflate_Zlib(good, out);
    ASSERT_EQ(r.Status, InflateStatus::Done);
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello");
    EXPECT_EQ(r.Consumed, good.size());

    struct Damage {
        const char* name;
        size_t at;
        uint8_t value;
        InflateStatus expected;
    };
    const Damage damages[] = {
        {"header check", 1, 0xDB, InflateStatus::Corrupt},
        {"method 7", 0, 0x77, InflateStatus::Corrupt},
        {"window 64K", 0, 0x88, InflateStatus::Corrupt},
        {"Adler-32", 12, 0x16, InflateStatus::Corrupt},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Bytes bad = good;
        bad[d.at] = d.value;
        if (d.at == 0) {
            // Keep the header check right so that only the field itself is wrong.
            bad[1] = uint8_t(bad[1] & 0xE0);
            bad[1] = uint8_t(bad[1] + (31 - ((bad[0] << 8) | bad[1]) % 31) % 31);
        }
        r = Inflate_Zlib(bad, out);
        EXPECT_EQ(r.Status, d.expected);
    }
    // A preset dictionary is asked for: there is none.
    Bytes dict = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
    EXPECT_EQ(Inflate_Zlib(dict, out).Status, InflateStatus::Corrupt);
    EXPECT_EQ(Inflate_Zlib(std::span<const uint8_t>(good).first(1), out).Status, InflateStatus::Truncated);
}

TEST(Inflate, Adler32KnownValues) {
    // Values from RFC 1950's definition, worked by hand and by zlib.adler32.
    const std::string wiki = "Wikipedia";
    EXPECT_EQ(Inflate_Adler32({reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()}), 0x11E60398u);
    EXPECT_EQ(Inflate_Adler32({}), 1u);
    // Long runs of 0xFF: the reduction every 5552 bytes keeps the sums from overflowing.
    const std::vector<uint8_t> ff(1000000, 0xFF);
    uint32_t a = 1, b = 0;
    for (uint8_t v : ff) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(Inflate_Adler32(ff), (b << 16) | a);
    // Continuing from a running value is the same as one pass.
    EXPECT_EQ(Inflate_Adler32(std::span<const uint8_t>(ff).subspan(777),
                              Inflate_Adler32(std::span<const uint8_t>(ff).first(777))),
              (b << 16) | a);
}

}  // namespace
