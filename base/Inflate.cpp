// Deflate decoding on the shared LSB-first bit reader and two-level Huffman tables.
#include "base/Inflate.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        if (len + 8 <= room && dist != 1) {
            // Eight at a time, overshooting by up to seven bytes that later output overwrites.
            // Source and destination eight bytes never overlap when they are at least 8 apart; a
            // shorter distance repeats its pattern, so after the first few bytes the copy can
            // read from a whole multiple of it that is at least 8 back.
            size_t k = 0;
            if (dist < 8) {
                size_t period = dist;
                while (period < 8) period += dist;
                const size_t head = period < len ? period : len;
                for (; k < head; ++k) dst[k] = src[k];
                src = dst - period;
            }
            for (; k < len; k += 8) std::memcpy(dst + k, src + k, 8);
        } else if (dist == 1) {
            std::memset(dst, *src, len);
        } else {
            for (size_t k = 0; k < len; ++k) dst[k] = src[k];
        }
    }

    static uint64_t Load64(const uint8_t* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        return w;
    }

    // Fast-loop entries, one per value of a table's root bits, each a single load that holds
    // everything a step needs. Bits 0-5 are always the bits the entry's codes take with their
    // extra bits, so that the bit buffer moves on by a plain shift of the entry (the shift
    // instruction itself ignores the bits above), keeping the lookup-to-lookup chain short.
    // - literal/length table, a run (bits 6-7 nonzero: their count): up to three literals whose
    //   codes lie wholly within the root bits, in bytes 1 to 3;
    // - literal/length table, a length (bits 6-7 zero, bit 8 set): code bits in bits 9-12, extra
    //   bits in 13-16, base length in 17-25;
    // - distance table (bit 6 set): code bits in bits 7-10, extra bits in 11-14, base distance
    //   in 15-29;
    // - 0: anything else (end of block, invalid codes, codes longer than the root), which the
    //   step looks up the ordinary way.
    // Data that is mostly short matches and literals (a predictor's output) thus costs one lookup
    // per match half or per few literals, without the base and extra tables in between.
    static constexpr uint32_t kRunCount = 0xC0, kLengthFlag = 0x100, kDistanceFlag = 0x40;

    void BuildFastTables(const HuffmanEntry* lt, int lroot, const HuffmanEntry* dt, int droot) {
        const uint32_t n = uint32_t(1) << lroot;
        const uint32_t mask = n - 1;
        for (uint32_t index = 0; index < n; ++index) {
            const HuffmanEntry first = lt[index];
            if (first.subBits == 0 && first.length != 0 && first.value > kEndOfBlock && first.value - 257 < 29) {
                const uint32_t li = first.value - 257u;
                const uint32_t extra = kLengthExtra[li];
                litFast_[index] = (first.length + extra) | kLengthFlag | uint32_t(first.length) << 9 | extra << 13 |
                                  uint32_t(kLengthBase[li]) << 17;
                continue;
            }
            uint32_t b = index;
            int left = lroot;
            uint32_t run = 0;
            uint32_t count = 0;
            uint32_t used = 0;
            for (; count < 3; ++count) {
                const HuffmanEntry e = lt[b & mask];
                // Bits past `left` are not this index's: a code must end within it.
                if (e.subBits != 0 || e.length == 0 || e.length > left || e.value >= kEndOfBlock) break;
                run |= uint32_t(e.value) << (8 * count + 8);
                used += e.length;
                b >>= e.length;
                left -= e.length;
            }
            litFast_[index] = run | count << 6 | used;
        }
        for (uint32_t index = 0; index < (uint32_t(1) << droot); ++index) {
            const HuffmanEntry d = dt[index];
            uint32_t entry = 0;
            if (d.subBits == 0 && d.length != 0 && d.value < kMaxDistanceCodes) {
                const uint32_t extra = kDistanceExtra[d.value];
                entry = (d.length + extra) | kDistanceFlag | uint32_t(d.length) << 7 | extra << 11 |
                        uint32_t(kDistanceBase[d.value]) << 15;
            }
            distFast_[index] = entry;
        }
    }

    // Copies a match of up to 258 bytes from at least 8 back, sixteen bytes at a time first (one
    // pair of copies covers most matches, without a loop), overshooting by up to fifteen bytes.
    // Chunks copied in order read only bytes already final, as the distance is at least 8.
    static void CopyFar(uint8_t* dst, const uint8_t* src, size_t len) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        for (size_t k = 16; k < len; k += 8) std::memcpy(dst + k, src + k, 8);
    }

    // The bulk of a block, while plenty of input and output room remain: the bit buffer lives in
    // locals, refilled without a branch once per step, and no step checks the ends. It stops in
    // front of anything unusual (end of block, an invalid code, a distance before the start) and
    // leaves it, and the last bytes of input and output, to the careful loop in Codes.
    void FastCodes(const HuffmanEntry* lt, int lroot, const HuffmanEntry* dt, int droot, size_t& posRef) {
        // A step reads 8 bytes from its input pointer and writes at most a 258-byte match plus
        // the copy's overshoot of up to 15 bytes.
        constexpr size_t kInputMargin = 8;
        constexpr size_t kOutputMargin = 258 + 16;
        const size_t inSize = reader_.Size();
        const size_t start = reader_.BitPosition();
        if ((start >> 3) + kInputMargin > inSize || posRef + kOutputMargin > size_ || lroot > kLiteralRootBits ||
            droot > kDistanceRootBits)
            return;
        const uint8_t* in = data_ + (start >> 3);
        const uint8_t* const inStop = data_ + (inSize - kInputMargin);
        uint8_t* out = out_ + posRef;
        uint8_t* const outEnd = out_ + size_;
        uint8_t* const outStop = outEnd - kOutputMargin;
        const uint64_t lmask = (uint64_t(1) << lroot) - 1;
        const uint64_t dmask = (uint64_t(1) << droot) - 1;
        if (!fastBuilt_) {
            BuildFastTables(lt, lroot, dt, droot);
            fastBuilt_ = true;
        }
        const uint32_t* const litFast = litFast_.data();
        const uint32_t* const distFast = distFast_.data();
        auto lookup = [](const HuffmanEntry* table, uint64_t mask, int root, uint64_t b) {
            HuffmanEntry e = table[b & mask];
            if (e.subBits != 0) [[unlikely]]
                e = table[e.value + ((b >> root) & ((uint64_t(1) << e.subBits) - 1))];
            return e;
        };
        auto low = [](uint64_t v, unsigned n) { return size_t(v & ((uint64_t(1) << n) - 1)); };
        // `left` bits of `bits` are unread; `in` is the first byte not yet loaded.
        uint64_t bits = 0;
        unsigned left = 0;
        // Tops the buffer up to 56..63 bits: enough for two runs, or one whole match
        // (15 + 5 + 15 + 13 bits). Every step ends with it and with the next entry's lookup, so
        // that the lookup goes ahead while the step's bytes are still being written.
        auto refill = [&] {
            bits |= Load64(in) << left;
            in += (63 - left) >> 3;
            left |= 56;
        };
        refill();
        bits >>= start & 7;
        left -= unsigned(start & 7);
        uint32_t entry = litFast[bits & lmask];
        while (in <= inStop && out <= outStop) {
            if ((entry & (kRunCount | kLengthFlag)) == kLengthFlag) {
                const uint64_t b = bits >> (entry & 63);
                const uint32_t d = distFast[b & dmask];
                if (d & kDistanceFlag) {
                    const size_t len = (entry >> 17) + low(bits >> ((entry >> 9) & 15), (entry >> 13) & 15);
                    const size_t dist = (d >> 15) + low(b >> ((d >> 7) & 15), (d >> 11) & 15);
                    if (dist > size_t(out - out_)) break;
                    bits = b >> (d & 63);
                    left -= (entry & 63) + (d & 63);
                    // The next entry straight from what is left when that holds a root's worth
                    // (a refill only adds bits above them), sparing the lookup the refill's wait.
                    entry = litFast[bits & lmask];
                    if (left < unsigned(lroot)) [[unlikely]] {
                        refill();
                        entry = litFast[bits & lmask];
                    } else {
                        refill();
                    }
                    if (dist >= 8) [[likely]]
                        CopyFar(out, out - dist, len);
                    else
                        CopyMatch(out, dist, len, size_t(outEnd - out));
                    out += len;
                    continue;
                }
            } else if ((entry & kRunCount) != 0) {
                // Up to three literals written at once (the fourth byte is overwritten later);
                // a run takes at most the root's bits, so a second one fits in the buffer too.
                for (int k = 0; k < 2 && (entry & kRunCount) != 0; ++k) {
                    uint32_t bytes = entry >> 8;
                    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap32(bytes);
                    std::memcpy(out, &bytes, 4);
                    out += (entry >> 6) & 3;
                    bits >>= entry & 63;
                    left -= entry & 63;
                    entry = litFast[bits & lmask];
                }
                // At least 34 bits were left after the runs: the entry looked up is whole.
                refill();
                continue;
            }
            // The ordinary way: codes longer than the roots, and whatever ends the loop.
            const HuffmanEntry e = lookup(lt, lmask, lroot, bits);
            if (e.value < kEndOfBlock && e.length != 0) {
                bits >>= e.length;
                left -= e.length;
                *out++ = uint8_t(e.value);
                refill();
                entry = litFast[bits & lmask];
                continue;
            }
            const int li = int(e.value) - 257;
            if (e.length == 0 || li < 0 || li >= 29) break;
            // The whole match is worked out on a copy and taken only when it is valid.
            uint64_t b = bits >> e.length;
            unsigned used = e.length;
            const unsigned lextra = kLengthExtra[li];
            const size_t len = kLengthBase[li] + low(b, lextra);
            b >>= lextra;
            used += lextra;
            const HuffmanEntry d = lookup(dt, dmask, droot, b);
            if (d.length == 0 || d.value >= kMaxDistanceCodes) break;
            const unsigned dextra = kDistanceExtra[d.value];
            const size_t dist = kDistanceBase[d.value] + low(b >> d.length, dextra);
            used += d.length + dextra;
            if (dist > size_t(out - out_)) break;
            bits >>= used;
            left -= used;
            CopyMatch(out, dist, len, size_t(outEnd - out));
            out += len;
            refill();
            entry = litFast[bits & lmask];
        }
        posRef = size_t(out - out_);
        reader_.Seek(size_t(in - data_) * 8 - left);
    }

    // One code looked up in 32 peeked bits (a code is at most 15 bits, so the bits suffice).
    static HuffmanEntry Lookup(const HuffmanEntry* table, uint32_t rootMask, int root, uint32_t bits) {
        HuffmanEntry e = table[bits & rootMask];
        if (e.subBits != 0) [[unlikely]]
            e = table[e.value + ((bits >> root) & ((1u << e.subBits) - 1))];
        return e;
    }

    // Symbols are looked up in 32 bits peeked at once: a literal and, when its code leaves room,
    // the next literal too; a length code with its extra bits; a distance code with its extra bits.
    InflateStatus Codes(const HuffmanTable& literals, const HuffmanTable& distances) {
        uint8_t* const out = out_;
        const size_t size = size_;
        size_t pos = pos_;
        const HuffmanEntry* const lt = literals.Entries();
        const HuffmanEntry* const dt = distances.Entries();
        const int lroot = literals.RootBits();
        const int droot = distances.RootBits();
        const uint32_t lmask = (1u << lroot) - 1;
        const uint32_t dmask = (1u << droot) - 1;
        InflateStatus s;
        fastBuilt_ = false;
        for (;;) {
            FastCodes(lt, lroot, dt, droot, pos);
            uint32_t bits = reader_.Peek(32);
            const HuffmanEntry e = Lookup(lt, lmask, lroot, bits);
            if (e.length == 0) [[unlikely]] {
                s = InflateStatus::Corrupt;
                break;
            }
            const int sym = e.value;
            if (sym < kEndOfBlock) {
                if (pos == size) [[unlikely]] {
                    // Taken, so that a code made of the zeros past the input's end shows as an overrun.
                    reader_.Consume(e.length);
                    s = InflateStatus::OutputFull;
                    break;
                }
                out[pos++] = uint8_t(sym);
                int used = e.length;
                // A second literal from the same bits: its root entry must lie within them.
                const HuffmanEntry e2 = lt[(bits >> used) & lmask];
                if (e2.subBits == 0 && e2.length != 0 && e2.value < kEndOfBlock && used + lroot <= 32 && pos < size) {
                    out[pos++] = uint8_t(e2.value);
                    used += e2.length;
                }
                reader_.Consume(used);
                continue;
            }
            if (sym == kEndOfBlock) {
                reader_.Consume(e.length);
                s = InflateStatus::Done;
                break;
            }
            const int li = sym - 257;
            if (li >= 29) [[unlikely]] {
                s = InflateStatus::Corrupt;
                break;
            }
            const int lextra = kLengthExtra[li];
            const size_t len = kLengthBase[li] + ((bits >> e.length) & ((1u << lextra) - 1));
            reader_.Consume(e.length + lextra);
            bits = reader_.Peek(32);
            const HuffmanEntry d = Lookup(dt, dmask, droot, bits);
            if (d.length == 0 || d.value >= kMaxDistanceCodes) [[unlikely]] {
                s = InflateStatus::Corrupt;
                break;
            }
            const int dextra = kDistanceExtra[d.value];
            const size_t dist = kDistanceBase[d.value] + ((bits >> d.length) & ((1u << dextra) - 1));
            reader_.Consume(d.length + dextra);
            if (dist > pos) [[unlikely]] {
                s = InflateStatus::Corrupt;
                break;
            }
            const size_t room = size - pos;
            if (len > room) [[unlikely]] {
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
    // The current block's fast-loop entries, built when its fast loop first runs.
    std::array<uint32_t, size_t(1) << kLiteralRootBits> litFast_;
    std::array<uint32_t, size_t(1) << kDistanceRootBits> distFast_;
    bool fastBuilt_ = false;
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
#if defined(__SSE2__)
        // Sixteen bytes at a step in vector registers: the byte sums go into `sums`; `before`
        // gathers the running a as it was before each step (b gains 16 times it); `weighted`
        // the bytes times how many of the step's sixteen sums each one enters. The lanes are
        // added up at the end of the run; the totals are those of the byte-by-byte loop, so the
        // run length that keeps them within 32 bits is the same.
        if (run >= 16) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero, before = zero, weighted = zero;
            const size_t steps = run / 16;
            for (size_t k = 0; k < steps; ++k, p += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                before = _mm_add_epi32(before, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
            }
            auto total = [](__m128i x) {
                uint32_t lanes[4];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), x);
                return lanes[0] + lanes[1] + lanes[2] + lanes[3];
            };
            b += uint32_t(16 * steps) * a + 16 * total(before) + total(weighted);
            a += total(sums);
            run -= steps * 16;
        }
#endif
        // Sixteen bytes at a step: b gains 16 times the running a plus the bytes weighted by how
        // many of the sixteen sums each one enters, which the compiler can do side by side.
        for (; run >= 16; run -= 16, p += 16) {
            uint32_t sum = 0, weighted = 0;
            for (int i = 0; i < 16; ++i) {
                sum += p[i];
                weighted += uint32_t(16 - i) * p[i];
            }
            b += 16 * a + weighted;
            a += sum;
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
