// Row converters shared by the decoders of uncompressed true-colour pixels: 3- and 4-byte source
// pixels to RGBA. Groups of four 3-byte pixels go through three 32-bit words, so a row is read
// exactly, never past its last byte; the rest byte by byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace valtorinque {

namespace rows {

inline uint32_t Load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t Swap(uint32_t v) {
#if defined(__GNUC__)
    return __builtin_bswap32(v);
#else
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
#endif
}

// Three bytes (low to high in v) to red, green, blue, 255, in order or reversed.
template <bool kReverse>
inline uint32_t Pixel(uint32_t v) {
    if constexpr (kReverse) return Swap(v << 8) | 0xFF000000u;
    return v | 0xFF000000u;
}

template <bool kReverse>
inline void ThreeToRgba(const uint8_t* in, uint8_t* out, size_t count) {
    size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= count; x += 4, in += 12, out += 16) {
            const uint32_t w0 = Load(in), w1 = Load(in + 4), w2 = Load(in + 8);
            Store(out, Pixel<kReverse>(w0 & 0xFFFFFFu));
            Store(out + 4, Pixel<kReverse>(((w0 >> 24) | (w1 << 8)) & 0xFFFFFFu));
            Store(out + 8, Pixel<kReverse>(((w1 >> 16) | (w2 << 16)) & 0xFFFFFFu));
            Store(out + 12, Pixel<kReverse>(w2 >> 8));
        }
    }
    for (; x < count; ++x, in += 3, out += 4) {
        out[0] = in[kReverse ? 2 : 0];
        out[1] = in[1];
        out[2] = in[kReverse ? 0 : 2];
        out[3] = 255;
    }
}

}  // namespace rows

// red, green, blue -> red, green, blue, 255
inline void RowRgbToRgba(const uint8_t* in, uint8_t* out, size_t count) { rows::ThreeToRgba<false>(in, out, count); }
// blue, green, red -> red, green, blue, 255
inline void RowBgrToRgba(const uint8_t* in, uint8_t* out, size_t count) { rows::ThreeToRgba<true>(in, out, count); }

// blue, green, red, alpha -> red, green, blue, alpha (opaque: alpha 255 whatever the fourth byte)
inline void RowBgraToRgba(const uint8_t* in, uint8_t* out, size_t count, bool opaque) {
    if constexpr (std::endian::native == std::endian::little) {
        const uint32_t alphaOr = opaque ? 0xFF000000u : 0;
        for (size_t x = 0; x < count; ++x, in += 4, out += 4) {
            const uint32_t v = rows::Load(in);
            rows::Store(out, (rows::Swap(v) >> 8) | (v & 0xFF000000u) | alphaOr);
        }
        return;
    }
    for (size_t x = 0; x < count; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = opaque ? 255 : in[3];
    }
}

}  // namespace valtorinque
