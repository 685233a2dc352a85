// MP3 hybrid synthesis: IMDCT with overlap, alias reduction, and the fixed-point polyphase
// filter bank that turns sub-band samples into 16-bit PCM.
#include <algorithm>
#include <cmath>

#include "audio/MP3.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

int32_t MP3_Window[512];
int32_t MP3_MdctWin[8][36];
int32_t MP3_Csa[8][4];
int32_t MP3_icos36[9];
int32_t MP3_icos36h[9];

#if defined(__clang__)
#define MP3_UNROLL(n) _Pragma("unroll")
#define MP3_FORCE_INLINE [[gnu::always_inline]] inline
#elif defined(__GNUC__)
#define MP3_UNROLL(n) _Pragma("GCC unroll 16")
#define MP3_FORCE_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define MP3_UNROLL(n)
#define MP3_FORCE_INLINE __forceinline
#else
#define MP3_UNROLL(n)
#define MP3_FORCE_INLINE inline
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t Fixhr(double a) { return static_cast<int32_t>(a * 4294967296.0 + (a >= 0 ? 0.5 : -0.5)); }

// cos(k pi / 18) / 2 as 32-bit fractions; products with them are rounded, since truncating
// would bias every stage downwards.
int32_t C1, C2, C3, C4, C5, C7, C8;

// Fast cosine transform constants: for each size N (32, 16, 8, 4, 2) and i < N/2, the
// factor 1 / (2 cos((2i + 1) pi / 2N)) divided by 2^shift (below 0.5), with 24 fraction bits.
struct DctLevel {
    int32_t factor[16];
    int8_t shift[16];
};
DctLevel gDct[6];  // indexed by log2(N)

// Values run with 28 fraction bits in 64-bit integers, so that the rounding of each stage stays
// far below the output's resolution even where later stages amplify it (by up to 51 times).
template <int N>
MP3_FORCE_INLINE void DctStage(const int64_t* x, int64_t* out) {
    if constexpr (N == 1) {
        out[0] = x[0];
    } else {
        constexpr int H = N / 2;
        constexpr int L = N == 32 ? 5 : N == 16 ? 4 : N == 8 ? 3 : N == 4 ? 2 : 1;
        const DctLevel& lv = gDct[L];
        int64_t a[H], b[H], ca[H], cb[H];
        MP3_UNROLL(16)
        for (int i = 0; i < H; ++i) {
            int64_t u = x[i], v = x[N - 1 - i];
            a[i] = u + v;
            const int shift = 24 - lv.shift[i];
            b[i] = ((u - v) * lv.factor[i] + (int64_t{1} << (shift - 1))) >> shift;
        }
        DctStage<H>(a, ca);
        DctStage<H>(b, cb);
        MP3_UNROLL(16)
        for (int k = 0; k < H; ++k) {
            out[2 * k] = ca[k];
            out[2 * k + 1] = cb[k] + (k + 1 < H ? cb[k + 1] : 0);
        }
    }
}

}  // namespace

void MP3_InitSimdSynthesis();

void MP3_InitSynthTables() {
    // Synthesis window: the standard's D[i] with 16 fraction bits, mirrored with the sign
    // pattern that lets one pass over the ring produce two output samples.
    for (int i = 0; i < 257; ++i) {
        int32_t v = MP3_EnWindow[i];
        MP3_Window[i] = v;
        if (i & 63) v = -v;
        if (i != 0) MP3_Window[512 - i] = v;
    }

    // Alias-reduction butterflies cs and ca with 31 fraction bits; each output is rounded once.
    for (int i = 0; i < 8; ++i) {
        double ci = MP3_CiTable[i];
        double cs = 1.0 / std::sqrt(1.0 + ci * ci);
        double ca = cs * ci;
        MP3_Csa[i][0] = static_cast<int32_t>(std::lround(cs * 2147483648.0));  // cs < 1
        MP3_Csa[i][1] = static_cast<int32_t>(std::lround(ca * 2147483648.0));
        MP3_Csa[i][2] = MP3_Csa[i][3] = 0;
    }

    // IMDCT windows for block types 0 to 3 with the last stage's 0.5 / cos factor merged in.
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 36; ++i) {
            if (j == 2 && i % 3 != 1) continue;
            double d = std::sin(kPi * (i + 0.5) / 36.0);
            if (j == 1) {
                if (i >= 30)
                    d = 0;
                else if (i >= 24)
                    d = std::sin(kPi * (i - 18 + 0.5) / 12.0);
                else if (i >= 18)
                    d = 1;
            } else if (j == 3) {
                if (i < 6)
                    d = 0;
                else if (i < 12)
                    d = std::sin(kPi * (i - 6 + 0.5) / 12.0);
                else if (i < 18)
                    d = 1;
            }
            d *= 0.5 / std::cos(kPi * (2 * i + 19) / 72.0);
            if (j == 2)
                MP3_MdctWin[j][i / 3] = Fixhr(d / 32);
            else
                MP3_MdctWin[j][i] = Fixhr(d / 32);
        }
    }
    for (int j = 4; j < 8; ++j)
        for (int i = 0; i < 36; ++i) MP3_MdctWin[j][i] = (i & 1) ? -MP3_MdctWin[j - 4][i] : MP3_MdctWin[j - 4][i];

    for (int i = 0; i < 9; ++i) {
        double v = 0.5 / std::cos(kPi * (2 * i + 1) / 36.0);
        // 28 fraction bits: the largest factor is 5.74, and a 15-bit fraction would cost accuracy.
        MP3_icos36[i] = static_cast<int32_t>(v * (1 << 28) + 0.5);
        if (i < 6)
            MP3_icos36h[i] = Fixhr(v / 2);
        else if (i < 8)
            MP3_icos36h[i] = Fixhr(v / 4);
    }
    MP3_icos36h[8] = 2147483647;
    C1 = Fixhr(std::cos(1 * kPi / 18) / 2);
    C2 = Fixhr(std::cos(2 * kPi / 18) / 2);
    C3 = Fixhr(std::cos(3 * kPi / 18) / 2);
    C4 = Fixhr(std::cos(4 * kPi / 18) / 2);
    C5 = Fixhr(std::cos(5 * kPi / 18) / 2);
    C7 = Fixhr(std::cos(7 * kPi / 18) / 2);
    C8 = Fixhr(std::cos(8 * kPi / 18) / 2);

    for (int L = 1; L <= 5; ++L) {
        int n = 1 << L;
        for (int i = 0; i < n / 2; ++i) {
            double c = 1.0 / (2.0 * std::cos((2 * i + 1) * kPi / (2.0 * n)));
            int s = 1;
            while (c / (1 << s) >= 0.5) ++s;
            gDct[L].shift[i] = static_cast<int8_t>(s);
            gDct[L].factor[i] = static_cast<int32_t>(std::lround(c / (1 << s) * (1 << 24)));
        }
    }
    MP3_InitSimdSynthesis();
}

void MP3_ComputeAntialias(const MP3HeaderRecord*, MP3Granule* g) {
    int n;
    if (g->BlockType == 2) {
        if (!g->SwitchPoint) return;
        n = 1;
    } else {
        n = 31;
    }
    int32_t* ptr = g->SbHybrid + 18;
    for (int i = n; i > 0; --i, ptr += 18) {
        for (int k = 0; k < 8; ++k) {
            int64_t a = ptr[-1 - k], b = ptr[k];
            int64_t cs = MP3_Csa[k][0], ca = MP3_Csa[k][1];
            ptr[-1 - k] = static_cast<int32_t>((a * cs - b * ca + (int64_t{1} << 30)) >> 31);
            ptr[k] = static_cast<int32_t>((b * cs + a * ca + (int64_t{1} << 30)) >> 31);
        }
    }
}

// The IMDCTs run on 64-bit values with 28 fraction bits (lines have 23, sub-band samples 20),
// so that the rounding of their products stays far below the output's resolution even where
// the window's merged 0.5 / cos factor (up to 11.5) amplifies it.
using Wide = int64_t;
constexpr int kLineToWide = 28 - 23;
constexpr int kWideBits = 28 - 20;

// a * b / 2^shift rounded to nearest, for 32 <= shift < 63, exact for every 64-bit a.
template <int shift>
inline Wide MulShift(Wide a, int32_t b) {
    static_assert(shift >= 32 && shift < 63);
#ifdef __SIZEOF_INT128__
    return static_cast<Wide>((static_cast<__int128>(a) * b + (static_cast<__int128>(1) << (shift - 1))) >> shift);
#else
    // a = hi * 2^32 + lo with 0 <= lo < 2^32: both partial products fit 64 bits.
    const int64_t hi = a >> 32;
    const int64_t lo = static_cast<int64_t>(static_cast<uint64_t>(a) & 0xFFFFFFFFu);
    const int64_t low = lo * b;
    const uint64_t lowBits = (static_cast<uint64_t>(low) & 0xFFFFFFFFu) + (uint64_t{1} << (shift - 1));
    const int64_t top = hi * b + (low >> 32) + static_cast<int64_t>(lowBits >> 32);
    return top >> (shift - 32);
#endif
}

inline Wide MulHW(Wide a, int32_t c) { return MulShift<32>(a, c); }

// Product with a window tap, back to 20 fraction bits.
inline int32_t MulWW(Wide a, int32_t w) { return static_cast<int32_t>(MulShift<27 + kWideBits>(a, w)); }

void MP3_Imdct12(int64_t* out, const int32_t* in) {
    Wide a0 = Wide{in[0]} << kLineToWide, a1 = Wide{in[3]} << kLineToWide, a2 = Wide{in[6]} << kLineToWide;
    Wide a3 = Wide{in[9]} << kLineToWide, a4 = Wide{in[12]} << kLineToWide, a5 = Wide{in[15]} << kLineToWide;
    a5 += a4;
    a4 += a3;
    a3 += a2;
    a2 += a1;
    a1 += a0;
    a5 += a3;
    a3 += a1;
    a2 = MulHW(2 * a2, C3);
    a3 = MulHW(4 * a3, C3);
    Wide t1 = a0 - a4;
    Wide t2 = MulHW(2 * (a1 - a5), MP3_icos36h[4]);
    out[7] = out[10] = t1 + t2;
    out[1] = out[4] = t1 - t2;
    a0 += a4 >> 1;
    a4 = a0 + a2;
    a5 += 2 * a1;
    a1 = MulHW(a5 + a3, MP3_icos36h[1]);
    out[8] = out[9] = a4 + a1;
    out[2] = out[3] = a4 - a1;
    a0 -= a2;
    a5 = MulHW(2 * (a5 - a3), MP3_icos36h[7]);
    out[0] = out[5] = a0 - a5;
    out[6] = out[11] = a0 + a5;
}

// 36-point IMDCT of one sub-band: writes 18 time slots (stride 32) and keeps the second half
// in buf for the next granule.
void MP3_Imdct36(int32_t* out, int32_t* buf, const int32_t* lines, const int32_t* win) {
    Wide in[18];
    for (int i = 0; i < 18; ++i) in[i] = Wide{lines[i]} << kLineToWide;
    for (int i = 17; i >= 1; --i) in[i] += in[i - 1];
    for (int i = 17; i >= 3; i -= 2) in[i] += in[i - 2];
    Wide tmp[18];
    for (int j = 0; j < 2; ++j) {
        const Wide* x = in + j;
        Wide* t = tmp + j;
        Wide t0, t1, t2, t3;
        t2 = x[8] + x[16] - x[4];
        t3 = x[0] + (x[12] >> 1);
        t1 = x[0] - x[12];
        t[6] = t1 - (t2 >> 1);
        t[16] = t1 + t2;
        t0 = MulHW(2 * (x[4] + x[8]), C2);
        t1 = MulHW(x[8] - x[16], -2 * C8);
        t2 = MulHW(2 * (x[4] + x[16]), -C4);
        t[10] = t3 - t0 - t2;
        t[2] = t3 + t0 + t1;
        t[14] = t3 + t2 - t1;
        t[4] = MulHW(2 * (x[10] + x[14] - x[2]), -C3);
        t2 = MulHW(2 * (x[2] + x[10]), C1);
        t3 = MulHW(x[10] - x[14], -2 * C7);
        t0 = MulHW(2 * x[6], C3);
        t1 = MulHW(2 * (x[2] + x[14]), -C5);
        t[0] = t2 + t3 + t0;
        t[12] = t2 + t1 - t0;
        t[8] = t3 - t1 - t0;
    }
    for (int j = 0; j < 4; ++j) {
        int i = 4 * j;
        Wide s0 = tmp[i + 2] + tmp[i];
        Wide s2 = tmp[i + 2] - tmp[i];
        Wide s1 = MulHW(2 * (tmp[i + 3] + tmp[i + 1]), MP3_icos36h[j]);
        Wide s3 = MulShift<32>((tmp[i + 3] - tmp[i + 1]) * 16, MP3_icos36[8 - j]);  // factor has 28 fraction bits
        Wide t0 = s0 + s1, t1 = s0 - s1;
        out[(9 + j) * 32] = MulWW(t1, win[9 + j]) + buf[9 + j];
        out[(8 - j) * 32] = MulWW(t1, win[8 - j]) + buf[8 - j];
        buf[9 + j] = MulWW(t0, win[27 + j]);
        buf[8 - j] = MulWW(t0, win[26 - j]);
        t0 = s2 + s3;
        t1 = s2 - s3;
        out[(17 - j) * 32] = MulWW(t1, win[17 - j]) + buf[17 - j];
        out[j * 32] = MulWW(t1, win[j]) + buf[j];
        buf[17 - j] = MulWW(t0, win[35 - j]);
        buf[j] = MulWW(t0, win[18 + j]);
    }
    Wide s0 = tmp[16];
    Wide s1 = MulHW(2 * tmp[17], MP3_icos36h[4]);
    Wide t0 = s0 + s1, t1 = s0 - s1;
    out[13 * 32] = MulWW(t1, win[13]) + buf[13];
    out[4 * 32] = MulWW(t1, win[4]) + buf[4];
    buf[13] = MulWW(t0, win[31]);
    buf[4] = MulWW(t0, win[22]);
}

// Spectral lines and sub-band samples beyond 16.0 cannot come from a stream that stays within
// full scale; bounding them keeps both transforms free of overflow (the cosine transform's
// intermediate values stay below 51 times its largest input).
static constexpr int32_t kLineLimit = 16 << 23;
static constexpr int32_t kSubbandLimit = 16 << 20;

void MP3_ComputeIMDCT(const MP3HeaderRecord*, MP3Granule* g, int32_t* sbSamples, int32_t* mdctBuf) {
    int32_t* lines = g->SbHybrid;
    // Highest sub-band holding a non-zero line.
    int last = 576;
    while (last > 36) {
        const int32_t* p = lines + last - 6;
        if (p[0] | p[1] | p[2] | p[3] | p[4] | p[5]) break;
        last -= 6;
    }
    int sblimit = (last - 6) / 18 + 1;
    for (int i = 0; i < sblimit * 18; ++i) lines[i] = std::clamp(lines[i], -kLineLimit, kLineLimit);

    int longEnd = g->BlockType == 2 ? (g->SwitchPoint ? 2 : 0) : sblimit;
    int j = 0;
    for (; j < longEnd; ++j) {
        int w = (g->SwitchPoint && j < 2) ? 0 : g->BlockType;
        if (j & 1) w += 4;
        MP3_Imdct36(sbSamples + j, mdctBuf + 18 * j, lines + 18 * j, MP3_MdctWin[w]);
    }
    for (; j < sblimit; ++j) {
        const int32_t* win = MP3_MdctWin[2 + 4 * (j & 1)];
        int32_t* out = sbSamples + j;
        int32_t* buf = mdctBuf + 18 * j;
        const int32_t* in = lines + 18 * j;
        int64_t t[12];
        for (int i = 0; i < 6; ++i) out[i * 32] = buf[i];
        MP3_Imdct12(t, in);
        for (int i = 0; i < 6; ++i) {
            out[(6 + i) * 32] = buf[6 + i] + MulWW(t[i], win[i]);
            buf[12 + i] = MulWW(t[6 + i], win[6 + i]);
        }
        MP3_Imdct12(t, in + 1);
        for (int i = 0; i < 6; ++i) {
            out[(12 + i) * 32] = buf[12 + i] + MulWW(t[i], win[i]);
            buf[i] = MulWW(t[6 + i], win[6 + i]);
        }
        MP3_Imdct12(t, in + 2);
        for (int i = 0; i < 6; ++i) {
            buf[i] += MulWW(t[i], win[i]);
            buf[6 + i] = MulWW(t[6 + i], win[6 + i]);
            buf[12 + i] = 0;
        }
    }
    for (; j < 32; ++j) {
        int32_t* out = sbSamples + j;
        int32_t* buf = mdctBuf + 18 * j;
        for (int i = 0; i < 18; ++i) {
            out[i * 32] = buf[i];
            buf[i] = 0;
        }
    }
}

void MP3_Dct32(int32_t* out, const int32_t* in) {
    int64_t x[32], y[32];
    for (int i = 0; i < 32; ++i) x[i] = static_cast<int64_t>(in[i]) * 256;
    DctStage<32>(x, y);
    for (int i = 0; i < 32; ++i) out[i] = static_cast<int32_t>((y[i] + 128) >> 8);
}

namespace {

// The window sums of one synthesis call, from the ring at buf: s1[j] (j = 0 to 15) becomes
// output sample j, s2[j] (j = 1 to 15) output sample 32 - j.
void WindowSumsScalar(const int32_t* buf, const int32_t* window, int64_t* s1, int64_t* s2) {
    for (int j = 0; j < 16; ++j) {
        int64_t a = 0, b = 0;
        const int32_t* p = buf + 16 + j;
        MP3_UNROLL(8)
        for (int k = 0; k < 8; ++k) {
            int64_t t = p[64 * k];
            a += window[j + 64 * k] * t;
            if (j) b -= window[32 - j + 64 * k] * t;
        }
        p = buf + 48 - j;
        MP3_UNROLL(8)
        for (int k = 0; k < 8; ++k) {
            int64_t t = p[64 * k];
            a -= window[32 + j + 64 * k] * t;
            if (j) b -= window[64 - j + 64 * k] * t;
        }
        s1[j] = a;
        s2[j] = b;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MP3_HAVE_AVX2 1
// The four window patterns of the sums above, laid out per tap group k and output j and
// widened to 64 bits, so that four outputs are summed at once.
alignas(32) int64_t gWinA[8][16], gWinB[8][16], gWinC[8][16], gWinD[8][16];

void BuildSimdWindow(const int32_t* window) {
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 16; ++j) {
            gWinA[k][j] = window[j + 64 * k];
            gWinB[k][j] = window[32 + j + 64 * k];
            gWinC[k][j] = j ? window[32 - j + 64 * k] : 0;
            gWinD[k][j] = j ? window[64 - j + 64 * k] : 0;
        }
}

__attribute__((target("avx2"))) void WindowSumsAvx2(const int32_t* buf, int64_t* s1, int64_t* s2) {
    for (int j0 = 0; j0 < 16; j0 += 4) {
        __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
        for (int k = 0; k < 8; ++k) {
            // Ring values for j0..j0+3 going up from 16 + j0, and going down from 48 - j0.
            __m256i up =
                _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 16 + j0 + 64 * k)));
            __m256i down =
                _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 45 - j0 + 64 * k)));
            down = _mm256_permute4x64_epi64(down, 0x1B);
            const __m256i wa = _mm256_load_si256(reinterpret_cast<const __m256i*>(&gWinA[k][j0]));
            const __m256i wb = _mm256_load_si256(reinterpret_cast<const __m256i*>(&gWinB[k][j0]));
            const __m256i wc = _mm256_load_si256(reinterpret_cast<const __m256i*>(&gWinC[k][j0]));
            const __m256i wd = _mm256_load_si256(reinterpret_cast<const __m256i*>(&gWinD[k][j0]));
            a = _mm256_add_epi64(a, _mm256_mul_epi32(wa, up));
            a = _mm256_sub_epi64(a, _mm256_mul_epi32(wb, down));
            b = _mm256_sub_epi64(b, _mm256_mul_epi32(wc, up));
            b = _mm256_sub_epi64(b, _mm256_mul_epi32(wd, down));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s1 + j0), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s2 + j0), b);
    }
}

bool gSimdAvailable = false;
#endif

bool gUseSimd = false;

}  // namespace

void MP3_InitSimdSynthesis() {
#ifdef MP3_HAVE_AVX2
    BuildSimdWindow(MP3_Window);
    gSimdAvailable = __builtin_cpu_supports("avx2");
    gUseSimd = gSimdAvailable;
#endif
}

bool MP3_SetSimdSynthesis(bool on) {
#ifdef MP3_HAVE_AVX2
    gUseSimd = on && gSimdAvailable;
    return gSimdAvailable;
#else
    (void)on;
    return false;
#endif
}

void MP3_SynthFilter(int32_t* ring, uint32_t* offset, const int32_t* window, int32_t* dither, int16_t* samples,
                     int stride, const int32_t* sbSamples) {
    int32_t x[32];
    for (int i = 0; i < 32; ++i) x[i] = std::clamp(sbSamples[i], -kSubbandLimit, kSubbandLimit);
    int32_t* buf = ring + *offset;
    MP3_Dct32(buf, x);
    std::copy(buf, buf + 32, buf + 512);

    int64_t s1[16], s2[16];
#ifdef MP3_HAVE_AVX2
    if (gUseSimd && window == MP3_Window)
        WindowSumsAvx2(buf, s1, s2);
    else
        WindowSumsScalar(buf, window, s1, s2);
#else
    WindowSumsScalar(buf, window, s1, s2);
#endif

    // Window taps carry 16 fraction bits, ring values 20: sums carry 36 and are rounded to 15.
    constexpr int kShift = 36 - 15;
    auto round = [](int64_t sum) -> int16_t {
        return static_cast<int16_t>(std::clamp<int64_t>((sum + (int64_t{1} << (kShift - 1))) >> kShift, -32768, 32767));
    };
    samples[0] = round(s1[0]);
    for (int j = 1; j < 16; ++j) {
        samples[j * stride] = round(s1[j]);
        samples[(32 - j) * stride] = round(s2[j]);
    }
    int64_t sum = 0;
    const int32_t* p = buf + 32;
    MP3_UNROLL(8)
    for (int k = 0; k < 8; ++k) sum -= static_cast<int64_t>(window[48 + 64 * k]) * p[64 * k];
    samples[16 * stride] = round(sum);
    *dither = 0;
    *offset = (*offset - 32) & 511;
}
