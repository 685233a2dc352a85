// Bounds-checked reading of file bytes, shared by every decoder of the framework.
//
// Every decoder reads its file through a ByteReader so that a truncated file or a header that
// lies about sizes can never make it read outside the file buffer: a read past the end yields
// zero bytes and sets a sticky flag the decoder can test to refuse the file or to stop early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace valtorinque {

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> data, size_t position = 0) : data_(data), position_(position) {}

    // Byte at an absolute offset, 0 outside the data. Does not move the position or set the flag.
    uint8_t At(size_t offset) const { return offset < data_.size() ? data_[offset] : 0; }

    uint8_t U8() {
        if (position_ >= data_.size()) {
            overrun_ = true;
            return 0;
        }
        return data_[position_++];
    }
    uint16_t U16BE() { return uint16_t(Assemble(2, true)); }
    uint16_t U16LE() { return uint16_t(Assemble(2, false)); }
    uint32_t U24BE() { return Assemble(3, true); }
    uint32_t U24LE() { return Assemble(3, false); }
    uint32_t U32BE() { return Assemble(4, true); }
    uint32_t U32LE() { return Assemble(4, false); }
    // Two's-complement fields (sample values, coefficients, offsets that may point backwards).
    int16_t I16BE() { return int16_t(U16BE()); }
    int16_t I16LE() { return int16_t(U16LE()); }
    int32_t I32BE() { return int32_t(U32BE()); }
    int32_t I32LE() { return int32_t(U32LE()); }

    // Copies n bytes to out; the part beyond the data is zero-filled. True when all were there.
    bool Read(uint8_t* out, size_t n) {
        size_t have = Remaining() < n ? Remaining() : n;
        for (size_t i = 0; i < have; ++i) out[i] = data_[position_ + i];
        for (size_t i = have; i < n; ++i) out[i] = 0;
        position_ += have;
        if (have < n) overrun_ = true;
        return have == n;
    }

    // The next n bytes as a view, or an empty view (and the flag set) when fewer remain.
    std::span<const uint8_t> Bytes(size_t n) {
        if (n > Remaining()) {
            overrun_ = true;
            position_ = data_.size();
            return {};
        }
        auto view = data_.subspan(position_, n);
        position_ += n;
        return view;
    }

    bool Skip(size_t n) {
        if (n > Remaining()) {
            position_ = data_.size();
            overrun_ = true;
            return false;
        }
        position_ += n;
        return true;
    }

    bool Seek(size_t position) {
        if (position > data_.size()) {
            position_ = data_.size();
            overrun_ = true;
            return false;
        }
        position_ = position;
        return true;
    }

    size_t Position() const { return position_; }
    size_t Size() const { return data_.size(); }
    size_t Remaining() const { return position_ < data_.size() ? data_.size() - position_ : 0; }
    bool AtEnd() const { return position_ >= data_.size(); }
    // True once any read, skip or seek went past the end of the data.
    bool Overrun() const { return overrun_; }
    std::span<const uint8_t> Data() const { return data_; }

private:
    uint32_t Assemble(int n, bool bigEndian) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t b = U8();
            value = bigEndian ? (value << 8) | b : value | (b << (8 * i));
        }
        return value;
    }

    std::span<const uint8_t> data_;
    size_t position_ = 0;
    bool overrun_ = false;
};

// Reads a whole file into a malloc'd buffer (the decoders' X_File). Returns null when the file
// cannot be opened, is empty, or is larger than maxSize; *size receives the byte count (0 on failure).
uint8_t* ReadWholeFile(const char* path, uint32_t* size, uint64_t maxSize = uint64_t(1) << 30);

}  // namespace valtorinque
