// PNM decoding: headers with any whitespace and comments, plain and raw samples of up to 16 bits,
// bitmap rows padded to whole bytes, and the PAM header of P7.
#include "picture/PXM.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/ByteReader.h"
#include "picture/PixelRows.h"
#include "picture/picture.h"

uint8_t* PXM_File = nullptr;
uint32_t PXM_FileSize = 0;
PXMHeader PXM_Header{};
uint32_t PXM_Pos = 0;

namespace {

// Numbers are clamped to this value while they are read, so long digit runs cannot overflow; any
// width, height or maxval that reaches it fails the 65535 limits in PXM_Load.
constexpr uint32_t kTooLarge = 65536;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A view over the whole loaded file; the parsers index it with the shared cursor PXM_Pos.
valtorinque::ByteReader File() { return valtorinque::ByteReader({PXM_File, PXM_FileSize}); }

// Skips whitespace and comments (from "#" to the end of the line).
void SkipSpaceAndComments(const valtorinque::ByteReader& file) {
    // Stops at the first byte that is neither whitespace nor inside a comment, leaving PXM_Pos on
    // it, or at the end of the file.
    while (PXM_Pos < PXM_FileSize) {
        const uint8_t c = file.At(PXM_Pos);
        if (c == '#') {
            while (PXM_Pos < PXM_FileSize && file.At(PXM_Pos) != '\n' && file.At(PXM_Pos) != '\r') ++PXM_Pos;
        } else if (IsSpace(c)) {
            ++PXM_Pos;
        } else {
            break;
        }
    }
}

// A number, or false when the next thing in the file is not one.
bool Number(uint32_t& value) {
    const valtorinque::ByteReader file = File();
    SkipSpaceAndComments(file);
    const uint32_t start = PXM_Pos;
    value = 0;
    while (PXM_Pos < PXM_FileSize && file.At(PXM_Pos) >= '0' && file.At(PXM_Pos) <= '9') {
        // Example: "99999999" reaches 65536 after five digits and stays there for the rest.
        value = std::min<uint32_t>(value * 10 + (file.At(PXM_Pos) - '0'), kTooLarge);
        ++PXM_Pos;
    }
    // False only when no digit followed the skipped whitespace; value is then 0 and PXM_Pos is
    // left past the whitespace.
    return PXM_Pos != start;
}

// The next whitespace-delimited word of a PAM header line.
std::string Word(const valtorinque::ByteReader& file) {
    SkipSpaceAndComments(file);
    std::string word;
    // A word is cut at 64 characters, and the bytes after that are left for the next read.
    while (PXM_Pos < PXM_FileSize && !IsSpace(file.At(PXM_Pos)) && word.size() < 64) {
        word.push_back(char(file.At(PXM_Pos++)));
    }
    return word;
}

void SkipLine(const valtorinque::ByteReader& file) {
    while (PXM_Pos < PXM_FileSize && file.At(PXM_Pos) != '\n') ++PXM_Pos;
    // Moves past the newline as well, so the next Word starts on the following line.
    if (PXM_Pos < PXM_FileSize) ++PXM_Pos;
}

// The PAM header after "P7": keyword lines up to ENDHDR. False when it is incomplete.
bool ReadPamHeader(PXMHeader& h, uint32_t& width, uint32_t& height, uint32_t& depth, uint32_t& maxval) {
    const valtorinque::ByteReader file = File();
    std::string tuple;
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    // A repeated keyword overwrites the earlier value, and a keyword with no number after it
    // clears its flag again.
    while (PXM_Pos < PXM_FileSize) {
        const std::string key = Word(file);
        if (key == "ENDHDR") {
            SkipLine(file);
            // The joined tuple type is copied truncated to the size of TupleType.
            std::snprintf(h.TupleType, sizeof h.TupleType, "%s", tuple.c_str());
            return haveWidth && haveHeight && haveDepth && haveMaxval;
        }
        if (key == "WIDTH") {
            haveWidth = Number(width);
        } else if (key == "HEIGHT") {
            haveHeight = Number(height);
        } else if (key == "DEPTH") {
            haveDepth = Number(depth);
        } else if (key == "MAXVAL") {
            haveMaxval = Number(maxval);
        } else if (key == "TUPLTYPE") {
            // The rest of the line; several TUPLTYPE lines join with a space.
            while (PXM_Pos < PXM_FileSize && (file.At(PXM_Pos) == ' ' || file.At(PXM_Pos) == '\t')) ++PXM_Pos;
            std::string text;
            while (PXM_Pos < PXM_FileSize && file.At(PXM_Pos) != '\n' && file.At(PXM_Pos) != '\r' && text.size() < 64) {
                text.push_back(char(file.At(PXM_Pos++)));
            }
            while (!text.empty() && IsSpace(uint8_t(text.back()))) text.pop_back();
            if (!tuple.empty()) tuple += ' ';
            tuple += text;
            // The value has been read up to the line end, so SkipLine is not run; the next Word
            // skips the line break.
            continue;
        } else if (key.empty()) {
            // Word returns empty only at the end of the file, so a header without ENDHDR fails
            // here.
            return false;
        }
        // Anything else on the line (an unknown keyword's value) is passed over.
        SkipLine(file);
    }
    return false;
}

// Sample scaling: floor(v * 255 / maxval), values above maxval taken as maxval.
std::vector<uint8_t> ScaleTable(uint32_t maxval) {
    // Needs maxval of at least 1; the decoders that call this run only for files whose Valid check
    // required it. Example: maxval 15 and v = 7 gives 7 * 255 / 15 = 119. At most 65535 * 255 is
    // computed, which fits in 32 bits.
    std::vector<uint8_t> table(maxval + 1);
    for (uint32_t v = 0; v <= maxval; ++v) table[v] = uint8_t(v * 255u / maxval);
    return table;
}

void Grey(uint8_t* out, uint8_t v, uint8_t alpha) {
    out[0] = out[1] = out[2] = v;
    out[3] = alpha;
}

// Raw samples (P5, P6, P7): one or two bytes each, most significant first.
void DecodeRaw(const PXMHeader& h, uint8_t* pixels) {
    const uint32_t depth = h.Depth, sampleBytes = h.Maxval > 255 ? 2 : 1;
    const size_t rowBytes = size_t(h.Width) * depth * sampleBytes;
    const std::vector<uint8_t> scale = ScaleTable(h.Maxval);
    const uint32_t maxval = h.Maxval;
    const bool identity = maxval == 255;
    // Reads start at the first byte after the header.
    valtorinque::ByteReader in({PXM_File, PXM_FileSize}, h.DataOffset);
    for (uint32_t y = 0; y < h.Height; ++y) {
        uint8_t* out = pixels + size_t(y) * h.Width * 4;
        // A row is limited to the bytes left in the file.
        const size_t whole = std::min(rowBytes, in.Remaining());
        const uint8_t* row = in.Bytes(whole).data();
        // Pixels whose samples are all in the file; the rest of the picture stays 0.
        const uint32_t complete = uint32_t(whole / (depth * sampleBytes));
        auto sample = [&](uint32_t i) -> uint8_t {
            if (sampleBytes == 1) return identity ? row[i] : scale[std::min<uint32_t>(row[i], maxval)];
            const uint32_t v = uint32_t(row[2 * i]) << 8 | row[2 * i + 1];
            return scale[std::min(v, maxval)];
        };
        // Plain 8-bit RGB with maxval 255 is copied by the row helper and needs no scaling.
        if (depth == 3 && sampleBytes == 1 && identity) {
            valtorinque::RowRgbToRgba(row, out, complete);
        } else {
            for (uint32_t x = 0; x < complete; ++x, out += 4) {
                const uint32_t i = x * depth;
                // Depth is 1 to 4 here because Valid requires it, so the default case is RGBA.
                switch (depth) {
                    case 1: Grey(out, sample(i), 255); break;
                    case 2: Grey(out, sample(i), sample(i + 1)); break;
                    case 3: out[0] = sample(i), out[1] = sample(i + 1), out[2] = sample(i + 2), out[3] = 255; break;
                    default:
                        out[0] = sample(i), out[1] = sample(i + 1), out[2] = sample(i + 2), out[3] = sample(i + 3);
                        break;
                }
            }
        }
        // A short row was the last data in the file, so decoding stops with the remaining rows as
        // allocated.
        if (whole < rowBytes) return;
    }
}

// Plain samples (P2, P3): decimal numbers.
void DecodePlain(const PXMHeader& h, uint8_t* pixels) {
    const std::vector<uint8_t> scale = ScaleTable(h.Maxval);
    PXM_Pos = h.DataOffset;
    const size_t count = size_t(h.Width) * h.Height;
    for (size_t i = 0; i < count; ++i) {
        // Three slots are enough because P2 has depth 1 and P3 depth 3.
        uint32_t v[3] = {0, 0, 0};
        for (uint32_t s = 0; s < h.Depth; ++s) {
            // A missing or non-numeric sample stops decoding; pixels before it are kept.
            if (!Number(v[s])) return;
            v[s] = scale[std::min<uint32_t>(v[s], h.Maxval)];
        }
        uint8_t* out = pixels + i * 4;
        if (h.Depth == 1) {
            Grey(out, uint8_t(v[0]), 255);
        } else {
            out[0] = uint8_t(v[0]), out[1] = uint8_t(v[1]), out[2] = uint8_t(v[2]), out[3] = 255;
        }
    }
}

// P1: the characters 0 (white) and 1 (black), with or without whitespace between them.
void DecodePlainBits(const PXMHeader& h, uint8_t* pixels) {
    const valtorinque::ByteReader file = File();
    PXM_Pos = h.DataOffset;
    const size_t count = size_t(h.Width) * h.Height;
    for (size_t i = 0; i < count; ++i) {
        SkipSpaceAndComments(file);
        // Only the characters 0 and 1 are accepted, so any other byte stops decoding with the
        // pixels filled so far.
        const uint8_t c = file.At(PXM_Pos);
        if (PXM_Pos >= PXM_FileSize || (c != '0' && c != '1')) return;
        ++PXM_Pos;
        Grey(pixels + i * 4, c == '0' ? 255 : 0, 255);
    }
}

// P4: rows of whole bytes, bit 7 leftmost, a set bit black.
void DecodeBits(const PXMHeader& h, uint8_t* pixels) {
    // Each row is padded to whole bytes: a width of 10 takes 2 bytes, and the last 6 bits are
    // ignored.
    const size_t rowBytes = (size_t(h.Width) + 7) / 8;
    valtorinque::ByteReader in({PXM_File, PXM_FileSize}, h.DataOffset);
    for (uint32_t y = 0; y < h.Height; ++y) {
        const auto row = in.Bytes(std::min(rowBytes, in.Remaining()));
        const uint32_t complete = uint32_t(std::min<size_t>(h.Width, row.size() * 8));
        uint8_t* out = pixels + size_t(y) * h.Width * 4;
        // Example: x = 9 reads byte 1 shifted right by 6, its second bit from the left.
        for (uint32_t x = 0; x < complete; ++x) Grey(out + x * 4, (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255, 255);
        if (row.size() < rowBytes) return;
    }
}

}  // namespace

uint32_t PXM_ReadNumber() {
    uint32_t value = 0;
    // A missing number also returns 0, so it cannot be told from a literal 0.
    return Number(value) ? value : 0;
}

void PXM_Load(const char* path) {
    // Any earlier file is released and the header is cleared first, so a file that fails early
    // leaves Valid false and every size 0.
    PXM_UnLoad();
    PXM_Header = PXMHeader{};
    PXMHeader& h = PXM_Header;
    PXM_Pos = 0;
    PXM_File = valtorinque::ReadWholeFile(path, &PXM_FileSize);
    if (PXM_File == nullptr) return;
    const valtorinque::ByteReader file = File();
    // Only "P" followed by a digit from 1 to 7 is accepted.
    if (file.At(0) != 'P' || file.At(1) < '1' || file.At(1) > '7') return;
    h.Type = uint8_t(file.At(1) - '0');
    PXM_Pos = 2;

    // The defaults stand for the bitmap types, which have no maxval, and for the depth of grey
    // types.
    uint32_t width = 0, height = 0, depth = 1, maxval = 1;
    bool complete;
    if (h.Type == 7) {
        complete = ReadPamHeader(h, width, height, depth, maxval);
    } else {
        const bool bitmap = h.Type == 1 || h.Type == 4;
        // The reads run in order and stop at the first missing number.
        complete = Number(width) && Number(height) && (bitmap || Number(maxval));
        depth = (h.Type == 3 || h.Type == 6) ? 3 : 1;
        // A single whitespace byte ends the header.
        if (complete && PXM_Pos < PXM_FileSize && IsSpace(file.At(PXM_Pos))) ++PXM_Pos;
    }
    h.DataOffset = PXM_Pos;
    // Sizes outside 1 to 65535 are stored as 0 and also make the file invalid.
    const bool fits = width > 0 && width <= 65535 && height > 0 && height <= 65535;
    h.Width = fits ? uint16_t(width) : 0;
    h.Height = fits ? uint16_t(height) : 0;
    // Maxval 0 marks a bitmap; PXM_Describe prints no maxval for it.
    h.Maxval = (h.Type == 1 || h.Type == 4) ? 0 : uint16_t(std::min<uint32_t>(maxval, 65535));
    h.Depth = uint8_t(std::min<uint32_t>(depth, 255));
    h.Size = uint32_t(h.Width) * h.Height * 4;
    // Based on the unclamped maxval, as in the sample size the raw decoder uses.
    const uint32_t sampleBits = maxval > 255 ? 16 : 8;
    h.Bits = (h.Type == 1 || h.Type == 4) ? 1 : uint8_t(std::min<uint32_t>(h.Depth * sampleBits, 255));
    // The pixel count is checked in 64 bits, so two large sizes cannot wrap the product.
    h.Valid = complete && fits && uint64_t(width) * height <= PICTURE_MAX_PIXELS && maxval >= 1 && maxval <= 65535 &&
              depth >= 1 && depth <= 4;
}

uint8_t* PXM_Decoding() {
    const PXMHeader& h = PXM_Header;
    // A header from a file that has been released gives no pixels.
    if (!h.Valid || PXM_File == nullptr) return nullptr;
    // Raw data that the file holds whole fills every pixel: only the other cases need zeroing.
    const uint64_t sampleBytes = h.Maxval > 255 ? 2 : 1;
    const uint64_t rawBytes =
        h.Type == 4 ? (uint64_t(h.Width) + 7) / 8 * h.Height : uint64_t(h.Width) * h.Height * h.Depth * sampleBytes;
    // Only the raw types (4 to 7) can be proved to fill every pixel from the file size; plain text
    // can stop at any number.
    const bool whole = (h.Type >= 4) && h.DataOffset + rawBytes <= PXM_FileSize;
    // The last argument asks for a zeroed buffer, so pixels that a short file leaves unwritten are
    // 0.
    uint8_t* pixels = valtorinque::AllocatePixels(h.Width, h.Height, !whole);
    if (pixels == nullptr) return nullptr;
    switch (h.Type) {
        case 1: DecodePlainBits(h, pixels); break;
        case 2:
        case 3: DecodePlain(h, pixels); break;
        case 4: DecodeBits(h, pixels); break;
        default: DecodeRaw(h, pixels); break;
    }
    return pixels;
}

void PXM_UnLoad() {
    std::free(PXM_File);
    PXM_File = nullptr;
    // The header is kept, so PXM_GetHeader and PXM_Describe still report the last file after its
    // bytes are released.
    PXM_FileSize = 0;
}

PXMHeader PXM_GetHeader() { return PXM_Header; }

// The index and mode are not used. Decoding has to run before PXM_UnLoad because it reads
// PXM_File; an invalid file leaves Data null.
void PXM_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    PXM_Load(path);
    const PXMHeader& h = PXM_Header;
    picture->Width = picture->BufferWidth = h.Width;
    picture->Height = picture->BufferHeight = h.Height;
    picture->Bits = h.Bits;
    picture->Data = PXM_Decoding();
    PXM_UnLoad();
}

void PXM_Describe(std::FILE* out) {
    const PXMHeader& h = PXM_Header;
    std::fprintf(out, "type: P%u\n", h.Type);
    if (h.Maxval != 0) std::fprintf(out, "maxval: %u\n", h.Maxval);
    if (h.Type == 7) {
        std::string tuple = h.TupleType;
        for (char& c : tuple) {
            // Control characters in the tuple type are printed as spaces, so each value stays on
            // one output line.
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        }
        std::fprintf(out, "depth: %u\ntuple_type: %s\n", h.Depth, tuple.c_str());
    }
}
