// Bounded bit readers shared by the decoders: most-significant bit first (MP3, JPEG, TIFF LZW)
// and least-significant bit first (deflate, GIF LZW).
//
// Like the ByteReader, a bit reader never reads outside its span: past the end it delivers zero
// bits and a sticky Overrun() flag tells that a consumed bit lay beyond the data. Looking ahead
// (Peek) past the end is not an overrun, so a Huffman decoder may peek more bits than the last
// code of a stream needs.
//
// The bits wait in a 64-bit word that is refilled eight bytes at a time while eight remain, and
// byte by byte near the end. A refill happens only when fewer bits are buffered than asked for,
// and leaves at least 56, so one check serves a Peek of up to 32 bits and the Consume of those
// bits. (Topping the buffer up at every Peek instead avoids that check's mispredictions but
// costs more instructions than they do: measured slower in the MP3 decoder.)
//
// JpegBitReader (most-significant first): entropy-coded data escapes a 0xFF data byte as FF 00;
// the reader drops the 00. FF followed by anything else is a marker: the reader stops in front of
// it (zeros from there on, as at the end of the data), records it, and leaves it unread so that
// the decoder can read the marker from MarkerPosition(). The JPEG mode is a template parameter so
// that the other readers carry no stuffing checks in their refills.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace valtorinque {

template <bool MsbFirst, bool Jpeg = false>
class BitReader {
    static_assert(MsbFirst || !Jpeg, "JPEG data is read most-significant bit first");

public:
    static constexpr bool kMsbFirst = MsbFirst;
    // Largest n for Peek and Get.
    static constexpr int kMaxPeek = 32;

    BitReader() = default;
    explicit BitReader(std::span<const uint8_t> data) : data_(data.data()), size_(data.size()) { SetEnd(size_); }

    // The next n bits (1 <= n <= 32) without consuming them; for a most-significant-first
    // reader the first bit is the value's highest, otherwise its lowest.
    uint32_t Peek(int n) {
        if (count_ < size_t(n)) Refill();
        if constexpr (MsbFirst) {
            return uint32_t(bits_ >> (64 - n));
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
        count_ -= size_t(n);
    }
    // The next n bits (0 <= n <= 32), consumed.
    uint32_t Get(int n) {
        if (count_ < size_t(n)) Refill();
        uint32_t v;
        if constexpr (MsbFirst) {
            v = uint32_t((bits_ >> 1) >> (63 - n));  // two shifts: n = 0 gives 0
        } else {
            v = uint32_t(bits_ & ((uint64_t(1) << n) - 1));
        }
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
        if (n < count_) {  // below 64: one shift
            Consume(int(n));
            return;
        }
        n -= count_;
        Drop();
        if constexpr (!Jpeg) {
            pos_ += n >> 3;  // whole bytes are jumped over without reading them
            n &= 7;
        }
        for (; n >= 32; n -= 32) Get(32);
        Get(int(n));
    }
    // Drops the bits left in the current byte.
    void AlignToByte() { Consume(int(count_ & 7)); }

    // Restarts at an absolute bit offset of the data (a marker found earlier is forgotten; the
    // overrun flag stays if it was set).
    void Seek(size_t bitPosition) {
        overrun_ = Overrun();
        pos_ = bitPosition >> 3;
        SetEnd(size_);
        stuffed_ = 0;
        markerHit_ = false;
        marker_ = 0;
        Drop();
        Get(int(bitPosition & 7));
    }

    // Bits consumed so far, counted from the start of the data (or from the last Seek's bit
    // offset); keeps counting past the end. In JPEG mode the dropped stuffing bytes do not count.
    size_t BitPosition() const {
        if constexpr (Jpeg) {
            return (pos_ - stuffed_) * 8 - count_;
        } else {
            return pos_ * 8 - count_;
        }
    }
    // Offset in the data of the byte that holds the next unread bit (at most the end, or the
    // marker in JPEG mode).
    size_t BytePosition() const {
        if constexpr (!Jpeg) {
            const size_t byte = BitPosition() >> 3;
            return byte < end_ ? byte : end_;
        } else {
            // Walk back over the buffered bytes: in the data read so far every FF is followed by
            // a stuffed 00, so the pairs are found unambiguously from behind.
            size_t buffered = (count_ + 7) >> 3;  // bytes loaded from the next unread bit on
            const size_t zeros = ZeroBytes();
            if (zeros > 0 && buffered <= zeros) return end_;
            buffered -= zeros;
            size_t p = pos_ - zeros;
            for (; buffered > 0 && p > 0; --buffered) {
                p -= (p >= 2 && data_[p - 1] == 0x00 && data_[p - 2] == 0xFF) ? 2 : 1;
            }
            return p;
        }
    }
    // Bits before the end of the data (in JPEG mode an upper bound: stuffing and a marker ahead
    // are not known yet).
    size_t BitsLeft() const {
        const size_t zeros = ZeroBytes() * 8;
        if (zeros == 0) return (end_ - pos_) * 8 + count_;
        return count_ > zeros ? count_ - zeros : 0;
    }
    // True once a consumed bit lay past the end of the data (or past a marker in JPEG mode).
    bool Overrun() const { return overrun_ || count_ < ZeroBytes() * 8; }
    // JPEG mode: a marker stopped the reader; Marker() is its second byte (0xFF for a fill byte)
    // and MarkerPosition() the offset of its leading 0xFF (the end of the data when none was hit).
    bool MarkerHit() const { return markerHit_; }
    uint8_t Marker() const { return marker_; }
    size_t MarkerPosition() const { return end_; }
    size_t Size() const { return size_; }

private:
    // Zero bytes loaded (or skipped) past the end.
    size_t ZeroBytes() const { return pos_ > end_ ? pos_ - end_ : 0; }

    // pos_ may run far past the end (it counts the zero bytes delivered there), so the test for a
    // whole word compares against a precomputed bound instead of adding to pos_.
    void SetEnd(size_t end) {
        end_ = end;
        wordStop_ = end >= 8 ? end - 7 : 0;
    }

    void Drop() {
        bits_ = 0;
        count_ = 0;
    }

    // Called with fewer than 32 bits buffered; leaves at least 56.
    void Refill() {
        if (!(pos_ < wordStop_ && RefillWord())) RefillBytes();
    }

    // Loads the eight bytes at pos_ (which must be there) and fills the buffer up to 56 to 63
    // bits. In JPEG mode only a word without an FF byte is taken (false otherwise).
    bool RefillWord() {
        uint64_t w;
        std::memcpy(&w, data_ + pos_, 8);
        if constexpr (MsbFirst) {
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
            if (Jpeg && (((~w) - 0x0101010101010101u) & w & 0x8080808080808080u) != 0) return false;
            // The bits below the whole bytes counted are the start of the next byte: the next
            // refill writes the same values there.
            bits_ |= w >> count_;
        } else {
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
            bits_ |= w << count_;
        }
        pos_ += (63 - count_) >> 3;
        count_ |= 56;
        return true;
    }

    void RefillBytes() {
        while (count_ <= 56) {
            uint64_t b = 0;
            if (pos_ < end_) {
                b = data_[pos_];
                if (Jpeg && b == 0xFF) {
                    if (pos_ + 1 < end_ && data_[pos_ + 1] == 0x00) {
                        ++pos_;
                        ++stuffed_;
                    } else {
                        // A marker (or a lone FF as the last byte): the data ends here.
                        if (pos_ + 1 < end_) {
                            markerHit_ = true;
                            marker_ = data_[pos_ + 1];
                        }
                        SetEnd(pos_);
                        b = 0;
                    }
                }
            }
            ++pos_;  // past the end, a zero byte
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
    size_t end_ = 0;       // where the data ends for this reader: the size, or a marker
    size_t wordStop_ = 0;  // a whole word can be loaded at pos_ while pos_ < wordStop_
    size_t pos_ = 0;       // next byte to load into the buffer; past the end, counts zero bytes
    size_t stuffed_ = 0;   // stuffing bytes dropped (JPEG mode)
    uint64_t bits_ = 0;    // buffered bits, next bit at the top (MSB first) or bottom
    // Buffered bits that belong to the stream. Not an int: the decoders' stores through int
    // pointers would make the compiler reload it.
    size_t count_ = 0;
    bool overrun_ = false;
    bool markerHit_ = false;
    uint8_t marker_ = 0;
};

using MsbBitReader = BitReader<true>;
using LsbBitReader = BitReader<false>;
using JpegBitReader = BitReader<true, true>;

}  // namespace valtorinque
