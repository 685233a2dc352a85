// BMP decoding: the file and info headers of every published size, palettes of the declared
// length, run-length data expanded to stored rows, bit fields at any position and width.
#include "picture/BMP.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ByteReader.h"
#include "picture/PixelRows.h"
#include "picture/picture.h"

uint8_t* BMP_File = nullptr;
uint32_t BMP_FileSize = 0;
BMPHeader BMP_Header{};

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kMaskOffset = kFileHeaderSize + 40;  // masks follow the 40-byte header fields

enum Compression : uint16_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

bool IsOs2Info(uint32_t size) {
    return size == 12 || (size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56);
}

bool KnownInfoSize(uint32_t size) { return size == 12 || (size >= 16 && size <= 64) || size == 108 || size == 124; }

uint64_t StoredStride(uint32_t width, uint32_t bits) { return (uint64_t(width) * bits + 31) / 32 * 4; }

// Variants the decoder reads (bits by compression).
bool Supported(uint16_t bits, uint16_t compression, bool os2) {
    switch (compression) {
        case kNone: return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case kRle8: return bits == 8;
        case kRle4: return bits == 4;
        // OS/2 2.x uses 3 and 4 for Huffman and 24-bit run-length coding.
        case kBitFields:
        case kAlphaBitFields: return !os2 && (bits == 16 || bits == 32);
        default: return false;
    }
}

// One colour channel of a bit-field pixel: the field's bits scaled to 8 bits by repeating them
// (a 5-bit 31 becomes 255, 1 becomes 8), the top 8 bits of a wider field.
struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = unsigned(std::countr_zero(m));
        bits = BMP_BitCounter(m);
    }
    uint8_t operator()(uint32_t pixel) const {
        if (bits == 0) return 0;
        const uint32_t v = ((pixel & mask) >> shift) & ((bits >= 32 ? 0 : (1u << bits)) - 1u);
        if (bits >= 8) return uint8_t(v >> (bits - 8));
        uint32_t wide = 0;
        unsigned have = 0;
        while (have < 8) {
            wide = (wide << bits) | v;
            have += bits;
        }
        return uint8_t(wide >> (have - 8));
    }
};

// Writes the pixels of one stored row (rowBytes bytes at in) into out.
void DecodeRow(const BMPHeader& h, const uint8_t* in, uint8_t* out, const Channel* fields) {
    const uint32_t width = h.Width;
    switch (h.Bits) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const unsigned bits = h.Bits, perByte = 8 / bits, mask = (1u << bits) - 1u;
            for (uint32_t x = 0; x < width; ++x) {
                const unsigned shift = 8 - bits * (x % perByte + 1);
                const unsigned index = (in[x / perByte] >> shift) & mask;
                std::memcpy(out + size_t(x) * 4, h.Palette[index], 4);
            }
            break;
        }
        case 24: valtorinque::RowBgrToRgba(in, out, width); break;
        case 16:
            for (uint32_t x = 0; x < width; ++x, in += 2, out += 4) {
                const uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8;
                out[0] = fields[0](v);
                out[1] = fields[1](v);
                out[2] = fields[2](v);
                out[3] = h.Alpha ? fields[3](v) : 255;
            }
            break;
        case 32:
            if (h.Compression == kNone) {
                // Blue, green, red, then alpha or a reserved byte.
                valtorinque::RowBgraToRgba(in, out, width, !h.Alpha);
                break;
            }
            for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
                const uint32_t v =
                    uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
                out[0] = fields[0](v);
                out[1] = fields[1](v);
                out[2] = fields[2](v);
                out[3] = h.Alpha ? fields[3](v) : 255;
            }
            break;
        default: break;
    }
}

// Sets pixel x of a stored row (bits 4 or 8) to index.
void PutIndex(uint8_t* row, uint32_t x, uint8_t index, bool rle4) {
    if (!rle4) {
        row[x] = index;
        return;
    }
    uint8_t& byte = row[x / 2];
    byte = (x % 2 == 0) ? uint8_t((byte & 0x0F) | (index << 4)) : uint8_t((byte & 0xF0) | (index & 0x0F));
}

// Expands RLE8 / RLE4 data into rows of the stored layout (zeroed first). Pixels of a run or a
// literal that reach past the row's end are dropped: the position waits at the row's end for
// the next end-of-line, so a faulty run never shifts the rows after it.
void ExpandRle(valtorinque::ByteReader& in, uint8_t* rows, uint32_t stride, uint32_t width, uint32_t height,
               bool rle4) {
    uint32_t x = 0, row = 0;
    while (row < height && !in.AtEnd()) {
        const uint8_t count = in.U8();
        const uint8_t value = in.U8();
        if (in.Overrun()) break;
        uint8_t* line = rows + size_t(row) * stride;
        if (count != 0) {
            for (uint32_t i = 0; i < count && x < width; ++i, ++x) {
                const uint8_t index = rle4 ? uint8_t(i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
                PutIndex(line, x, index, rle4);
            }
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++row;
                break;
            case 1:  // end of bitmap
                return;
            case 2: {  // delta: right and on
                const uint8_t dx = in.U8();
                const uint8_t dy = in.U8();
                x = std::min(x + dx, width);
                row += dy;
                break;
            }
            default: {  // literal pixels, padded to a 16-bit boundary
                const uint32_t bytes = rle4 ? (value + 1u) / 2 : value;
                for (uint32_t i = 0; i < value; ++i) {
                    const uint8_t byte = in.At(in.Position() + (rle4 ? i / 2 : i));
                    const uint8_t index = rle4 ? uint8_t(i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte;
                    if (x < width) PutIndex(line, x++, index, rle4);
                }
                in.Skip(bytes + (bytes & 1u));
                break;
            }
        }
    }
}

void ReadPalette(BMPHeader& h) {
    for (auto& entry : h.Palette) entry[0] = entry[1] = entry[2] = 0, entry[3] = 255;
    h.Colors = 0;
    if (h.Bits > 8) return;
    const uint32_t most = 1u << h.Bits;
    // The colour count field, when set, says how many entries the file holds.
    const valtorinque::ByteReader file({BMP_File, BMP_FileSize});
    uint32_t declared = file.Size() >= 50 && h.InfoSize >= 36
                            ? (file.At(46) | file.At(47) << 8 | file.At(48) << 16 | uint32_t(file.At(49)) << 24)
                            : 0;
    uint32_t count = (declared == 0 || declared > most) ? most : declared;
    const uint32_t entry = h.PaletteEntrySize;
    // Entries can neither overlap the pixel data nor lie past the file's end.
    if (h.DataOffset >= h.PaletteOffset + entry) count = std::min(count, (h.DataOffset - h.PaletteOffset) / entry);
    const uint32_t inFile = h.PaletteOffset < BMP_FileSize ? (BMP_FileSize - h.PaletteOffset) / entry : 0;
    count = std::min(count, inFile);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = h.PaletteOffset + size_t(i) * entry;
        h.Palette[i][0] = file.At(at + 2);
        h.Palette[i][1] = file.At(at + 1);
        h.Palette[i][2] = file.At(at);
    }
    h.Colors = uint16_t(count);
}

// Whether any fourth byte of a 32-bit file without an alpha mask is set: only then are they alpha.
bool FourthBytesUsed(const BMPHeader& h, uint32_t stride) {
    const valtorinque::ByteReader file({BMP_File, BMP_FileSize});
    for (uint64_t r = 0; r < h.Height; ++r) {
        const uint64_t row = h.DataOffset + r * stride;
        for (uint64_t x = 0; x < h.Width; ++x) {
            if (row + x * 4 + 3 >= BMP_FileSize) return false;
            if (file.At(row + x * 4 + 3) != 0) return true;
        }
    }
    return false;
}

}  // namespace

uint8_t BMP_BitCounter(uint32_t mask) {
    if (mask == 0) return 0;
    mask >>= std::countr_zero(mask);
    return uint8_t(std::countr_one(mask));
}

void BMP_Load(const char* path) {
    BMP_UnLoad();
    BMP_Header = BMPHeader{};
    BMPHeader& h = BMP_Header;
    BMP_File = valtorinque::ReadWholeFile(path, &BMP_FileSize);
    if (BMP_File == nullptr) return;
    valtorinque::ByteReader in({BMP_File, BMP_FileSize});

    in.Seek(10);
    h.DataOffset = in.U32LE();
    h.InfoSize = in.U32LE();
    int64_t width = 0, height = 0;
    if (h.InfoSize == 12) {
        width = in.U16LE();
        height = in.I16LE();
        in.Skip(2);
        h.Bits = in.U16LE();
        h.PaletteEntrySize = 3;
    } else {
        width = in.I32LE();
        height = in.I32LE();
        in.Skip(2);
        h.Bits = in.U16LE();
        const uint32_t compression = h.InfoSize >= 20 ? in.U32LE() : 0;
        h.Compression = uint16_t(compression > 0xFFFF ? 0xFFFF : compression);
        h.PaletteEntrySize = 4;
    }
    h.TopDown = height < 0;
    if (height < 0) height = -height;
    const bool fits = width > 0 && width <= 65535 && height > 0 && height <= 65535;
    h.Width = fits ? uint16_t(width) : 0;
    h.Height = fits ? uint16_t(height) : 0;
    h.Size = uint32_t(std::min<uint64_t>(uint64_t(h.Width) * h.Height * 4, UINT32_MAX));

    const bool os2 = IsOs2Info(h.InfoSize);
    const bool bitFields = !os2 && (h.Compression == kBitFields || h.Compression == kAlphaBitFields);
    h.PaletteOffset = kFileHeaderSize + h.InfoSize;
    // With the 40-byte header the masks follow it; larger headers hold them.
    if (h.InfoSize == 40 && h.Compression == kBitFields) h.PaletteOffset += 12;
    if (h.InfoSize == 40 && h.Compression == kAlphaBitFields) h.PaletteOffset += 16;

    if (bitFields) {
        in.Seek(kMaskOffset);
        h.RedMask = in.U32LE();
        h.GreenMask = in.U32LE();
        h.BlueMask = in.U32LE();
        if (h.InfoSize >= 56 || h.Compression == kAlphaBitFields) h.AlphaMask = in.U32LE();
    }
    if (!bitFields || (h.RedMask | h.GreenMask | h.BlueMask) == 0) {
        // The fixed layouts: 5-5-5 (the top bit unused) and 8-8-8.
        const bool wide = h.Bits == 32;
        h.RedMask = wide ? 0x00FF0000 : 0x7C00;
        h.GreenMask = wide ? 0x0000FF00 : 0x03E0;
        h.BlueMask = wide ? 0x000000FF : 0x001F;
        // Headers from 56 bytes on carry an alpha mask field, which is read for 32-bit pixels even
        // without the bit-field compression.
        if (!bitFields && wide && h.InfoSize >= 56) {
            in.Seek(kMaskOffset + 12);
            h.AlphaMask = in.U32LE();
        }
    }

    const uint64_t pixels = uint64_t(h.Width) * h.Height;
    h.Valid = fits && KnownInfoSize(h.InfoSize) && Supported(h.Bits, h.Compression, os2) &&
              pixels <= PICTURE_MAX_PIXELS && h.DataOffset <= BMP_FileSize &&
              h.DataOffset >= kFileHeaderSize + h.InfoSize;
    if (!h.Valid) return;

    if (h.Compression == kRle8 || h.Compression == kRle4) {
        const uint64_t stride = StoredStride(h.Width, h.Bits);
        const uint64_t expandedSize = h.DataOffset + stride * h.Height;
        auto* expanded = static_cast<uint8_t*>(std::calloc(size_t(expandedSize), 1));
        if (expanded == nullptr) {
            h.Valid = false;
            return;
        }
        std::memcpy(expanded, BMP_File, h.DataOffset);
        valtorinque::ByteReader rle({BMP_File, BMP_FileSize}, h.DataOffset);
        ExpandRle(rle, expanded + h.DataOffset, uint32_t(stride), h.Width, h.Height, h.Compression == kRle4);
        std::free(BMP_File);
        BMP_File = expanded;
        BMP_FileSize = uint32_t(expandedSize);
    }
}

uint8_t* BMP_Decoding() {
    BMPHeader& h = BMP_Header;
    if (!h.Valid || BMP_File == nullptr) return nullptr;
    ReadPalette(h);
    const uint32_t stride = uint32_t(StoredStride(h.Width, h.Bits));
    const uint32_t rowBytes = uint32_t((uint64_t(h.Width) * h.Bits + 7) / 8);

    if (h.Bits == 32 && h.Compression == kNone && h.InfoSize < 56) {
        h.Alpha = FourthBytesUsed(h, stride);
        h.AlphaMask = h.Alpha ? 0xFF000000 : 0;
    } else {
        h.Alpha = (h.Bits == 16 || h.Bits == 32) && h.AlphaMask != 0;
    }
    const Channel fields[4] = {Channel(h.RedMask), Channel(h.GreenMask), Channel(h.BlueMask), Channel(h.AlphaMask)};

    uint8_t* pixels = valtorinque::AllocatePixels(h.Width, h.Height);
    if (pixels == nullptr) return nullptr;
    valtorinque::ByteReader in({BMP_File, BMP_FileSize}, h.DataOffset);
    std::vector<uint8_t> partial;
    const size_t outStride = size_t(h.Width) * 4;
    for (uint32_t r = 0; r < h.Height; ++r) {
        const uint32_t y = h.TopDown ? r : h.Height - 1 - r;
        const size_t rowAt = h.DataOffset + size_t(r) * stride;
        in.Seek(std::min<size_t>(rowAt, BMP_FileSize));
        const uint8_t* row = in.Bytes(rowBytes).data();
        if (row == nullptr) {
            // A short file: the missing bytes of this row and of every later one read as 0.
            partial.assign(rowBytes, 0);
            in.Seek(std::min<size_t>(rowAt, BMP_FileSize));
            in.Read(partial.data(), rowBytes);
            row = partial.data();
        }
        DecodeRow(h, row, pixels + y * outStride, fields);
    }
    return pixels;
}

void BMP_UnLoad() {
    std::free(BMP_File);
    BMP_File = nullptr;
    BMP_FileSize = 0;
}

BMPHeader BMP_GetHeader() { return BMP_Header; }

void BMP_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    BMP_Load(path);
    const BMPHeader& h = BMP_Header;
    picture->Width = picture->BufferWidth = h.Width;
    picture->Height = picture->BufferHeight = h.Height;
    picture->Bits = uint8_t(h.Bits);
    picture->Data = BMP_Decoding();
    BMP_UnLoad();
}

void BMP_Describe(std::FILE* out) {
    const BMPHeader& h = BMP_Header;
    const char* compression = "none";
    switch (h.Compression) {
        case kRle8: compression = "rle8"; break;
        case kRle4: compression = "rle4"; break;
        case kBitFields: compression = "bitfields"; break;
        case kAlphaBitFields: compression = "alphabitfields"; break;
        case kNone: break;
        default: compression = "other"; break;
    }
    std::fprintf(out, "info_header: %u\ncompression: %s\nrows: %s\n", h.InfoSize, compression,
                 h.TopDown ? "top-down" : "bottom-up");
    if (h.Bits <= 8) std::fprintf(out, "colors: %u\n", h.Colors);
    if (h.Bits == 16 || h.Bits == 32) {
        std::fprintf(out, "masks: %08x %08x %08x %08x\n", h.RedMask, h.GreenMask, h.BlueMask, h.AlphaMask);
    }
    std::fprintf(out, "alpha: %s\n", h.Alpha ? "yes" : "no");
}
