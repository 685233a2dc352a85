// IFF ILBM and PBM reading.
//
// A "FORM" of type "ILBM" or "PBM " holding BMHD (size, planes, masking, compression), CMAP (the
// palette), CAMG (the Amiga display mode), ANNO and BODY. An ILBM row holds each bitplane in turn,
// every plane row padded to whole 16-bit words, then the mask plane when the masking is 1; a PBM
// row holds one byte per pixel, padded to an even count. ByteRun1 compresses the BODY.
#include "picture/LBM.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ByteReader.h"
#include "base/Chunks.h"
#include "picture/HAM68.h"
#include "picture/picture.h"

uint8_t* LBM_File = nullptr;
uint32_t LBM_FileSize = 0;
LBMHeader LBM_Header{};
uint32_t LBM_Position = 0;

namespace {

constexpr uint32_t kModeHam = 0x800;
constexpr uint32_t kModeHalfbrite = 0x80;
constexpr uint8_t kMaskPlane = 1;
constexpr uint8_t kMaskTransparentColor = 2;
// ByteRun1 turns two bytes into at most 128: no BODY expands to more than this many bytes per byte.
constexpr uint64_t kMaxExpansion = 64;

bool HaveBmhd = false;

enum class Layout { None, Indexed, Halfbrite, Ham, Direct, Chunky };

Layout LayoutOf(const LBMHeader& h) {
    if (!HaveBmhd || h.BodyOffset == 0 || h.Compression > 1 || h.Width == 0 || h.BufferWidth < h.Width) {
        return Layout::None;
    }
    if (h.Chunky) return h.Planes >= 1 && h.Planes <= 8 ? Layout::Chunky : Layout::None;
    if (h.Planes == 24) return Layout::Direct;
    if (h.Planes < 1 || h.Planes > 8) return Layout::None;
    if ((h.ViewModes & kModeHam) && h.Planes >= 3) return Layout::Ham;
    if ((h.ViewModes & kModeHalfbrite) && h.Planes == 6) return Layout::Halfbrite;
    return Layout::Indexed;
}

// Plane rows per picture row in the BODY: the picture's planes and the mask plane.
unsigned PlaneRows(const LBMHeader& h) { return h.Planes + (h.Masking == kMaskPlane ? 1u : 0u); }

uint64_t RowStride(const LBMHeader& h) { return h.Chunky ? h.RowBytes : uint64_t(PlaneRows(h)) * h.RowBytes; }

// The colours indices pick: the CMAP entries, black past them, and grey levels over the index
// range when the file has no CMAP. Extra-Halfbrite adds the first 32 colours at half brightness.
void BuildPalette(LBMHeader& h, Layout layout, uint8_t (*colours)[4]) {
    const unsigned indexBits = layout == Layout::Ham ? h.Planes - 2u : std::min<unsigned>(h.Planes, 8);
    const unsigned top = (1u << indexBits) - 1;
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t grey = 0;
        if (h.PaletteCount == 0 && i <= top) grey = uint8_t((i * 255 + top / 2) / top);
        for (int c = 0; c < 3; ++c) colours[i][c] = i < h.PaletteCount ? h.Palette[i][c] : grey;
        colours[i][3] = 255;
    }
    if (layout == Layout::Halfbrite) {
        for (unsigned i = 0; i < 32; ++i) {
            for (int c = 0; c < 3; ++c) colours[32 + i][c] = uint8_t(colours[i][c] >> 1);
        }
    }
}

}  // namespace

uint8_t LBM_GetByte() {
    const valtorinque::ByteReader file({LBM_File, LBM_FileSize});
    return file.At(LBM_Position++);
}

uint16_t LBM_GetWord() {
    const uint16_t high = LBM_GetByte();
    return uint16_t(high << 8 | LBM_GetByte());
}

uint32_t LBM_GetDWord() {
    const uint32_t high = LBM_GetWord();
    return high << 16 | LBM_GetWord();
}

uint64_t LBM_Expand(std::span<const uint8_t> src, std::span<uint8_t> dst) {
    uint64_t out = 0;
    size_t in = 0;
    auto put = [&](uint8_t value, uint64_t count) {
        if (out < dst.size()) std::memset(dst.data() + out, value, std::min<uint64_t>(count, dst.size() - out));
        out += count;
    };
    while (in < src.size()) {
        const uint8_t n = src[in++];
        if (n < 128) {
            // A literal run cut by the end of the data keeps what is there.
            const size_t count = std::min<size_t>(n + 1u, src.size() - in);
            for (size_t i = 0; i < count; ++i) put(src[in + i], 1);
            in += count;
        } else if (n > 128) {
            if (in >= src.size()) break;
            put(src[in++], 257u - n);
        }
    }
    return out;
}

void LBM_Load(const char* path) {
    LBM_UnLoad();
    LBM_Header = LBMHeader{};
    LBM_Position = 0;
    HaveBmhd = false;
    LBMHeader& h = LBM_Header;
    LBM_File = valtorinque::ReadWholeFile(path, &LBM_FileSize);
    h.FileSize = LBM_FileSize;
    if (LBM_File == nullptr) return;
    auto form = valtorinque::OpenForm({LBM_File, LBM_FileSize});
    if (!form || (form->Type() != "ILBM" && form->Type() != "PBM ")) return;
    h.Chunky = form->Type() == "PBM " ? 1 : 0;

    std::span<const uint8_t> body;
    bool haveCmap = false, haveCamg = false, haveAnno = false;
    while (auto chunk = form->chunks.Next()) {
        LBM_Position = uint32_t(chunk->offset);
        if (chunk->Is("BMHD") && !HaveBmhd && chunk->size >= 20) {
            HaveBmhd = true;
            h.Width = LBM_GetWord();
            h.Height = LBM_GetWord();
            h.X = LBM_GetWord();
            h.Y = LBM_GetWord();
            h.Planes = LBM_GetByte();
            h.Masking = LBM_GetByte();
            h.Compression = LBM_GetByte();
            h.Pad = LBM_GetByte();
            h.TransparentColor = LBM_GetWord();
            h.XAspect = LBM_GetByte();
            h.YAspect = LBM_GetByte();
            h.PageWidth = LBM_GetWord();
            h.PageHeight = LBM_GetWord();
        } else if (chunk->Is("CMAP") && !haveCmap) {
            haveCmap = true;
            h.PaletteCount = uint16_t(std::min<uint32_t>(chunk->size / 3, 256));
            for (unsigned i = 0; i < h.PaletteCount; ++i) {
                for (int c = 0; c < 3; ++c) h.Palette[i][c] = LBM_GetByte();
            }
        } else if (chunk->Is("CAMG") && !haveCamg && chunk->size >= 4) {
            haveCamg = true;
            h.ViewModes = LBM_GetDWord();
        } else if (chunk->Is("ANNO") && !haveAnno) {
            haveAnno = true;
            const size_t n = std::min<size_t>(chunk->size, sizeof h.Annotation - 1);
            std::memcpy(h.Annotation, chunk->body.data(), n);
        } else if (chunk->Is("BODY") && h.BodyOffset == 0) {
            h.BodyOffset = uint32_t(chunk->offset);
            body = chunk->body;
        }
    }
    LBM_Position = 0;
    if (!HaveBmhd) return;

    // A width whose buffer width no longer fits 16 bits cannot be shown.
    const uint32_t bufferWidth = (uint32_t(h.Width) + 7) / 8 * 8;
    h.BufferWidth = bufferWidth <= 65535 ? uint16_t(bufferWidth) : 0;
    h.BufferHeight = h.Height;
    h.Bits = h.Planes;
    h.Size = uint32_t(h.BufferWidth) * h.BufferHeight * 4;

    // Rows as the format pads them: plane rows to 16-bit words, PBM rows to an even byte count.
    h.RowBytes = h.Chunky ? uint16_t((uint32_t(h.Width) + 1) / 2 * 2) : uint16_t((uint32_t(h.Width) + 15) / 16 * 2);
    const Layout layout = LayoutOf(h);
    const uint64_t pixels = uint64_t(h.BufferWidth) * h.Height;
    if (layout == Layout::None || pixels == 0 || pixels > PICTURE_MAX_PIXELS) return;

    // Some writers pad rows to whole bytes only. A BODY that holds exactly such rows and fewer
    // bytes than the padded layout needs is read that way.
    const uint64_t produced = h.Compression == 1 ? LBM_Expand(body, {}) : body.size();
    const uint16_t tight = h.Chunky ? h.Width : uint16_t((uint32_t(h.Width) + 7) / 8);
    const uint64_t tightStride = h.Chunky ? tight : uint64_t(PlaneRows(h)) * tight;
    if (tight != h.RowBytes && produced == tightStride * h.Height) h.RowBytes = tight;

    const uint64_t total = RowStride(h) * h.Height;
    if (h.Compression == 0) {
        h.BodySize = uint32_t(std::min<uint64_t>(total, body.size()));
        return;
    }
    const uint32_t capacity = uint32_t(std::min({total, kMaxExpansion * body.size(), produced}));
    auto* expanded = static_cast<uint8_t*>(std::calloc(size_t(h.BodyOffset) + capacity + 1, 1));
    if (expanded == nullptr) {
        h.BodyOffset = 0;
        return;
    }
    std::memcpy(expanded, LBM_File, h.BodyOffset);
    LBM_Expand(body, {expanded + h.BodyOffset, capacity});
    h.BodySize = capacity;
    std::free(LBM_File);
    LBM_File = expanded;
    LBM_FileSize = h.BodyOffset + capacity;
}

uint8_t* LBM_Decoding() {
    LBMHeader& h = LBM_Header;
    const Layout layout = LayoutOf(h);
    if (layout == Layout::None || LBM_File == nullptr) return nullptr;
    uint8_t* pixels = valtorinque::AllocatePixels(h.BufferWidth, h.BufferHeight, true);
    if (pixels == nullptr) return nullptr;

    uint8_t colours[256][4];
    BuildPalette(h, layout, colours);
    const valtorinque::ByteReader file({LBM_File, LBM_FileSize});
    const uint64_t bodyEnd = uint64_t(h.BodyOffset) + h.BodySize;
    auto byteAt = [&](uint64_t offset) -> uint8_t { return offset < bodyEnd ? file.At(offset) : 0; };
    const uint64_t stride = RowStride(h);
    const unsigned valueBits = h.Planes - 2u;  // Hold-And-Modify: the top two planes are the control
    const bool transparentIndex =
        h.Masking == kMaskTransparentColor && layout != Layout::Ham && layout != Layout::Direct;

    for (uint32_t y = 0; y < h.Height; ++y) {
        const uint64_t row = h.BodyOffset + y * stride;
        if (row >= bodyEnd) break;  // rows the BODY does not reach stay transparent black
        uint8_t* out = pixels + size_t(y) * h.BufferWidth * 4;
        uint8_t held[3] = {0, 0, 0};  // Hold-And-Modify starts every row from black
        for (uint32_t x = 0; x < h.Width; ++x, out += 4) {
            const unsigned bit = 7 - x % 8;
            if (layout == Layout::Chunky) {
                const uint8_t index = byteAt(row + x);
                std::memcpy(out, colours[index], 4);
                if (transparentIndex && index == h.TransparentColor) out[3] = 0;
                continue;
            }
            uint32_t code = 0;
            for (unsigned p = 0; p < h.Planes; ++p) {
                code |= uint32_t((byteAt(row + p * h.RowBytes + x / 8) >> bit) & 1u) << p;
            }
            switch (layout) {
                case Layout::Direct:
                    out[0] = uint8_t(code);
                    out[1] = uint8_t(code >> 8);
                    out[2] = uint8_t(code >> 16);
                    break;
                case Layout::Ham: {
                    const unsigned control = code >> valueBits;
                    const unsigned value = code & ((1u << valueBits) - 1);
                    HAM68_HoldAndModify(held, control, control == 0 ? value : value << (8 - valueBits), colours,
                                        uint8_t((1u << (8 - valueBits)) - 1));
                    std::memcpy(out, held, 3);
                    break;
                }
                default: std::memcpy(out, colours[code], 3); break;
            }
            out[3] = 255;
            if (transparentIndex && code == h.TransparentColor) out[3] = 0;
            if (h.Masking == kMaskPlane && ((byteAt(row + uint64_t(h.Planes) * h.RowBytes + x / 8) >> bit) & 1u) == 0) {
                out[3] = 0;
            }
        }
    }
    return pixels;
}

void LBM_UnLoad() {
    std::free(LBM_File);
    LBM_File = nullptr;
    LBM_FileSize = 0;
}

LBMHeader LBM_GetHeader() { return LBM_Header; }

void LBM_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    LBM_Load(path);
    const LBMHeader& h = LBM_Header;
    picture->Width = h.Width;
    picture->Height = h.Height;
    picture->BufferWidth = h.BufferWidth;
    picture->BufferHeight = h.BufferHeight;
    picture->Bits = h.Bits;
    picture->Data = LBM_Decoding();
    LBM_UnLoad();
}

void LBM_Describe(std::FILE* out) {
    const LBMHeader& h = LBM_Header;
    const Layout layout = LayoutOf(h);
    const char* mode = layout == Layout::Ham         ? "hold-and-modify"
                       : layout == Layout::Halfbrite ? "extra-halfbrite"
                       : layout == Layout::Direct    ? "direct"
                                                     : "palette";
    std::fprintf(out, "form: %s\nplanes: %u\nmode: %s\ncompression: %s\nmasking: %u\npalette_entries: %u\n",
                 h.Chunky ? "PBM" : "ILBM", h.Planes, mode, h.Compression == 1 ? "byterun1" : "none", h.Masking,
                 h.PaletteCount);
    if (h.Masking == kMaskTransparentColor) std::fprintf(out, "transparent_colour: %u\n", h.TransparentColor);
    // The annotation is free text: control bytes would break the line format.
    std::string text(h.Annotation);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    if (!text.empty()) std::fprintf(out, "annotation: %s\n", text.c_str());
}
