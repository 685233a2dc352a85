// PNG decoding: the chunk walk, then inflating, unfiltering, Adam7 and the conversion to RGBA.
#include "picture/PNG.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "base/ByteReader.h"
#include "base/Inflate.h"
#include "picture/picture.h"

// Holds the whole file only while PNG_Load runs; PNG_Load frees it and sets it back to null before
// returning, so chunk data outlives the load only through the copies made in PNG_Header and
// PNG_Decoder.
uint8_t* PNG_File = nullptr;
uint32_t PNG_FileSize = 0;
PngHeader PNG_Header = {};
// Owns the IDAT bytes joined by WalkChunks in one malloc'd block; PNG_Decoding reads it, and
// PNG_UnLoad frees it and zeroes the size.
PngDecoder PNG_Decoder = {};

const char PNG_ColorType[7][32] = {"Grayscale",         "???", "RGB triple", "Palette",
                                   "Grayscale + Alpha", "???", "RGB + Alpha"};
// Indexed by the IHDR interlace byte, which ReadHeader only accepts as 0 or 1.
const char PNG_Interlace[2][16] = {"Not interlace", "Adam 7"};
const char PNG_Unit[2][8] = {"Ratio", "Meters"};

namespace {

using valtorinque::ByteReader;

// Compared with the first eight bytes of the file before any chunk is read.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The longest chunk the format allows.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
// Deflate cannot expand by more than 1032 to 1 (a 258-byte match in two bits), so image data
// that needs more than this many bytes per compressed byte cannot be there in full: such a file
// is refused before its buffers are allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

// Packs four characters first-byte-highest, matching a type word read with U32BE, and is constexpr
// so it can serve as a case label.
constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// CRC-32 eight bytes at a step: table k gives the CRC of a byte followed by k zero bytes.
struct CrcTables {
    // t[0] is the ordinary byte-at-a-time table; t[1] to t[7] feed the eight-byte step of
    // PNG_Crc32.
    uint32_t t[8][256] = {};
    // Built at compile time from the reflected CRC-32 polynomial; each t[k] entry is the matching
    // t[k - 1] entry run through one more zero byte via t[0].
    constexpr CrcTables() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
};
// One shared instance, so the tables are built once at compile time and never at run time.
constexpr CrcTables kCrc;

// The palette as RGBA words (entries past PLTE black and opaque, as libpng reads them), and the
// grey or RGB key colour when tRNS sets one.
uint8_t gPalette[256][4];
// Set only by a tRNS chunk carrying a correctly sized grey or RGB key; PNG_Load clears it so a key
// never carries over from an earlier file.
bool gHasKey = false;

// Keeps only the first reason given; a non-null Error ends the chunk walk and makes PNG_Decoding
// return null.
void Fail(const char* why) {
    if (PNG_Header.Error == nullptr) PNG_Header.Error = why;
}

// Copies up to limit - 1 bytes up to a zero byte or the end of the span; returns the bytes
// consumed (including the zero if one was met).
size_t TakeString(std::span<const uint8_t> from, char* to, size_t limit) {
    // Example: from holding 'a', 'b', 0, 'c' with limit 2 gives n = 2, copies "a" and returns 3.
    // limit must be at least 1, which the sizeof arguments of the callers give.
    size_t n = 0;
    while (n < from.size() && from[n] != 0) ++n;
    const size_t kept = std::min(n, limit - 1);
    std::memcpy(to, from.data(), kept);
    to[kept] = 0;
    // Counting the zero lets a caller take subspan of the result to reach the next field; when no
    // zero is met the whole span is consumed and the subspan is empty.
    return n < from.size() ? n + 1 : n;
}

// The allowed depths per colour type; types 1, 5 and anything above 6 are refused.
bool ValidDepth(uint8_t type, uint8_t depth) {
    switch (type) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

// Samples per pixel; grey (0) and palette (3) have one, so with 16-bit RGBA BitsPerPixel is 16 * 4
// = 64.
int Channels(uint8_t type) {
    switch (type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// IHDR must be exactly 13 bytes; each problem is reported through Fail, which stops the walk, and
// fields already read stay set.
void ReadHeader(std::span<const uint8_t> d) {
    PngHeader& h = PNG_Header;
    if (d.size() != 13) return Fail("IHDR is not 13 bytes long");
    ByteReader r(d);
    h.IhdrWidth = r.U32BE();
    h.IhdrHeight = r.U32BE();
    // Truncated to 16 bits before the range checks below; a larger size fails at the 65535 check,
    // so a decoded picture never uses a cut value.
    h.Width = uint16_t(h.IhdrWidth);
    h.Height = uint16_t(h.IhdrHeight);
    h.ImageSize = uint32_t(h.Width) * h.Height * 4;
    h.BitDepth = r.U8();
    h.ColorType = r.U8();
    h.Compression = r.U8();
    h.Filter = r.U8();
    h.Interlace = r.U8();
    // Checked before BitsPerPixel is set, so a bad combination leaves BitsPerPixel 0.
    if (!ValidDepth(h.ColorType, h.BitDepth)) return Fail("colour type and bit depth do not go together");
    h.BitsPerPixel = uint8_t(h.BitDepth * Channels(h.ColorType));
    // A zero size, or one above the longest chunk length the format allows, is refused before the
    // narrower 16-bit limit.
    if (h.IhdrWidth == 0 || h.IhdrHeight == 0 || h.IhdrWidth > kMaxChunkLength || h.IhdrHeight > kMaxChunkLength)
        return Fail("width or height out of range");
    if (h.IhdrWidth > 65535 || h.IhdrHeight > 65535) return Fail("wider or taller than 65535 pixels");
    // Only compression and filter method 0 and interlace 0 (none) or 1 (Adam7) are decodable.
    if (h.Compression != 0 || h.Filter != 0 || h.Interlace > 1) return Fail("unknown compression, filter or interlace");
}

// A chunk's data after its length, type and CRC checks.
void TakeChunk(uint32_t type, std::span<const uint8_t> d, uint32_t start, bool afterIdat,
               std::vector<std::span<const uint8_t>>& idats) {
    // Called by WalkChunks for chunks that passed the length, letter and CRC checks; unknown
    // ancillary types fall to the default and are skipped.
    PngHeader& h = PNG_Header;
    ByteReader r(d);
    switch (type) {
        case Tag("PLTE"):
            // WalkChunks sets afterIdat before passing the first IDAT, so a PLTE at or after the
            // image data, or a second PLTE, is ignored.
            if (h.PaletteCount != 0 || afterIdat) break;  // only the first one, before the image data
            // A bad length is an error only for a palette picture; for the other types the chunk
            // is dropped.
            if (d.size() % 3 != 0 || d.empty() || d.size() > 768) {
                if (h.ColorType == 3) Fail("PLTE length is not 3 to 768 and a multiple of 3");
                break;
            }
            // At most 768 bytes, so PaletteCount is 1 to 256 and every index stays inside
            // gPalette.
            h.PaletteCount = uint16_t(d.size() / 3);
            for (int i = 0; i < h.PaletteCount; ++i) {
                h.PaletteRed[i] = gPalette[i][0] = r.U8();
                h.PaletteGreen[i] = gPalette[i][1] = r.U8();
                h.PaletteBlue[i] = gPalette[i][2] = r.U8();
            }
            break;
        case Tag("tRNS"):
            // As libpng: a table longer than the palette, or a key of the wrong size, is ignored.
            if (h.ColorType == 3) {
                // Entries past the table keep the alpha 255 that PNG_Load set; a tRNS coming
                // before PLTE finds PaletteCount 0 and is dropped.
                if (h.PaletteCount == 0 || d.empty() || d.size() > h.PaletteCount) break;
                h.TransparentKeys = uint16_t(d.size());
                for (size_t i = 0; i < d.size(); ++i) h.PaletteAlpha[i] = gPalette[i][3] = d[i];
            } else if (h.ColorType == 0 && d.size() == 2) {
                h.TransparentGray = r.U16BE();
                h.TransparentKeys = 1;
                gHasKey = true;
            } else if (h.ColorType == 2 && d.size() == 6) {
                h.TransparentRed = r.U16BE();
                h.TransparentGreen = r.U16BE();
                h.TransparentBlue = r.U16BE();
                h.TransparentKeys = 1;
                gHasKey = true;
            }
            break;
        // The size must suit the colour type; any mismatch breaks out before HasBackground is set.
        case Tag("bKGD"):
            if (h.ColorType == 3 && d.size() == 1) {
                h.BackgroundIndex = d[0];
            } else if ((h.ColorType == 0 || h.ColorType == 4) && d.size() == 2) {
                h.BackgroundGray = r.U16BE();
            } else if ((h.ColorType == 2 || h.ColorType == 6) && d.size() == 6) {
                h.BackgroundRed = r.U16BE();
                h.BackgroundGreen = r.U16BE();
                h.BackgroundBlue = r.U16BE();
            } else {
                break;
            }
            h.HasBackground = true;
            break;
        // Kept as the raw 32-bit value of the chunk, unscaled.
        case Tag("gAMA"):
            if (d.size() != 4) break;
            h.Gamma = r.U32BE();
            h.HasGamma = true;
            break;
        // Two 32-bit densities and a unit byte; PNG_Describe names the unit through PNG_Unit.
        case Tag("pHYs"):
            if (d.size() != 9) break;
            h.PixelsPerUnitX = r.U32BE();
            h.PixelsPerUnitY = r.U32BE();
            h.Unit = r.U8();
            h.HasPhysical = true;
            break;
        // Seven bytes: a 16-bit year and five single-byte fields, stored as read with no range
        // checks.
        case Tag("tIME"):
            if (d.size() != 7) break;
            h.Year = r.U16BE();
            h.Month = r.U8();
            h.Day = r.U8();
            h.Hour = r.U8();
            h.Minute = r.U8();
            h.Second = r.U8();
            h.HasTime = true;
            break;
        // Only the first ten tEXt chunks are kept; the keyword ends at its zero byte and the text
        // runs to the end of the chunk.
        case Tag("tEXt"): {
            if (h.TextCount >= 10) break;
            PngText& t = h.Texts[h.TextCount++];
            const size_t k = TakeString(d, t.Keyword, sizeof t.Keyword);
            TakeString(d.subspan(k), t.Text, sizeof t.Text);
            break;
        }
        // Layout: keyword, zero, flag byte, method byte, language, zero, translated keyword, zero,
        // text; compressed text is not inflated and leaves Text empty.
        case Tag("iTXt"): {
            if (h.ITextCount >= 10) break;
            PngIText& t = h.ITexts[h.ITextCount++];
            size_t at = TakeString(d, t.Keyword, sizeof t.Keyword);
            t.CompressionFlag = at < d.size() ? d[at] : 0;
            t.CompressionMethod = at + 1 < d.size() ? d[at + 1] : 0;
            // Clamped so that a chunk cut right after the keyword still gives valid, empty
            // subspans for the later fields.
            at = std::min(at + 2, d.size());
            at += TakeString(d.subspan(at), t.Language, sizeof t.Language);
            at += TakeString(d.subspan(at), t.TranslatedKeyword, sizeof t.TranslatedKeyword);
            t.Text[0] = 0;
            if (t.CompressionFlag == 0) TakeString(d.subspan(at), t.Text, sizeof t.Text);
            break;
        }
        // A palette picture needs its PLTE before the first IDAT; FirstIdat stores the file offset
        // of that chunk's length field, which is at least 8, so 0 can mean no IDAT.
        case Tag("IDAT"):
            if (h.ColorType == 3 && h.PaletteCount == 0) return Fail("palette picture without PLTE before IDAT");
            if (h.FirstIdat == 0) h.FirstIdat = start;
            ++h.IdatCount;
            h.IdatBytes += uint32_t(d.size());
            // The span points into PNG_File, so WalkChunks copies it out before PNG_Load frees the
            // file.
            idats.push_back(d);
            break;
        default: break;
    }
}

// Checks the signature, reads chunks until IEND, the end of the file or the first Fail, then joins
// the IDAT data into PNG_Decoder.
void WalkChunks() {
    PngHeader& h = PNG_Header;
    const std::span<const uint8_t> file(PNG_File, PNG_FileSize);
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return Fail("no PNG signature");
    std::vector<std::span<const uint8_t>> idats;
    bool first = true;
    bool ended = false;
    bool afterIdat = false;
    // Starts right after the eight signature bytes.
    ByteReader r(file, 8);
    while (!ended && h.Error == nullptr) {
        // A file that ends on a chunk boundary without IEND keeps what was read before.
        if (r.AtEnd()) break;  // no IEND: what came before stands
        // Offset of the chunk's length field; the CRC check starts four bytes later, at the type.
        const uint32_t start = uint32_t(r.Position());
        const uint32_t length = r.U32BE();
        const uint32_t type = r.U32BE();
        // Overrun covers a file cut inside the length or type; Remaining must hold the data plus
        // its four CRC bytes.
        if (r.Overrun() || length > kMaxChunkLength || r.Remaining() < uint64_t(length) + 4) {
            // A cut ancillary chunk after the image data does not spoil the picture.
            if (h.IdatCount > 0 && type != Tag("IDAT")) break;
            return Fail("chunk runs past the end of the file");
        }
        // Each of the four type bytes must be an ASCII letter, checked from the first byte down.
        for (int s = 24; s >= 0; s -= 8) {
            const uint8_t c = uint8_t(type >> s);
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return Fail("chunk type is not four letters");
        }
        const std::span<const uint8_t> data = r.Bytes(length);
        const uint32_t crc = r.U32BE();
        // Bit 5 of the first type byte clear (an uppercase first letter) marks a critical chunk.
        const bool critical = (type & 0x20000000u) == 0;
        // The CRC covers the type and the data, length + 4 bytes from start + 4, but not the
        // length field.
        if (PNG_Crc32(file.data() + start + 4, size_t(length) + 4) != crc) {
            if (critical) return Fail("CRC error in a critical chunk");
            // A damaged ancillary chunk is skipped before the first-chunk test, so one placed
            // before IHDR leaves the following chunk free to be the IHDR.
            continue;  // a damaged ancillary chunk is ignored
        }
        // The first undamaged chunk must be IHDR; it is read and not handed to TakeChunk.
        if (first) {
            if (type != Tag("IHDR")) return Fail("IHDR is not the first chunk");
            ReadHeader(data);
            first = false;
            continue;
        }
        switch (type) {
            // Any later IHDR is an error rather than being ignored.
            case Tag("IHDR"): return Fail("a second IHDR");
            case Tag("IEND"): ended = true; break;
            // afterIdat is set before the call, so TakeChunk sees the first IDAT as already after
            // image data.
            case Tag("IDAT"): afterIdat = true; [[fallthrough]];
            case Tag("PLTE"): TakeChunk(type, data, start, afterIdat, idats); break;
            default:
                // Unknown critical types fail; ancillary ones, including all the known
                // lowercase-initial types, go to TakeChunk.
                if (critical) return Fail("unknown critical chunk");
                TakeChunk(type, data, start, afterIdat, idats);
                break;
        }
    }
    // Checks that need the whole walk: a header, a palette for palette pictures, and at least one
    // IDAT.
    if (h.Error != nullptr) return;
    if (first) return Fail("no IHDR");
    if (h.ColorType == 3 && h.PaletteCount == 0) return Fail("palette picture without PLTE");
    if (idats.empty()) return Fail("no IDAT");
    // The image data of all IDAT chunks, in file order.
    PNG_Decoder.Data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(h.IdatBytes, 1)));
    if (PNG_Decoder.Data == nullptr) return Fail("out of memory");
    uint8_t* at = PNG_Decoder.Data;
    for (const auto& d : idats) {
        // Empty spans are skipped so memcpy is never handed their data pointer.
        if (!d.empty()) std::memcpy(at, d.data(), d.size());
        at += d.size();
    }
    // Size is the total compressed length, the sum of every IDAT length.
    PNG_Decoder.Size = h.IdatBytes;
}

// ---- Reconstruction ----

constexpr uint8_t kAdam7X[7] = {0, 4, 0, 2, 0, 1, 0};
// Pass i starts at column kAdam7X[i] and row kAdam7Y[i] and steps kAdam7DX[i] and kAdam7DY[i]; for
// example pass 6 takes every column of the odd rows.
constexpr uint8_t kAdam7Y[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint8_t kAdam7DX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr uint8_t kAdam7DY[7] = {8, 8, 8, 4, 4, 2, 2};

// One reduced image of an interlaced picture, or the whole picture when not interlaced; its rows
// lie back to back in the inflated data.
struct Pass {
    uint32_t x0, y0, dx, dy;  // where its pixels go
    uint32_t width, height;   // 0 when the pass is empty
    size_t rowBytes;          // without the filter byte
    size_t offset;            // of its first row (filter byte) in the inflated data
};

// a is the left byte, b the byte above and c the upper-left; pa, pb and pc are the distances of a
// + b - c from each. Ties go to a, then b: a = 10, b = 20, c = 15 gives 5, 5, 0 and returns c.
int Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes one row's filter in place; prior is the row above (already unfiltered) or null.
template <int Bpp>
bool UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t n) {
    // Bpp is the bytes of a whole pixel, at least 1; a byte less than Bpp from the row's start has
    // a left neighbour of 0. Filter types above 4 return false.
    switch (filter) {
        case 0: return true;
        case 1:
            // Sub: the first Bpp bytes stay as they are, since their left neighbour is 0.
            for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - Bpp]);
            return true;
        case 2:
            // Up with no row above adds zeros, so the row is already final.
            if (prior == nullptr) return true;
            for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prior[i]);
            return true;
        case 3:
            if (prior == nullptr) {
                // Average with no row above averages the left byte with 0.
                for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + (row[i - Bpp] >> 1));
                return true;
            }
            // The first Bpp bytes have no left neighbour, so they add half the byte above.
            for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = uint8_t(row[i] + (prior[i] >> 1));
            for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - Bpp] + prior[i]) >> 1));
            return true;
        case 4:
            if (prior == nullptr) {  // Paeth with no row above is Sub
                for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - Bpp]);
                return true;
            }
            // With a and c both 0 the predictor returns b, so the first Bpp bytes add the byte
            // above.
            for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = uint8_t(row[i] + prior[i]);
            for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + Paeth(row[i - Bpp], prior[i], prior[i - Bpp]));
            return true;
        default: return false;
    }
}

// Rows are rowBytes + 1 apart, each led by its filter byte; prior only chains rows of the same
// pass, so every pass's first row is unfiltered without a row above.
bool UnfilterPass(uint8_t* data, const Pass& p, int bpp) {
    const uint8_t* prior = nullptr;
    const size_t stride = p.rowBytes + 1;
    for (uint32_t y = 0; y < p.height; ++y) {
        uint8_t* line = data + p.offset + y * stride;
        uint8_t* row = line + 1;
        bool ok = false;
        // bpp is (BitsPerPixel + 7) / 8, which for the valid depth and colour pairs is only 1, 2,
        // 3, 4, 6 or 8; any other value fails the row.
        switch (bpp) {
            case 1: ok = UnfilterRow<1>(line[0], row, prior, p.rowBytes); break;
            case 2: ok = UnfilterRow<2>(line[0], row, prior, p.rowBytes); break;
            case 3: ok = UnfilterRow<3>(line[0], row, prior, p.rowBytes); break;
            case 4: ok = UnfilterRow<4>(line[0], row, prior, p.rowBytes); break;
            case 6: ok = UnfilterRow<6>(line[0], row, prior, p.rowBytes); break;
            case 8: ok = UnfilterRow<8>(line[0], row, prior, p.rowBytes); break;
            default: break;
        }
        if (!ok) return false;
        // The row just rebuilt becomes the reference for the next one.
        prior = row;
    }
    return true;
}

// 16-bit sample to 8 bits, rounded as libpng's scaling does.
inline uint8_t Scale16(uint32_t v) { return uint8_t((v * 255 + 32767) / 65535); }
// Big-endian 16-bit sample: bytes 0x12, 0x34 give 0x1234.
inline uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// One row of n pixels in the file's layout to RGBA.
void ExpandRow(const uint8_t* src, uint32_t n, uint8_t* dst) {
    // src holds the unfiltered row without its filter byte; dst gets four bytes per pixel.
    const PngHeader& h = PNG_Header;
    const int depth = h.BitDepth;
    switch (h.ColorType) {
        case 0: {
            if (depth == 16) {
                // The 16-bit key is compared with the full sample, before it is scaled down to 8
                // bits.
                const uint32_t key = h.TransparentGray;
                for (uint32_t x = 0; x < n; ++x, src += 2, dst += 4) {
                    const uint32_t v = Be16(src);
                    dst[0] = dst[1] = dst[2] = Scale16(v);
                    dst[3] = gHasKey && v == key ? 0 : 255;
                }
                return;
            }
            const uint32_t mask = (1u << depth) - 1;
            // 0x10000 is above any sample of 8 bits or less, so without a key no pixel turns
            // transparent.
            const uint32_t key = gHasKey ? (h.TransparentGray & mask) : 0x10000;
            // mask divides 255 exactly: depth 1 gives 255, 2 gives 85, 4 gives 17, so a 2-bit
            // sample of 2 becomes 170.
            const uint32_t scale = 255 / mask;
            if (depth == 8) {
                for (uint32_t x = 0; x < n; ++x, dst += 4) {
                    const uint32_t v = src[x];
                    dst[0] = dst[1] = dst[2] = uint8_t(v);
                    dst[3] = v == key ? 0 : 255;
                }
                return;
            }
            for (uint32_t x = 0; x < n; ++x, dst += 4) {
                const uint32_t bit = x * uint32_t(depth);
                // Pixels are packed from the high bits down: at depth 2, x = 5 gives bit 10, byte
                // 1, shift 8 - 2 - 2 = 4.
                const uint32_t v = (src[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
                dst[0] = dst[1] = dst[2] = uint8_t(v * scale);
                dst[3] = v == key ? 0 : 255;
            }
            return;
        }
        case 2: {
            if (depth == 16) {
                for (uint32_t x = 0; x < n; ++x, src += 6, dst += 4) {
                    const uint32_t r = Be16(src), g = Be16(src + 2), b = Be16(src + 4);
                    dst[0] = Scale16(r);
                    dst[1] = Scale16(g);
                    dst[2] = Scale16(b);
                    dst[3] =
                        gHasKey && r == h.TransparentRed && g == h.TransparentGreen && b == h.TransparentBlue ? 0 : 255;
                }
                return;
            }
            if (gHasKey) {
                // With 8-bit samples only the low byte of each 16-bit key is compared.
                const uint32_t kr = h.TransparentRed & 0xFF, kg = h.TransparentGreen & 0xFF,
                               kb = h.TransparentBlue & 0xFF;
                for (uint32_t x = 0; x < n; ++x, src += 3, dst += 4) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                    dst[3] = src[0] == kr && src[1] == kg && src[2] == kb ? 0 : 255;
                }
                return;
            }
            for (uint32_t x = 0; x < n; ++x, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 255;
            }
            return;
        }
        // Every byte value indexes gPalette's 256 entries; indices past PLTE get the black opaque
        // entries PNG_Load filled in.
        case 3: {
            if (depth == 8) {
                for (uint32_t x = 0; x < n; ++x, dst += 4) std::memcpy(dst, gPalette[src[x]], 4);
                return;
            }
            const uint32_t mask = (1u << depth) - 1;
            for (uint32_t x = 0; x < n; ++x, dst += 4) {
                const uint32_t bit = x * uint32_t(depth);
                std::memcpy(dst, gPalette[(src[bit >> 3] >> (8 - depth - (bit & 7))) & mask], 4);
            }
            return;
        }
        // Grey with alpha: the grey fills red, green and blue, the second sample is the alpha.
        case 4: {
            if (depth == 16) {
                for (uint32_t x = 0; x < n; ++x, src += 4, dst += 4) {
                    dst[0] = dst[1] = dst[2] = Scale16(Be16(src));
                    dst[3] = Scale16(Be16(src + 2));
                }
                return;
            }
            for (uint32_t x = 0; x < n; ++x, src += 2, dst += 4) {
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = src[1];
            }
            return;
        }
        // 8-bit RGBA already has the output layout and is copied as a block.
        case 6: {
            if (depth == 16) {
                for (uint32_t x = 0; x < n; ++x, src += 8, dst += 4) {
                    for (int c = 0; c < 4; ++c) dst[c] = Scale16(Be16(src + 2 * c));
                }
                return;
            }
            std::memcpy(dst, src, size_t(n) * 4);
            return;
        }
        default: return;
    }
}

}  // namespace

// CRC-32 with the usual inversion before and after, so passing an earlier result as crc continues
// over more bytes. Eight bytes per step: the first four are XORed into the running value and every
// byte takes its own table; the leftover bytes go one at a time.
uint32_t PNG_Crc32(const uint8_t* data, size_t n, uint32_t crc) {
    uint32_t c = ~crc;
    for (; n >= 8; n -= 8, data += 8) {
        const uint32_t lo =
            c ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
        c = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^ kCrc.t[4][lo >> 24] ^
            kCrc.t[3][data[4]] ^ kCrc.t[2][data[5]] ^ kCrc.t[1][data[6]] ^ kCrc.t[0][data[7]];
    }
    for (; n > 0; --n, ++data) c = kCrc.t[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return ~c;
}

// Resets every piece of shared state, reads the file, walks its chunks and frees the file; the
// header and the joined IDAT data stay until PNG_UnLoad or the next load.
void PNG_Load(const char* path) {
    PNG_UnLoad();
    PNG_Decoder = {};
    PNG_Header = PngHeader{};
    gHasKey = false;
    // Entries PLTE does not set are black and opaque.
    for (auto& e : gPalette) {
        e[0] = e[1] = e[2] = 0;
        e[3] = 255;
    }
    // Palette entries that tRNS does not reach stay opaque.
    std::memset(PNG_Header.PaletteAlpha, 255, sizeof PNG_Header.PaletteAlpha);
    PNG_File = valtorinque::ReadWholeFile(path, &PNG_FileSize);
    PNG_Header.FileSize = PNG_FileSize;
    if (PNG_File == nullptr) {
        Fail("cannot read the file");
    } else {
        WalkChunks();
    }
    // From here on the spans gathered during the walk are dangling; only the copy in
    // PNG_Decoder.Data remains.
    std::free(PNG_File);
    PNG_File = nullptr;
}

// Returns null after any failure in loading; otherwise inflates, unfilters and converts each pass
// into a new RGBA buffer.
uint8_t* PNG_Decoding() {
    const PngHeader& h = PNG_Header;
    if (h.Error != nullptr || PNG_Decoder.Data == nullptr) return nullptr;
    const uint32_t w = h.Width, ht = h.Height;
    const int bits = h.BitsPerPixel;
    // Rounded up, so sub-byte depths use a one-byte left neighbour in the filters.
    const int bpp = (bits + 7) / 8;

    Pass passes[7];
    int count = 0;
    uint64_t total = 0;
    // A 3 x 3 interlaced picture keeps passes 0, 3, 4, 5 and 6 with 1, 1, 2, 2 and 3 pixels, 9 in
    // all; passes 1 and 2 start outside it and are skipped.
    for (int i = 0; i < (h.Interlace ? 7 : 1); ++i) {
        Pass p{};
        if (h.Interlace) {
            p = {kAdam7X[i], kAdam7Y[i], kAdam7DX[i], kAdam7DY[i], 0, 0, 0, 0};
            p.width = w > p.x0 ? (w - p.x0 + p.dx - 1) / p.dx : 0;
            p.height = ht > p.y0 ? (ht - p.y0 + p.dy - 1) / p.dy : 0;
        } else {
            p = {0, 0, 1, 1, w, ht, 0, 0};
        }
        if (p.width == 0 || p.height == 0) continue;
        // Whole bytes per row: 5 pixels of 2 bits take (10 + 7) / 8 = 2.
        p.rowBytes = (size_t(p.width) * bits + 7) / 8;
        p.offset = size_t(total);
        // Every row adds its filter byte, so total is the exact inflated size the picture needs.
        total += uint64_t(p.height) * (p.rowBytes + 1);
        passes[count++] = p;
    }
    // More raw bytes than the compressed data could inflate to, with 64 bytes of slack, means rows
    // must be missing, so nothing is allocated.
    if (total > uint64_t(PNG_Decoder.Size) * kMaxInflateRatio + 64) {
        Fail("image data too short for the picture");
        return nullptr;
    }
    uint8_t* rgba = valtorinque::AllocatePixels(w, ht);
    if (rgba == nullptr) return nullptr;
    // Sized exactly to total; inflation writes into it and no more.
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (raw == nullptr) {
        std::free(rgba);
        return nullptr;
    }
    const valtorinque::InflateResult r =
        valtorinque::Inflate_Zlib({PNG_Decoder.Data, PNG_Decoder.Size}, {raw, size_t(total)});
    // Every row must be there; more data than the rows need is left unread, and a stream cut
    // after the last row (its end or check value missing) still holds the whole picture. A
    // check value that does not match means damaged data.
    bool ok = r.Written == total && r.Status != valtorinque::InflateStatus::Corrupt;
    if (!ok) Fail(r.Written < total ? "image data ends before the last row" : "image data corrupt");

    std::vector<uint8_t> line;
    // Passes are handled in order, each fully unfiltered before its rows are converted.
    for (int i = 0; ok && i < count; ++i) {
        const Pass& p = passes[i];
        if (!UnfilterPass(raw, p, bpp)) {
            Fail("unknown filter type");
            ok = false;
            break;
        }
        const size_t stride = p.rowBytes + 1;
        // A non-interlaced row converts straight into its place in the output.
        if (!h.Interlace) {
            for (uint32_t y = 0; y < p.height; ++y)
                ExpandRow(raw + p.offset + y * stride + 1, p.width, rgba + size_t(y) * w * 4);
            continue;
        }
        // An interlaced row converts into line first and is then spread dx pixels apart: pass 5
        // puts its pixel x in column 1 + 2x.
        line.resize(size_t(p.width) * 4);
        for (uint32_t y = 0; y < p.height; ++y) {
            ExpandRow(raw + p.offset + y * stride + 1, p.width, line.data());
            uint8_t* out = rgba + (size_t(p.y0 + y * p.dy) * w + p.x0) * 4;
            for (uint32_t x = 0; x < p.width; ++x) std::memcpy(out + size_t(x) * p.dx * 4, &line[size_t(x) * 4], 4);
        }
    }
    // The raw buffer is freed on success and on failure alike.
    std::free(raw);
    if (!ok) {
        std::free(rgba);
        return nullptr;
    }
    return rgba;
}

void PNG_UnLoad() {
    std::free(PNG_Decoder.Data);
    PNG_Decoder.Data = nullptr;
    PNG_Decoder.Size = 0;
}

PngHeader PNG_GetHeader() { return PNG_Header; }

// Width and height are filled in only when decoding gave pixels, while Bits is set either way;
// PNG_UnLoad then frees the IDAT copy but leaves PNG_Header for PNG_Describe.
void PNG_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    PNG_Load(path);
    const PngHeader& h = PNG_Header;
    picture->Data = PNG_Decoding();
    if (picture->Data != nullptr) {
        picture->Width = picture->BufferWidth = h.Width;
        picture->Height = picture->BufferHeight = h.Height;
    }
    picture->Bits = h.BitsPerPixel;
    PNG_UnLoad();
}

// Reads only PNG_Header, so it works after PNG_UnLoad; each table lookup is range-checked first.
void PNG_Describe(std::FILE* out) {
    const PngHeader& h = PNG_Header;
    std::fprintf(out, "ihdr_size: %u x %u\n", h.IhdrWidth, h.IhdrHeight);
    std::fprintf(out, "color_type: %u (%s)\nbit_depth: %u\n", h.ColorType,
                 h.ColorType < 7 ? PNG_ColorType[h.ColorType] : "???", h.BitDepth);
    std::fprintf(out, "interlace: %s\n", h.Interlace < 2 ? PNG_Interlace[h.Interlace] : "???");
    if (h.ColorType == 3) std::fprintf(out, "palette: %u\n", h.PaletteCount);
    if (h.TransparentKeys > 0) {
        if (h.ColorType == 3) std::fprintf(out, "transparency: %u entries\n", h.TransparentKeys);
        if (h.ColorType == 0) std::fprintf(out, "transparency: grey %u\n", h.TransparentGray);
        if (h.ColorType == 2)
            std::fprintf(out, "transparency: rgb %u %u %u\n", h.TransparentRed, h.TransparentGreen, h.TransparentBlue);
    }
    if (h.HasGamma) std::fprintf(out, "gamma: %u\n", h.Gamma);
    if (h.HasBackground) {
        if (h.ColorType == 3)
            std::fprintf(out, "background: index %u\n", h.BackgroundIndex);
        else if (h.ColorType == 0 || h.ColorType == 4)
            std::fprintf(out, "background: grey %u\n", h.BackgroundGray);
        else
            std::fprintf(out, "background: rgb %u %u %u\n", h.BackgroundRed, h.BackgroundGreen, h.BackgroundBlue);
    }
    if (h.HasPhysical)
        std::fprintf(out, "physical: %u x %u per %s\n", h.PixelsPerUnitX, h.PixelsPerUnitY,
                     h.Unit < 2 ? PNG_Unit[h.Unit] : "???");
    if (h.HasTime)
        std::fprintf(out, "time: %04u-%02u-%02u %02u:%02u:%02u\n", h.Year, h.Month, h.Day, h.Hour, h.Minute, h.Second);
    for (int i = 0; i < h.TextCount; ++i) std::fprintf(out, "text: %s: %s\n", h.Texts[i].Keyword, h.Texts[i].Text);
    for (int i = 0; i < h.ITextCount; ++i) {
        const PngIText& t = h.ITexts[i];
        std::fprintf(out, "itext: %s [%s] %s: %s\n", t.Keyword, t.Language, t.TranslatedKeyword,
                     t.CompressionFlag ? "(compressed)" : t.Text);
    }
    // A FirstIdat of 0 here means no IDAT chunk was taken.
    std::fprintf(out, "idat: %u chunks, %u bytes, first at %u\n", h.IdatCount, h.IdatBytes, h.FirstIdat);
    if (h.Error != nullptr) std::fprintf(out, "error: %s\n", h.Error);
}
