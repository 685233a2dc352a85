// SPR reading.
#include "picture/SPR.h"

#include <cstdlib>

#include "base/ByteReader.h"
#include "picture/picture.h"

// Holds the whole file only between SPR_Load and SPR_UnLoad; the decoded sprites in SPR_Header
// outlive it until SPR_ReleasePixels.
uint8_t* SPR_File = nullptr;
uint32_t SPR_FileSize = 0;
SPRHeader SPR_Header{};

namespace {

// Seven skipped bytes, then one byte each for the declared count, width and height.
constexpr uint32_t kHeaderSize = 10;

}  // namespace

// Picture_UnLoad calls this for SPR instead of freeing Data, since Data is Sprites[0].
void SPR_ReleasePixels() {
    for (uint8_t*& sprite : SPR_Header.Sprites) {
        std::free(sprite);
        sprite = nullptr;
    }
    SPR_Header.Count = 0;
}

void SPR_Load(const char* path) {
    SPR_UnLoad();
    // Both run before the header is reset; otherwise the old file and sprites could no longer be
    // freed.
    SPR_ReleasePixels();
    SPR_Header = SPRHeader{};
    SPRHeader& h = SPR_Header;
    SPR_File = valtorinque::ReadWholeFile(path, &SPR_FileSize);
    valtorinque::ByteReader reader({SPR_File, SPR_FileSize});
    reader.Skip(7);
    h.Declared = reader.U8();
    const uint8_t width = reader.U8();
    const uint8_t height = reader.U8();
    h.Bits = 24;
    // A file too short for the header describes no sprite.
    if (reader.Overrun()) return;
    // A size byte of 0 stands for 256.
    h.Width = width == 0 ? 256 : width;
    h.Height = height == 0 ? 256 : height;
    h.Size = uint32_t(h.Width) * h.Height * 4;
}

uint8_t* SPR_Decoding() {
    SPRHeader& h = SPR_Header;
    if (SPR_File == nullptr || h.Width == 0) return nullptr;
    const uint32_t stored = uint32_t(h.Width) * h.Height * 3;
    // Only whole sprites are decoded: 2 x 2 sprites take 12 bytes each, so a 40-byte file holds
    // (40 - 10) / 12 = 2, and Declared may lower that.
    const uint32_t whole = SPR_FileSize > kHeaderSize ? (SPR_FileSize - kHeaderSize) / stored : 0;
    const uint32_t count = whole < h.Declared ? whole : h.Declared;
    valtorinque::ByteReader reader({SPR_File, SPR_FileSize}, kHeaderSize);
    h.Count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* sprite = valtorinque::AllocatePixels(h.Width, h.Height);
        if (sprite == nullptr) break;
        h.Sprites[i] = sprite;
        h.Count = uint8_t(i + 1);
        const auto bytes = reader.Bytes(stored);
        for (uint32_t p = 0; p < uint32_t(h.Width) * h.Height; ++p) {
            // Each stored pixel is blue, green, red, and becomes opaque RGBA.
            sprite[4 * p + 0] = bytes[3 * p + 2];
            sprite[4 * p + 1] = bytes[3 * p + 1];
            sprite[4 * p + 2] = bytes[3 * p + 0];
            sprite[4 * p + 3] = 255;
        }
    }
    // Null when no sprite was decoded, as SPR_Load cleared the slots.
    return h.Sprites[0];
}

void SPR_UnLoad() {
    std::free(SPR_File);
    SPR_File = nullptr;
    SPR_FileSize = 0;
}

SPRHeader SPR_GetHeader() { return SPR_Header; }

void SPR_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    SPR_Load(path);
    const SPRHeader& h = SPR_Header;
    picture->Data = SPR_Decoding();
    picture->Width = picture->BufferWidth = h.Width;
    picture->Height = picture->BufferHeight = h.Height;
    picture->Bits = uint8_t(h.Bits);
    // Only the file is freed; the sprites stay with this module.
    SPR_UnLoad();
}

void SPR_Describe(std::FILE* out) {
    const SPRHeader& h = SPR_Header;
    std::fprintf(out, "sprites: %u\ndeclared: %u\n", h.Count, h.Declared);
}
