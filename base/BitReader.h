// Bounded bit readers shared by the decoders: most-significant bit first (MP3, JPEG, TIFF LZW)
// and least-significant bit first (deflate, GIF LZW).
//
// Like the ByteReader, a bit reader never reads outside its span: past the end it delivers zero
// bits and a sticky Overrun() flag tells that a consumed bit lay beyond the data. Looking ahead
// (Peek) past the end is not an overrun, so a Huffman decoder may peek more bits than the last
// code of a stream needs.
//
// The bits wait in a 64-bit word that is refilled eight bytes at a time while eight remain, and
// byte by byte near the end. After a refill at least 57 bits are buffered, so one refill check
// serves a Peek of up to 32 bits followed by the Consume of those bits.
//
// JPEG mode (most-significant first only): entropy-coded data escapes a 0xFF data byte as FF 00;
// the reader drops the 00. FF followed by anything else is a marker: the reader stops in front of
// it (zeros from there on, as at the end of the data), records it, and leaves it unread so that
// the decoder can read the marker from MarkerPosition().
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace valtorinque {

// Selects the JPEG byte-stuffing mode of a most-significant-first reader.
struct JpegStuffing {};
inline constexpr JpegStuffing kJpegStuffing{};

template <bool MsbFirst>
class BitReader {
public:
    static constexpr bool kMsbFirst = MsbFirst;
    // Largest n for Peek and Get.
    static constexpr int kMaxPeek = 32;

    BitReader() = default;
    explicit BitReader(std::span<const uint8_t> data) : data_(data.data()), size_(data.size()), end_(data.size()) {}
    BitReader(std::span<const uint8_t> data, JpegStuffing) requires MsbFirst : data_(data.data()),
                                                                               size_(data.size()),
                                                                               end_(data.size()),
                                                                               jpeg_(true) {}

    // The next n bits (0 <= n <= 32) without consuming them; for a most-significant-first
    // reader the first bit is the value's highest, otherwise its lowest.
    uint32_t Peek(int n) {
        if (count_ < n) Refill();
        if constexpr (MsbFirst) {
            return uint32_t((bits_ >> 1) >> (63 - n));  // two shifts: n = 0 gives 0
        } else {
            return uint32_t(bits_ & ((uint64_t(1) << n) - 1));
        }
    }
    // Drops n bits that a Peek of at least n bits has just made available.
    void Consume(int n) {
        if constexpr (MsbFirst) {
            bits_ <<= n;
        } else {
            bits_ >>= n;
        }
        count_ -= n;
    }
    uint32_t Get(int n) {
        const uint32_t v = Peek(n);
        Consume(n);
        return v;
    }
    uint32_t Get1() {
        if (count_ < 1) Refill();
        uint32_t v;
        if constexpr (MsbFirst) {
            v = uint32_t(bits_ >> 63);
            bits_ <<= 1;
        } else {
            v = uint32_t(bits_ & 1);
            bits_ >>= 1;
        }
        --count_;
        return v;
    }
    // Skips any number of bits.
    void Skip(size_t n) {
        if (n <= size_t(count_)) {
            Consume(int(n));
            return;
        }
        n -= size_t(count_);
        Drop();
        if (!jpeg_) {
            // Whole bytes are jumped over without reading them.
            const size_t bytes = n >> 3;
            const size_t have = end_ - pos_;
            if (bytes <= have) {
                pos_ += bytes;
            } else {
                pos_ = end_;
                zeroBytes_ += bytes - have;
            }
            n &= 7;
        }
        for (; n >= 32; n -= 32) Get(32);
        Get(int(n));
    }
    // Drops the bits left in the current byte.
    void AlignToByte() { Consume(count_ & 7); }

    // Restarts at an absolute bit offset of the data (a marker found earlier is forgotten; the
    // overrun flag stays if it was set).
    void Seek(size_t bitPosition) {
        overrun_ = Overrun();
        const size_t byte = bitPosition >> 3;
        pos_ = byte < size_ ? byte : size_;
        zeroBytes_ = byte - pos_;
        stuffed_ = 0;
        end_ = size_;
        markerHit_ = false;
        marker_ = 0;
        Drop();
        Get(int(bitPosition & 7));
    }

    // Bits consumed so far, counted from the start of the data (or from the last Seek's bit
    // offset); keeps counting past the end. In JPEG mode the dropped stuffing bytes do not count.
    size_t BitPosition() const { return (pos_ + zeroBytes_ - stuffed_) * 8 - size_t(count_); }
    // Offset in the data of the byte that holds the next unread bit (at most the end, or the
    // marker in JPEG mode).
    size_t BytePosition() const {
        if (!jpeg_) {
            const size_t byte = BitPosition() >> 3;
            return byte < end_ ? byte : end_;
        }
        // Walk back over the buffered bytes: in the data read so far every FF is followed by a
        // stuffed 00, so the pairs are found unambiguously from behind.
        size_t buffered = (size_t(count_) + 7) >> 3;  // bytes loaded from the next unread bit on
        if (buffered <= zeroBytes_) return pos_;
        buffered -= zeroBytes_;
        size_t p = pos_;
        for (; buffered > 0 && p > 0; --buffered) {
            p -= (p >= 2 && data_[p - 1] == 0x00 && data_[p - 2] == 0xFF) ? 2 : 1;
        }
        return p;
    }
    // Bits before the end of the data (in JPEG mode an upper bound: stuffing and a marker ahead
    // are not known yet).
    size_t BitsLeft() const {
        const size_t buffered = size_t(count_), zeros = zeroBytes_ * 8;
        return buffered > zeros ? (end_ - pos_) * 8 + buffered - zeros : (end_ - pos_) * 8;
    }
    // True once a consumed bit lay past the end of the data (or past a marker in JPEG mode).
    bool Overrun() const { return overrun_ || uint64_t(count_) < uint64_t(zeroBytes_) * 8; }
    // JPEG mode: a marker stopped the reader; Marker() is its second byte (0xFF for a fill byte)
    // and MarkerPosition() the offset of its leading 0xFF (the end of the data when none was hit).
    bool MarkerHit() const { return markerHit_; }
    uint8_t Marker() const { return marker_; }
    size_t MarkerPosition() const { return end_; }
    size_t Size() const { return size_; }

private:
    void Drop() {
        bits_ = 0;
        count_ = 0;
    }

    // Called with fewer than 32 bits buffered; leaves at least 57.
    void Refill() {
        if (end_ - pos_ >= 8) {
            uint64_t w;
            std::memcpy(&w, data_ + pos_, 8);
            if constexpr (MsbFirst) {
                if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
                // In JPEG mode the fast path takes only words without an FF byte.
                if (!jpeg_ || (((~w) - 0x0101010101010101u) & w & 0x8080808080808080u) == 0) {
                    // The bits below the whole bytes counted are the start of the next byte: the
                    // next refill writes the same values there.
                    bits_ |= w >> count_;
                    pos_ += size_t(63 - count_) >> 3;
                    count_ |= 56;
                    return;
                }
            } else {
                if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
                bits_ |= w << count_;
                pos_ += size_t(63 - count_) >> 3;
                count_ |= 56;
                return;
            }
        }
        RefillBytes();
    }

    void RefillBytes() {
        while (count_ <= 56) {
            uint64_t b = 0;
            if (pos_ < end_) {
                b = data_[pos_];
                if (jpeg_ && b == 0xFF) {
                    if (pos_ + 1 < end_ && data_[pos_ + 1] == 0x00) {
                        pos_ += 2;
                        ++stuffed_;
                    } else {
                        // A marker (or a lone FF as the last byte): the data ends here.
                        if (pos_ + 1 < end_) {
                            markerHit_ = true;
                            marker_ = data_[pos_ + 1];
                        }
                        end_ = pos_;
                        b = 0;
                        ++zeroBytes_;
                    }
                } else {
                    ++pos_;
                }
            } else {
                ++zeroBytes_;
            }
            if constexpr (MsbFirst) {
                bits_ |= b << (56 - count_);
            } else {
                bits_ |= b << count_;
            }
            count_ += 8;
        }
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t end_ = 0;        // where the data ends for this reader: the size, or a marker
    size_t pos_ = 0;        // next byte to load into the buffer
    size_t zeroBytes_ = 0;  // zero bytes loaded past the end
    size_t stuffed_ = 0;    // stuffing bytes dropped (JPEG mode)
    uint64_t bits_ = 0;     // buffered bits, next bit at the top (MSB first) or bottom
    int count_ = 0;         // buffered bits that belong to the stream
    bool jpeg_ = false;
    bool overrun_ = false;
    bool markerHit_ = false;
    uint8_t marker_ = 0;
};

using MsbBitReader = BitReader<true>;
using LsbBitReader = BitReader<false>;

}  // namespace valtorinque
