// Deflate decoding on the shared LSB-first bit reader and two-level Huffman tables.
#include "base/Inflate.h"

#include <array>
#include <cstring>

#include "base/BitReader.h"
#include "base/Huffman.h"

namespace valtorinque {

namespace {

constexpr int kLiteralRootBits = 10;
constexpr int kDistanceRootBits = 8;
constexpr int kMaxLiteralCodes = 286;
constexpr int kMaxDistanceCodes = 30;
constexpr int kEndOfBlock = 256;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic block sends the code-length code's lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct FixedTables {
    HuffmanTable literals;
    HuffmanTable distances;
    FixedTables() {
        std::array<uint8_t, 288> l{};
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        literals.BuildFromLengths(l, kLiteralRootBits, BitOrder::LsbFirst);
        std::array<uint8_t, 30> d{};
        d.fill(5);
        distances.BuildFromLengths(d, kDistanceRootBits, BitOrder::LsbFirst);
    }
};

const FixedTables& Fixed() {
    static const FixedTables tables;
    return tables;
}

// Whether a set of code lengths is acceptable for a literal/length or distance code: complete,
// or a single code of one bit (RFC 1951 3.2.7), or (distances only) no code at all.
bool Acceptable(std::span<const uint8_t> lengths, HuffmanStatus status, bool allowEmpty) {
    if (status == HuffmanStatus::Complete) return true;
    if (status != HuffmanStatus::Incomplete) return false;
    int codes = 0;
    int longest = 0;
    for (uint8_t l : lengths) {
        if (l == 0) continue;
        ++codes;
        if (l > longest) longest = l;
    }
    return (codes == 0 && allowEmpty) || (codes == 1 && longest == 1);
}

class Inflater {
public:
    Inflater(std::span<const uint8_t> in, std::span<uint8_t> out)
        : reader_(in), data_(in.data()), out_(out.data()), size_(out.size()) {}

    InflateStatus Run() {
        for (;;) {
            if (reader_.Overrun()) return InflateStatus::Truncated;
            const uint32_t final = reader_.Get(1);
            const uint32_t type = reader_.Get(2);
            InflateStatus s;
            switch (type) {
                case 0: s = Stored(); break;
                case 1: s = Codes(Fixed().literals, Fixed().distances); break;
                case 2: s = Dynamic(); break;
                default: s = InflateStatus::Corrupt; break;
            }
            // Bits read past the end of the input were zeros, not data: whatever they decoded to
            // (an error, a full output, an ending) the real cause is the missing input.
            if (reader_.Overrun()) return InflateStatus::Truncated;
            if (s != InflateStatus::Done) return s;
            if (final) return InflateStatus::Done;
        }
    }

    size_t Written() const { return pos_; }
    LsbBitReader& Reader() { return reader_; }

private:
    InflateStatus Stored() {
        reader_.AlignToByte();
        const uint32_t len = reader_.Get(16);
        const uint32_t nlen = reader_.Get(16);
        if (reader_.Overrun()) return InflateStatus::Truncated;
        if ((len ^ 0xFFFF) != nlen) return InflateStatus::Corrupt;
        // The reader's buffer may hold some of the stored bytes already: take them bit by bit
        // from the data itself at the reader's position and skip over them.
        const size_t at = reader_.BytePosition();
        const size_t have = reader_.Size() - at;
        size_t n = len;
        InflateStatus s = InflateStatus::Done;
        if (n > have) {
            n = have;
            s = InflateStatus::Truncated;
        }
        if (n > size_ - pos_) {
            n = size_ - pos_;
            s = InflateStatus::OutputFull;
        }
        if (n > 0) std::memcpy(out_ + pos_, data_ + at, n);
        pos_ += n;
        reader_.Skip(size_t(n) * 8);
        return s;
    }

    InflateStatus Dynamic() {
        const int hlit = int(reader_.Get(5)) + 257;
        const int hdist = int(reader_.Get(5)) + 1;
        const int hclen = int(reader_.Get(4)) + 4;
        if (hlit > kMaxLiteralCodes || hdist > kMaxDistanceCodes) return InflateStatus::Corrupt;
        std::array<uint8_t, 19> clen{};
        for (int i = 0; i < hclen; ++i) clen[kCodeLengthOrder[i]] = uint8_t(reader_.Get(3));
        HuffmanTable lengthCode;
        // The code-length code must be complete.
        if (lengthCode.BuildFromLengths(clen, 7, BitOrder::LsbFirst) != HuffmanStatus::Complete)
            return InflateStatus::Corrupt;

        std::array<uint8_t, kMaxLiteralCodes + kMaxDistanceCodes> lengths{};
        const int total = hlit + hdist;
        for (int i = 0; i < total;) {
            const int sym = lengthCode.Decode(reader_);
            if (sym < 0) return InflateStatus::Corrupt;
            if (sym < 16) {
                lengths[i++] = uint8_t(sym);
                continue;
            }
            uint8_t value = 0;
            int repeat;
            if (sym == 16) {
                if (i == 0) return InflateStatus::Corrupt;  // nothing to repeat
                value = lengths[i - 1];
                repeat = 3 + int(reader_.Get(2));
            } else if (sym == 17) {
                repeat = 3 + int(reader_.Get(3));
            } else {
                repeat = 11 + int(reader_.Get(7));
            }
            if (repeat > total - i) return InflateStatus::Corrupt;
            for (; repeat > 0; --repeat) lengths[i++] = value;
        }
        if (reader_.Overrun()) return InflateStatus::Truncated;
        if (lengths[kEndOfBlock] == 0) return InflateStatus::Corrupt;

        const std::span<const uint8_t> lit(lengths.data(), size_t(hlit));
        const std::span<const uint8_t> dist(lengths.data() + hlit, size_t(hdist));
        HuffmanTable literals;
        HuffmanTable distances;
        if (!Acceptable(lit, literals.BuildFromLengths(lit, kLiteralRootBits, BitOrder::LsbFirst), false))
            return InflateStatus::Corrupt;
        if (!Acceptable(dist, distances.BuildFromLengths(dist, kDistanceRootBits, BitOrder::LsbFirst), true))
            return InflateStatus::Corrupt;
        return Codes(literals, distances);
    }

    // Copies `len` bytes from `dist` back; the caller has made sure both ends are inside the
    // output.
    static void CopyMatch(uint8_t* dst, size_t dist, size_t len, size_t room) {
        const uint8_t* src = dst - dist;
        if (dist >= 8 && len + 8 <= room) {
            // Eight at a time, overshooting by up to seven bytes that later output overwrites.
            // Source and destination eight bytes never overlap when they are at least 8 apart.
            for (size_t k = 0; k < len; k += 8) std::memcpy(dst + k, src + k, 8);
        } else if (dist == 1) {
            std::memset(dst, *src, len);
        } else {
            for (size_t k = 0; k < len; ++k) dst[k] = src[k];
        }
    }

    InflateStatus Codes(const HuffmanTable& literals, const HuffmanTable& distances) {
        uint8_t* const out = out_;
        const size_t size = size_;
        size_t pos = pos_;
        InflateStatus s;
        for (;;) {
            const int sym = literals.Decode(reader_);
            if (sym < kEndOfBlock) {
                if (sym < 0) {
                    s = InflateStatus::Corrupt;
                    break;
                }
                if (pos == size) {
                    s = InflateStatus::OutputFull;
                    break;
                }
                out[pos++] = uint8_t(sym);
                continue;
            }
            if (sym == kEndOfBlock) {
                s = InflateStatus::Done;
                break;
            }
            const int li = sym - 257;
            if (li >= 29) {
                s = InflateStatus::Corrupt;
                break;
            }
            size_t len = kLengthBase[li] + reader_.Get(kLengthExtra[li]);
            const int dsym = distances.Decode(reader_);
            if (dsym < 0 || dsym >= kMaxDistanceCodes) {
                s = InflateStatus::Corrupt;
                break;
            }
            const size_t dist = kDistanceBase[dsym] + reader_.Get(kDistanceExtra[dsym]);
            if (dist > pos) {
                s = InflateStatus::Corrupt;
                break;
            }
            const size_t room = size - pos;
            if (len > room) {
                CopyMatch(out + pos, dist, room, room);
                pos = size;
                s = InflateStatus::OutputFull;
                break;
            }
            CopyMatch(out + pos, dist, len, room);
            pos += len;
        }
        pos_ = pos;
        return s;
    }

    LsbBitReader reader_;
    const uint8_t* data_ = nullptr;
    uint8_t* out_;
    size_t size_;
    size_t pos_ = 0;
};

InflateResult RunInflater(Inflater& inflater, std::span<const uint8_t> in, size_t base) {
    InflateResult r;
    r.Status = inflater.Run();
    r.Written = inflater.Written();
    const size_t used = (inflater.Reader().BitPosition() + 7) >> 3;
    r.Consumed = base + (used < in.size() ? used : in.size());
    return r;
}

}  // namespace

uint32_t Inflate_Adler32(std::span<const uint8_t> data, uint32_t adler) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    const uint8_t* p = data.data();
    size_t n = data.size();
    while (n > 0) {
        // 5552 is the longest run whose sums cannot overflow 32 bits before the reduction.
        size_t run = n < 5552 ? n : 5552;
        n -= run;
        for (; run >= 8; run -= 8, p += 8) {
            a += p[0];
            b += a;
            a += p[1];
            b += a;
            a += p[2];
            b += a;
            a += p[3];
            b += a;
            a += p[4];
            b += a;
            a += p[5];
            b += a;
            a += p[6];
            b += a;
            a += p[7];
            b += a;
        }
        for (; run > 0; --run) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

InflateResult Inflate_Raw(std::span<const uint8_t> in, std::span<uint8_t> out) {
    Inflater inflater(in, out);
    return RunInflater(inflater, in, 0);
}

InflateResult Inflate_Zlib(std::span<const uint8_t> in, std::span<uint8_t> out) {
    InflateResult r;
    if (in.size() < 2) {
        r.Status = InflateStatus::Truncated;
        return r;
    }
    const uint8_t cmf = in[0];
    const uint8_t flg = in[1];
    // Method 8 (deflate) with a window of at most 32K, no preset dictionary, header check.
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || ((cmf << 8) | flg) % 31 != 0) {
        r.Status = InflateStatus::Corrupt;
        return r;
    }
    const std::span<const uint8_t> body = in.subspan(2);
    Inflater inflater(body, out);
    r = RunInflater(inflater, body, 2);
    if (r.Status != InflateStatus::Done) return r;
    // The check value follows the deflate data from the next byte boundary.
    if (in.size() - r.Consumed < 4) {
        r.Status = InflateStatus::Truncated;
        r.Consumed = in.size();
        return r;
    }
    const uint8_t* c = in.data() + r.Consumed;
    const uint32_t expected = (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | c[3];
    r.Consumed += 4;
    if (Inflate_Adler32(out.first(r.Written)) != expected) r.Status = InflateStatus::Corrupt;
    return r;
}

const char* Inflate_StatusName(InflateStatus status) {
    switch (status) {
        case InflateStatus::Done: return "done";
        case InflateStatus::OutputFull: return "output full";
        case InflateStatus::Truncated: return "truncated";
        case InflateStatus::Corrupt: return "corrupt";
    }
    return "?";
}

}  // namespace valtorinque
