// MP3 codec: loading, frame reading, code tables, Layer III side information, scale factors,
// Huffman decoding, stereo processing and the per-frame driver.
#include "audio/MP3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "audio/MP3_header.h"
#include "base/ByteReader.h"

// One decoder record per loaded stream; MP3_Load fills the slot at MP3_SoundNumber and then
// advances that counter, and MP3_Destroy frees every slot and sets the counter back to 0.
MP3HeaderRecord* MP3_Header[MP3_SLOTS];
uint8_t MP3_SoundNumber;
// Set to 1 only at the end of BuildTables, once every shared table, the synthesis tables included,
// has been built.
uint8_t MP3_Init;

// Pair tables indexed by the entry number that MP3_HuffmanData gives; index 0 is never built,
// because entry 0 marks a region whose lines are all zero and HuffmanDecode never looks it up.
// MP3_QuadVlc holds the two count1 tables that Count1TableSelect chooses between.
valtorinque::HuffmanTable* MP3_Vlc;
valtorinque::HuffmanTable* MP3_QuadVlc;
// MP3_BandIndex[r][i] is the first spectral line of long band i at rate index r, and [r][22] is
// the total; ReadSideInfo halves these values to turn region boundaries into pair counts.
uint16_t MP3_BandIndex[9][23];
// Entry 4*value + (exponent & 3) holds a 31-bit mantissa in MP3_Table43Value and a right shift in
// MP3_Table43Exp; MP3_L3UnScale uses them for values of 15 and above.
const int MP3_Table43Size = 32828;
uint32_t* MP3_Table43Value;
int8_t* MP3_Table43Exp;
// MP3_ExpVal[x][v] is v^(4/3) * 2^((x-400)/4) in kLineBits fixed point, capped at kMaxLine, for
// the small values the pair codes carry; MP3_Exp is its v = 1 column, used by the count1 region.
int32_t MP3_ExpVal[512][16];
int32_t MP3_Exp[512];
// Intensity-stereo ratios in kRatioBits fixed point: MP3_Is is indexed [channel][position];
// MP3_IsLsf is indexed [ScalefacCompress & 1][channel][position].
int32_t MP3_Is[2][16];
int32_t MP3_IsLsf[2][2][32];
const uint8_t MP3_IDxTable[16] = {3, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

// Dequantised lines carry 23 fraction bits (the quietest lines of a granule keep their
// precision) and are bounded to 32.0: larger values only come from damaged data, and the bound
// keeps the stereo sums within 32 bits.
constexpr int kLineBits = 23;
// 32.0 is 2^28 in 23-bit fixed point, so a sum or difference of two bounded lines stays below
// 2^29.
constexpr int32_t kMaxLine = 32 << kLineBits;

// Stereo ratios carry 30 fraction bits; products are rounded.
constexpr int kRatioBits = 30;
constexpr int32_t kRatioOne = 1 << kRatioBits;
constexpr int32_t kInvSqrt2 = 759250125;  // 1 / sqrt(2)
// Q30 product rounded to nearest; for example, a = 1000 and b = kRatioOne/2 gives (1001 * 2^29) >>
// 30 = 500.
inline int32_t MulR(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b + (int64_t{1} << (kRatioBits - 1))) >> kRatioBits);
}

// ---- Header fields ----

int SideInfoBytes(int version, int channels) {
    // Version 3 is the layout with two granules per frame (see MP3_DecodeLayer3); the other
    // versions carry one granule and a shorter side information block.
    if (version == 3) return channels == 1 ? 17 : 32;
    return channels == 1 ? 9 : 17;
}

// Copies the fields of a frame header that ReadFrame has accepted, so the decoding stages can read
// them from the record.
void StoreHeader(MP3HeaderRecord* h, const MP3FrameHeader& f) {
    h->Version = f.Version;
    h->Layer = f.Layer;
    h->Protection = f.Protection;
    h->BitRateIndex = f.BitRateIndex;
    h->SampleRateIndex = f.SampleRateIndex;
    h->RateIndex = f.RateIndex;
    h->Padding = f.Padding;
    h->Private = f.Private;
    h->Mode = f.Mode;
    h->ModeExtension = f.ModeExtension;
    h->Copyright = f.Copyright;
    h->Original = f.Original;
    h->Emphasis = f.Emphasis;
    h->SampleRate = f.SampleRate;
    h->BitRate = f.BitRate;
}

// ---- Shared tables ----

// First-level width of the pair tables: most codes are shorter, the rest take a second look-up.
constexpr int kPairRootBits = 8;

// Runs once through MP3_InitTables. It builds the Huffman tables, the band starts, the power
// tables and the stereo ratios, then the synthesis tables.
void BuildTables() {
    // Never freed: a playback thread may still be decoding while the program's statics go away.
    MP3_Vlc = new valtorinque::HuffmanTable[16];
    MP3_QuadVlc = new valtorinque::HuffmanTable[2];
    // A scratch list of codes, reused for every table that is built.
    valtorinque::HuffmanCode codes[256];
    for (int i = 1; i < 16; ++i) {
        const MP3HuffTable& t = MP3_Huffman[i];
        int n = t.Size * t.Size;
        // Symbols (x << 5 | y), with 16 added when both values are non-zero.
        for (int j = 0; j < n; ++j) {
            int x = j / t.Size, y = j % t.Size;
            // Packs x above bit 5, y in the low four bits, and sets bit 4 when both are non-zero.
            // For example, x = 3 and y = 2 give 96 | 2 | 16 = 114, and HuffmanDecode recovers them
            // as 114 >> 5 = 3 and 114 & 15 = 2.
            codes[j] = {t.Codes[j], t.Bits[j], static_cast<uint16_t>(x << 5 | y | ((x && y) ? 16 : 0))};
        }
        MP3_Vlc[i].BuildFromCodes({codes, static_cast<size_t>(n)}, kPairRootBits, valtorinque::BitOrder::MsbFirst);
    }
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 16; ++j) codes[j] = {MP3_QuadCodes[i][j], MP3_QuadBits[i][j], static_cast<uint16_t>(j)};
        // Each count1 symbol is the 4-bit pattern of non-zero lines itself, which MP3_IDxTable
        // then takes apart.
        MP3_QuadVlc[i].BuildFromCodes({codes, 16}, 6, valtorinque::BitOrder::MsbFirst);
    }

    // Running sums of the long band widths; for example, widths 4, 4, 4 give starts 0, 4, 8 and a
    // next start of 12.
    for (int r = 0; r < 9; ++r) {
        int k = 0;
        for (int i = 0; i < 22; ++i) {
            MP3_BandIndex[r][i] = static_cast<uint16_t>(k);
            k += MP3_BandLong[r][i];
        }
        MP3_BandIndex[r][22] = static_cast<uint16_t>(k);
    }

    MP3_Table43Value = static_cast<uint32_t*>(std::calloc(MP3_Table43Size, sizeof(uint32_t)));
    MP3_Table43Exp = static_cast<int8_t*>(std::calloc(MP3_Table43Size, 1));
    // Entry i stands for (i>>2)^(4/3) * 2^((i&3)/4), split by frexp into a mantissa in [0.5, 1)
    // scaled to 31 bits and a shift that builds in the exponent bias of 400 (100 in whole powers
    // of two). For example, i = 4 gives mantissa 2^30 and shift 107; at exponent 400 the shift
    // becomes 7, and the result is 2^23, which is 1.0. Entry 0 stays zero from calloc.
    for (int i = 1; i < MP3_Table43Size; ++i) {
        double f = std::pow(static_cast<double>(i >> 2), 4.0 / 3.0) * std::pow(2.0, (i & 3) * 0.25);
        int e;
        double m = std::frexp(f, &e);
        MP3_Table43Value[i] = static_cast<uint32_t>(m * 2147483648.0 + 0.5);
        MP3_Table43Exp[i] = static_cast<int8_t>(31 + 100 - kLineBits - e);
    }
    for (int x = 0; x < 512; ++x) {
        for (int v = 0; v < 16; ++v) {
            // An exponent of 400 means a factor of 1. For example, x = 400 and v = 1 give 2^23
            // (1.0), and x = 404 gives 2^24.
            double f = std::pow(static_cast<double>(v), 4.0 / 3.0) * std::pow(2.0, (x - 400) * 0.25 + kLineBits);
            MP3_ExpVal[x][v] = static_cast<int32_t>(std::min(f, static_cast<double>(kMaxLine)));
        }
        MP3_Exp[x] = MP3_ExpVal[x][1];
    }
    // Position i gives tan(i*pi/12) / (1 + tan); the mirrored entry in MP3_Is[1] works out to 1/(1
    // + tan), so the two ratios of a position add up to one. Position 3 gives 0.5 each, and
    // position 6 is set directly to one, since its tangent has no finite value.
    for (int i = 0; i < 7; ++i) {
        int32_t v = kRatioOne;
        if (i != 6) {
            double f = std::tan(i * 3.14159265358979323846 / 12);
            v = static_cast<int32_t>(f / (1 + f) * kRatioOne + 0.5);
        }
        MP3_Is[0][i] = v;
        MP3_Is[1][6 - i] = v;
    }
    // Odd positions scale channel 0 and even positions scale channel 1 by 2^(e/4), while the other
    // channel keeps one. For example, j = 0 and i = 3 give e = -2, so channel 0 gets about 0.707;
    // i = 0 leaves both channels at one.
    for (int i = 0; i < 32; ++i) {  // positions up to 30 (five-bit factors, 31 at most is illegal)
        for (int j = 0; j < 2; ++j) {
            int e = -(j + 1) * ((i + 1) >> 1);
            int k = i & 1;
            MP3_IsLsf[j][k ^ 1][i] = static_cast<int32_t>(std::pow(2.0, e * 0.25) * kRatioOne + 0.5);
            MP3_IsLsf[j][k][i] = kRatioOne;
        }
    }
    MP3_InitSynthTables();
    MP3_Init = 1;
}

std::once_flag gTablesOnce;

}  // namespace

// call_once builds the tables once even when the first loads overlap, and makes every later call
// return at once.
void MP3_InitTables() { std::call_once(gTablesOnce, BuildTables); }

// ---- Scale factors and dequantisation ----

void MP3_LsfExpand(int* out, int v, int a, int b, int c) {
    if (c) {
        out[3] = v % c;
        v /= c;
    } else {
        out[3] = 0;
    }
    if (b) {
        out[2] = v % b;
        v /= b;
    } else {
        out[2] = 0;
    }
    out[1] = v % a;
    out[0] = v / a;
}

// Values past the table use its last entry. A shift above 31 underflows to 0, and a shift below 1
// would need a left shift, so the result saturates at kMaxLine; otherwise the mantissa is shifted
// right with rounding.
int32_t MP3_L3UnScale(int value, int exponent) {
    int k = 4 * value + (exponent & 3);
    if (k >= MP3_Table43Size) k = MP3_Table43Size - 1;
    int shift = MP3_Table43Exp[k] - (exponent >> 2);
    if (shift > 31) return 0;
    uint64_t m = MP3_Table43Value[k];
    if (shift < 1) return kMaxLine;
    uint64_t r = (m + (uint64_t{1} << (shift - 1))) >> shift;
    return static_cast<int32_t>(std::min<uint64_t>(r, kMaxLine));
}

// Produces one exponent per line (0..511, bias 400) in coded order: the long bands first, then
// each short band window by window. Each scale factor step lowers the exponent by 2 or 4 quarter
// powers of two, depending on ScalefacScale. For example, GlobalGain 210, factor 1 and scale 0
// give 398, a factor of 2^-0.5. Each subblock gain step lowers the exponent by 8, a factor of 1/4.
void MP3_ExponentsFromSF(const MP3HeaderRecord* h, const MP3Granule* g, int16_t* exponents) {
    const uint8_t* bstab = MP3_BandLong[h->RateIndex];
    int gain = static_cast<int>(g->GlobalGain) - 210;
    int shift = g->ScalefacScale + 1;
    int16_t* e = exponents;
    for (uint32_t i = 0; i < g->LongEnd; ++i) {
        int pre = g->Preflag ? MP3_PreTable[i] : 0;
        int v = std::clamp(gain - ((g->ScaleFactors[i] + pre) << shift) + 400, 0, 511);
        for (int j = 0; j < bstab[i]; ++j) *e++ = static_cast<int16_t>(v);
    }
    if (g->ShortStart < 13) {
        const uint8_t* sstab = MP3_BandShort[h->RateIndex];
        int gains[3];
        for (int w = 0; w < 3; ++w) gains[w] = gain - 8 * static_cast<int>(g->SubblockGain[w]);
        int k = static_cast<int>(g->LongEnd);
        for (uint32_t i = g->ShortStart; i < 13; ++i) {
            for (int w = 0; w < 3; ++w) {
                int v = std::clamp(gains[w] - (g->ScaleFactors[k++] << shift) + 400, 0, 511);
                for (int j = 0; j < sstab[i]; ++j) *e++ = static_cast<int16_t>(v);
            }
        }
    }
    // Lines past the bands (none for valid tables) get the lowest exponent.
    while (e < exponents + 576) *e++ = 0;
}

// ---- Huffman decoding of one granule and channel ----

int MP3_HuffmanDecode(MP3HeaderRecord* h, MP3Granule* g, const int16_t* exponents, int endBit) {
    // A local copy of the reader stays in registers through the loops.
    valtorinque::MsbBitReader b = h->Bits;
    // The granule must end at or after the current bit. Big-value pairs are decoded region by
    // region, then count1 quadruples up to endBit; all lines beyond that are zeroed. Returns -1 on
    // an invalid code or an overrun.
    if (endBit < 0 || static_cast<size_t>(endBit) < b.BitPosition()) return -1;
    const size_t end = static_cast<size_t>(endBit);
    int32_t* lines = g->SbHybrid;
    int s = 0;
    for (int i = 0; i < 3; ++i) {
        int pairs = static_cast<int>(g->RegionSize[i]);
        if (pairs == 0) continue;
        int sel = static_cast<int>(g->TableSelect[i]);
        int entry = MP3_HuffmanData[sel][0];
        int linbits = MP3_HuffmanData[sel][1];
        // A table with entry 0 codes nothing, and its lines are all zero.
        if (entry == 0) {
            std::memset(lines + s, 0, sizeof(int32_t) * 2 * pairs);
            s += 2 * pairs;
            continue;
        }
        const valtorinque::HuffmanTable& table = MP3_Vlc[entry];
        // Reads bits from b as it goes, so each value's extra bits and sign bit come before the
        // next code. A value of 15 is an escape: linbits extra bits are added to it, and the
        // result goes through MP3_L3UnScale.
        auto value = [&](int v, int line) -> int32_t {
            int exponent = exponents[line];
            int32_t out;
            if (v < 15) {
                out = MP3_ExpVal[exponent][v];
            } else {
                if (linbits) v += static_cast<int>(b.Get(linbits));
                out = MP3_L3UnScale(v, exponent);
            }
            return b.Get1() ? -out : out;
        };
        for (; pairs > 0; --pairs) {
            // Data that stops inside a region leaves the remaining pairs to be zeroed below.
            if (b.BitPosition() >= end) break;
            int sym = table.Decode(b);
            if (sym < 0) return -1;
            if (sym == 0) {
                lines[s] = lines[s + 1] = 0;
                s += 2;
                continue;
            }
            // y is masked with 15, not 31, because bit 4 is the both-non-zero flag that
            // BuildTables added.
            int x = sym >> 5, y = sym & 15;
            // Without the flag at most one of the two is non-zero, and y is tested first.
            if (sym & 16) {
                lines[s] = value(x, s);
                lines[s + 1] = value(y, s + 1);
            } else if (y) {
                lines[s] = 0;
                lines[s + 1] = value(y, s + 1);
            } else {
                lines[s] = value(x, s);
                lines[s + 1] = 0;
            }
            s += 2;
        }
        if (pairs > 0) {  // the data ended inside the region
            std::memset(lines + s, 0, sizeof(int32_t) * 2 * pairs);
            s += 2 * pairs;
        }
    }

    // Count1 region: quadruples of values 0 or 1.
    const valtorinque::HuffmanTable& quad = MP3_QuadVlc[g->Count1TableSelect];
    size_t lastPos = 0;
    bool dropped = false;
    // s <= 572 keeps the four lines of a quadruple within 576.
    while (s <= 572) {
        const size_t pos = b.BitPosition();
        if (pos >= end) {
            // Being past end, rather than exactly at it, means the last quadruple read over the
            // boundary; it is dropped only when a quadruple was actually read.
            if (pos > end && lastPos) {
                // Some encoders declare a length that ends inside the last quadruple: drop it.
                s -= 4;
                dropped = true;
            }
            break;
        }
        lastPos = pos;
        int code = quad.Decode(b);
        if (code < 0) return -1;
        lines[s] = lines[s + 1] = lines[s + 2] = lines[s + 3] = 0;
        // Peels off the set bits from the highest down; each non-zero line takes the count1
        // magnitude at its own exponent, followed by one sign bit.
        while (code) {
            int idx = MP3_IDxTable[code];
            int line = s + idx;
            code ^= 8 >> idx;
            int32_t v = MP3_Exp[exponents[line]];
            lines[line] = b.Get1() ? -v : v;
        }
        s += 4;
    }
    std::memset(lines + s, 0, sizeof(int32_t) * (576 - s));
    // An overrun that was not absorbed by dropping the last quadruple means the data is damaged.
    if (!dropped && b.BitPosition() > end) return -1;
    // The reader is stored and then moved to endBit, so it ends at the granule's declared end even
    // when the coded data stopped short.
    h->Bits = b;
    h->Bits.Seek(end);
    return 0;
}

// ---- Stereo processing and reordering ----

void MP3_ComputeStereo(const MP3HeaderRecord* h, MP3Granule* g0, MP3Granule* g1) {
    // The mode extension counts only in joint-stereo frames (Mode 1): bit 0 turns on intensity
    // stereo and bit 1 turns on mid/side.
    int modeExt = h->Mode == 1 ? h->ModeExtension : 0;
    if (modeExt & 1) {
        // The illegal position, which marks a band as not intensity-coded: 7 for MPEG-1; for the
        // low sampling frequencies the largest value of the band's factor length.
        const bool lsf = h->Version != 3;
        const int32_t* ratio0 = lsf ? MP3_IsLsf[g1->ScalefacCompress & 1][0] : MP3_Is[0];
        const int32_t* ratio1 = lsf ? MP3_IsLsf[g1->ScalefacCompress & 1][1] : MP3_Is[1];
        auto legal = [&](int index) {
            int sf = g1->ScaleFactors[index];
            return lsf ? sf < g1->IsLimit[index] : sf < 7;
        };
        const uint8_t* bandShort = MP3_BandShort[h->RateIndex];
        const uint8_t* bandLong = MP3_BandLong[h->RateIndex];
        int32_t* tab0 = g0->SbHybrid + 576;
        int32_t* tab1 = g1->SbHybrid + 576;
        bool nonZeroShort[3] = {false, false, false};
        auto intensity = [&](int len, int index, bool& nonZero) {
            bool isCoded = false;
            if (!nonZero) {
                for (int j = 0; j < len; ++j)
                    if (tab1[j] != 0) {
                        nonZero = true;
                        break;
                    }
                isCoded = !nonZero && legal(index);
            }
            if (isCoded) {
                int sf = g1->ScaleFactors[index];
                int32_t v1 = ratio0[sf], v2 = ratio1[sf];
                for (int j = 0; j < len; ++j) {
                    int32_t t = tab0[j];
                    tab0[j] = MulR(t, v1);
                    tab1[j] = MulR(t, v2);
                }
            } else if (modeExt & 2) {
                for (int j = 0; j < len; ++j) {
                    int32_t a = tab0[j], b = tab1[j];
                    tab0[j] = MulR(a + b, kInvSqrt2);
                    tab1[j] = MulR(a - b, kInvSqrt2);
                }
            }
        };
        // The index of the first factor of band 11, counted past LongEnd. For example, with
        // ShortStart = LongEnd = 0 it starts at 36; band 12 and band 11 both use 33..35, band 10
        // uses 30..32, and band 0 reaches 0.
        int k = (13 - static_cast<int>(g1->ShortStart)) * 3 + static_cast<int>(g1->LongEnd) - 3;
        for (int i = 12; i >= static_cast<int>(g1->ShortStart); --i) {
            if (i != 11) k -= 3;  // band 12 has no factors of its own: it uses band 11's
            int len = bandShort[i];
            for (int l = 2; l >= 0; --l) {
                tab0 -= len;
                tab1 -= len;
                intensity(len, k + l, nonZeroShort[l]);
            }
        }
        // The long bands below the short part start out non-zero if any short window already held
        // a non-zero line.
        bool nonZero = nonZeroShort[0] || nonZeroShort[1] || nonZeroShort[2];
        for (int i = static_cast<int>(g1->LongEnd) - 1; i >= 0; --i) {
            int len = bandLong[i];
            tab0 -= len;
            tab1 -= len;
            // Long band 21 has no factor of its own and takes band 20's.
            intensity(len, i == 21 ? 20 : i, nonZero);
        }
    } else if (modeExt & 2) {
        // Mid/side only: the 1/sqrt(2) is already in the global gain.
        int32_t* a = g0->SbHybrid;
        int32_t* b = g1->SbHybrid;
        // ReadSideInfo lowered the global gain by 2 quarter steps (a factor of 2^-0.5) for this
        // mode, so a plain sum and difference already come out scaled.
        for (int i = 0; i < 576; ++i) {
            int32_t l = a[i], r = b[i];
            a[i] = l + r;
            b[i] = l - r;
        }
    }
}

// Only short blocks change. Within each short band the three windows are stored one after another
// (w0[0..len), w1, w2); the loop interleaves them line by line, so len = 4 becomes w0[0] w1[0]
// w2[0] w0[1] and so on. A mixed block keeps its long lines at the front.
void MP3_ReOrderBlock(const MP3HeaderRecord* h, MP3Granule* g) {
    if (g->BlockType != 2) return;
    int32_t* ptr = g->SbHybrid;
    if (g->SwitchPoint) ptr += h->RateIndex != 8 ? 36 : 48;
    int32_t tmp[576];
    for (uint32_t i = g->ShortStart; i < 13; ++i) {
        int len = MP3_BandShort[h->RateIndex][i];
        int32_t* dst = tmp;
        for (int j = 0; j < len; ++j) {
            *dst++ = ptr[j];
            *dst++ = ptr[len + j];
            *dst++ = ptr[2 * len + j];
        }
        std::memcpy(ptr, tmp, sizeof(int32_t) * 3 * len);
        ptr += 3 * len;
    }
}

// ---- Side information and main data ----

namespace {

// Reads main_data_begin, the private bits and scfsi, then the fields of each granule and channel.
// Every field is read even after a bad value turns up, so the bit position stays correct; the
// return value reports whether all values were in range.
bool ReadSideInfo(MP3HeaderRecord* h, int channels, int granules, int& mainDataBegin) {
    valtorinque::MsbBitReader& r = h->Bits;
    bool lsf = h->Version != 3;
    int modeExt = h->Mode == 1 ? h->ModeExtension : 0;
    if (!lsf) {
        mainDataBegin = static_cast<int>(r.Get(9));
        // Skips the private bits: 3 in two-channel frames and 5 in single-channel frames.
        r.Get(channels == 2 ? 3 : 5);
        for (int ch = 0; ch < channels; ++ch) {
            h->Granules[0][ch].Scfsi = 0;
            // Only granule 1 can reuse granule 0's factors, so granule 0's scfsi is zero.
            h->Granules[1][ch].Scfsi = static_cast<uint8_t>(r.Get(4));
        }
    } else {
        mainDataBegin = static_cast<int>(r.Get(8));
        // One private bit per channel in the low-rate layout.
        r.Get(channels);
        for (int ch = 0; ch < channels; ++ch) h->Granules[0][ch].Scfsi = 0;
    }
    bool ok = true;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            MP3Granule* g = &h->Granules[gr][ch];
            g->Part23Length = r.Get(12);
            g->BigValues = r.Get(9);
            g->GlobalGain = r.Get(8);
            // The mid/side-only case that MP3_ComputeStereo relies on; the gain is floored at 0.
            if (modeExt == 2) g->GlobalGain = g->GlobalGain >= 2 ? g->GlobalGain - 2 : 0;
            g->ScalefacCompress = r.Get(lsf ? 9 : 4);
            uint32_t regionEnd[3];
            if (r.Get1()) {
                g->BlockType = static_cast<uint8_t>(r.Get(2));
                if (g->BlockType == 0) ok = false;  // window switching requires a non-normal block
                g->SwitchPoint = static_cast<uint8_t>(r.Get1());
                for (int i = 0; i < 2; ++i) g->TableSelect[i] = r.Get(5);
                // Window switching gives only two table selects, and region 1 runs to pair 288, so
                // region 2 ends up empty.
                g->TableSelect[2] = 0;
                for (int i = 0; i < 3; ++i) g->SubblockGain[i] = r.Get(3);
                if (h->RateIndex >= 6) {
                    // MPEG-2.5: region 0 ends at long band 6 (short blocks) or 8 (others), which at 8 kHz
                    // differs from the fixed MPEG-2 sizes.
                    regionEnd[0] = MP3_BandIndex[h->RateIndex][(g->BlockType == 2 && !g->SwitchPoint) ? 6 : 8] >> 1;
                } else if (g->BlockType == 2) {
                    regionEnd[0] = 18;
                } else {
                    regionEnd[0] = h->RateIndex <= 2 ? 18 : 27;
                }
                regionEnd[1] = 288;
            } else {
                g->BlockType = 0;
                g->SwitchPoint = 0;
                for (int i = 0; i < 3; ++i) g->TableSelect[i] = r.Get(5);
                g->SubblockGain[0] = g->SubblockGain[1] = g->SubblockGain[2] = 0;
                int a1 = static_cast<int>(r.Get(4));
                int a2 = static_cast<int>(r.Get(3));
                // Region boundaries in pairs. For example, a1 = 7 ends region 0 at half the start
                // of long band 8. The min keeps the index at or below 22.
                regionEnd[0] = MP3_BandIndex[h->RateIndex][a1 + 1] >> 1;
                regionEnd[1] = MP3_BandIndex[h->RateIndex][std::min(a1 + a2 + 2, 22)] >> 1;
            }
            regionEnd[2] = 288;
            if (g->BigValues > 288) ok = false;
            uint32_t prev = 0;
            // Region ends are clipped to BigValues and never fall back. For example, BigValues 100
            // with ends 18, 288 and 288 gives sizes 18, 82 and 0.
            for (int i = 0; i < 3; ++i) {
                uint32_t e = std::min(regionEnd[i], g->BigValues);
                e = std::max(e, prev);
                g->RegionSize[i] = e - prev;
                prev = e;
            }
            // LongEnd is the number of long bands coded before the short part, and ShortStart is
            // the first short band; together they describe pure long, mixed and pure short blocks.
            if (g->BlockType == 2) {
                if (g->SwitchPoint) {
                    g->LongEnd = h->RateIndex <= 2 ? 8 : h->RateIndex != 8 ? 6 : 4;
                    g->ShortStart = h->RateIndex != 8 ? 3 : 2;
                } else {
                    g->LongEnd = 0;
                    g->ShortStart = 0;
                }
            } else {
                g->LongEnd = 22;
                g->ShortStart = 13;
            }
            // The low-rate layout has no preflag bit here; ReadScaleFactors sets it from
            // ScalefacCompress.
            g->Preflag = lsf ? 0 : r.Get1();
            g->ScalefacScale = static_cast<uint8_t>(r.Get1());
            g->Count1TableSelect = static_cast<uint8_t>(r.Get1());
        }
    }
    return ok;
}

// Fills all 40 factor entries of the granule. Version 3 takes its two lengths from MP3_Slen. The
// low-rate layout unpacks up to four lengths from ScalefacCompress and also records each factor's
// illegal intensity position in IsLimit.
void ReadScaleFactors(MP3HeaderRecord* h, int gr, int ch) {
    valtorinque::MsbBitReader& r = h->Bits;
    MP3Granule* g = &h->Granules[gr][ch];
    uint8_t* sf = g->ScaleFactors;
    if (h->Version == 3) {
        int slen1 = MP3_Slen[0][g->ScalefacCompress & 15];
        int slen2 = MP3_Slen[1][g->ScalefacCompress & 15];
        int j = 0;
        auto read = [&](int n, int len) {
            for (int i = 0; i < n; ++i) sf[j++] = len ? static_cast<uint8_t>(r.Get(len)) : 0;
        };
        if (g->BlockType == 2) {
            // Mixed: 8 long factors plus 9 short ones with slen1, then 18 with slen2. The three
            // zeros that follow are short band 12's factors in both cases.
            read(g->SwitchPoint ? 17 : 18, slen1);
            read(18, slen2);
            for (int i = 0; i < 3; ++i) sf[j++] = 0;
        } else {
            static const int kGroup[4] = {6, 5, 5, 5};
            for (int k = 0; k < 4; ++k) {
                int n = kGroup[k];
                // Groups of 6, 5, 5 and 5 long bands; scfsi bit (8 >> k) copies group k from
                // granule 0, and long band 21 gets a zero factor.
                if (gr == 1 && (g->Scfsi & (8 >> k))) {
                    std::memcpy(sf + j, h->Granules[0][ch].ScaleFactors + j, n);
                    j += n;
                } else {
                    read(n, k < 2 ? slen1 : slen2);
                }
            }
            sf[j++] = 0;
        }
        while (j < 40) sf[j++] = 0;
        return;
    }
    int slen[4];
    int table;
    int kind = g->BlockType == 2 ? (g->SwitchPoint ? 2 : 1) : 0;
    int sfc = static_cast<int>(g->ScalefacCompress);
    // Channel 1 of an intensity-coded frame uses half of ScalefacCompress and tables 3 to 5.
    bool intensity = h->Mode == 1 && (h->ModeExtension & 1) && ch == 1;
    if (intensity) {
        int v = sfc >> 1;
        if (v < 180) {
            MP3_LsfExpand(slen, v, 6, 6, 0);
            table = 3;
        } else if (v < 244) {
            MP3_LsfExpand(slen, v - 180, 4, 4, 0);
            table = 4;
        } else {
            MP3_LsfExpand(slen, v - 244, 3, 0, 0);
            table = 5;
        }
    } else {
        if (sfc < 400) {
            MP3_LsfExpand(slen, sfc, 5, 4, 4);
            table = 0;
        } else if (sfc < 500) {
            MP3_LsfExpand(slen, sfc - 400, 5, 4, 0);
            table = 1;
        } else {
            MP3_LsfExpand(slen, sfc - 500, 3, 0, 0);
            table = 2;
            // ScalefacCompress 500 and above also turns on preflag in this layout.
            g->Preflag = 1;
        }
    }
    int j = 0;
    for (int k = 0; k < 4; ++k) {
        int n = MP3_LsfNsf[table][kind][k];
        for (int i = 0; i < n && j < 40; ++i, ++j) {
            sf[j] = slen[k] ? static_cast<uint8_t>(r.Get(slen[k])) : 0;
            // The largest value that fits the factor's length, which MP3_ComputeStereo treats as
            // the illegal position; for example, length 3 gives 7.
            g->IsLimit[j] = static_cast<uint8_t>((1 << slen[k]) - 1);
        }
    }
    for (; j < 40; ++j) sf[j] = g->IsLimit[j] = 0;
}

}  // namespace

namespace {

// The Xing/Info tag of an encoder's information frame, right after the side information; some
// encoders place it there without counting the checksum of a protected frame.
const uint8_t* InfoTag(const MP3HeaderRecord* h) {
    const int channels = h->Mode == 3 ? 1 : 2;
    const int side = SideInfoBytes(h->Version, channels);
    // Tries the offset after the checksum first, then the one without it. A match needs the 4-byte
    // name and the 4-byte flags inside the frame.
    for (int crc : {h->Protection ? 2 : 0, 0}) {
        const uint8_t* p = h->FrameBuffer + 4 + crc + side;
        if (p + 8 <= h->FrameBuffer + h->FrameSize &&
            (std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "Info", 4) == 0))
            return p;
    }
    return nullptr;
}

// CRC-16 (polynomial 0x8005, start 0xFFFF) over the header's last two bytes and the side
// information, as the frame's protection field carries it.
int Crc16(const uint8_t* frame, int sideBytes) {
    // Bitwise, most significant bit first. The side information starts at byte 6, after the 4
    // header bytes and the 2 checksum bytes.
    uint32_t crc = 0xFFFF;
    auto feed = [&crc](uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            uint32_t top = (crc >> 15) & 1;
            crc = (crc << 1) & 0xFFFF;
            if (top ^ ((byte >> bit) & 1u)) crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    for (int i = 0; i < sideBytes; ++i) feed(frame[6 + i]);
    return static_cast<int>(crc);
}

}  // namespace

// Decodes the granules of the frame in FrameBuffer into the sub-band samples; returns the time
// slots produced per channel, 0 for an encoder's information frame, or -1 when the frame cannot
// be used at all.
int MP3_DecodeLayer3(MP3HeaderRecord* h) {
    const int channels = h->Mode == 3 ? 1 : 2;
    const int granules = h->Version == 3 ? 2 : 1;
    const int frameBytes = h->FrameSize - 4;
    // A reader over the frame body after the 4 header bytes; the max keeps the length from going
    // negative.
    h->Bits = valtorinque::MsbBitReader({h->FrameBuffer + 4, static_cast<size_t>(std::max(frameBytes, 0))});
    int crc = h->Protection ? 2 : 0;
    if (crc) h->Bits.Skip(16);
    int sideBytes = SideInfoBytes(h->Version, channels);
    int mainBytes = frameBytes - crc - sideBytes;
    // A frame too short to hold its side information cannot be decoded at all.
    if (mainBytes < 0) return -1;
    int mainDataBegin = 0;
    bool sideOk = ReadSideInfo(h, channels, granules, mainDataBegin);
    // A frame whose side information fails its checksum is muted rather than decoded wrongly.
    if (crc && Crc16(h->FrameBuffer, sideBytes) != (h->FrameBuffer[4] << 8 | h->FrameBuffer[5])) sideOk = false;

    const uint8_t* main = h->FrameBuffer + 4 + crc + sideBytes;
    // A frame that carries an encoder's information tag (Xing, Info, VBRI) instead of audio.
    const bool infoTag = InfoTag(h) != nullptr;
    // The VBRI name sits at a fixed offset of 36 bytes from the start of the frame.
    const bool vbriTag = frameBytes >= 36 && std::memcmp(h->FrameBuffer + 4 + 32, "VBRI", 4) == 0;
    // An information frame yields no samples and empties the reservoir; the caller skips it.
    if (mainDataBegin == 0 && (infoTag || vbriTag)) {
        h->ReservoirSize = 0;
        return 0;
    }

    // Main data: what the reservoir holds, followed by this frame's part.
    int held = h->ReservoirSize;
    // main_data_begin counts bytes back from the end of the reservoir. For example, 300 bytes held
    // and begin 120 put the first granule at bit 180 * 8 = 1440.
    std::memcpy(h->MainData, h->Reservoir, static_cast<size_t>(held));
    std::memcpy(h->MainData + held, main, static_cast<size_t>(mainBytes));
    int total = held + mainBytes;
    // A begin larger than what is held refers to frames that were never read, such as the first
    // frames after MP3_Rewind, so every granule of this frame is silent.
    bool haveData = sideOk && mainDataBegin <= held;
    int startBit = (held - mainDataBegin) * 8;
    const int totalBits = total * 8;

    h->Bits = valtorinque::MsbBitReader({h->MainData, static_cast<size_t>(total)});
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            MP3Granule* g = &h->Granules[gr][ch];
            // The part2_3 lengths of the granules follow one another, so each end is the next
            // start.
            int endBit = startBit + static_cast<int>(g->Part23Length);
            bool ok = haveData && endBit <= totalBits;
            if (ok) {
                h->Bits.Seek(static_cast<size_t>(startBit));
                ReadScaleFactors(h, gr, ch);
                MP3_ExponentsFromSF(h, g, h->Exponents);
                ok = MP3_HuffmanDecode(h, g, h->Exponents, endBit) == 0;
            }
            // A granule whose data is missing or damaged is silent; the frame keeps its length.
            if (!ok) std::memset(g->SbHybrid, 0, sizeof g->SbHybrid);
            // With bad side information, the granule is treated as a long block so that the later
            // stages take the plain path.
            if (!ok && !sideOk) {
                g->BlockType = 0;
                g->SwitchPoint = 0;
                g->LongEnd = 22;
                g->ShortStart = 13;
            }
            startBit = endBit;
        }
        // Stereo runs before reordering, because it walks the short bands window by window in
        // coded order.
        if (channels == 2) MP3_ComputeStereo(h, &h->Granules[gr][0], &h->Granules[gr][1]);
        for (int ch = 0; ch < channels; ++ch) {
            MP3Granule* g = &h->Granules[gr][ch];
            MP3_ReOrderBlock(h, g);
            MP3_ComputeAntialias(h, g);
            // Each granule fills 18 time slots, so granule 1 starts at slot 18.
            MP3_ComputeIMDCT(h, g, &h->SbSamples[ch][18 * gr][0], h->MdctBuf[ch]);
        }
    }

    // The tail of the main data stays for the frames that refer back into it.
    int keep = std::min(total, 512);
    std::memmove(h->Reservoir, h->MainData + total - keep, static_cast<size_t>(keep));
    h->ReservoirSize = keep;
    return granules * 18;
}

// Returns the bytes of 16-bit interleaved PCM written, or MP3_DecodeLayer3's 0 or -1 unchanged.
int MP3_Decode(MP3HeaderRecord* h, int16_t* pcm) {
    int slots = MP3_DecodeLayer3(h);
    if (slots <= 0) return slots;
    const int channels = h->Mode == 3 ? 1 : 2;
    const int out = h->OutChannels;
    // Each slot yields 32 samples per channel, written interleaved with a stride of 32 * channels.
    if (channels == out) {
        for (int ch = 0; ch < channels; ++ch) {
            int16_t* p = pcm + ch;
            for (int i = 0; i < slots; ++i, p += 32 * channels)
                MP3_SynthFilter(h->SynthBuf[ch], &h->SynthBufOffset[ch], MP3_Window, &h->DitherState[ch], p, channels,
                                h->SbSamples[ch][i]);
        }
    } else if (channels == 1) {  // a mono frame in a stereo stream: both channels carry it
        int16_t* p = pcm;
        for (int i = 0; i < slots; ++i, p += 64)
            MP3_SynthFilter(h->SynthBuf[0], &h->SynthBufOffset[0], MP3_Window, &h->DitherState[0], p, 2,
                            h->SbSamples[0][i]);
        // Copies each left sample into the right position of its pair.
        for (int i = 0; i < slots * 32; ++i) pcm[2 * i + 1] = pcm[2 * i];
    } else {  // a stereo frame in a mono stream: the channels are mixed
        int16_t tmp[1152 * 2];
        for (int ch = 0; ch < 2; ++ch) {
            int16_t* p = tmp + ch;
            for (int i = 0; i < slots; ++i, p += 64)
                MP3_SynthFilter(h->SynthBuf[ch], &h->SynthBufOffset[ch], MP3_Window, &h->DitherState[ch], p, 2,
                                h->SbSamples[ch][i]);
        }
        // An average; for example, 1000 and -2000 give -500.
        for (int i = 0; i < slots * 32; ++i) pcm[i] = static_cast<int16_t>((tmp[2 * i] + tmp[2 * i + 1]) >> 1);
    }
    // For example, a two-granule stereo frame gives 36 * 32 * 2 * 2 = 4608 bytes.
    return slots * 32 * out * 2;
}

// ---- Frame reading ----

namespace {

// Measures the frame length of a free-format stream: the distance to the next header of the
// same stream. Leaves the file where it was.
int MeasureFreeFormat(FILE* file, long frameStart, const uint8_t* head, int padding) {
    // Searches the bytes after the header, starting past the side information, for a header of the
    // same stream. The length is the distance to that header minus this frame's padding, so the
    // cached size excludes padding; 0 means no header was found.
    uint8_t buf[MP3_FRAME_CAPACITY + 8];
    if (std::fseek(file, frameStart + 4, SEEK_SET) != 0) return 0;
    size_t n = std::fread(buf, 1, sizeof buf, file);
    std::fseek(file, frameStart + 4, SEEK_SET);
    int minimum = 4 + SideInfoBytes((head[1] >> 3) & 3, (head[3] >> 6) == 3 ? 1 : 2);
    for (size_t i = static_cast<size_t>(minimum - 4); i + 3 < n; ++i) {
        if (MP3_SameFreeFormatStream(head, buf + i)) {
            int length = static_cast<int>(i) + 4 - padding;
            return length;
        }
    }
    return 0;
}

// Scans byte by byte from the file position for a sync pattern and checks the layer, the stream's
// version and rate (once locked) and the size. On success the whole frame is in FrameBuffer and
// the file sits at the next frame; it returns 0 at the end of the data.
int ReadFrame(FILE* file, MP3HeaderRecord* h) {
    long pos = std::ftell(file);
    if (pos < 0) return 0;
    const long entry = pos;
    const long end = static_cast<long>(h->DataEnd);
    // Locked once MP3_Load has set OutChannels; before that, the first frames fix StreamVersion
    // and StreamRateIndex.
    const bool locked = h->OutChannels != 0;
    int c0 = std::getc(file);
    for (;;) {
        if (c0 == EOF || pos + 4 > end) return 0;
        if (c0 != 0xFF) {
            ++pos;
            c0 = std::getc(file);
            continue;
        }
        int c1 = std::getc(file);
        if (c1 == EOF) return 0;
        // The rejected byte is kept as the next c0, since it may itself be 0xFF.
        if ((c1 & 0xE0) != 0xE0) {
            ++pos;
            c0 = c1;
            continue;
        }
        int c2 = std::getc(file);
        int c3 = std::getc(file);
        if (c2 == EOF || c3 == EOF) return 0;
        uint8_t head[4] = {0xFF, static_cast<uint8_t>(c1), static_cast<uint8_t>(c2), static_cast<uint8_t>(c3)};
        const MP3FrameHeader f = MP3_ParseFrameHeader(head[1], head[2], head[3]);
        bool valid = MP3_IsLayer3(f);
        if (valid && locked) valid = f.Version == h->StreamVersion && f.SampleRateIndex == h->StreamRateIndex;
        int size = 0;
        if (valid) {
            if (f.BitRateIndex == 0) {
                // Measured at the first free-format frame and reused for every later one.
                if (h->FreeFormatSize == 0)
                    h->FreeFormatSize = static_cast<uint16_t>(MeasureFreeFormat(file, pos, head, f.Padding));
                size = h->FreeFormatSize ? h->FreeFormatSize + f.Padding : 0;
            } else {
                size = static_cast<int>(MP3_FrameLength(f));
            }
            int channels = f.Mode == 3 ? 1 : 2;
            if (size < 4 + SideInfoBytes(f.Version, channels) || size > MP3_FRAME_CAPACITY) valid = false;
        }
        // A frame that runs past DataEnd is cut off, which ends the stream.
        if (valid && pos + size > end) return 0;  // the last frame is cut off
        if (valid) {
            size_t body = static_cast<size_t>(size - 4);
            if (std::fread(h->FrameBuffer + 4, 1, body, file) != body) return 0;
            // After skipped bytes (or for a stream's first frame) the next header must follow where
            // this one says, so that a sync pattern inside damaged data is not taken for a frame.
            if (pos != entry || !locked) {
                uint8_t next[4];
                long after = pos + size;
                // When there is no room for a next header, the frame is accepted without that
                // check.
                if (after + 4 <= end && std::fread(next, 1, 4, file) == 4) {
                    const MP3FrameHeader nf = MP3_ParseFrameHeader(next[1], next[2], next[3]);
                    bool follows = next[0] == 0xFF && MP3_IsLayer3(nf) && MP3_SameStream(f, nf);
                    std::fseek(file, after, SEEK_SET);
                    if (!follows) valid = false;
                }
            }
        }
        if (!valid) {
            // Goes back to one byte past the rejected sync, so the bytes already read are scanned
            // again.
            std::fseek(file, pos + 1, SEEK_SET);
            ++pos;
            c0 = std::getc(file);
            continue;
        }
        std::memcpy(h->FrameBuffer, head, 4);
        StoreHeader(h, f);
        h->FrameSize = static_cast<uint16_t>(size);
        return 1;
    }
}

}  // namespace

int MP3_LoadFrame(FILE* file, uint8_t number) {
    MP3HeaderRecord* h = MP3_GetHeader(number);
    if (!h || !file) return 0;
    return ReadFrame(file, h);
}

// ---- Codec interface ----

namespace {

// Reads the Xing/Info frame's LAME extension: the encoder delay and padding that gapless
// playback trims, so that a looping file has no pause at its seam.
void ReadEncoderTag(MP3HeaderRecord* h) {
    // Reads the flags after the tag name, then the frame count when flag 1 is set, and skips the
    // bytes, table of contents and quality fields their flags announce.
    const uint8_t* p = InfoTag(h);
    const uint8_t* end = h->FrameBuffer + h->FrameSize;
    if (!p) return;
    uint32_t flags = valtorinque::ByteReader({p + 4, 4}).U32BE();
    p += 8;
    uint32_t frames = 0;
    if (flags & 1) {
        if (end - p < 4) return;
        frames = valtorinque::ByteReader({p, 4}).U32BE();
        p += 4;
    }
    if (flags & 2) p += 4;
    if (flags & 4) p += 100;
    if (flags & 8) p += 4;
    // LAME extension: 9 bytes of encoder name, 12 bytes of settings, then delay and padding.
    if (end - p < 24 || std::memcmp(p, "LAME", 4) != 0) return;
    const uint8_t* dp = p + 21;
    // Two 12-bit values in three bytes. For example, 0x24 0x00 0x5C give delay 576 and padding 92.
    uint32_t delay = static_cast<uint32_t>(dp[0] << 4 | dp[1] >> 4);
    uint32_t padding = static_cast<uint32_t>((dp[1] & 0x0F) << 8 | dp[2]);
    const uint32_t spf = h->Version == 3 ? 1152 : 576;
    h->GaplessSkip = delay + 529;
    uint64_t total = static_cast<uint64_t>(frames) * spf;
    // For example, 100 frames of 1152 with delay 576 and padding 92 give 115200 - 668 = 114532
    // samples; 0 means no limit.
    h->GaplessLength = (frames && total > delay + padding) ? static_cast<uint32_t>(total - delay - padding) : 0;
}

}  // namespace

// Accepts null, and frees the frame buffer before the record.
static void FreeRecord(MP3HeaderRecord* h) {
    if (!h) return;
    std::free(h->FrameBuffer);
    std::free(h);
}

void MP3_Load(const char* path) {
    if (MP3_SoundNumber >= MP3_SLOTS || path == nullptr) return;
    FILE* file = std::fopen(path, "rb");
    if (!file) return;
    MP3_InitTables();
    auto* h = static_cast<MP3HeaderRecord*>(std::calloc(1, sizeof(MP3HeaderRecord)));
    if (h) h->FrameBuffer = static_cast<uint8_t*>(std::calloc(MP3_FRAME_CAPACITY, 1));
    if (!h || !h->FrameBuffer) {
        FreeRecord(h);
        std::fclose(file);
        return;
    }
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    // The size is limited to 31 bits so that positions fit in long and uint32_t.
    h->FileSize = size < 0 ? 0 : static_cast<uint32_t>(std::min<long>(size, 0x7FFFFFFF));
    h->DataEnd = h->FileSize;
    // A trailing ID3v1 tag is 128 bytes that ReadFrame must not scan.
    if (MP3_ReadId3v1(file, h->FileSize, h)) h->DataEnd = h->FileSize - 128;
    h->DataBegin = std::min(MP3_ReadId3v2(file, h), h->DataEnd);
    h->FrameSize = MP3_FRAME_CAPACITY;
    std::fseek(file, h->DataBegin, SEEK_SET);
    bool found = ReadFrame(file, h);
    if (!found && h->DataBegin > 0) {
        // A tag whose size field overshoots the audio: look for frames from the start instead.
        h->DataBegin = 0;
        std::fseek(file, 0, SEEK_SET);
        found = ReadFrame(file, h);
    }
    if (!found) {
        std::fclose(file);
        FreeRecord(h);
        return;
    }
    h->StreamVersion = h->Version;
    h->StreamRateIndex = h->SampleRateIndex;
    // The PCM layout must not change mid-stream: a stream that starts with single-channel frames
    // but has stereo frames later plays as stereo throughout.
    // The scan covers the first minute or so; a stereo frame after that is mixed down.
    uint16_t channels = h->Mode == 3 ? 1 : 2;
    h->OutChannels = channels;
    // Stops at the first stereo frame, after 2500 frames, or at the end of the data.
    for (int frames = 0; channels == 1 && frames < 2500 && ReadFrame(file, h); ++frames)
        if (h->Mode != 3) channels = 2;
    // The header fields describe the first frame.
    std::fseek(file, h->DataBegin, SEEK_SET);
    // Reads the first frame again, so that FrameBuffer and the header fields (and ReadEncoderTag)
    // see it.
    ReadFrame(file, h);
    std::fclose(file);
    ReadEncoderTag(h);
    h->Channels = channels;
    h->OutChannels = channels;
    h->BitsPerSample = 16;
    h->StartPending = 1;
    // MP3_SetSoundNumber can point back at an occupied slot, whose record is freed here.
    FreeRecord(MP3_Header[MP3_SoundNumber]);  // a slot reused after MP3_SetSoundNumber
    MP3_Header[MP3_SoundNumber] = h;
    ++MP3_SoundNumber;
}

// Writes little-endian 16-bit PCM. Bytes left over from the previous call go out first; then
// frames are decoded until the room is full or the data ends.
void MP3_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number) {
    if (!size) return;
    MP3HeaderRecord* h = MP3_GetHeader(number);
    uint32_t room = *size;
    *size = 0;
    if (!h || !dst || !file) return;
    uint32_t written = 0;
    // Copies only what still fits and returns that count.
    auto deliver = [&](const uint8_t* bytes, uint32_t n) -> uint32_t {
        uint32_t take = std::min(n, room - written);
        std::memcpy(dst + written, bytes, take);
        written += take;
        return take;
    };
    if (h->StartPending) {  // a leading tag is skipped here: frame syncs inside it are no audio
        if (std::fseek(file, h->DataBegin, SEEK_SET) != 0) return;
        h->StartPending = 0;
    }
    // When these leftovers fill the room, written equals room and no new frame is read.
    if (h->PendingBytes) {
        uint32_t used = deliver(h->Pending + h->PendingOffset, h->PendingBytes);
        h->PendingOffset = static_cast<uint16_t>(h->PendingOffset + used);
        h->PendingBytes = static_cast<uint16_t>(h->PendingBytes - used);
    }
    int16_t pcm[1152 * 2];
    uint8_t bytes[1152 * 2 * 2];
    const uint32_t frameBytes = 2u * h->OutChannels;
    while (written < room) {
        if (!ReadFrame(file, h)) break;
        int n = MP3_Decode(h, pcm);
        // Information frames (0) and unusable frames (-1) are skipped.
        if (n <= 0) continue;
        // Gapless playback: only the samples between the encoder's delay and padding are audio.
        uint32_t first = h->StreamSample;
        uint32_t count = static_cast<uint32_t>(n) / frameBytes;
        h->StreamSample += count;
        // Trims in sample frames. For example, GaplessSkip 1105 and a frame of 1152 starting at 0
        // leave frames 1105..1152, which is 47 frames.
        uint32_t from = std::max(first, h->GaplessSkip);
        uint32_t to = first + count;
        if (h->GaplessLength) to = std::min<uint32_t>(to, h->GaplessSkip + h->GaplessLength);
        if (to <= from) continue;
        const int16_t* src = pcm + (from - first) * h->OutChannels;
        n = static_cast<int>((to - from) * frameBytes);
        // Low byte first.
        for (int i = 0; i < n / 2; ++i) {
            uint16_t v = static_cast<uint16_t>(src[i]);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        uint32_t used = deliver(bytes, static_cast<uint32_t>(n));
        // The part that did not fit is kept for the next call.
        if (used < static_cast<uint32_t>(n)) {
            h->PendingBytes = static_cast<uint16_t>(n - used);
            h->PendingOffset = 0;
            std::memcpy(h->Pending, bytes + used, h->PendingBytes);
        }
    }
    *size = written;
}

// Clears the reservoir, the synthesis history and the gapless counter. The next MP3_Decoding call
// then seeks to DataBegin through StartPending.
void MP3_Rewind(uint8_t number) {
    MP3HeaderRecord* h = MP3_GetHeader(number);
    if (!h) return;
    // Back to the state of a fresh load: the first pass and every later one decode alike.
    h->StreamSample = 0;
    h->PendingBytes = 0;
    h->PendingOffset = 0;
    h->ReservoirSize = 0;
    std::memset(h->SbSamples, 0, sizeof h->SbSamples);
    std::memset(h->MdctBuf, 0, sizeof h->MdctBuf);
    std::memset(h->SynthBuf, 0, sizeof h->SynthBuf);
    std::memset(h->SynthBufOffset, 0, sizeof h->SynthBufOffset);
    std::memset(h->DitherState, 0, sizeof h->DitherState);
    h->StartPending = 1;
}

void MP3_Destroy() {
    for (auto& slot : MP3_Header) {
        FreeRecord(slot);
        slot = nullptr;
    }
    MP3_SoundNumber = 0;
}

// Out-of-range numbers and empty slots give null.
MP3HeaderRecord* MP3_GetHeader(uint8_t number) { return number < MP3_SLOTS ? MP3_Header[number] : nullptr; }

// Clamped to MP3_SLOTS, which makes MP3_Load refuse further files.
void MP3_SetSoundNumber(uint8_t number) { MP3_SoundNumber = std::min<uint8_t>(number, MP3_SLOTS); }
