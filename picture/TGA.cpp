// TGA decoding: the ID field and colour map skipped or read, 15- to 32-bit pixels, grey, run-length
// packets expanded across rows, the four origins. The footer and extension area are not read.
#include "picture/TGA.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ByteReader.h"
#include "picture/PixelRows.h"
#include "picture/picture.h"

uint8_t* TGA_File = nullptr;
uint32_t TGA_FileSize = 0;
TGAHeader TGA_Header{};
const char TGA_Direction[4][16] = {"BottomLeft", "BottomRight", "TopLeft", "TopRight"};

namespace {

constexpr uint32_t kHeaderSize = 18;

using Colour = std::array<uint8_t, 4>;

uint32_t BytesPer(uint32_t bits) { return (bits + 7) / 8; }

bool Supported(const TGAHeader& h) {
    switch (h.Type) {
        case 1:
            return h.ColorMapType == 1 && h.ColorMapLength > 0 && (h.Depth == 8 || h.Depth == 16) &&
                   (h.ColorMapDepth == 15 || h.ColorMapDepth == 16 || h.ColorMapDepth == 24 || h.ColorMapDepth == 32);
        case 2: return h.Depth == 15 || h.Depth == 16 || h.Depth == 24 || h.Depth == 32;
        case 3: return h.Depth == 8 || h.Depth == 16;
        default: return false;
    }
}

// 5 bits to 8 by repeating the top bits (31 gives 255).
uint8_t Five(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

// A 15/16-bit value (x-red-green-blue, 5 bits each); the top bit is alpha when alpha bits are declared.
Colour From16(uint32_t v, bool alpha) {
    return {Five((v >> 10) & 31), Five((v >> 5) & 31), Five(v & 31), uint8_t(alpha ? ((v & 0x8000) ? 255 : 0) : 255)};
}

// One stored colour (true colour pixel or map entry) of the given bit depth.
Colour ReadColour(const uint8_t* p, uint32_t bits, bool alpha) {
    switch (bits) {
        case 15:
        case 16: return From16(uint32_t(p[0]) | uint32_t(p[1]) << 8, alpha && bits == 16);
        case 24: return {p[2], p[1], p[0], 255};
        default: return {p[2], p[1], p[0], p[3]};
    }
}

// Expands run-length packets into width x height stored pixels. Returns the pixels written.
uint32_t ExpandRle(valtorinque::ByteReader& in, uint8_t* out, uint32_t pixels, uint32_t bytesPer) {
    uint32_t done = 0;
    while (done < pixels && !in.AtEnd()) {
        const uint8_t packet = in.U8();
        const uint32_t count = std::min<uint32_t>((packet & 127u) + 1, pixels - done);
        uint8_t* at = out + size_t(done) * bytesPer;
        if (packet & 128u) {
            const auto value = in.Bytes(bytesPer);
            if (value.empty()) break;
            if (bytesPer == 3) {
                for (uint32_t i = 0; i < count; ++i, at += 3) at[0] = value[0], at[1] = value[1], at[2] = value[2];
            } else {
                for (uint32_t i = 0; i < count; ++i, at += bytesPer) std::memcpy(at, value.data(), bytesPer);
            }
            done += count;
        } else {
            // A raw packet cut by the end of the file keeps its whole pixels.
            const uint32_t have = uint32_t(std::min<size_t>(count, in.Remaining() / bytesPer));
            const auto bytes = in.Bytes(size_t(have) * bytesPer);
            if (have != 0) std::memcpy(at, bytes.data(), bytes.size());
            done += have;
            if (have < count) break;
            // A packet that ran past the picture's end had more pixels than were kept.
            in.Skip(size_t((packet & 127u) + 1 - count) * bytesPer);
        }
    }
    return done;
}

// A right-to-left row converted in file order: its count pixels belong at the row's end, reversed.
void ReverseRow(uint8_t* row, uint32_t width, uint32_t count) {
    for (uint32_t i = 0, j = count - 1; i < j; ++i, --j) {
        uint8_t held[4];
        std::memcpy(held, row + size_t(i) * 4, 4);
        std::memcpy(row + size_t(i) * 4, row + size_t(j) * 4, 4);
        std::memcpy(row + size_t(j) * 4, held, 4);
    }
    if (count < width) {
        std::memmove(row + size_t(width - count) * 4, row, size_t(count) * 4);
        std::memset(row, 0, size_t(width - count) * 4);
    }
}

}  // namespace

void TGA_Load(const char* path) {
    TGA_UnLoad();
    TGA_Header = TGAHeader{};
    TGAHeader& h = TGA_Header;
    TGA_File = valtorinque::ReadWholeFile(path, &TGA_FileSize);
    if (TGA_File == nullptr) return;
    valtorinque::ByteReader in({TGA_File, TGA_FileSize});
    h.IdLength = in.U8();
    h.ColorMapType = in.U8();
    h.Type = in.U8();
    h.ColorMapFirst = in.U16LE();
    h.ColorMapLength = in.U16LE();
    h.ColorMapDepth = in.U8();
    in.Skip(4);  // x and y origin of the screen position
    h.Width = in.U16LE();
    h.Height = in.U16LE();
    h.Depth = in.U8();
    const uint8_t descriptor = in.U8();
    h.AlphaBits = descriptor & 15u;
    h.Origin = (descriptor >> 4) & 3u;
    h.Size = uint32_t(std::min<uint64_t>(uint64_t(h.Width) * h.Height * 4, UINT32_MAX));
    const uint32_t mapBytes = h.ColorMapType == 1 ? uint32_t(h.ColorMapLength) * BytesPer(h.ColorMapDepth) : 0;
    h.DataOffset = kHeaderSize + h.IdLength + mapBytes;
    h.RunLength = h.Type >= 9 && h.Type <= 11;
    if (h.RunLength) h.Type = uint8_t(h.Type - 8);

    const uint64_t pixels = uint64_t(h.Width) * h.Height;
    h.Valid =
        !in.Overrun() && Supported(h) && pixels > 0 && pixels <= PICTURE_MAX_PIXELS && h.DataOffset <= TGA_FileSize;
    if (!h.Valid) return;
    const uint32_t bytesPer = BytesPer(h.Depth);
    if (!h.RunLength) {
        h.Supplied = uint32_t(std::min<uint64_t>(pixels, (TGA_FileSize - h.DataOffset) / bytesPer));
        return;
    }
    // The expanded file: everything up to the pixel data, then the pixels stored.
    const size_t expandedSize = h.DataOffset + size_t(pixels) * bytesPer;
    auto* expanded = static_cast<uint8_t*>(std::malloc(expandedSize));
    if (expanded == nullptr) {
        h.Valid = false;
        return;
    }
    std::memcpy(expanded, TGA_File, h.DataOffset);
    in.Seek(h.DataOffset);
    h.Supplied = ExpandRle(in, expanded + h.DataOffset, uint32_t(pixels), bytesPer);
    std::free(TGA_File);
    TGA_File = expanded;
    TGA_FileSize = uint32_t(expandedSize);
}

uint8_t* TGA_Decoding() {
    const TGAHeader& h = TGA_Header;
    if (!h.Valid || TGA_File == nullptr) return nullptr;
    const uint32_t width = h.Width, height = h.Height, bytesPer = BytesPer(h.Depth);
    const bool alpha = h.AlphaBits > 0;

    // The colour map, by index less the first entry's; indices outside it give opaque black.
    std::vector<Colour> map;
    if (h.Type == 1) {
        const uint32_t entryBytes = BytesPer(h.ColorMapDepth);
        valtorinque::ByteReader file({TGA_File, TGA_FileSize}, kHeaderSize + h.IdLength);
        const uint8_t* at = file.Bytes(size_t(h.ColorMapLength) * entryBytes).data();
        if (at == nullptr) return nullptr;
        map.resize(h.ColorMapLength);
        for (uint32_t i = 0; i < h.ColorMapLength; ++i, at += entryBytes)
            map[i] = ReadColour(at, h.ColorMapDepth, alpha);
    }
    const Colour black = {0, 0, 0, 255};

    uint8_t* pixels = valtorinque::AllocatePixels(width, height, h.Supplied < uint64_t(width) * height);
    if (pixels == nullptr) return nullptr;
    const bool rightToLeft = h.Origin & 1u, topDown = h.Origin & 2u;
    valtorinque::ByteReader in({TGA_File, TGA_FileSize}, h.DataOffset);
    for (uint32_t fy = 0; fy < height; ++fy) {
        const uint64_t first = uint64_t(fy) * width;
        if (first >= h.Supplied) break;
        const uint32_t count = uint32_t(std::min<uint64_t>(width, h.Supplied - first));
        const uint32_t y = topDown ? fy : height - 1 - fy;
        uint8_t* row = pixels + size_t(y) * width * 4;
        const uint8_t* src = in.Bytes(size_t(count) * bytesPer).data();
        if (src == nullptr) break;
        // Right-to-left rows are written from their last pixel backwards.
        uint8_t* out = rightToLeft ? row + size_t(width - 1) * 4 : row;
        const ptrdiff_t step = rightToLeft ? -4 : 4;
        switch (h.Type) {
            case 1:
                for (uint32_t x = 0; x < count; ++x, src += bytesPer, out += step) {
                    const uint32_t index = bytesPer == 1 ? src[0] : uint32_t(src[0]) | uint32_t(src[1]) << 8;
                    const uint32_t entry = index - h.ColorMapFirst;  // wraps for indices below the first
                    std::memcpy(out, entry < map.size() ? map[entry].data() : black.data(), 4);
                }
                break;
            case 3:
                for (uint32_t x = 0; x < count; ++x, src += bytesPer, out += step) {
                    out[0] = out[1] = out[2] = src[0];
                    out[3] = bytesPer == 2 ? src[1] : 255;
                }
                break;
            default:
                if (bytesPer >= 3) {
                    // Converted in file order, then turned round for right-to-left rows.
                    if (bytesPer == 3) valtorinque::RowBgrToRgba(src, row, count);
                    if (bytesPer == 4) valtorinque::RowBgraToRgba(src, row, count, false);
                    if (rightToLeft) ReverseRow(row, width, count);
                } else {
                    for (uint32_t x = 0; x < count; ++x, src += 2, out += step) {
                        const Colour c = From16(uint32_t(src[0]) | uint32_t(src[1]) << 8, alpha && h.Depth == 16);
                        std::memcpy(out, c.data(), 4);
                    }
                }
                break;
        }
    }
    return pixels;
}

void TGA_UnLoad() {
    std::free(TGA_File);
    TGA_File = nullptr;
    TGA_FileSize = 0;
}

TGAHeader TGA_GetHeader() { return TGA_Header; }

void TGA_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    TGA_Load(path);
    const TGAHeader& h = TGA_Header;
    picture->Width = picture->BufferWidth = uint16_t(h.Width);
    picture->Height = picture->BufferHeight = uint16_t(h.Height);
    picture->Bits = h.Depth;
    picture->Data = TGA_Decoding();
    TGA_UnLoad();
}

void TGA_Describe(std::FILE* out) {
    const TGAHeader& h = TGA_Header;
    static const char* const kKinds[] = {"none", "color-mapped", "true-color", "grey"};
    std::fprintf(out, "image_type: %s%s\norigin: %s\nalpha_bits: %u\nid_length: %u\n",
                 h.Type <= 3 ? kKinds[h.Type] : "other", h.RunLength ? " run-length" : "", TGA_Direction[h.Origin & 3],
                 h.AlphaBits, h.IdLength);
    if (h.ColorMapType == 1) {
        std::fprintf(out, "color_map: %u entries from %u, %u bits\n", h.ColorMapLength, h.ColorMapFirst,
                     h.ColorMapDepth);
    }
}
