// JPEG decoding: Huffman-coded sequential and progressive scans (interleaved or not, with restart
// intervals), the scaled floating-point inverse DCT of Arai, Agui and Nakajima, upsampling by
// picking the sample each pixel falls in, and colour conversion (grey, YCbCr, RGB, CMYK, YCCK).
//
// A sequential file whose first scan holds every component is decoded one MCU row at a time:
// the coefficients of that row are transformed and converted before the next row is read.
// Anything else (progressive files, sequential files with one scan per component) keeps the
// coefficients of the whole frame and transforms them after the last scan.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/BitReader.h"
#include "picture/JPG.h"
#include "picture/picture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 code is compiled for any x86-64 and chosen at run time (JPG_NO_AVX2 leaves it out).
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__) && !defined(JPG_NO_AVX2)
#define JPG_AVX2 1
#include <immintrin.h>
#endif

namespace valtorinque::jpg {

namespace {

struct Component {
    uint8_t id = 0;
    int h = 1, v = 1;
    int quant = 0;
    int blocksW = 0, blocksH = 0;  // blocks of the padded MCU grid
    int realW = 0, realH = 0;      // blocks that hold samples (a non-interleaved scan's extent)
    int storeRows = 0;             // block rows kept (one MCU row while streaming)
    std::vector<int16_t> coefficients;
    std::vector<uint8_t> strip;       // samples of one MCU row: v * 8 rows of blocksW * 8
    std::vector<uint16_t> columnMap;  // output column -> sample column
    int dcPred = 0;
    int16_t* Block(int bx, int by) {
        return coefficients.data() + (size_t(by % storeRows) * blocksW + size_t(bx)) * 64;
    }
    // Block row y of MCU row my, without the division (the rows kept are one MCU row or all).
    int16_t* McuBlock(int bx, int my, int y) {
        const int row = storeRows == v ? y : my * v + y;
        return coefficients.data() + (size_t(row) * blocksW + size_t(bx)) * 64;
    }
};

int Extend(uint32_t bits, int s) {
    // T.81 F.2.2.1: a value whose top bit is 0 is negative.
    return s == 0 ? 0 : (bits >> (s - 1)) != 0 ? int(bits) : int(bits) - (1 << s) + 1;
}

// ---- Inverse DCT ----

// The 1-D butterfly of the scaled transform, in place on 8 values `stride` apart.
inline void Butterfly(float* d, const int stride) {
    const float d0 = d[0], d1 = d[stride], d2 = d[2 * stride], d3 = d[3 * stride];
    const float d4 = d[4 * stride], d5 = d[5 * stride], d6 = d[6 * stride], d7 = d[7 * stride];
    const float t10 = d0 + d4, t11 = d0 - d4;
    const float t13 = d2 + d6, t12 = (d2 - d6) * 1.4142135f - t13;
    const float t0 = t10 + t13, t3 = t10 - t13, t1 = t11 + t12, t2 = t11 - t12;
    const float z13 = d5 + d3, z10 = d5 - d3, z11 = d1 + d7, z12 = d1 - d7;
    const float t7 = z11 + z13;
    const float z5 = (z10 + z12) * 1.847759f;
    const float t6 = (z10 * -2.613126f + z5) - t7;
    const float t5 = (z11 - z13) * 1.4142135f - t6;
    const float t4 = (z12 * 1.0823922f - z5) + t5;
    d[0] = t0 + t7;
    d[7 * stride] = t0 - t7;
    d[stride] = t1 + t6;
    d[6 * stride] = t1 - t6;
    d[2 * stride] = t2 + t5;
    d[5 * stride] = t2 - t5;
    d[3 * stride] = t3 - t4;
    d[4 * stride] = t3 + t4;
}

inline uint8_t ToSample(float x) {
    // x is already divided by 8; rounding by the half added before truncation.
    x += 128.5f;
    x = x < 0.0f ? 0.0f : x > 255.0f ? 255.0f : x;
    return uint8_t(int(x));
}

// The same transform one value at a time (the reference for the vector version, and the
// version of machines without SSE2).
[[maybe_unused]] void IdctPlain(const int16_t* in, const float* q, uint8_t* out, size_t stride) {
    float w[64];
    bool acZero = true;
    for (int i = 1; i < 64 && acZero; ++i) acZero = in[i] == 0;
    if (acZero) {
        const uint8_t v = ToSample(float(in[0]) * q[0]);
        for (int r = 0; r < 8; ++r) std::memset(out + r * stride, v, 8);
        return;
    }
    for (int c = 0; c < 8; ++c) {
        bool zero = true;
        for (int r = 1; r < 8; ++r) zero = zero && in[r * 8 + c] == 0;
        if (zero) {
            const float dc = float(in[c]) * q[c];
            for (int r = 0; r < 8; ++r) w[r * 8 + c] = dc;
            continue;
        }
        for (int r = 0; r < 8; ++r) w[r * 8 + c] = float(in[r * 8 + c]) * q[r * 8 + c];
        Butterfly(w + c, 8);
    }
    for (int r = 0; r < 8; ++r) {
        float* row = w + r * 8;
        Butterfly(row, 1);
        uint8_t* o = out + r * stride;
        for (int c = 0; c < 8; ++c) o[c] = ToSample(row[c]);
    }
}

#if defined(__SSE2__)
// The butterfly on four columns (or rows) at once: d[0..7] are the eight inputs of each lane.
inline void Butterfly4(__m128* d) {
    const __m128 t10 = _mm_add_ps(d[0], d[4]), t11 = _mm_sub_ps(d[0], d[4]);
    const __m128 t13 = _mm_add_ps(d[2], d[6]);
    const __m128 t12 = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(d[2], d[6]), _mm_set1_ps(1.4142135f)), t13);
    const __m128 t0 = _mm_add_ps(t10, t13), t3 = _mm_sub_ps(t10, t13);
    const __m128 t1 = _mm_add_ps(t11, t12), t2 = _mm_sub_ps(t11, t12);
    const __m128 z13 = _mm_add_ps(d[5], d[3]), z10 = _mm_sub_ps(d[5], d[3]);
    const __m128 z11 = _mm_add_ps(d[1], d[7]), z12 = _mm_sub_ps(d[1], d[7]);
    const __m128 t7 = _mm_add_ps(z11, z13);
    const __m128 z5 = _mm_mul_ps(_mm_add_ps(z10, z12), _mm_set1_ps(1.847759f));
    const __m128 t6 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(z10, _mm_set1_ps(-2.613126f)), z5), t7);
    const __m128 t5 = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(z11, z13), _mm_set1_ps(1.4142135f)), t6);
    const __m128 t4 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(z12, _mm_set1_ps(1.0823922f)), z5), t5);
    d[0] = _mm_add_ps(t0, t7);
    d[7] = _mm_sub_ps(t0, t7);
    d[1] = _mm_add_ps(t1, t6);
    d[6] = _mm_sub_ps(t1, t6);
    d[2] = _mm_add_ps(t2, t5);
    d[5] = _mm_sub_ps(t2, t5);
    d[3] = _mm_sub_ps(t3, t4);
    d[4] = _mm_add_ps(t3, t4);
}

// Transposes the 8 x 8 matrix held as rows of two halves (m[r][0]: columns 0-3, m[r][1]: 4-7).
inline void Transpose8(__m128 (&m)[8][2]) {
    for (int br = 0; br < 8; br += 4) {
        _MM_TRANSPOSE4_PS(m[br][0], m[br + 1][0], m[br + 2][0], m[br + 3][0]);
        _MM_TRANSPOSE4_PS(m[br][1], m[br + 1][1], m[br + 2][1], m[br + 3][1]);
    }
    for (int r = 0; r < 4; ++r) std::swap(m[r][1], m[r + 4][0]);
}
#endif

#if defined(JPG_AVX2)
#define JPG_TARGET_AVX2 __attribute__((target("avx2")))
// The butterfly on eight columns (or rows) at once.
JPG_TARGET_AVX2 inline void Butterfly8(__m256* d) {
    const __m256 t10 = _mm256_add_ps(d[0], d[4]), t11 = _mm256_sub_ps(d[0], d[4]);
    const __m256 t13 = _mm256_add_ps(d[2], d[6]);
    const __m256 t12 = _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(d[2], d[6]), _mm256_set1_ps(1.4142135f)), t13);
    const __m256 t0 = _mm256_add_ps(t10, t13), t3 = _mm256_sub_ps(t10, t13);
    const __m256 t1 = _mm256_add_ps(t11, t12), t2 = _mm256_sub_ps(t11, t12);
    const __m256 z13 = _mm256_add_ps(d[5], d[3]), z10 = _mm256_sub_ps(d[5], d[3]);
    const __m256 z11 = _mm256_add_ps(d[1], d[7]), z12 = _mm256_sub_ps(d[1], d[7]);
    const __m256 t7 = _mm256_add_ps(z11, z13);
    const __m256 z5 = _mm256_mul_ps(_mm256_add_ps(z10, z12), _mm256_set1_ps(1.847759f));
    const __m256 t6 = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(z10, _mm256_set1_ps(-2.613126f)), z5), t7);
    const __m256 t5 = _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(z11, z13), _mm256_set1_ps(1.4142135f)), t6);
    const __m256 t4 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(z12, _mm256_set1_ps(1.0823922f)), z5), t5);
    d[0] = _mm256_add_ps(t0, t7);
    d[7] = _mm256_sub_ps(t0, t7);
    d[1] = _mm256_add_ps(t1, t6);
    d[6] = _mm256_sub_ps(t1, t6);
    d[2] = _mm256_add_ps(t2, t5);
    d[5] = _mm256_sub_ps(t2, t5);
    d[3] = _mm256_sub_ps(t3, t4);
    d[4] = _mm256_add_ps(t3, t4);
}

// Transposes the 8 x 8 matrix of rows m[0..7]: pairs of rows interleaved, then pairs of pairs,
// then the 128-bit halves exchanged.
JPG_TARGET_AVX2 inline void Transpose8(__m256* m) {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(m[i], m[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(m[i], m[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        m[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        m[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

// The same transform as the SSE2 one, eight lanes wide: each vector is a whole row, so the
// 16 registers hold the block without spilling. Same operations in the same order, so the
// samples are the same.
JPG_TARGET_AVX2 void IdctAvx2(const int16_t* in, const float* q, uint8_t* out, size_t stride) {
    const __m256i* rows = reinterpret_cast<const __m256i*>(in);
    const __m256i ac = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(rows), _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                                     -1, -1, -1, -1, -1, -1, -1)),
                        _mm256_loadu_si256(rows + 1)),
        _mm256_or_si256(_mm256_loadu_si256(rows + 2), _mm256_loadu_si256(rows + 3)));
    if (_mm256_testz_si256(ac, ac)) {
        const uint8_t v = ToSample(float(in[0]) * q[0]);
        for (int r = 0; r < 8; ++r) std::memset(out + r * stride, v, 8);
        return;
    }
    __m256 m[8];
    for (int r = 0; r < 8; ++r) {
        const __m256i w = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r)));
        m[r] = _mm256_mul_ps(_mm256_cvtepi32_ps(w), _mm256_loadu_ps(q + 8 * r));
    }
    Butterfly8(m);
    Transpose8(m);
    Butterfly8(m);
    Transpose8(m);
    const __m256 bias = _mm256_set1_ps(128.5f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    __m256i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_add_ps(m[r], bias), zero), top));
    // Packing works in 128-bit halves: the bytes come out as four-byte pieces of rows r..r+3,
    // low halves then high halves; the permutation puts each row's two pieces together.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int r = 0; r < 8; r += 4) {
        const __m256i b = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packs_epi32(v[r], v[r + 1]), _mm256_packs_epi32(v[r + 2], v[r + 3])), order);
        const __m128i lo = _mm256_castsi256_si128(b), hi = _mm256_extracti128_si256(b, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (r + 1) * stride), _mm_unpackhi_epi64(lo, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (r + 2) * stride), hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (r + 3) * stride), _mm_unpackhi_epi64(hi, hi));
    }
}
#endif

// One block's coefficients (natural order) to 8 x 8 samples at out, rows `stride` apart.
void Idct(const int16_t* in, const float* q, uint8_t* out, size_t stride) {
#if defined(__SSE2__)
    __m128i rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
    // Only the DC term: 64 equal samples.
    __m128i ac = _mm_insert_epi16(rows[0], 0, 0);
    for (int r = 1; r < 8; ++r) ac = _mm_or_si128(ac, rows[r]);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(ac, _mm_setzero_si128())) == 0xFFFF) {
        const uint8_t v = ToSample(float(in[0]) * q[0]);
        for (int r = 0; r < 8; ++r) std::memset(out + r * stride, v, 8);
        return;
    }
    __m128 m[8][2];
    for (int r = 0; r < 8; ++r) {
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(rows[r], rows[r]), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(rows[r], rows[r]), 16);
        m[r][0] = _mm_mul_ps(_mm_cvtepi32_ps(lo), _mm_loadu_ps(q + 8 * r));
        m[r][1] = _mm_mul_ps(_mm_cvtepi32_ps(hi), _mm_loadu_ps(q + 8 * r + 4));
    }
    // Columns: each vector holds four columns of one row.
    for (int half = 0; half < 2; ++half) {
        __m128 d[8];
        for (int r = 0; r < 8; ++r) d[r] = m[r][half];
        Butterfly4(d);
        for (int r = 0; r < 8; ++r) m[r][half] = d[r];
    }
    // Rows: transposed, the same butterfly, and back.
    Transpose8(m);
    for (int half = 0; half < 2; ++half) {
        __m128 d[8];
        for (int r = 0; r < 8; ++r) d[r] = m[r][half];
        Butterfly4(d);
        for (int r = 0; r < 8; ++r) m[r][half] = d[r];
    }
    Transpose8(m);
    const __m128 bias = _mm_set1_ps(128.5f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    for (int r = 0; r < 8; ++r) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_add_ps(m[r][0], bias), zero), top);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_add_ps(m[r][1], bias), zero), top);
        const __m128i w = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(w, w));
    }
#else
    IdctPlain(in, q, out, stride);
#endif
}

// ---- Colour conversion ----

// The JFIF conversion in fixed point: the chroma difference times 8 and a factor in units of
// 2^-14, the high half of the product rounded by its last bit. The vector version computes the
// same values 16 pixels at a time.
constexpr int kCrR = 22970, kCbB = 29032, kCbG = 5638, kCrG = 11700;  // 1.402, 1.772, 0.34414, 0.71414

inline int MulHigh(int a, int c) { return (a * c) >> 16; }

inline uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void YccToRgb(int y, int cb, int cr, uint8_t* o) {
    const int cb8 = (cb - 128) * 8, cr8 = (cr - 128) * 8;
    o[0] = Clamp(y + ((MulHigh(cr8, kCrR) + 1) >> 1));
    o[1] = Clamp(y - ((MulHigh(cb8, kCbG) + MulHigh(cr8, kCrG) + 1) >> 1));
    o[2] = Clamp(y + ((MulHigh(cb8, kCbB) + 1) >> 1));
}

// A row of YCbCr samples to RGBA.
void YccRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* o, size_t width) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
    const __m128i alpha = _mm_set1_epi8(char(0xFF));
    for (; x + 16 <= width; x += 16, o += 64) {
        const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
        const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
        __m128i out[3][2];
        for (int half = 0; half < 2; ++half) {
            const __m128i y16 = half ? _mm_unpackhi_epi8(yv, zero) : _mm_unpacklo_epi8(yv, zero);
            const __m128i b16 = half ? _mm_unpackhi_epi8(bv, zero) : _mm_unpacklo_epi8(bv, zero);
            const __m128i r16 = half ? _mm_unpackhi_epi8(rv, zero) : _mm_unpacklo_epi8(rv, zero);
            const __m128i cb8 = _mm_slli_epi16(_mm_sub_epi16(b16, c128), 3);
            const __m128i cr8 = _mm_slli_epi16(_mm_sub_epi16(r16, c128), 3);
            const __m128i rr = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(cr8, _mm_set1_epi16(kCrR)), one), 1);
            const __m128i bb = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(cb8, _mm_set1_epi16(kCbB)), one), 1);
            const __m128i gg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(cb8, _mm_set1_epi16(kCbG)),
                                                                          _mm_mulhi_epi16(cr8, _mm_set1_epi16(kCrG))),
                                                            one),
                                              1);
            out[0][half] = _mm_add_epi16(y16, rr);
            out[1][half] = _mm_sub_epi16(y16, gg);
            out[2][half] = _mm_add_epi16(y16, bb);
        }
        const __m128i r8 = _mm_packus_epi16(out[0][0], out[0][1]);
        const __m128i g8 = _mm_packus_epi16(out[1][0], out[1][1]);
        const __m128i b8 = _mm_packus_epi16(out[2][0], out[2][1]);
        const __m128i rgLo = _mm_unpacklo_epi8(r8, g8), rgHi = _mm_unpackhi_epi8(r8, g8);
        const __m128i baLo = _mm_unpacklo_epi8(b8, alpha), baHi = _mm_unpackhi_epi8(b8, alpha);
        __m128i* dst = reinterpret_cast<__m128i*>(o);
        _mm_storeu_si128(dst, _mm_unpacklo_epi16(rgLo, baLo));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(rgLo, baLo));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(rgHi, baHi));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(rgHi, baHi));
    }
#endif
    for (; x < width; ++x, o += 4) {
        YccToRgb(y[x], cb[x], cr[x], o);
        o[3] = 255;
    }
}

#if defined(JPG_AVX2)
// YccRow 32 pixels at a time, with the same fixed-point steps. Unpacking and packing work in
// 128-bit halves, so the samples come back in order after the packs; the RGBA interleave gives
// quarters that the last step puts in order.
// Half: the chroma rows have half the width, each sample doubled on the way (4:2:x files).
template <bool Half>
JPG_TARGET_AVX2 void YccRowAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* o, size_t width) {
    size_t x = 0;
    const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128), one = _mm256_set1_epi16(1);
    const __m256i alpha = _mm256_set1_epi8(char(0xFF));
    for (; x + 32 <= width; x += 32, o += 128) {
        const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        __m256i bv, rv;
        if constexpr (Half) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2));
            bv = _mm256_set_m128i(_mm_unpackhi_epi8(b, b), _mm_unpacklo_epi8(b, b));
            rv = _mm256_set_m128i(_mm_unpackhi_epi8(r, r), _mm_unpacklo_epi8(r, r));
        } else {
            bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + x));
            rv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + x));
        }
        __m256i out[3][2];
        for (int half = 0; half < 2; ++half) {
            const __m256i y16 = half ? _mm256_unpackhi_epi8(yv, zero) : _mm256_unpacklo_epi8(yv, zero);
            const __m256i b16 = half ? _mm256_unpackhi_epi8(bv, zero) : _mm256_unpacklo_epi8(bv, zero);
            const __m256i r16 = half ? _mm256_unpackhi_epi8(rv, zero) : _mm256_unpacklo_epi8(rv, zero);
            const __m256i cb8 = _mm256_slli_epi16(_mm256_sub_epi16(b16, c128), 3);
            const __m256i cr8 = _mm256_slli_epi16(_mm256_sub_epi16(r16, c128), 3);
            const __m256i rr =
                _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cr8, _mm256_set1_epi16(kCrR)), one), 1);
            const __m256i bb =
                _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cb8, _mm256_set1_epi16(kCbB)), one), 1);
            const __m256i gg =
                _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cb8, _mm256_set1_epi16(kCbG)),
                                                                    _mm256_mulhi_epi16(cr8, _mm256_set1_epi16(kCrG))),
                                                   one),
                                  1);
            out[0][half] = _mm256_add_epi16(y16, rr);
            out[1][half] = _mm256_sub_epi16(y16, gg);
            out[2][half] = _mm256_add_epi16(y16, bb);
        }
        const __m256i r8 = _mm256_packus_epi16(out[0][0], out[0][1]);
        const __m256i g8 = _mm256_packus_epi16(out[1][0], out[1][1]);
        const __m256i b8 = _mm256_packus_epi16(out[2][0], out[2][1]);
        const __m256i rgLo = _mm256_unpacklo_epi8(r8, g8), rgHi = _mm256_unpackhi_epi8(r8, g8);
        const __m256i baLo = _mm256_unpacklo_epi8(b8, alpha), baHi = _mm256_unpackhi_epi8(b8, alpha);
        // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
        const __m256i p0 = _mm256_unpacklo_epi16(rgLo, baLo), p1 = _mm256_unpackhi_epi16(rgLo, baLo);
        const __m256i p2 = _mm256_unpacklo_epi16(rgHi, baHi), p3 = _mm256_unpackhi_epi16(rgHi, baHi);
        __m256i* dst = reinterpret_cast<__m256i*>(o);
        _mm256_storeu_si256(dst, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    if constexpr (Half) {
        for (; x < width; ++x, o += 4) {
            YccToRgb(y[x], cb[x / 2], cr[x / 2], o);
            o[3] = 255;
        }
    } else {
        YccRow(y + x, cb + x, cr + x, o, width - x);
    }
}
#endif

// Each sample twice (a component of half the largest horizontal factor).
void Double(const uint8_t* in, uint8_t* out, size_t width) {
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x / 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi8(v, v));
    }
#endif
    for (; x < width; ++x) out[x] = in[x / 2];
}

// c * k / 255, rounded (inverted CMYK as Adobe writes it: 255 is no ink).
inline uint8_t Ink(int c, int k) { return uint8_t((c * k * 2 + 255) / 510); }

// Decoding by one lookup of the next kFastBits bits: a code together with the bits of its value,
// when both fit, gives the run, the value and the bits to drop at once; the end of block likewise.
// A code that fits without its value gives its symbol instead, so that only the value bits are
// read apart. Entries of length 0 (longer codes, runs of ends of block, sixteen zeros) send the
// decoder to the Huffman table. DC tables use the same entries with a run of 0.
constexpr int kFastBits = 11;
// One 32-bit word, so that the lookup is a single load: the value (or the symbol) in the low 16
// bits, the run in bits 16-19, the bits to drop in bits 20-24 (0: not in the table), the symbol
// flag in bit 30, the end of block in bit 31.
struct FastAc {
    static constexpr uint32_t kSymbol = 1u << 30, kEob = 1u << 31;
    uint32_t word = 0;
    FastAc() = default;
    FastAc(int value, int run, int length, uint32_t flags)
        : word(uint32_t(uint16_t(value)) | uint32_t(run) << 16 | uint32_t(length) << 20 | flags) {}
    int16_t Value() const { return int16_t(uint16_t(word)); }
    int Run() const { return int(word >> 16) & 15; }
    int Length() const { return int(word >> 20) & 31; }
    // Either flag: the entry holds no finished value.
    bool Special() const { return word >= kSymbol; }
    bool Eob() const { return (word & kEob) != 0; }
    int Size() const { return int(word & 0xFFFF); }  // a symbol entry's value bits
};

// What a table's symbols mean: the size of a DC difference; a run and a size; in a refining
// scan a run and a single sign bit whatever the size says.
enum class FastKind { Dc, Ac, AcRefine };

// Builds the lookup from a table by decoding every bit pattern with it.
void BuildFast(const HuffmanTable& table, FastKind kind, FastAc* fast) {
    const bool dc = kind == FastKind::Dc;
    for (uint32_t i = 0; i < (1u << kFastBits); ++i) {
        const uint32_t bits = i << (32 - kFastBits);
        const uint8_t bytes[4] = {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
        MsbBitReader reader(bytes);
        fast[i] = FastAc{};
        const int rs = table.Decode(reader);
        const int used = int(reader.BitPosition());
        if (rs < 0 || used > kFastBits) continue;  // longer codes read zeros past the pattern
        const int r = dc ? 0 : rs >> 4;
        int size = dc ? rs : rs & 15;
        if (kind == FastKind::AcRefine && size != 0) size = 1;
        if (!dc && size == 0) {
            if (r == 0) fast[i] = FastAc(0, 0, used, FastAc::kEob);
            continue;
        }
        if (used + size > kFastBits) {
            fast[i] = FastAc(size, r, used, FastAc::kSymbol);
            continue;
        }
        const uint32_t v = (i >> (kFastBits - used - size)) & ((1u << size) - 1);
        fast[i] = FastAc(Extend(v, size), r, used + size, 0);
    }
}

class Decoder {
public:
    Decoder(std::span<const uint8_t> data, JpgHeader& h, JpgDecoder& d) : data_(data), h_(h), d_(d) {}

    uint8_t* Run(size_t scanStart);

private:
    bool Setup();
    // Decodes the scan whose header ends at start; returns the offset of the marker after it.
    size_t DecodeScan(size_t start);
    bool DecodeBlock(JpegBitReader& br, Component& c, int16_t* block, int dcTable, int acTable);
    bool NextRestart(JpegBitReader& br, size_t& base);
    void OutputRow(int mcuRow);
    void ClearRow(Component& c);

    std::span<const uint8_t> data_;
    JpgHeader& h_;
    JpgDecoder& d_;
    Component comps_[4];
    int count_ = 0;
    bool progressive_ = false;
    bool streaming_ = false;
    uint32_t eobRun_ = 0;
    bool tablesMissing_ = false;  // the last scan named a Huffman table never defined
    uint8_t* out_ = nullptr;
    std::vector<uint8_t> rows_[4];   // one output row of each component's picked samples
    std::vector<FastAc> fast_[4];    // per AC table number, rebuilt for each scan
    std::vector<FastAc> fastDc_[4];  // per DC table number, likewise
#if defined(JPG_AVX2)
    bool avx2_ = __builtin_cpu_supports("avx2");
#endif
};

bool Decoder::Setup() {
    count_ = h_.Components;
    progressive_ = h_.FrameType == 2;
    streaming_ = !progressive_ && h_.ScanCount == count_;
    const int maxH = d_.MaxH, maxV = d_.MaxV;
    for (int i = 0; i < count_; ++i) {
        Component& c = comps_[i];
        const JpgComponent& f = h_.Component[i];
        c.id = f.Id;
        c.h = f.Factors >> 4;
        c.v = f.Factors & 15;
        c.quant = f.QuantTable;
        c.blocksW = d_.McusPerRow * c.h;
        c.blocksH = d_.McuRows * c.v;
        const int samplesW = (h_.Width * c.h + maxH - 1) / maxH, samplesH = (h_.Height * c.v + maxV - 1) / maxV;
        c.realW = (samplesW + 7) / 8;
        c.realH = (samplesH + 7) / 8;
        c.storeRows = streaming_ ? c.v : c.blocksH;
        c.coefficients.assign(size_t(c.storeRows) * c.blocksW * 64, 0);
        c.strip.assign(size_t(c.v) * 8 * c.blocksW * 8, 0);
        c.columnMap.resize(d_.BufferWidth);
        for (int x = 0; x < d_.BufferWidth; ++x) c.columnMap[x] = uint16_t(x * c.h / maxH);
        rows_[i].resize(d_.BufferWidth);
    }
    // The colour model: JFIF means YCbCr; otherwise Adobe's transform flag, then the ids.
    if (count_ == 1) {
        h_.Colour = JPG_GREY;
    } else if (count_ == 3) {
        const bool rgbIds = comps_[0].id == 'R' && comps_[1].id == 'G' && comps_[2].id == 'B';
        h_.Colour = h_.HasJfif    ? JPG_YCBCR
                    : h_.HasAdobe ? (h_.AdobeTransform == 0 ? JPG_RGB : JPG_YCBCR)
                    : rgbIds      ? JPG_RGB
                                  : JPG_YCBCR;
    } else {
        h_.Colour = h_.HasAdobe && h_.AdobeTransform == 2 ? JPG_YCCK : JPG_CMYK;
    }
    return true;
}

void Decoder::ClearRow(Component& c) { std::fill(c.coefficients.begin(), c.coefficients.end(), int16_t(0)); }

// A DC difference: through the lookup when its code is there, else through the table.
inline bool DecodeDc(JpegBitReader& br, const HuffmanTable& table, const FastAc* fast, int& diff) {
    const FastAc e = fast[br.Peek(kFastBits)];
    int s;
    if (e.Length() != 0) [[likely]] {
        br.Consume(e.Length());
        if (!e.Special()) {
            diff = e.Value();
            return true;
        }
        s = e.Size();
    } else {
        s = table.Decode(br);
    }
    if (s < 0 || s > 16) return false;
    diff = Extend(br.Get(s), s);
    return true;
}

bool Decoder::DecodeBlock(JpegBitReader& br, Component& c, int16_t* block, int dcTable, int acTable) {
    const HuffmanTable& dc = h_.DCTables[dcTable].Table;
    const HuffmanTable& ac = h_.ACTables[acTable].Table;
    const int al = h_.Al;
    if (!progressive_) {
        std::memset(block, 0, 64 * sizeof(int16_t));
        int dcDiff = 0;
        if (!DecodeDc(br, dc, fastDc_[dcTable].data(), dcDiff)) return false;
        c.dcPred = int(uint32_t(c.dcPred) + uint32_t(dcDiff));
        block[0] = int16_t(c.dcPred);
        const FastAc* fast = fast_[acTable].data();
        for (int k = 1; k < 64;) {
            const FastAc e = fast[br.Peek(kFastBits)];
            if (e.Length() != 0) [[likely]] {
                br.Consume(e.Length());
                int16_t value = e.Value();
                if (e.Special()) {
                    if (e.Eob()) break;
                    const int size = e.Size();
                    value = int16_t(Extend(br.Get(size), size));
                }
                k += e.Run();
                if (k > 63) return false;
                block[JPG_ZigZag2[k]] = value;
                ++k;
                continue;
            }
            const int rs = ac.Decode(br);
            if (rs < 0) return false;
            const int r = rs >> 4, size = rs & 15;
            if (size == 0) {
                if (r != 15) break;
                k += 16;
                continue;
            }
            k += r;
            if (k > 63) return false;
            block[JPG_ZigZag2[k]] = int16_t(Extend(br.Get(size), size));
            ++k;
        }
        return true;
    }
    if (h_.Ss == 0) {
        if (h_.Ah == 0) {
            int dcDiff = 0;
            if (!DecodeDc(br, dc, fastDc_[dcTable].data(), dcDiff)) return false;
            c.dcPred = int(uint32_t(c.dcPred) + uint32_t(dcDiff));
            block[0] = int16_t(uint32_t(c.dcPred) << al);
        } else if (br.Get1()) {
            block[0] = int16_t(block[0] | (1 << al));
        }
        return true;
    }
    const int se = h_.Se;
    if (h_.Ah == 0) {
        if (eobRun_ > 0) {
            --eobRun_;
            return true;
        }
        const FastAc* fast = fast_[acTable].data();
        for (int k = h_.Ss; k <= se;) {
            const FastAc e = fast[br.Peek(kFastBits)];
            if (e.Length() != 0) [[likely]] {
                br.Consume(e.Length());
                int value = e.Value();
                if (e.Special()) {
                    if (e.Eob()) break;  // a run of one block: this one
                    const int size = e.Size();
                    value = Extend(br.Get(size), size);
                }
                k += e.Run();
                if (k > se) return false;
                block[JPG_ZigZag2[k]] = int16_t(value * (1 << al));
                ++k;
                continue;
            }
            const int rs = ac.Decode(br);
            if (rs < 0) return false;
            const int r = rs >> 4, s = rs & 15;
            if (s == 0) {
                if (r < 15) {
                    eobRun_ = (1u << r) - 1 + (r ? br.Get(r) : 0);
                    break;
                }
                k += 16;
                continue;
            }
            k += r;
            if (k > se) return false;
            block[JPG_ZigZag2[k]] = int16_t(Extend(br.Get(s), s) * (1 << al));
            ++k;
        }
        return true;
    }
    // Refinement of AC coefficients (T.81 G.1.2.3).
    const int p1 = 1 << al, m1 = -p1;
    auto refine = [&](int16_t& coef) {
        if (br.Get1() && (coef & p1) == 0) coef = int16_t(coef + (coef >= 0 ? p1 : m1));
    };
    int k = h_.Ss;
    if (eobRun_ == 0) {
        const FastAc* fast = fast_[acTable].data();
        for (; k <= se; ++k) {
            int r = 0, value = 0;
            const FastAc e = fast[br.Peek(kFastBits)];
            if (e.Length() != 0) [[likely]] {
                br.Consume(e.Length());
                if (e.Eob()) {
                    eobRun_ = 1;
                    break;
                }
                r = e.Run();
                value = e.Special() ? (br.Get1() ? p1 : m1) : e.Value() > 0 ? p1 : m1;
            } else {
                const int rs = ac.Decode(br);
                if (rs < 0) return false;
                r = rs >> 4;
                const int s = rs & 15;
                if (s != 0) {
                    value = br.Get1() ? p1 : m1;
                } else if (r != 15) {
                    eobRun_ = (1u << r) + (r ? br.Get(r) : 0);
                    break;
                }
            }
            // Skip r zero coefficients, refining the non-zero ones met on the way.
            for (; k <= se; ++k) {
                int16_t& coef = block[JPG_ZigZag2[k]];
                if (coef != 0) {
                    refine(coef);
                } else {
                    if (r == 0) break;
                    --r;
                }
            }
            if (value != 0 && k <= se) block[JPG_ZigZag2[k]] = int16_t(value);
        }
    }
    if (eobRun_ > 0) {
        for (; k <= se; ++k) {
            int16_t& coef = block[JPG_ZigZag2[k]];
            if (coef != 0) refine(coef);
        }
        --eobRun_;
    }
    return true;
}

// At a restart point: the reader should stand at an RSTn marker. Continues behind it (with the
// predictors reset); false when the data has no further restart marker.
bool Decoder::NextRestart(JpegBitReader& br, size_t& base) {
    size_t at = base + br.MarkerPosition();
    if (!br.MarkerHit()) {
        // Damaged data: look for the next marker from where the reader stands.
        at = base + br.BytePosition();
        while (at + 1 < data_.size() && !(data_[at] == 0xFF && data_[at + 1] != 0 && data_[at + 1] != 0xFF)) ++at;
    }
    if (at + 1 >= data_.size() || data_[at + 1] < 0xD0 || data_[at + 1] > 0xD7) return false;
    base = at + 2;
    br = JpegBitReader(data_.subspan(base));
    for (int i = 0; i < count_; ++i) comps_[i].dcPred = 0;
    eobRun_ = 0;
    return true;
}

size_t Decoder::DecodeScan(size_t start) {
    int members[4] = {0, 0, 0, 0};
    const int n = h_.ScanCount;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < count_; ++j)
            if (comps_[j].id == h_.ScanComponent[i].Id) members[i] = j;
        comps_[members[i]].dcPred = 0;
    }
    // Tables this scan needs.
    bool usable = true;
    for (int i = 0; i < n; ++i) {
        const int dc = h_.ScanComponent[i].Tables >> 4, ac = h_.ScanComponent[i].Tables & 15;
        const bool needDc = !progressive_ || (h_.Ss == 0 && h_.Ah == 0);
        const bool needAc = !progressive_ || h_.Ss != 0;
        if (needDc && !h_.DCTables[dc].Defined) usable = false;
        if (needAc && !h_.ACTables[ac].Defined) usable = false;
    }
    eobRun_ = 0;
    if (!progressive_ || h_.Ss != 0) {
        const FastKind kind = progressive_ && h_.Ah != 0 ? FastKind::AcRefine : FastKind::Ac;
        for (int i = 0; i < n && usable; ++i) {
            const int ac = h_.ScanComponent[i].Tables & 15;
            fast_[ac].resize(size_t(1) << kFastBits);
            BuildFast(h_.ACTables[ac].Table, kind, fast_[ac].data());
        }
    }
    if (!progressive_ || (h_.Ss == 0 && h_.Ah == 0)) {
        for (int i = 0; i < n && usable; ++i) {
            const int dc = h_.ScanComponent[i].Tables >> 4;
            fastDc_[dc].resize(size_t(1) << kFastBits);
            BuildFast(h_.DCTables[dc].Table, FastKind::Dc, fastDc_[dc].data());
        }
    }
    size_t base = start;
    JpegBitReader br(data_.subspan(base));
    bool ok = usable;
    tablesMissing_ = !usable;
    const uint32_t interval = h_.RestartInterval;
    uint32_t left = interval;
    auto restart = [&]() {
        if (interval == 0 || !ok) return;
        if (left == 0) {
            ok = NextRestart(br, base);
            left = interval;
        }
        --left;
    };
    auto decode = [&](Component& c, int16_t* block, int table) {
        if (!ok) return;
        const int dc = h_.ScanComponent[table].Tables >> 4, ac = h_.ScanComponent[table].Tables & 15;
        ok = DecodeBlock(br, c, block, dc, ac) && !br.Overrun();
    };
    if (n == 1) {
        Component& c = comps_[members[0]];
        for (int by = 0; by < c.realH; ++by) {
            if (streaming_ && by % c.v == 0) ClearRow(c);
            for (int bx = 0; bx < c.realW; ++bx) {
                restart();
                decode(c, c.Block(bx, by), 0);
            }
            if (streaming_ && ((by + 1) % c.v == 0 || by + 1 == c.realH)) OutputRow(by / c.v);
        }
    } else {
        for (int my = 0; my < d_.McuRows; ++my) {
            for (int mx = 0; mx < d_.McusPerRow; ++mx) {
                restart();
                for (int i = 0; i < n; ++i) {
                    Component& c = comps_[members[i]];
                    for (int y = 0; y < c.v; ++y)
                        for (int x = 0; x < c.h; ++x) {
                            int16_t* block = c.McuBlock(mx * c.h + x, my, y);
                            if (!ok) {
                                if (streaming_) std::memset(block, 0, 128);
                                continue;
                            }
                            decode(c, block, i);
                        }
                }
            }
            if (streaming_) OutputRow(my);
        }
    }
    ++d_.ScansDecoded;
    // The marker that ends the scan.
    if (br.MarkerHit()) return base + br.MarkerPosition();
    size_t at = std::min(base + br.BytePosition(), data_.size());
    while (at + 1 < data_.size() && !(data_[at] == 0xFF && data_[at + 1] != 0 && data_[at + 1] != 0xFF)) ++at;
    return at;
}

void Decoder::OutputRow(int mcuRow) {
    const int maxV = d_.MaxV;
    const int top = mcuRow * 8 * maxV;
    const size_t width = d_.BufferWidth;
    // Transform the MCU row's blocks of every component into its strip.
#if defined(JPG_AVX2)
    auto* idct = avx2_ ? IdctAvx2 : Idct;
#else
    auto* idct = Idct;
#endif
    for (int i = 0; i < count_; ++i) {
        Component& c = comps_[i];
        const float* q = h_.QuantTables[c.quant].Scaled;
        const size_t stride = size_t(c.blocksW) * 8;
        for (int y = 0; y < c.v; ++y) {
            const int by = mcuRow * c.v + y;
            for (int bx = 0; bx < c.blocksW; ++bx)
                idct(c.Block(bx, by), q, c.strip.data() + (size_t(y) * 8 * stride + bx * 8), stride);
        }
    }
    // Chroma of half the luma's width is doubled inside the colour conversion.
    bool halfChroma = false;
#if defined(JPG_AVX2)
    halfChroma = avx2_ && h_.Colour == JPG_YCBCR && comps_[0].h == d_.MaxH && comps_[1].h * 2 == d_.MaxH &&
                 comps_[2].h * 2 == d_.MaxH;
#endif
    for (int line = 0; line < 8 * maxV; ++line) {
        const int y = top + line;
        if (y >= d_.BufferHeight) break;
        const uint8_t* src[4];
        for (int i = 0; i < count_; ++i) {
            Component& c = comps_[i];
            const size_t stride = size_t(c.blocksW) * 8;
            const uint8_t* strip = c.strip.data() + size_t(line * c.v / maxV) * stride;
            if (c.h == d_.MaxH) {
                src[i] = strip;
            } else if (c.h * 2 == d_.MaxH && halfChroma) {
                src[i] = strip;  // doubled by the colour conversion
            } else if (c.h * 2 == d_.MaxH) {
                Double(strip, rows_[i].data(), width);
                src[i] = rows_[i].data();
            } else {
                uint8_t* row = rows_[i].data();
                const uint16_t* map = c.columnMap.data();
                for (size_t x = 0; x < width; ++x) row[x] = strip[map[x]];
                src[i] = row;
            }
        }
        uint8_t* o = out_ + size_t(y) * width * 4;
        switch (h_.Colour) {
            case JPG_GREY:
                for (size_t x = 0; x < width; ++x, o += 4) {
                    o[0] = o[1] = o[2] = src[0][x];
                    o[3] = 255;
                }
                break;
            case JPG_RGB:
                for (size_t x = 0; x < width; ++x, o += 4) {
                    o[0] = src[0][x];
                    o[1] = src[1][x];
                    o[2] = src[2][x];
                    o[3] = 255;
                }
                break;
            case JPG_YCBCR:
#if defined(JPG_AVX2)
                if (halfChroma) {
                    YccRowAvx2<true>(src[0], src[1], src[2], o, width);
                    break;
                }
                if (avx2_) {
                    YccRowAvx2<false>(src[0], src[1], src[2], o, width);
                    break;
                }
#endif
                YccRow(src[0], src[1], src[2], o, width);
                break;
            case JPG_CMYK:
                for (size_t x = 0; x < width; ++x, o += 4) {
                    const int k = src[3][x];
                    o[0] = Ink(src[0][x], k);
                    o[1] = Ink(src[1][x], k);
                    o[2] = Ink(src[2][x], k);
                    o[3] = 255;
                }
                break;
            case JPG_YCCK:
                for (size_t x = 0; x < width; ++x, o += 4) {
                    uint8_t rgb[3];
                    YccToRgb(src[0][x], src[1][x], src[2][x], rgb);
                    const int k = src[3][x];
                    o[0] = Ink(255 - rgb[0], k);
                    o[1] = Ink(255 - rgb[1], k);
                    o[2] = Ink(255 - rgb[2], k);
                    o[3] = 255;
                }
                break;
            default: break;
        }
    }
}

uint8_t* Decoder::Run(size_t scanStart) {
    for (int i = 0; i < h_.Components; ++i)
        if (!h_.QuantTables[h_.Component[i].QuantTable].Defined) return nullptr;
    if (!Setup()) return nullptr;
    out_ = AllocatePixels(d_.BufferWidth, d_.BufferHeight);
    if (out_ == nullptr) return nullptr;
    size_t pos = scanStart;
    for (int scan = 0;; ++scan) {
        const size_t end = DecodeScan(pos);
        if (scan == 0 && tablesMissing_) {
            std::free(out_);
            return nullptr;
        }
        if (streaming_) break;
        // The markers up to the next scan (tables, restart interval); the image's end stops.
        if (end >= data_.size() || scan >= 1000) break;
        const uint8_t refusedBefore = h_.Refused;
        pos = WalkMarkers(data_, end, h_, d_, nullptr, false);
        if (pos == 0 || h_.Refused != refusedBefore) {
            h_.Refused = refusedBefore;
            break;
        }
    }
    if (!streaming_) {
        for (int my = 0; my < d_.McuRows; ++my) OutputRow(my);
    }
    return out_;
}

}  // namespace

uint8_t* DecodeImage(std::span<const uint8_t> data, size_t scanStart, JpgHeader& header, JpgDecoder& decoder) {
    if (header.FrameType > 2 || header.Components == 0 || decoder.BufferWidth == 0) return nullptr;
    Decoder d(data, header, decoder);
    return d.Run(scanStart);
}

}  // namespace valtorinque::jpg
