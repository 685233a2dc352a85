// TIFF reading: the header, the IFD chain, the first image's tags and its strips.
//
// Every value is read by its field type and the file's byte order, so a SHORT is the first two
// bytes of its value field in either order. Strips are decompressed one band of rows at a time
// (one strip per plane), undone from the horizontal predictor, widened to 16-bit samples and turned
// into RGBA row by row; every sample depth and photometric goes through that one path.
#include "picture/TIF.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/BitReader.h"
#include "base/ByteReader.h"
#include "base/Inflate.h"
#include "picture/PixelRows.h"
#include "picture/picture.h"

uint8_t* TIF_File = nullptr;
uint32_t TIF_FileSize = 0;
uint32_t TIF_Position = 0;
TifHeader TIF_Header{};

namespace {

using valtorinque::ByteReader;

enum Tag : uint16_t {
    kSubfileType = 254,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kFillOrder = 266,
    kDocumentName = 269,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kPlanar = 284,
    kPredictor = 317,
    kColorMap = 320,
    kTileWidth = 322,
    kTileLength = 323,
    kTileOffsets = 324,
    kTileByteCounts = 325,
    kInkSet = 332,
    kExtraSamples = 338,
    kSampleFormat = 339,
};

enum Compression : uint16_t {
    kNone = 1,
    kLzw = 5,
    kJpegOld = 6,
    kJpeg = 7,
    kDeflate = 8,
    kPackBits = 32773,
    kDeflateOld = 32946
};
enum Photometric : uint16_t { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kSeparated = 5 };

// Bytes of one value of a field type; 0 for types TIFF does not define.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 1:  // BYTE
        case 2:  // ASCII
        case 6:  // SBYTE
        case 7:  // UNDEFINED
            return 1;
        case 3:  // SHORT
        case 8:  // SSHORT
            return 2;
        case 4:   // LONG
        case 9:   // SLONG
        case 11:  // FLOAT
        case 13:  // IFD
            return 4;
        case 5:   // RATIONAL
        case 10:  // SRATIONAL
        case 12:  // DOUBLE
            return 8;
        default: return 0;
    }
}

// One directory entry's values: where they are (inside the entry when they fit in 4 bytes).
struct Field {
    bool present = false;
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t at = 0;      // file offset of the first value
    bool inFile = false;  // every value lies inside the file
};

// The file read in its byte order. Reads outside the file give 0.
class TiffBytes {
public:
    TiffBytes(std::span<const uint8_t> data, bool big) : reader_(data), big_(big) {}
    size_t Size() const { return reader_.Size(); }
    uint8_t U8(uint64_t at) const { return at < Size() ? reader_.At(size_t(at)) : 0; }
    uint16_t U16(uint64_t at) const {
        const uint16_t a = U8(at), b = U8(at + 1);
        return big_ ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
    }
    uint32_t U32(uint64_t at) const {
        const uint32_t a = U16(at), b = U16(at + 2);
        return big_ ? (a << 16 | b) : (b << 16 | a);
    }
    bool Big() const { return big_; }

    Field Entry(uint64_t entryAt) const {
        Field f;
        f.present = true;
        f.type = U16(entryAt + 2);
        f.count = U32(entryAt + 4);
        const uint64_t bytes = uint64_t(f.count) * TypeSize(f.type);
        f.at = bytes <= 4 ? entryAt + 8 : U32(entryAt + 8);
        f.inFile = TypeSize(f.type) != 0 && f.at + bytes <= Size();
        return f;
    }

    // Value i of a field as an unsigned number (a RATIONAL's integer part); 0 past its count or
    // outside the file.
    uint32_t Value(const Field& f, uint32_t i) const {
        if (!f.present || i >= f.count) return 0;
        const uint64_t at = f.at + uint64_t(i) * TypeSize(f.type);
        switch (f.type) {
            case 1:
            case 6:
            case 7: return U8(at);
            case 3:
            case 8: return U16(at);
            case 4:
            case 9:
            case 13: return U32(at);
            case 5:
            case 10: {
                const uint32_t denominator = U32(at + 4);
                return denominator != 0 ? U32(at) / denominator : 0;
            }
            default: return 0;
        }
    }

private:
    ByteReader reader_;
    bool big_;
};

// The tags of one image, with the defaults TIFF gives absent ones.
struct ImageTags {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1;  // first BitsPerSample value
    uint16_t bitsPerSample[3] = {1, 1, 1};
    bool bitsDiffer = false;
    uint16_t compression = kNone;
    uint16_t photometric = 0xFFFF;  // absent
    uint16_t samples = 1;
    uint16_t planar = 1;
    uint16_t predictor = 1;
    uint16_t fillOrder = 1;
    uint16_t sampleFormat = 1;
    bool sampleFormatsDiffer = false;
    uint16_t inkSet = 1;  // separated samples: 1 cyan, magenta, yellow, black
    uint32_t rowsPerStrip = 0xFFFFFFFFu;
    uint32_t subfileType = 0;
    bool tiled = false;
    uint32_t tileWidth = 0, tileLength = 0;
    Field stripOffsets, stripCounts, tileOffsets, tileCounts, colorMap, extraSamples, documentName;
};

// Entries of the directory at offset that lie inside the file.
uint32_t EntriesInFile(const TiffBytes& file, uint64_t offset) {
    if (offset + 2 > file.Size()) return 0;
    const uint32_t declared = file.U16(offset);
    const uint64_t room = (file.Size() - offset - 2) / 12;
    return uint32_t(std::min<uint64_t>(declared, room));
}

ImageTags ReadTags(const TiffBytes& file, uint64_t offset) {
    ImageTags t;
    const uint32_t entries = EntriesInFile(file, offset);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t at = offset + 2 + uint64_t(i) * 12;
        const uint16_t tag = file.U16(at);
        const Field f = file.Entry(at);
        const uint32_t v = file.Value(f, 0);
        switch (tag) {
            case kSubfileType: t.subfileType = v; break;
            case kImageWidth: t.width = v; break;
            case kImageLength: t.height = v; break;
            case kBitsPerSample:
                t.bits = uint16_t(v);
                for (uint32_t k = 0; k < f.count && k < 3; ++k) t.bitsPerSample[k] = uint16_t(file.Value(f, k));
                for (uint32_t k = 1; k < f.count && k < 16; ++k) t.bitsDiffer |= file.Value(f, k) != v;
                break;
            case kCompression: t.compression = uint16_t(v); break;
            case kPhotometric: t.photometric = uint16_t(v); break;
            case kFillOrder: t.fillOrder = uint16_t(v); break;
            case kDocumentName: t.documentName = f; break;
            case kStripOffsets: t.stripOffsets = f; break;
            case kSamplesPerPixel: t.samples = uint16_t(v); break;
            case kRowsPerStrip: t.rowsPerStrip = v; break;
            case kStripByteCounts: t.stripCounts = f; break;
            case kPlanar: t.planar = uint16_t(v); break;
            case kPredictor: t.predictor = uint16_t(v); break;
            case kColorMap: t.colorMap = f; break;
            case kTileWidth:
                t.tileWidth = v;
                t.tiled = true;
                break;
            case kTileLength: t.tileLength = v; break;
            case kTileOffsets:
                t.tileOffsets = f;
                t.tiled = true;
                break;
            case kTileByteCounts: t.tileCounts = f; break;
            case kInkSet: t.inkSet = uint16_t(v); break;
            case kExtraSamples: t.extraSamples = f; break;
            case kSampleFormat:
                t.sampleFormat = uint16_t(v);
                for (uint32_t k = 1; k < f.count && k < 16; ++k) t.sampleFormatsDiffer |= file.Value(f, k) != v;
                break;
            default: break;
        }
    }
    if (t.bitsPerSample[0] == 1 && !t.bitsDiffer) t.bitsPerSample[1] = t.bitsPerSample[2] = t.bits;
    // Photometric is required, but some writers leave it out: take what the samples suggest.
    if (t.photometric == 0xFFFF) t.photometric = t.samples >= 3 ? kRgb : kBlackIsZero;
    return t;
}

uint16_t ColourSamples(uint16_t photometric) { return photometric == kRgb ? 3 : photometric == kSeparated ? 4 : 1; }

// How the first image's samples are laid out, from its tags; valid is false for what this module
// does not decode.
struct Layout {
    bool valid = false;
    uint32_t width = 0, height = 0;
    uint32_t bits = 0, samples = 0;
    uint32_t planes = 1;        // separate planes (1 when samples are interleaved)
    uint32_t planeSamples = 0;  // samples of a pixel in one plane
    // The image is stored in blocks: strips (the whole width, RowsPerStrip rows) or tiles.
    bool tiled = false;
    uint32_t blockWidth = 0, blockHeight = 0;
    uint32_t blocksAcross = 0;
    uint32_t blocksPerPlane = 0;
    uint64_t rowBytes = 0;  // bytes of a block's row in one plane
    Field offsets, counts;
    uint8_t alpha = 0;  // 0 none, 1 associated, 2 unassociated
};

// Alpha kind of the first extra sample: 1 associated when ExtraSamples says so, else 2
// unassociated. An extra sample that the tag calls unspecified, or that no tag describes, is
// alpha too, as ImageMagick reads it.
uint8_t AlphaKind(const TiffBytes& file, const ImageTags& t) {
    if (t.samples <= ColourSamples(t.photometric)) return 0;
    return t.extraSamples.present && file.Value(t.extraSamples, 0) == 1 ? 1 : 2;
}

Layout MakeLayout(const TiffBytes& file, const ImageTags& t) {
    Layout l;
    l.width = t.width;
    l.height = t.height;
    l.bits = t.bits;
    l.samples = t.samples;
    const bool bitsOk = l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16;
    const bool photometricOk = (t.photometric <= kPalette && !(t.photometric == kPalette && l.bits == 16)) ||
                               (t.photometric == kSeparated && t.inkSet == 1);
    const bool compressionOk = t.compression == kNone || t.compression == kLzw || t.compression == kDeflate ||
                               t.compression == kDeflateOld || t.compression == kPackBits;
    // The horizontal predictor is defined on whole bytes and 16-bit words.
    const bool predictorOk = t.predictor == 1 || (t.predictor == 2 && l.bits >= 8);
    if (!bitsOk || t.bitsDiffer || !photometricOk || !compressionOk || !predictorOk) return l;
    if (t.sampleFormat != 1 || t.sampleFormatsDiffer || (t.planar != 1 && t.planar != 2)) return l;
    if (t.fillOrder != 1 && t.fillOrder != 2) return l;
    if (l.width == 0 || l.height == 0 || l.width > 0xFFFF || l.height > 0xFFFF) return l;
    if (uint64_t(l.width) * l.height > PICTURE_MAX_PIXELS) return l;
    if (l.samples < ColourSamples(t.photometric) || l.samples > 16) return l;
    l.tiled = t.tiled;
    l.offsets = t.tiled ? t.tileOffsets : t.stripOffsets;
    l.counts = t.tiled ? t.tileCounts : t.stripCounts;
    if (!l.offsets.present || l.offsets.count == 0 || !l.offsets.inFile) return l;
    if (l.counts.present && !l.counts.inFile) return l;
    if (t.tiled && (t.tileWidth == 0 || t.tileLength == 0 || t.tileWidth > 0xFFFF || t.tileLength > 0xFFFF)) return l;
    if (t.photometric == kPalette &&
        !(t.colorMap.present && t.colorMap.inFile && t.colorMap.count >= 3u * (1u << l.bits))) {
        return l;
    }
    l.planes = t.planar == 2 ? l.samples : 1;
    l.planeSamples = t.planar == 2 ? 1 : l.samples;
    if (t.tiled) {
        l.blockWidth = t.tileWidth;
        l.blockHeight = t.tileLength;
    } else {
        l.blockWidth = l.width;
        l.blockHeight = t.rowsPerStrip == 0 ? l.height : std::min(t.rowsPerStrip, l.height);
    }
    l.blocksAcross = (l.width + l.blockWidth - 1) / l.blockWidth;
    l.blocksPerPlane = l.blocksAcross * ((l.height + l.blockHeight - 1) / l.blockHeight);
    l.rowBytes = (uint64_t(l.blockWidth) * l.planeSamples * l.bits + 7) / 8;
    l.alpha = AlphaKind(file, t);
    // One block of each plane is decompressed at a time; together they may take at most as many
    // bytes as the largest picture's pixels, so that no lying size claims more memory than that.
    if (l.rowBytes * l.blockHeight * l.planes > PICTURE_MAX_PIXELS * 4) return l;
    l.valid = true;
    return l;
}

// --- Decompression ------------------------------------------------------------------------------
// Each fills out from in and returns the bytes written; out is zero-filled beforehand, so what a
// short or broken strip leaves is 0. false: the data is of a kind refused altogether.

size_t UnpackBits(std::span<const uint8_t> in, std::span<uint8_t> out) {
    size_t i = 0, o = 0;
    while (i < in.size() && o < out.size()) {
        const int n = int8_t(in[i++]);
        if (n >= 0) {
            const size_t run = std::min({size_t(n) + 1, in.size() - i, out.size() - o});
            std::memcpy(out.data() + o, in.data() + i, run);
            i += size_t(n) + 1;
            o += run;
        } else if (n != -128) {
            if (i >= in.size()) break;
            const size_t run = std::min(size_t(1 - n), out.size() - o);
            std::memset(out.data() + o, in[i++], run);
            o += run;
        }
    }
    return o;
}

// LZW as TIFF 6.0 has it: codes most significant bit first, 9 to 12 bits wide, the width growing
// one code before the table reaches its power of two ("early change"). The whole strip is decoded
// into one buffer, and every string of the table is a run of bytes already written there (the
// previous string and the first byte after it), so a table entry is a position and a length and a
// code's string is copied from the output itself: no prefix chains are walked, no stack is needed.
class TiffLzw {
public:
    static constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kCodes = 4096;

    // The pre-6.0 variant (codes least significant bit first) starts with a clear code whose low
    // bits come first: 00 then a byte with bit 0 set.
    static bool OldStyle(std::span<const uint8_t> in) { return in.size() >= 2 && in[0] == 0 && (in[1] & 1) != 0; }

    size_t Decode(std::span<const uint8_t> in, std::span<uint8_t> out) {
        valtorinque::MsbBitReader bits(in);
        uint8_t* const o0 = out.data();
        const size_t size = out.size();
        uint32_t next = kFirst, width = 9;
        bool havePrevious = false;
        size_t previousStart = 0, previousLength = 0;
        size_t o = 0;
        while (o < size) {
            const uint32_t code = bits.Get(int(width));
            if (bits.Overrun() || code == kEnd) break;
            if (code == kClear) {
                next = kFirst;
                width = 9;
                havePrevious = false;
                continue;
            }
            size_t length;
            if (code < 256) {
                o0[o] = uint8_t(code);
                length = 1;
            } else if (!havePrevious || code > next) {
                break;  // a string code right after a clear, or one not in the table: corrupt
            } else if (code < next) {
                length = entries_[code].length;
                Copy(o0 + o, o0 + entries_[code].start, std::min(length, size - o), size - o);
            } else {
                // The entry being made: the previous string and its own first byte.
                length = previousLength + 1;
                Copy(o0 + o, o0 + previousStart, std::min(previousLength, size - o), size - o);
                if (o + previousLength < size) o0[o + previousLength] = o0[previousStart];
            }
            if (havePrevious && next < kCodes) {
                entries_[next] = {uint32_t(previousStart), uint32_t(previousLength + 1)};
                ++next;
                if (next + 1 >= (1u << width) && width < 12) ++width;
            }
            havePrevious = true;
            previousStart = o;
            previousLength = length;
            o += std::min(length, size - o);
        }
        std::memset(o0 + o, 0, std::min<size_t>(16, size - o));
        return o;
    }

private:
    // Most strings are a few bytes long. With room behind the destination they are copied as two
    // 8-byte words (both read before either is written, so a source running into the destination
    // is copied as it was); the bytes past the string are overwritten by the strings that follow,
    // and Decode clears what lies past the last one.
    static void Copy(uint8_t* to, const uint8_t* from, size_t n, size_t room) {
        if (n <= 16 && room >= 16) {
            uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + 8, &b, 8);
        } else if (n > 16) {
            std::memcpy(to, from, n);
        } else {
            for (size_t i = 0; i < n; ++i) to[i] = from[i];
        }
    }

    struct Entry {
        uint32_t start;  // where the string lies in the output
        uint32_t length;
    };
    Entry entries_[kCodes];
};

enum class StripResult { Decoded, Refused };

StripResult Decompress(uint16_t compression, std::span<const uint8_t> in, std::span<uint8_t> out, size_t* written) {
    *written = 0;
    switch (compression) {
        case kNone: {
            const size_t n = std::min(in.size(), out.size());
            std::memcpy(out.data(), in.data(), n);
            *written = n;
            return StripResult::Decoded;
        }
        case kPackBits: *written = UnpackBits(in, out); return StripResult::Decoded;
        case kLzw: {
            if (TiffLzw::OldStyle(in)) return StripResult::Refused;
            auto lzw = std::make_unique<TiffLzw>();
            *written = lzw->Decode(in, out);
            return StripResult::Decoded;
        }
        case kDeflate:
        case kDeflateOld: *written = valtorinque::Inflate_Zlib(in, out).Written; return StripResult::Decoded;
        default: return StripResult::Refused;
    }
}

// --- Samples to pixels ----------------------------------------------------------------------------

// 16-bit sample to the nearest 8-bit value.
inline uint8_t To8(uint32_t v) { return uint8_t((v * 255 + 32767) / 65535); }

// Running sums of S interleaved samples, kept in locals so that they stay in registers.
template <size_t S>
void AddAcross(uint8_t* row, size_t n) {
    if (n < S) return;
    uint8_t a = row[0], b = S > 1 ? row[1] : 0, c = S > 2 ? row[2] : 0, d = S > 3 ? row[3] : 0;
    for (size_t i = S; i + S <= n; i += S) {
        row[i] = a = uint8_t(a + row[i]);
        if constexpr (S > 1) row[i + 1] = b = uint8_t(b + row[i + 1]);
        if constexpr (S > 2) row[i + 2] = c = uint8_t(c + row[i + 2]);
        if constexpr (S > 3) row[i + 3] = d = uint8_t(d + row[i + 3]);
    }
}

void UndoPredictor(uint8_t* row, const Layout& l, bool big) {
    const size_t stride = l.planeSamples;
    if (l.bits == 8) {
        // The running sums of the common strides stay in registers.
        switch (stride) {
            case 1: AddAcross<1>(row, l.rowBytes); return;
            case 2: AddAcross<2>(row, l.rowBytes); return;
            case 3: AddAcross<3>(row, l.rowBytes); return;
            case 4: AddAcross<4>(row, l.rowBytes); return;
            default:
                for (size_t i = stride; i < l.rowBytes; ++i) row[i] = uint8_t(row[i] + row[i - stride]);
                return;
        }
    }
    const size_t count = size_t(l.blockWidth) * stride;
    auto get = [&](size_t i) {
        return big ? uint16_t(row[2 * i] << 8 | row[2 * i + 1]) : uint16_t(row[2 * i + 1] << 8 | row[2 * i]);
    };
    for (size_t i = stride; i < count; ++i) {
        const uint16_t v = uint16_t(get(i) + get(i - stride));
        row[2 * i + (big ? 0 : 1)] = uint8_t(v >> 8);
        row[2 * i + (big ? 1 : 0)] = uint8_t(v);
    }
}

// The samples of the first n pixels of one plane row, from sample `first` of each pixel's group of
// `step`.
void Unpack(const uint8_t* row, const Layout& l, bool big, size_t n, uint16_t* samples, size_t first, size_t step) {
    const size_t count = n * l.planeSamples;
    uint16_t* out = samples + first;
    size_t group = 0;  // sample position inside the pixel (interleaved rows)
    auto put = [&](uint16_t v) {
        out[group] = v;
        if (++group == l.planeSamples) {
            group = 0;
            out += step;
        }
    };
    switch (l.bits) {
        case 8:
            for (size_t i = 0; i < count; ++i) put(row[i]);
            break;
        case 16:
            for (size_t i = 0; i < count; ++i) {
                put(big ? uint16_t(row[2 * i] << 8 | row[2 * i + 1]) : uint16_t(row[2 * i + 1] << 8 | row[2 * i]));
            }
            break;
        default: {
            const uint32_t mask = (1u << l.bits) - 1;
            for (size_t i = 0; i < count; ++i) {
                const size_t bit = i * l.bits;
                put(uint16_t((row[bit >> 3] >> (8 - l.bits - (bit & 7))) & mask));
            }
            break;
        }
    }
}

// Colour map entries widened to 16 bits. Maps whose values all lie below 256 were written as 8-bit
// values by old software, and are read so (as libtiff's and ImageMagick's readers do).
struct ColourMap {
    uint16_t rgb[256][3] = {};
};

ColourMap ReadColourMap(const TiffBytes& file, const ImageTags& t) {
    ColourMap m;
    if (t.photometric != kPalette || t.bits > 8) return m;
    const uint32_t n = 1u << t.bits;
    bool eightBit = true;
    for (uint32_t i = 0; i < 3 * n; ++i) eightBit &= file.Value(t.colorMap, i) < 256;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t v = file.Value(t.colorMap, c * n + i);
            m.rgb[i][c] = uint16_t(eightBit ? v * 257 : v);
        }
    }
    return m;
}

// n pixels of samples (samples per pixel apart, raw values) to RGBA.
void RowToRgba(const uint16_t* s, const Layout& l, uint16_t photometric, const ColourMap& map, size_t n, uint8_t* out) {
    const uint32_t scale = 65535u / ((1u << l.bits) - 1);  // exact for 1, 2, 4, 8 and 16 bits
    const uint32_t colours = ColourSamples(photometric);
    for (size_t x = 0; x < n; ++x, s += l.samples, out += 4) {
        uint32_t r, g, b;
        switch (photometric) {
            case kWhiteIsZero: r = g = b = 65535u - s[0] * scale; break;
            case kBlackIsZero: r = g = b = s[0] * scale; break;
            case kRgb:
                r = s[0] * scale;
                g = s[1] * scale;
                b = s[2] * scale;
                break;
            case kSeparated: {
                // Cyan, magenta, yellow and black inks to light, as ImageMagick turns them.
                const uint64_t white = 65535u - s[3] * scale;
                r = uint32_t(((65535u - s[0] * scale) * white + 32767) / 65535);
                g = uint32_t(((65535u - s[1] * scale) * white + 32767) / 65535);
                b = uint32_t(((65535u - s[2] * scale) * white + 32767) / 65535);
                break;
            }
            default:
                r = map.rgb[s[0]][0];
                g = map.rgb[s[0]][1];
                b = map.rgb[s[0]][2];
                break;
        }
        uint32_t a = 65535;
        if (l.alpha != 0) a = s[colours] * scale;
        if (l.alpha == 1) {
            // Associated alpha: the colours were multiplied by it; divide it out, rounding and
            // clamping as ImageMagick does (a colour over no alpha saturates).
            auto divide = [a](uint32_t c) -> uint32_t {
                if (c == 0) return 0;
                if (a == 0) return 65535;
                const uint64_t v = (uint64_t(c) * 65535 * 2 + a) / (2 * uint64_t(a));
                return uint32_t(std::min<uint64_t>(v, 65535));
            };
            r = divide(r);
            g = divide(g);
            b = divide(b);
        }
        out[0] = To8(r);
        out[1] = To8(g);
        out[2] = To8(b);
        out[3] = To8(a);
    }
}

// The common files, 8-bit grey or RGB samples interleaved with no alpha or an unassociated one,
// go straight from the strip's bytes to RGBA; the widened samples give the same values.
bool DirectRows(const Layout& l, uint16_t photometric) {
    return l.bits == 8 && l.planes == 1 && l.alpha != 1 && (photometric == kBlackIsZero || photometric == kRgb);
}

void DirectRow(const uint8_t* in, const Layout& l, uint16_t photometric, size_t n, uint8_t* out) {
    const size_t step = l.samples;
    if (photometric == kRgb && step == 3) {
        valtorinque::RowRgbToRgba(in, out, n);
        return;
    }
    const bool alpha = l.alpha != 0;
    const size_t alphaAt = photometric == kRgb ? 3 : 1;
    for (size_t x = 0; x < n; ++x, in += step, out += 4) {
        if (photometric == kRgb) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        } else {
            out[0] = out[1] = out[2] = in[0];
        }
        out[3] = alpha ? in[alphaAt] : 255;
    }
}

// n pixels of an 8-bit RGB row stored as differences from the pixel on the left, to RGBA.
void PredictedRgbRow(const uint8_t* in, size_t n, uint8_t* out) {
    uint8_t r = 0, g = 0, b = 0;
    for (size_t x = 0; x < n; ++x, in += 3, out += 4) {
        r = uint8_t(r + in[0]);
        g = uint8_t(g + in[1]);
        b = uint8_t(b + in[2]);
        const uint8_t pixel[4] = {r, g, b, 255};
        std::memcpy(out, pixel, 4);
    }
}

// Decodes the first image into pixels (width x height), writing every one. False: refused.
bool DecodeImage(const TiffBytes& file, const ImageTags& t, const Layout& l, uint8_t* pixels) {
    const uint64_t blockBytes = l.rowBytes * l.blockHeight;
    std::vector<std::unique_ptr<uint8_t, decltype(&std::free)>> planes;
    for (uint32_t p = 0; p < l.planes; ++p) {
        planes.emplace_back(static_cast<uint8_t*>(std::malloc(size_t(blockBytes))), &std::free);
        if (planes.back() == nullptr) return false;
    }
    std::vector<uint16_t> samples(size_t(l.blockWidth) * l.samples);
    std::vector<uint8_t> reversed;
    const ColourMap map = ReadColourMap(file, t);
    const std::span<const uint8_t> data(TIF_File, TIF_FileSize);
    const bool direct = DirectRows(l, t.photometric);
    bool anyData = false;
    for (uint32_t b = 0; b < l.blocksPerPlane; ++b) {
        const uint32_t x0 = (b % l.blocksAcross) * l.blockWidth, y0 = (b / l.blocksAcross) * l.blockHeight;
        const uint32_t rows = std::min(l.blockHeight, l.height - y0);
        const uint32_t columns = std::min(l.blockWidth, l.width - x0);
        // A strip holds the picture's rows only; a tile always holds all of its own.
        const size_t expected = size_t(l.rowBytes * (l.tiled ? l.blockHeight : rows));
        for (uint32_t p = 0; p < l.planes; ++p) {
            uint8_t* plane = planes[p].get();
            // The block's data, empty when there is no such block or it lies outside the file.
            std::span<const uint8_t> in;
            const uint64_t index = uint64_t(p) * l.blocksPerPlane + b;
            if (index < l.offsets.count) {
                const uint64_t offset = file.Value(l.offsets, uint32_t(index));
                uint64_t count = file.Value(l.counts, uint32_t(index));
                // Uncompressed blocks are often written without (or with zero) byte counts.
                if (t.compression == kNone && count == 0) count = expected;
                if (offset < data.size()) {
                    count = std::min<uint64_t>(count, data.size() - offset);
                    in = data.subspan(size_t(offset), size_t(count));
                }
            }
            size_t written = 0;
            if (!in.empty()) {
                if (t.fillOrder == 2) {
                    reversed.assign(in.begin(), in.end());
                    for (uint8_t& v : reversed) v = uint8_t((v * 0x0202020202ull & 0x010884422010ull) % 1023);
                    in = reversed;
                }
                if (Decompress(t.compression, in, {plane, expected}, &written) == StripResult::Refused) return false;
                anyData |= written > 0;
            }
            // What the data did not fill stays 0. The decompressors may leave scratch bytes past
            // what they report written, so this comes after them (and clears only the rest, not
            // the whole block first).
            std::memset(plane + written, 0, expected - written);
        }
        for (uint32_t y = 0; y < rows; ++y) {
            uint8_t* out = pixels + ((size_t(y0) + y) * l.width + x0) * 4;
            for (uint32_t p = 0; p < l.planes; ++p) {
                uint8_t* row = planes[p].get() + size_t(l.rowBytes) * y;
                if (direct && t.predictor == 2 && t.photometric == kRgb && l.samples == 3) {
                    // The commonest predicted kind: the running sums go straight out as pixels,
                    // in one pass over the row instead of two.
                    PredictedRgbRow(row, columns, out);
                    continue;
                }
                if (t.predictor == 2) UndoPredictor(row, l, file.Big());
                if (direct) {
                    DirectRow(row, l, t.photometric, columns, out);
                } else {
                    Unpack(row, l, file.Big(), columns, samples.data(), p, l.samples);
                }
            }
            if (!direct) RowToRgba(samples.data(), l, t.photometric, map, columns, out);
        }
    }
    return anyData;
}

TifPage Summary(const ImageTags& t) {
    return TifPage{.Width = t.width,
                   .Height = t.height,
                   .BitsPerSample = t.bits,
                   .SamplesPerPixel = t.samples,
                   .Compression = t.compression,
                   .Photometric = t.photometric,
                   .SubfileType = t.subfileType};
}

TiffBytes FileBytes() { return TiffBytes({TIF_File, TIF_FileSize}, TIF_Header.ByteOrder == 'M'); }

const char* CompressionName(uint16_t c) {
    switch (c) {
        case kNone: return "none";
        case kLzw: return "lzw";
        case kJpegOld:
        case kJpeg: return "jpeg";
        case kDeflate:
        case kDeflateOld: return "deflate";
        case kPackBits: return "packbits";
        default: return "other";
    }
}

const char* PhotometricName(uint16_t p) {
    static const char* const kNames[] = {"white-is-zero", "black-is-zero", "rgb", "palette", "mask", "cmyk"};
    return p <= kSeparated ? kNames[p] : "other";
}

}  // namespace

uint8_t TIF_GetByte() {
    const uint8_t v = TIF_Position < TIF_FileSize ? TIF_File[TIF_Position] : 0;
    ++TIF_Position;
    return v;
}

uint16_t TIF_GetWord() {
    const uint8_t a = TIF_GetByte(), b = TIF_GetByte();
    if (TIF_Header.ByteOrder == 'I') return uint16_t(b << 8 | a);
    if (TIF_Header.ByteOrder == 'M') return uint16_t(a << 8 | b);
    return 0;
}

uint32_t TIF_GetDWord() {
    const uint32_t a = TIF_GetWord(), b = TIF_GetWord();
    if (TIF_Header.ByteOrder == 'I') return b << 16 | a;
    return a << 16 | b;
}

void TIF_LoadIFDs() {
    TifHeader& h = TIF_Header;
    const TiffBytes file = FileBytes();
    std::vector<uint32_t> visited;
    h.NextIfd = h.FirstIfd;
    while (h.NextIfd != 0 && h.PageCount < TIF_MAX_PAGES) {
        const uint32_t offset = h.NextIfd;
        // A chain that comes back to a directory it has walked would never end.
        if (std::find(visited.begin(), visited.end(), offset) != visited.end()) break;
        if (uint64_t(offset) + 2 > TIF_FileSize) break;
        visited.push_back(offset);
        const uint32_t entries = EntriesInFile(file, offset);
        if (h.IfdCount < TIF_MAX_IFDS) {
            TifIfd& ifd = h.Ifds[h.IfdCount++];
            ifd.Offset = offset;
            ifd.EntryCount = file.U16(offset);
            TIF_Position = offset + 2;
            for (uint32_t i = 0; i < entries && i < TIF_MAX_ENTRIES; ++i) {
                TifEntry& e = ifd.Entries[i];
                e.Tag = TIF_GetWord();
                e.Type = TIF_GetWord();
                e.Count = TIF_GetDWord();
                e.Size = uint32_t(std::min<uint64_t>(uint64_t(e.Count) * TypeSize(e.Type), 0xFFFFFFFFu));
                e.Value = TIF_GetDWord();
            }
        }
        const ImageTags t = ReadTags(file, offset);
        if (h.PageCount < TIF_MAX_SUMMARIES) h.Pages[h.PageCount] = Summary(t);
        ++h.PageCount;
        const uint64_t nextAt = uint64_t(offset) + 2 + uint64_t(file.U16(offset)) * 12;
        h.NextIfd = nextAt + 4 <= TIF_FileSize ? file.U32(nextAt) : 0;
    }

    if (h.PageCount == 0) return;
    // The first directory is the picture.
    const ImageTags t = ReadTags(file, h.FirstIfd);
    const Layout l = MakeLayout(file, t);
    h.Width = uint16_t(std::min<uint32_t>(t.width, 0xFFFF));
    h.Height = uint16_t(std::min<uint32_t>(t.height, 0xFFFF));
    h.Bits = uint8_t(std::min<uint16_t>(t.bits, 255));
    for (int k = 0; k < 3; ++k) h.BitsPerSample[k] = uint8_t(std::min<uint16_t>(t.bitsPerSample[k], 255));
    h.Compression = t.compression;
    h.Photometric = t.photometric;
    h.SamplesPerPixel = t.samples;
    h.ExtraSamples = t.samples > ColourSamples(t.photometric) ? uint16_t(t.samples - ColourSamples(t.photometric)) : 0;
    h.Alpha = AlphaKind(file, t);
    h.Planar = t.planar;
    h.Predictor = t.predictor;
    h.FillOrder = t.fillOrder;
    h.SampleFormat = t.sampleFormat;
    h.RowsPerStrip = t.rowsPerStrip;
    h.StripCount = (t.tiled ? t.tileOffsets : t.stripOffsets).count;
    h.Tiled = t.tiled;
    h.TileWidth = t.tileWidth;
    h.TileLength = t.tileLength;
    h.DataStart = file.Value(t.tiled ? t.tileOffsets : t.stripOffsets, 0);
    if (t.documentName.present && t.documentName.inFile) {
        const uint32_t n = std::min<uint32_t>(t.documentName.count, sizeof(h.DocumentName) - 1);
        for (uint32_t i = 0; i < n; ++i) h.DocumentName[i] = char(file.U8(t.documentName.at + i));
        h.DocumentName[n] = '\0';
    }
    if (t.photometric == kPalette && t.bits <= 8) {
        const ColourMap map = ReadColourMap(file, t);
        h.PaletteSize = uint16_t(1u << t.bits);
        for (uint32_t i = 0; i < h.PaletteSize; ++i) {
            for (int c = 0; c < 3; ++c) h.Palette[i][c] = To8(map.rgb[i][c]);
            h.Palette[i][3] = 255;
        }
    }
    h.Valid = l.valid;
}

void TIF_Load(const char* path) {
    TIF_UnLoad();
    TIF_Header = TifHeader{};
    TifHeader& h = TIF_Header;
    TIF_File = valtorinque::ReadWholeFile(path, &TIF_FileSize);
    TIF_Position = 0;
    if (TIF_File == nullptr) return;
    h.ByteOrder = TIF_GetByte();
    TIF_GetByte();
    h.Magic = TIF_GetWord();
    h.FirstIfd = TIF_GetDWord();
    // Only classic TIFF: BigTIFF (43) has 64-bit offsets.
    if (TIF_FileSize < 8 || (h.ByteOrder != 'I' && h.ByteOrder != 'M') || TIF_File[1] != h.ByteOrder || h.Magic != 42) {
        return;
    }
    TIF_LoadIFDs();
    h.ImageSize = uint32_t(h.Width) * h.Height * 4;
}

uint8_t* TIF_Decoding() {
    const TifHeader& h = TIF_Header;
    if (!h.Valid || TIF_File == nullptr) return nullptr;
    const TiffBytes file = FileBytes();
    const ImageTags t = ReadTags(file, h.FirstIfd);
    const Layout l = MakeLayout(file, t);
    if (!l.valid) return nullptr;
    // Not cleared first: the blocks cover the picture, and every one is written out (a missing
    // or short one as zeros).
    uint8_t* pixels = valtorinque::AllocatePixels(l.width, l.height, false);
    if (pixels == nullptr) return nullptr;
    if (!DecodeImage(file, t, l, pixels)) {
        std::free(pixels);
        return nullptr;
    }
    return pixels;
}

void TIF_UnLoad() {
    std::free(TIF_File);
    TIF_File = nullptr;
    TIF_FileSize = 0;
}

TifHeader TIF_GetHeader() { return TIF_Header; }

void TIF_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    TIF_Load(path);
    const TifHeader& h = TIF_Header;
    picture->Width = picture->BufferWidth = h.Width;
    picture->Height = picture->BufferHeight = h.Height;
    picture->Bits = h.Bits;
    picture->Data = TIF_Decoding();
    TIF_UnLoad();
}

void TIF_Describe(std::FILE* out) {
    const TifHeader& h = TIF_Header;
    std::fprintf(out, "byte_order: %s\n", h.ByteOrder == 'M' ? "big-endian (MM)" : "little-endian (II)");
    std::fprintf(out, "compression: %s (%u)\n", CompressionName(h.Compression), h.Compression);
    std::fprintf(out, "photometric: %s\n", PhotometricName(h.Photometric));
    std::fprintf(out, "samples: %u\n", h.SamplesPerPixel);
    if (h.ExtraSamples != 0) {
        static const char* const kAlpha[] = {"none", "associated", "unassociated"};
        std::fprintf(out, "extra_samples: %u (alpha %s)\n", h.ExtraSamples, kAlpha[h.Alpha]);
    }
    std::fprintf(out, "planar: %s\n", h.Planar == 2 ? "separate planes" : "interleaved");
    if (h.Predictor == 2) std::fprintf(out, "predictor: horizontal\n");
    if (h.PaletteSize != 0) std::fprintf(out, "colors: %u\n", h.PaletteSize);
    if (h.Tiled) {
        std::fprintf(out, "tiles: %u of %ux%u\n", h.StripCount, h.TileWidth, h.TileLength);
    } else {
        std::fprintf(out, "strips: %u of %u rows\n", h.StripCount, std::min<uint32_t>(h.RowsPerStrip, h.Height));
    }
    if (h.DocumentName[0] != '\0') std::fprintf(out, "document_name: %s\n", h.DocumentName);
    // The first page is the picture; the others are listed one line each.
    std::fprintf(out, "pages: %u%s\n", h.PageCount, h.PageCount >= TIF_MAX_PAGES ? " or more" : "");
    for (uint32_t i = 1; i < h.PageCount && i < TIF_MAX_SUMMARIES; ++i) {
        const TifPage& p = h.Pages[i];
        std::fprintf(out, "page: %u size %ux%u bits %u samples %u %s %s%s\n", i, p.Width, p.Height, p.BitsPerSample,
                     p.SamplesPerPixel, PhotometricName(p.Photometric), CompressionName(p.Compression),
                     (p.SubfileType & 1) != 0 ? " reduced" : "");
    }
    if (h.PageCount > TIF_MAX_SUMMARIES) std::fprintf(out, "pages_not_listed: %u\n", h.PageCount - TIF_MAX_SUMMARIES);
}
