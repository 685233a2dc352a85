// JPEG markers, headers, Exif and thumbnails: the marker walk that fills the header record, the
// Exif parser, the thumbnail and the module's decoder interface. Entropy decoding, the inverse
// DCT and colour conversion are in JPG_decode.cpp.
#include "picture/JPG.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/ByteReader.h"
#include "picture/picture.h"

// Names for h.Mode as ReadScan sets it: 1 for a full scan (Ss 0, Se 63, Ah and Al 0), 2 and 3 for
// a first or refining DC scan, 4 and 5 for a first or refining AC scan, 0 for anything else;
// JPG_Describe maps values of 6 and above to entry 0.
const char JPG_Modes[6][32] = {"UNKNOWN",
                               "Baseline DCT",
                               "Progressive DCT [1stDC]",
                               "Progressive DCT [DCrefine]",
                               "Progressive DCT [1stAC]",
                               "Progressive DCT [ACrefine]"};

// ITU T.81 figure A.6.
const uint8_t JPG_ZigZag2[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const uint8_t JPG_ZigZag[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
                                41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
                                46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
// ReadQuant multiplies table entry i by the factor for its row (i >> 3) and the factor for its
// column (i & 7), so entry 9 (row 1, column 1) gets the second factor squared, and entry 0 keeps
// its raw value before the 0.125.
const float JPG_ScaleFactor[8] = {1.0f, 1.3870399f,  1.3065630f,  1.1758755f,
                                  1.0f, 0.78569496f, 0.54119611f, 0.27589938f};

// The whole file from ReadWholeFile, released with std::free by JPG_UnLoad; the header, Exif and
// decoder records outlive it.
uint8_t* JPG_File = nullptr;
uint32_t JPG_FileSize = 0;
// Set to ScanStart by a full load and advanced by each '*' continuation, so a continued walk
// resumes after the last scan header it found.
uint32_t JPG_Position = 0;
JpgHeader JPG_Header{};
JpgExif JPG_Exif{};
JpgDecoder JPG_Decoder{};
// When true, the walk prints the name of each marker it skips and has a name for.
bool JPG_Messages = true;

namespace {

using valtorinque::ByteReader;

// Values stored in JpgHeader.Refused and used as indices into kRefusals, so both must keep the
// same order; kOk (0) means nothing was refused.
enum Refusal : uint8_t {
    kOk = 0,
    kTruncated,
    kBadFrame,
    kUnsupportedFrame,
    kPrecision,
    kBadTable,
    kBadScan,
    kNoFrame,
    kTooLarge,
};

// Entry 0 is empty for kOk; JPG_RefusalText answers "unknown" for any code past the end.
const char* const kRefusals[] = {
    "",
    "a segment runs past the end of the file",
    "bad frame header",
    "arithmetic, lossless or hierarchical coding",
    "sample precision other than 8 bits",
    "bad Huffman or quantisation table",
    "bad scan header",
    "no frame or no scan",
    "frame larger than a picture may be",
};

// Only the first refusal sticks: a kPrecision followed by a kBadScan leaves kPrecision, so the
// reported reason is the earliest problem.
void Refuse(JpgHeader& h, Refusal why) {
    if (h.Refused == kOk) h.Refused = why;
}

// The message name of a marker the walk skips, or null for markers it reads.
const char* SkippedName(uint8_t m) {
    // Indexed by marker minus 0xC0; entries 0, 1, 2 and 4 are null because the walk reads SOF0 to
    // SOF2 and the Huffman table marker itself, so no message is printed for them.
    static const char* const kSof[] = {nullptr, nullptr, nullptr, "SOF3",  nullptr, "SOF5",  "SOF6",  "SOF7",
                                       "JPG",   "SOF9",  "SOF10", "SOF11", "DAC",   "SOF13", "SOF14", "SOF15"};
    // APP0, APP1, APP13 and APP14 are null because the walk reads those segments.
    static const char* const kApp[] = {nullptr, nullptr, "APP2",  "APP3",  "APP4",  "APP5",  "APP6",  "APP7",
                                       "APP8",  "APP9",  "APP10", "APP11", "APP12", nullptr, nullptr, "APP15"};
    // Entry 14 (0xFE, the comment marker) is null because the walk reads it.
    static const char* const kJpg[] = {"JPG6_0", "JPG6_1",     "JPG6_2",   "JPG6_3", "JPG6_4", "JPG6_5",
                                       "JPG6_6", "JPG7_SOF48", "JPG8_LSE", "JPG9",   "JPG10",  "JPG11",
                                       "JPG12",  "JPG13",      nullptr,    "STUFF"};
    if (m >= 0xC0 && m <= 0xCF) return kSof[m - 0xC0];
    if (m == 0xDC) return "DNL";
    if (m == 0xDE) return "DHP";
    if (m == 0xDF) return "EXP";
    if (m >= 0xE0 && m <= 0xEF) return kApp[m - 0xE0];
    // Any m of 0xF0 or more gives an index of 0 to 15, so the lookup stays inside the 16 entries.
    if (m >= 0xF0) return kJpg[m - 0xF0];
    return nullptr;
}

// Bytes up to and including the first zero (at most the field), terminated.
template <size_t N>
void CopyText(char (&field)[N], std::span<const uint8_t> bytes) {
    // The n + 1 < N test leaves room for the terminator: with N 4 and bytes "ABCDE", n stops at 3
    // and the field holds "ABC".
    size_t n = 0;
    while (n < bytes.size() && n + 1 < N && bytes[n] != 0) {
        field[n] = char(bytes[n]);
        ++n;
    }
    field[n] = 0;
}

// Expects h.FrameType to be 0xFF when no frame has been seen (ClearAll and the thumbnail path set
// it), and records the frame type before any check can refuse.
void ReadFrame(ByteReader& r, size_t length, uint8_t marker, JpgHeader& h, JpgDecoder& d) {
    if (h.FrameType != 0xFF) return Refuse(h, kBadFrame);  // a second frame
    h.FrameType = uint8_t(marker & 0x0F);
    // Fields are read before they are checked; an early return is harmless because the walk seeks
    // to the segment end afterwards.
    h.Precision = r.U8();
    h.Height = r.U16BE();
    h.Width = r.U16BE();
    const uint8_t n = r.U8();
    if (h.Precision != 8) return Refuse(h, kPrecision);
    if (n != 1 && n != 3 && n != 4) return Refuse(h, kBadFrame);
    h.Components = n;
    // Two length bytes, six fixed header bytes, then three per component: three components need a
    // length of 17.
    if (length != 8 + 3 * size_t(n)) return Refuse(h, kBadFrame);
    if (h.Width == 0 || h.Height == 0) return Refuse(h, kBadFrame);  // no DNL: the height is needed now
    uint8_t maxH = 1, maxV = 1;
    for (uint8_t i = 0; i < n; ++i) {
        JpgComponent& c = h.Component[i];
        c.Id = r.U8();
        c.Factors = r.U8();
        c.QuantTable = r.U8();
        const uint8_t fh = c.Factors >> 4, fv = c.Factors & 15;
        // Each sampling factor must lie in 1 to 4 and each quantisation table index in 0 to 3, the
        // slots QuantTables has.
        if (fh < 1 || fh > 4 || fv < 1 || fv > 4 || c.QuantTable > 3) return Refuse(h, kBadFrame);
        for (uint8_t j = 0; j < i; ++j)
            if (h.Component[j].Id == c.Id) return Refuse(h, kBadFrame);
        maxH = std::max(maxH, fh);
        maxV = std::max(maxV, fv);
    }
    d.MaxH = maxH;
    d.MaxV = maxV;
    // The buffer is padded to whole MCUs: with 2x2 maximum factors, a 100x75 picture has 16x16
    // MCUs, 7 per row and 5 rows, so a 112x80 buffer; the padded size, not Width and Height, is
    // what the limits check.
    const uint32_t mcuW = 8u * maxH, mcuH = 8u * maxV;
    const uint32_t mcus = (h.Width + mcuW - 1) / mcuW, rows = (h.Height + mcuH - 1) / mcuH;
    const uint32_t bw = mcus * mcuW, bh = rows * mcuH;
    // The product is taken in 64 bits, so the pixel-count check cannot wrap.
    if (bw > JPG_MAX_SIDE || bh > JPG_MAX_SIDE || uint64_t(bw) * bh > PICTURE_MAX_PIXELS) return Refuse(h, kTooLarge);
    d.BufferWidth = uint16_t(bw);
    d.BufferHeight = uint16_t(bh);
    d.McusPerRow = uint16_t(mcus);
    d.McuRows = uint16_t(rows);
    // Four bytes per pixel of the padded buffer.
    h.ImageSize = bw * bh * 4;
    // 1 for 1x1, 2 for 2x2, 3 for 2x1, 4 for 1x2 maximum factors; any other pair, such as 4x1,
    // gives 0.
    h.Sampling = maxH == 1 && maxV == 1   ? 1
                 : maxH == 2 && maxV == 2 ? 2
                 : maxH == 2 && maxV == 1 ? 3
                 : maxH == 1 && maxV == 2 ? 4
                                          : 0;
}

// One segment may hold several tables, so tables are read until the segment end; class 0 goes to
// the DC slots and class 1 to the AC slots, each indexed by th.
void ReadHuffman(ByteReader& r, size_t end, JpgHeader& h) {
    while (r.Position() < end) {
        const uint8_t tcth = r.U8();
        const uint8_t tc = tcth >> 4, th = tcth & 15;
        if (tc > 1 || th > 3) return Refuse(h, kBadTable);
        JpgHuffman t{};
        t.Defined = 1;
        t.Id = th;
        t.Class = uint8_t(tc << 4);
        unsigned total = 0;
        for (int i = 0; i < 16; ++i) total += t.Counts[i] = r.U8();
        // The value count is checked against both 256 and the segment end before any value is
        // read, so Read cannot cross into the next segment.
        if (total > 256 || r.Position() + total > end) return Refuse(h, kBadTable);
        t.Total = uint16_t(total);
        r.Read(t.Values, total);
        const valtorinque::HuffmanStatus s =
            t.Table.BuildFromCounts(std::span<const uint8_t>(t.Counts, 16), std::span<const uint8_t>(t.Values, total),
                                    9, valtorinque::BitOrder::MsbFirst);
        // Build statuses other than these two are accepted, and the table is stored.
        if (s == valtorinque::HuffmanStatus::OverSubscribed || s == valtorinque::HuffmanStatus::Invalid)
            return Refuse(h, kBadTable);
        (tc == 0 ? h.DCTables : h.ACTables)[th] = std::move(t);
    }
    // Leftover bytes, or a value list that ended past the segment length, refuse the segment.
    if (r.Position() != end) Refuse(h, kBadTable);
}

// Precision 0 tables take 64 bytes and precision 1 tables 128 (16-bit values); the bound check
// covers the whole table before it is read, and a repeated index overwrites the slot.
void ReadQuant(ByteReader& r, size_t end, JpgHeader& h) {
    while (r.Position() < end) {
        const uint8_t pqtq = r.U8();
        const uint8_t pq = pqtq >> 4, tq = pqtq & 15;
        if (pq > 1 || tq > 3 || r.Position() + 64 * (pq + 1u) > end) return Refuse(h, kBadTable);
        JpgQuant& q = h.QuantTables[tq];
        q.Defined = 1;
        q.Id = tq;
        q.Precision = pq;
        // Values arrive in zigzag order; JPG_ZigZag2[k] gives the natural position of the k-th
        // value, so Raw16 and Scaled are in row-major order.
        for (int k = 0; k < 64; ++k) q.Raw16[JPG_ZigZag2[k]] = pq ? r.U16BE() : r.U8();
        // The 1/8 of the two-dimensional transform is folded in here as well.
        for (int i = 0; i < 64; ++i)
            q.Scaled[i] = float(q.Raw16[i]) * JPG_ScaleFactor[i >> 3] * JPG_ScaleFactor[i & 7] * 0.125f;
    }
}

// The length must be six plus two bytes per scan component (three components need 12), and a frame
// must already have been read.
void ReadScan(ByteReader& r, size_t length, JpgHeader& h) {
    const uint8_t n = r.U8();
    h.ScanCount = n;
    if (h.FrameType == 0xFF) return Refuse(h, kNoFrame);
    if (n < 1 || n > 4 || length != 6 + 2 * size_t(n)) return Refuse(h, kBadScan);
    unsigned blocks = 0;
    for (uint8_t i = 0; i < n; ++i) {
        JpgScanComponent& s = h.ScanComponent[i];
        s.Id = r.U8();
        s.Tables = r.U8();
        int found = -1;
        for (uint8_t j = 0; j < h.Components; ++j)
            if (h.Component[j].Id == s.Id) found = j;
        if (found < 0 || (s.Tables >> 4) > 3 || (s.Tables & 15) > 3) return Refuse(h, kBadScan);
        for (uint8_t j = 0; j < i; ++j)
            if (h.ScanComponent[j].Id == s.Id) return Refuse(h, kBadScan);
        // Adds the blocks each component contributes to an MCU; a Y at 2x2 with Cb and Cr at 1x1
        // gives 6.
        blocks += (h.Component[found].Factors >> 4) * (h.Component[found].Factors & 15);
    }
    // An interleaved scan may hold at most 10 blocks per MCU; a single-component scan is not
    // limited.
    if (n > 1 && blocks > 10) return Refuse(h, kBadScan);
    h.Ss = r.U8();
    h.Se = r.U8();
    h.AhAl = r.U8();
    h.Ah = h.AhAl >> 4;
    h.Al = h.AhAl & 15;
    // Mode is derived for every frame type; only progressive frames get the range checks below.
    if (h.Ss == 0 && h.Se == 63 && h.AhAl == 0) {
        h.Mode = 1;
    } else if (h.Ss == 0 && h.Se == 0) {
        h.Mode = h.Ah == 0 ? 2 : 3;
    } else if (h.Ss != 0 && h.Se != 0) {
        h.Mode = h.Ah == 0 ? 4 : 5;
    } else {
        h.Mode = 0;
    }
    // A progressive DC scan must have Se 0, an AC scan must cover a single component, and a
    // refining scan needs Ah exactly one above Al (Ah 2 with Al 1).
    if (h.FrameType == 2) {
        const bool dc = h.Ss == 0;
        if (h.Se > 63 || h.Ss > h.Se || (dc && h.Se != 0) || (!dc && n != 1) || h.Al > 13 || h.Ah > 13 ||
            (h.Ah != 0 && h.Ah != h.Al + 1))
            return Refuse(h, kBadScan);
    }
}

}  // namespace

namespace valtorinque::jpg {

// Returns the offset just past the first valid scan header, where the scan's entropy-coded data
// begins, or 0 on end of image, a truncated segment, a refused scan or running out of data; bytes
// that are not 0xFF are skipped, which lets a continued walk step over entropy-coded data.
size_t WalkMarkers(std::span<const uint8_t> data, size_t pos, JpgHeader& h, JpgDecoder& d, JpgExif* exif,
                   bool messages) {
    ByteReader r(data, pos);
    while (r.Remaining() >= 2) {
        if (r.U8() != 0xFF) continue;
        uint8_t m = r.U8();
        while (m == 0xFF && r.Remaining() > 0) m = r.U8();  // fill bytes
        if (m == 0xD9) return 0;                            // end of image
        // Markers that carry no length (0x00 after a data 0xFF, restart markers, SOI and
        // everything below 0xC0) only resume the byte search.
        if (m < 0xC0 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) continue;
        const size_t start = r.Position();
        // The length counts its own two bytes, so start + length is the first byte after the
        // segment.
        const size_t length = r.U16BE();
        if (length < 2 || start + length > data.size()) {
            Refuse(h, kTruncated);
            return 0;
        }
        const size_t end = start + length;
        const std::span<const uint8_t> body = data.subspan(start + 2, length - 2);
        switch (m) {
            case 0xC0:
            case 0xC1:
            case 0xC2: ReadFrame(r, length, m, h, d); break;
            case 0xC4: ReadHuffman(r, end, h); break;
            case 0xDB: ReadQuant(r, end, h); break;
            case 0xDD: h.RestartInterval = r.U16BE(); break;
            case 0xDA:
                ReadScan(r, length, h);
                // Only the first scan sets ScanStart, so continued walks leave the decoder's
                // starting point alone.
                if (h.ScanStart == 0) h.ScanStart = uint32_t(end);
                return h.Refused != kOk ? 0 : end;
            case 0xE0:
                CopyText(h.Identifier, body);
                // Fourteen bytes are the identifier with its zero, two version bytes, units, two
                // densities and the two thumbnail dimensions.
                if (body.size() >= 14 && std::memcmp(body.data(), "JFIF", 5) == 0) {
                    h.HasJfif = 1;
                    h.VersionMajor = body[5];
                    h.VersionMinor = body[6];
                    h.Units = body[7];
                    h.XDensity = uint16_t(body[8] << 8 | body[9]);
                    h.YDensity = uint16_t(body[10] << 8 | body[11]);
                    const size_t tw = body[12], th = body[13];
                    // Only a thumbnail whose pixels the segment holds.
                    if (tw * th > 0 && 14 + tw * th * 3 <= body.size()) {
                        h.ThumbWidth = uint16_t(tw);
                        h.ThumbHeight = uint16_t(th);
                        // File offset of the thumbnail's RGB bytes: the segment start, the two
                        // length bytes, then the 14 fixed bytes.
                        h.JfifThumbOffset = uint32_t(start + 2 + 14);
                    }
                }
                break;
            case 0xE1:
                CopyText(h.Identifier, body);
                // Only an Exif segment is parsed as one (XMP and others also use APP1).
                if (exif != nullptr && !exif->Present && body.size() >= 14 &&
                    std::memcmp(body.data(), "Exif\0\0", 6) == 0) {
                    const std::span<const uint8_t> tiff = body.subspan(6);
                    JPG_LoadExif(tiff, uint32_t(start + 8));
                }
                break;
            // Identifier is overwritten by each APP0, APP1 and APP13 segment, so the last one seen
            // remains.
            case 0xED: CopyText(h.Identifier, body); break;
            case 0xEE:
                // The transform is the twelfth body byte, hence the 12-byte minimum.
                if (body.size() >= 12 && std::memcmp(body.data(), "Adobe", 5) == 0) {
                    h.HasAdobe = 1;
                    h.AdobeTransform = body[11];
                }
                break;
            case 0xFE: {
                // At most 127 bytes are kept, then a terminator.
                const size_t n = std::min<size_t>(body.size(), 127);
                std::memcpy(h.Comment, body.data(), n);
                h.Comment[n] = 0;
                break;
            }
            default: {
                const char* name = SkippedName(m);
                // SOF3, SOF5 to SOF7, SOF9 to SOF11 and SOF13 to SOF15 are refused; 0xC8 and 0xCC
                // are excluded. The walk goes on so later segments are still recorded.
                const bool otherFrame = m >= 0xC3 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
                if (otherFrame) Refuse(h, kUnsupportedFrame);
                if (messages && name != nullptr) std::printf("\n\n-->(%s)\n\n", name);
                // Keeps the refused frame's type so JPG_Describe reports it as unsupported, and a
                // later SOF0 to SOF2 is then refused as a second frame.
                if (otherFrame && h.FrameType == 0xFF) h.FrameType = uint8_t(m & 0x0F);
                break;
            }
        }
        // Seeking to the recorded end keeps the walk aligned however many bytes a handler read or
        // whether it returned early.
        r.Seek(end);
    }
    return 0;
}

}  // namespace valtorinque::jpg

// ---- Exif ----

namespace {

// Reads a TIFF structure in its byte order; every access is checked against the span.
struct TiffView {
    // Offsets are relative to the TIFF header; Has subtracts instead of adding, so a huge offset
    // or size cannot wrap.
    std::span<const uint8_t> d;
    bool big = false;
    bool Has(uint64_t offset, uint64_t size) const { return offset <= d.size() && size <= d.size() - offset; }
    uint16_t U16(size_t o) const {
        if (!Has(o, 2)) return 0;
        // Reads out of range give 0, which ParseIfd treats as an empty count or a zero offset.
        return big ? uint16_t(d[o] << 8 | d[o + 1]) : uint16_t(d[o] | d[o + 1] << 8);
    }
    uint32_t U32(size_t o) const {
        if (!Has(o, 4)) return 0;
        return big ? uint32_t(d[o]) << 24 | uint32_t(d[o + 1]) << 16 | uint32_t(d[o + 2]) << 8 | d[o + 3]
                   : uint32_t(d[o + 3]) << 24 | uint32_t(d[o + 2]) << 16 | uint32_t(d[o + 1]) << 8 | d[o];
    }
};

// Bytes per element of each field type; unknown types give 0, so their size is 0 and they count as
// inline.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7: return 1;
        case 3:
        case 8: return 2;
        case 4:
        case 9:
        case 11: return 4;
        case 5:
        case 10:
        case 12: return 8;
        default: return 0;
    }
}

// Selects which tags are read and whether the next-IFD chain is followed.
enum IfdKind { kMainIfd, kExifIfd, kGpsIfd };

// Three rationals (degrees, minutes, seconds) at offset as degrees; 0 where a divisor is 0.
float Degrees(const TiffView& t, uint32_t offset) {
    double total = 0;
    const double scale[3] = {1, 60, 3600};
    for (int i = 0; i < 3; ++i) {
        const uint32_t num = t.U32(offset + 8 * i), den = t.U32(offset + 8 * i + 4);
        if (den != 0) total += double(num) / den / scale[i];
    }
    return float(total);
}

// A value running past the span leaves the field as it was.
template <size_t N>
void CopyValue(char (&field)[N], const TiffView& t, uint32_t at, uint32_t count) {
    if (!t.Has(at, count)) return;
    CopyText(field, t.d.subspan(at, count));
}

// Each IFD is a 2-byte entry count, 12-byte entries (tag, type, count, then a value or an offset)
// and a 4-byte next offset; IfdIndex caps the stored IFDs at 16 and depth caps recursion, which
// also ends a chain whose next offset points back into itself.
void ParseIfd(const TiffView& t, uint32_t offset, IfdKind kind, int depth) {
    JpgExif& e = JPG_Exif;
    while (offset != 0 && e.IfdIndex < 16 && depth < 4) {
        if (!t.Has(offset, 2)) return;
        JpgIfd& ifd = e.Ifds[e.IfdIndex++];
        const uint16_t count = t.U16(offset);
        ifd.EntryCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = offset + 2 + 12 * i;
            if (!t.Has(at, 12)) break;  // a count that runs past the segment
            JpgIfdEntry entry{};
            entry.Tag = t.U16(at);
            entry.Type = t.U16(at + 2);
            entry.Count = t.U32(at + 4);
            // The product is formed in 64 bits and Size is saturated, so a huge count neither
            // wraps nor passes as inline.
            const uint64_t size = uint64_t(entry.Count) * TypeSize(entry.Type);
            entry.Size = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
            // A value that fits the field is read by its type (a SHORT sits in the field's first
            // two bytes in either byte order); a larger one is an offset.
            const bool inline_ = size <= 4;
            if (inline_ && (entry.Type == 3 || entry.Type == 8)) {
                entry.Value = t.U16(at + 8);
            } else if (inline_ && (entry.Type == 1 || entry.Type == 6 || entry.Type == 2 || entry.Type == 7)) {
                // This byte is inside the 12 bytes Has already checked.
                entry.Value = t.d[at + 8];
            } else {
                entry.Value = t.U32(at + 8);
            }
            // Only the first 64 entries are stored, but every entry is parsed.
            if (i < 64) ifd.Entries[i] = entry;
            const uint32_t data = inline_ ? at + 8 : entry.Value;  // where the value's bytes are
            if (kind == kGpsIfd) {
                // GPS references need one ASCII byte, coordinates three rationals (24 bytes); GPS
                // entries never reach the general switch below.
                if ((entry.Tag == 1 || entry.Tag == 3) && entry.Type == 2 && t.Has(data, 1)) {
                    (entry.Tag == 1 ? e.LatitudeRef : e.LongitudeRef)[0] = char(t.d[data]);
                } else if ((entry.Tag == 2 || entry.Tag == 4) && entry.Type == 5 && entry.Count >= 3 &&
                           t.Has(data, 24)) {
                    (entry.Tag == 2 ? e.Latitude : e.Longitude) = Degrees(t, data);
                    e.HasGps = 1;
                }
                continue;
            }
            switch (entry.Tag) {
                // Values above 255 are clamped to fit the field.
                case 259: e.Compression = uint8_t(std::min<uint32_t>(entry.Value, 255)); break;
                case 270: CopyValue(e.ImageDescription, t, data, entry.Count); break;
                case 271: CopyValue(e.Make, t, data, entry.Count); break;
                case 272: CopyValue(e.Model, t, data, entry.Count); break;
                case 274:
                    // Only the main chain may set orientation, and the first value wins, so IFD0's
                    // value is kept over IFD1's.
                    if (kind == kMainIfd && e.Orientation == 0) e.Orientation = uint16_t(entry.Value);
                    break;
                // Relative to the TIFF header; a later IFD's value replaces an earlier one.
                case 513: e.ThumbnailOffset = entry.Value; break;
                case 514: e.ThumbnailLength = entry.Value; break;
                // Sub-IFD pointers are followed only from the main chain, one level deeper.
                case 34665:
                    if (kind == kMainIfd) ParseIfd(t, entry.Value, kExifIfd, depth + 1);
                    break;
                case 34853:
                    if (kind == kMainIfd) ParseIfd(t, entry.Value, kGpsIfd, depth + 1);
                    break;
                default: break;
            }
        }
        // The next offset follows the last entry; 0 ends the chain.
        ifd.Next = t.U32(offset + 2 + 12 * uint32_t(count));
        // Only the main chain (IFD0, then the thumbnail's IFD1) continues.
        if (kind != kMainIfd) return;
        offset = ifd.Next;
    }
}

}  // namespace

// Present is set before any check, so a malformed TIFF still marks Exif as seen and stops later
// APP1 segments from being parsed.
void JPG_LoadExif(std::span<const uint8_t> tiff, uint32_t base) {
    JpgExif& e = JPG_Exif;
    e.Present = 1;
    e.TiffBase = base;
    e.IfdIndex = 0;
    e.LatitudeRef[0] = e.LongitudeRef[0] = '0';
    e.Latitude = e.Longitude = 0;
    e.Compression = 0;
    e.ThumbnailOffset = e.ThumbnailLength = 0;
    if (tiff.size() < 8) return;
    TiffView t{tiff, false};
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        t.big = true;
    } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
        return;
    }
    e.ByteOrder = tiff[0];
    // The TIFF header must carry 42 after its byte-order mark.
    if (t.U16(2) != 42) return;
    ParseIfd(t, t.U32(4), kMainIfd, 0);
    uint32_t offset = e.ThumbnailOffset, length = e.ThumbnailLength;
    // Without an offset tag, the first FF D8 FF from byte 8 marks the start, and the first FF D9
    // after it sets a missing length: start 100 and FF D9 at 900 give 802 bytes.
    if (offset == 0) {
        // No offset tag: the embedded start of image, if any, found by search.
        for (size_t i = 8; i + 2 < tiff.size(); ++i) {
            if (tiff[i] == 0xFF && tiff[i + 1] == 0xD8 && tiff[i + 2] == 0xFF) {
                offset = uint32_t(i);
                break;
            }
        }
        if (offset != 0 && length == 0) {
            for (size_t i = offset + 2; i + 1 < tiff.size(); ++i) {
                if (tiff[i] == 0xFF && tiff[i + 1] == 0xD9) {
                    length = uint32_t(i + 2 - offset);
                    break;
                }
            }
        }
    }
    // The thumbnail must start inside the segment; a length past its end is cut there.
    if (offset == 0 || offset >= tiff.size() || length == 0) {
        e.ThumbnailOffset = e.ThumbnailLength = 0;
    } else {
        e.ThumbnailOffset = base + offset;
        e.ThumbnailLength = uint32_t(std::min<uint64_t>(length, tiff.size() - offset));
    }
    // With no compression tag, 6 is assumed, the value JPG_GetThumbnail requires before decoding.
    if (e.Compression == 0) e.Compression = 6;
}

// ---- Module interface ----

namespace {

// FrameType 0xFF marks that no frame has been read; ReadFrame and ReadScan depend on it.
void ClearAll() {
    JPG_Header = JpgHeader{};
    JPG_Header.FrameType = 0xFF;
    JPG_Exif = JpgExif{};
    JPG_Decoder = JpgDecoder{};
}

bool StartsWithSoi(std::span<const uint8_t> d) { return d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8; }

}  // namespace

// A path starting with '*' continues the walk of the loaded file from JPG_Position without
// clearing anything, and Exif is not parsed again; any other path unloads, clears and walks the
// new file from after SOI.
void JPG_Load(const char* path) {
    if (path != nullptr && path[0] == '*') {
        // Continue the walk at the current position (between scans).
        if (JPG_File == nullptr) return;
        const size_t end = valtorinque::jpg::WalkMarkers({JPG_File, JPG_FileSize}, JPG_Position, JPG_Header,
                                                         JPG_Decoder, nullptr, JPG_Messages);
        // On a 0 result the position stays where it was.
        if (end != 0) JPG_Position = uint32_t(end);
        return;
    }
    JPG_UnLoad();
    ClearAll();
    JPG_File = valtorinque::ReadWholeFile(path, &JPG_FileSize);
    JPG_Header.FileSize = JPG_FileSize;
    JPG_Position = 0;
    if (JPG_File == nullptr) return;
    const std::span<const uint8_t> file(JPG_File, JPG_FileSize);
    if (!StartsWithSoi(file)) {
        JPG_Header.Refused = kNoFrame;
        return;
    }
    const size_t end = valtorinque::jpg::WalkMarkers(file, 2, JPG_Header, JPG_Decoder, &JPG_Exif, JPG_Messages);
    // An earlier refusal keeps its reason; otherwise a walk with no scan header is reported as no
    // frame.
    if (end == 0) Refuse(JPG_Header, kNoFrame);
    JPG_Position = JPG_Header.ScanStart;
}

// Needs the file still loaded, no refusal and a recorded scan start.
uint8_t* JPG_Decoding() {
    if (JPG_File == nullptr || JPG_Header.Refused != kOk || JPG_Header.ScanStart == 0) return nullptr;
    return valtorinque::jpg::DecodeImage({JPG_File, JPG_FileSize}, JPG_Header.ScanStart, JPG_Header, JPG_Decoder);
}

// A JFIF thumbnail (raw RGB, alpha set to 255) is preferred; otherwise a JPEG-compressed Exif
// thumbnail is decoded. The file must still be loaded.
uint8_t* JPG_GetThumbnail() {
    if (JPG_File == nullptr) return nullptr;
    JpgHeader& h = JPG_Header;
    const std::span<const uint8_t> file(JPG_File, JPG_FileSize);
    if (h.JfifThumbOffset != 0) {
        const uint32_t w = h.ThumbWidth, th = h.ThumbHeight;
        uint8_t* out = valtorinque::AllocatePixels(w, th);
        if (out == nullptr) return nullptr;
        const uint8_t* in = JPG_File + h.JfifThumbOffset;  // checked against the segment by the walk
        for (size_t i = 0; i < size_t(w) * th; ++i) {
            out[4 * i] = in[3 * i];
            out[4 * i + 1] = in[3 * i + 1];
            out[4 * i + 2] = in[3 * i + 2];
            out[4 * i + 3] = 255;
        }
        // Cleared so a second call falls through to the Exif thumbnail.
        h.JfifThumbOffset = 0;  // handed over once
        JPG_Decoder.ThumbBufferWidth = uint16_t(w);
        JPG_Decoder.ThumbBufferHeight = uint16_t(th);
        return out;
    }
    const JpgExif& e = JPG_Exif;
    if (!e.Present || e.Compression != 6 || e.ThumbnailLength == 0) return nullptr;
    // JPG_LoadExif clipped this range to the Exif segment.
    const std::span<const uint8_t> thumb = file.subspan(e.ThumbnailOffset, e.ThumbnailLength);
    if (!StartsWithSoi(thumb)) return nullptr;
    // The thumbnail is a stream of its own: its tables and frame do not replace the picture's.
    JpgHeader th{};
    th.FrameType = 0xFF;
    JpgDecoder td{};
    // A null Exif pointer keeps the thumbnail's own Exif from overwriting JPG_Exif, and messages
    // are off.
    const size_t end = valtorinque::jpg::WalkMarkers(thumb, 2, th, td, nullptr, false);
    if (end == 0 || th.Refused != kOk) return nullptr;
    uint8_t* out = valtorinque::jpg::DecodeImage(thumb, end, th, td);
    if (out == nullptr) return nullptr;
    // Updates the header so JPG_Describe can print the thumbnail size.
    h.ThumbWidth = th.Width;
    h.ThumbHeight = th.Height;
    JPG_Decoder.ThumbBufferWidth = td.BufferWidth;
    JPG_Decoder.ThumbBufferHeight = td.BufferHeight;
    return out;
}

// Only the file is freed; header, Exif and decoder records stay for JPG_GetHeader and
// JPG_Describe.
void JPG_UnLoad() {
    std::free(JPG_File);
    JPG_File = nullptr;
}

JpgHeader JPG_GetHeader() { return JPG_Header; }
JpgExif JPG_GetExif() { return JPG_Exif; }

const char* JPG_RefusalText(uint8_t refused) { return refused < std::size(kRefusals) ? kRefusals[refused] : "unknown"; }

// The index and mode arguments are unused. The thumbnail is fetched only when the main picture
// decoded, and the file is freed at the end, so no '*' continuation can follow.
void JPG_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    JPG_Load(path);
    const JpgHeader& h = JPG_Header;
    picture->Width = h.Width;
    picture->Height = h.Height;
    picture->BufferWidth = JPG_Decoder.BufferWidth;
    picture->BufferHeight = JPG_Decoder.BufferHeight;
    picture->Bits = 0;
    picture->Data = JPG_Decoding();
    if (picture->Data != nullptr) {
        picture->ThumbData = JPG_GetThumbnail();
        if (picture->ThumbData != nullptr) {
            picture->ThumbWidth = JPG_Header.ThumbWidth;
            picture->ThumbHeight = JPG_Header.ThumbHeight;
            picture->ThumbBufferWidth = JPG_Decoder.ThumbBufferWidth;
            picture->ThumbBufferHeight = JPG_Decoder.ThumbBufferHeight;
        }
    }
    JPG_UnLoad();
}

// Reads only the records, so it works after JPG_UnLoad.
void JPG_Describe(std::FILE* out) {
    const JpgHeader& h = JPG_Header;
    const char* frame = h.FrameType == 0   ? "baseline"
                        : h.FrameType == 1 ? "extended sequential"
                        : h.FrameType == 2 ? "progressive"
                                           : "unsupported";
    std::fprintf(out, "mode: %s\n", frame);
    std::fprintf(out, "scan_mode: %s\n", JPG_Modes[h.Mode < 6 ? h.Mode : 0]);
    static const char* const kColours[] = {"", "grey", "YCbCr", "RGB", "CMYK", "YCCK"};
    std::fprintf(out, "size: %ux%u\n", h.Width, h.Height);
    // Colour is not set in this file; 0 or values of 6 and above print no colour name.
    std::fprintf(out, "components: %u%s%s\n", h.Components, h.Colour < 6 && h.Colour ? " " : "",
                 h.Colour < 6 ? kColours[h.Colour] : "");
    std::fprintf(out, "sampling:");
    for (uint8_t i = 0; i < h.Components && i < 4; ++i)
        std::fprintf(out, " %ux%u", h.Component[i].Factors >> 4, h.Component[i].Factors & 15);
    std::fprintf(out, "\nrestart_interval: %u\n", h.RestartInterval);
    if (h.Refused) std::fprintf(out, "refused: %s\n", JPG_RefusalText(h.Refused));
    if (h.HasJfif) std::fprintf(out, "jfif: %u.%02u\n", h.VersionMajor, h.VersionMinor);
    if (h.Comment[0]) std::fprintf(out, "comment: %s\n", h.Comment);
    const JpgExif& e = JPG_Exif;
    if (!e.Present) return;
    std::fprintf(out, "exif_byte_order: %s\n", e.ByteOrder == 'M' ? "big-endian" : "little-endian");
    if (e.Make[0]) std::fprintf(out, "make: %s\n", e.Make);
    if (e.Model[0]) std::fprintf(out, "model: %s\n", e.Model);
    if (e.ImageDescription[0]) std::fprintf(out, "description: %s\n", e.ImageDescription);
    if (e.HasGps) {
        std::fprintf(out, "gps: %.6f %c %.6f %c\n", double(e.Latitude), e.LatitudeRef[0], double(e.Longitude),
                     e.LongitudeRef[0]);
    }
    if (e.Orientation != 0) std::fprintf(out, "orientation: %u\n", e.Orientation);
    if (e.ThumbnailLength != 0) {
        std::fprintf(out, "exif_thumbnail: %u bytes, compression %u", e.ThumbnailLength, e.Compression);
        if (h.ThumbWidth) std::fprintf(out, ", %ux%u", h.ThumbWidth, h.ThumbHeight);
        std::fprintf(out, "\n");
    }
}
