// PCX reading.
//
// A 128-byte little-endian header, then the rows: each row holds every plane in turn, each plane
// BytesPerLine bytes (which may exceed what the width needs: the filler is not picture), run-length
// coded when the encoding byte is 1. Layouts: 1 bit in 1-4 planes (planar indices), 2 or 4 bits
// in one plane (packed indices), 8 bits in one plane (256-colour palette after a 0x0C marker at
// the end of the file), 8 bits in 3 or 4 planes (red, green, blue and alpha).
#include "picture/PCX.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/ByteReader.h"
#include "picture/picture.h"

uint8_t* PCX_File = nullptr;
uint32_t PCX_FileSize = 0;
PCXHeader PCX_Header{};

namespace {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kPaletteBlock = 769;  // the 0x0C marker and 256 x 3 bytes
constexpr uint8_t kPaletteMarker = 0x0C;
// A run-length pair yields at most 63 bytes, so no file expands to more than this many bytes per
// byte it holds; a header claiming more rows than that leaves the rest missing, not allocated.
constexpr uint64_t kMaxExpansion = 32;

// Where the 256-colour palette starts in PCX_File (0: none), found by PCX_Load.
uint32_t PaletteOffset = 0;

// The 16 colours a paletted file without palette (its header palette all zero) is shown in, as
// netpbm shows them: the EGA colours, except that colour 1 is white, so that a monochrome file is
// black on white.
constexpr uint8_t kStandardPalette[16][3] = {{0, 0, 0},     {255, 255, 255}, {0, 170, 0},    {0, 170, 170},
                                             {170, 0, 0},   {170, 0, 170},   {170, 170, 0},  {170, 170, 170},
                                             {85, 85, 85},  {85, 85, 255},   {85, 255, 85},  {85, 255, 255},
                                             {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};

enum class Layout { None, Planar, Packed, Indexed8, Direct };

Layout LayoutOf(const PCXHeader& h) {
    if (h.BitsPerPlane == 1 && h.Planes >= 1 && h.Planes <= 4) return Layout::Planar;
    if ((h.BitsPerPlane == 2 || h.BitsPerPlane == 4) && h.Planes == 1) return Layout::Packed;
    if (h.BitsPerPlane == 8 && h.Planes == 1) return Layout::Indexed8;
    if (h.BitsPerPlane == 8 && (h.Planes == 3 || h.Planes == 4)) return Layout::Direct;
    return Layout::None;
}

// Bytes of one expanded row, all planes.
uint64_t ScanBytes(const PCXHeader& h) { return uint64_t(h.Planes) * h.RowBytes; }

void FillPalette(PCXHeader& h, const valtorinque::ByteReader& file, Layout layout) {
    for (int i = 0; i < 256; ++i) {
        h.Palette[i][0] = h.Palette[i][1] = h.Palette[i][2] = uint8_t(i);
        h.Palette[i][3] = 255;
    }
    if (layout == Layout::Indexed8) {
        if (PaletteOffset == 0) return;  // no palette: grey levels
        for (int i = 0; i < 256; ++i) {
            for (int c = 0; c < 3; ++c) h.Palette[i][c] = file.At(PaletteOffset + 3 * i + c);
        }
        return;
    }
    bool blank = true;
    for (uint32_t i = 16; i < 64; ++i) blank = blank && file.At(i) == 0;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) h.Palette[i][c] = blank ? kStandardPalette[i][c] : file.At(16 + 3 * i + c);
    }
}

}  // namespace

uint32_t PCX_Expand(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize) {
    uint32_t in = 0, out = 0;
    while (in < srcSize && out < dstSize) {
        const uint8_t b = src[in++];
        if (b <= 0xC0) {  // 0xC0 would be a run of nothing: kept as a literal
            dst[out++] = b;
            continue;
        }
        if (in >= srcSize) break;  // a run without its value ends the data
        const uint32_t n = std::min<uint32_t>(b - 0xC0u, dstSize - out);
        std::memset(dst + out, src[in++], n);
        out += n;
    }
    return out;
}

void PCX_Load(const char* path) {
    PCX_UnLoad();
    PCX_Header = PCXHeader{};
    PaletteOffset = 0;
    PCXHeader& h = PCX_Header;
    PCX_File = valtorinque::ReadWholeFile(path, &PCX_FileSize);
    h.Size = PCX_FileSize;
    valtorinque::ByteReader reader({PCX_File, PCX_FileSize});
    reader.Skip(1);
    h.Version = reader.U8();
    h.Encoding = reader.U8();
    h.BitsPerPlane = reader.U8();
    h.XMin = reader.U16LE();
    h.YMin = reader.U16LE();
    h.XMax = reader.U16LE();
    h.YMax = reader.U16LE();
    reader.Seek(65);
    h.Planes = reader.U8();
    h.BytesPerLine = reader.U16LE();
    // A window whose end lies before its start, or that is wider than a record holds, is empty.
    const int32_t width = int32_t(h.XMax) - h.XMin + 1;
    const int32_t height = int32_t(h.YMax) - h.YMin + 1;
    h.Width = width > 0 && width <= 65535 ? uint16_t(width) : 0;
    h.Height = height > 0 && height <= 65535 ? uint16_t(height) : 0;
    h.Bits = uint8_t(h.BitsPerPlane * h.Planes);
    h.PictureSize = uint32_t(h.Width) * h.Height * 4;
    const uint32_t needed = (uint32_t(h.Width) * h.BitsPerPlane + 7) / 8;
    h.RowBytes = uint16_t(std::max<uint32_t>(h.BytesPerLine, std::min<uint32_t>(needed, 65535)));

    const Layout layout = LayoutOf(h);
    if (PCX_File == nullptr || layout == Layout::None || PCX_FileSize <= kHeaderSize) return;
    if (uint64_t(h.Width) * h.Height == 0 || uint64_t(h.Width) * h.Height > PICTURE_MAX_PIXELS) return;

    // The 256-colour palette follows its marker at the very end. Without the marker, a file that
    // has room for one still takes its last 768 bytes; only a shorter file is shown in grey levels.
    uint32_t dataEnd = PCX_FileSize;
    if (layout == Layout::Indexed8 && PCX_FileSize >= kHeaderSize + kPaletteBlock) {
        if (PCX_File[PCX_FileSize - kPaletteBlock] == kPaletteMarker) {
            dataEnd = PCX_FileSize - kPaletteBlock;
        } else {
            dataEnd = PCX_FileSize - (kPaletteBlock - 1);
        }
        PaletteOffset = PCX_FileSize - (kPaletteBlock - 1);
    }

    const uint64_t total = ScanBytes(h) * h.Height;
    const uint32_t stored = dataEnd - kHeaderSize;
    if (h.Encoding != 1) {
        h.DataSize = uint32_t(std::min<uint64_t>(total, stored));
        return;
    }
    const uint32_t capacity = uint32_t(std::min<uint64_t>(total, kMaxExpansion * stored));
    const uint32_t tail = PaletteOffset != 0 ? PCX_FileSize - PaletteOffset : 0;
    const size_t expandedSize = size_t(kHeaderSize) + capacity + (tail != 0 ? 1 + tail : 0);
    auto* expanded = static_cast<uint8_t*>(std::calloc(expandedSize, 1));
    if (expanded == nullptr) {
        h.Width = h.Height = 0;
        return;
    }
    std::memcpy(expanded, PCX_File, kHeaderSize);
    h.DataSize = PCX_Expand(PCX_File + kHeaderSize, stored, expanded + kHeaderSize, capacity);
    if (tail != 0) {
        expanded[kHeaderSize + capacity] = kPaletteMarker;
        std::memcpy(expanded + kHeaderSize + capacity + 1, PCX_File + PaletteOffset, tail);
        PaletteOffset = kHeaderSize + capacity + 1;
    }
    std::free(PCX_File);
    PCX_File = expanded;
    PCX_FileSize = uint32_t(expandedSize);
    h.Size = PCX_FileSize;
}

uint8_t* PCX_Decoding() {
    PCXHeader& h = PCX_Header;
    const Layout layout = LayoutOf(h);
    if (layout == Layout::None || PCX_File == nullptr) return nullptr;
    uint8_t* pixels = valtorinque::AllocatePixels(h.Width, h.Height, true);
    if (pixels == nullptr) return nullptr;
    const valtorinque::ByteReader file({PCX_File, PCX_FileSize});
    FillPalette(h, file, layout);

    const uint64_t scan = ScanBytes(h);
    const uint64_t dataEnd = uint64_t(kHeaderSize) + h.DataSize;
    // Bytes of a row the file did not supply read as 0.
    auto byteAt = [&](uint64_t offset) -> uint8_t { return offset < dataEnd ? file.At(offset) : 0; };
    uint8_t* out = pixels;
    for (uint32_t y = 0; y < h.Height; ++y) {
        const uint64_t row = kHeaderSize + y * scan;
        if (row >= dataEnd) break;  // rows the data does not reach stay transparent black
        for (uint32_t x = 0; x < h.Width; ++x, out += 4) {
            const uint8_t* colour = nullptr;
            switch (layout) {
                case Layout::Planar: {
                    unsigned index = 0;
                    for (unsigned p = 0; p < h.Planes; ++p) {
                        index |= ((byteAt(row + p * h.RowBytes + x / 8) >> (7 - x % 8)) & 1u) << p;
                    }
                    colour = h.Palette[index];
                    break;
                }
                case Layout::Packed: {
                    const unsigned bits = h.BitsPerPlane;
                    const unsigned bit = x * bits;
                    const unsigned shift = 8 - bits - bit % 8;
                    colour = h.Palette[(byteAt(row + bit / 8) >> shift) & ((1u << bits) - 1)];
                    break;
                }
                case Layout::Indexed8: colour = h.Palette[byteAt(row + x)]; break;
                case Layout::Direct:
                    out[0] = byteAt(row + x);
                    out[1] = byteAt(row + h.RowBytes + x);
                    out[2] = byteAt(row + 2 * h.RowBytes + x);
                    out[3] = h.Planes == 4 ? byteAt(row + 3 * h.RowBytes + x) : 255;
                    continue;
                case Layout::None: break;
            }
            std::memcpy(out, colour, 4);
        }
    }
    return pixels;
}

void PCX_UnLoad() {
    std::free(PCX_File);
    PCX_File = nullptr;
    PCX_FileSize = 0;
}

PCXHeader PCX_GetHeader() { return PCX_Header; }

void PCX_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    PCX_Load(path);
    const PCXHeader& h = PCX_Header;
    picture->Width = picture->BufferWidth = h.Width;
    picture->Height = picture->BufferHeight = h.Height;
    picture->Bits = h.Bits;
    picture->Data = PCX_Decoding();
    PCX_UnLoad();
}

void PCX_Describe(std::FILE* out) {
    const PCXHeader& h = PCX_Header;
    std::fprintf(out, "version: %u\nencoding: %s\nbits_per_plane: %u\nplanes: %u\nbytes_per_line: %u\n", h.Version,
                 h.Encoding == 1 ? "run-length" : "none", h.BitsPerPlane, h.Planes, h.BytesPerLine);
    std::fprintf(out, "window: %u %u %u %u\n", h.XMin, h.YMin, h.XMax, h.YMax);
}
