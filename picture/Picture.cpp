// The picture module: format detection by content, loading through the decoder modules,
// releasing, HAM writing and the drawing colour.
#include "picture/picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/System.h"
#include "picture/HAM68.h"

uint8_t PictureCR = 0, PictureCG = 0, PictureCB = 0, PictureCA = 0;

namespace {

constexpr size_t kSampleSize = 256;

bool Starts(const uint8_t* sample, size_t at, const char* text) {
    return std::memcmp(sample + at, text, std::strlen(text)) == 0;
}

bool StartsBytes(const uint8_t* sample, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        if (sample[at++] != b) return false;
    }
    return true;
}

bool SampleContains(const uint8_t* sample, const char* pattern) {
    uint32_t position = 0;
    // -32: an upper-case byte in the file matches the lower-case pattern as well.
    return System_StrSearch(reinterpret_cast<const char*>(sample), pattern, &position, -32) != 0;
}

// Copies the visible width x height pixels of a picture whose rows are stride pixels apart into
// a tight buffer, as the HAM encoder expects rows of exactly width pixels.
uint8_t* TightCopy(const Picture& picture) {
    const size_t rowBytes = size_t(picture.Width) * 4;
    auto* out = static_cast<uint8_t*>(std::malloc(rowBytes * picture.Height));
    if (out == nullptr) return nullptr;
    for (size_t y = 0; y < picture.Height; ++y) {
        std::memcpy(out + y * rowBytes, picture.Data + y * size_t(picture.BufferWidth) * 4, rowBytes);
    }
    return out;
}

}  // namespace

uint8_t Picture_Check(const char* path, uint16_t mode) {
    if (path == nullptr) return PICTURE_NONE;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return PICTURE_NONE;
    // One more zero byte than the sample so the text searches always find an end.
    uint8_t s[kSampleSize + 1] = {};
    const size_t got = std::fread(s, 1, kSampleSize, file);
    std::fclose(file);

    if (mode == 6 || mode == 8) return PICTURE_HAM;
    if (got == 0) return PICTURE_NONE;

    // Every matching test replaces the result: the last match wins.
    uint8_t result = PICTURE_NONE;
    if (Starts(s, 0, "HAM6") || Starts(s, 0, "HAM8")) result = PICTURE_HAM;
    if (Starts(s, 0, "BM")) result = PICTURE_BMP;
    if (s[0] == 0x0A) result = PICTURE_PCX;
    if (s[0] == 'P' && s[1] >= '1' && s[1] <= '6') result = PICTURE_PNM;
    if (StartsBytes(s, 0, {0xFF, 0xD8, 0xFF, 0xE0}) && Starts(s, 6, "JFIF")) result = PICTURE_JPEG;
    if (StartsBytes(s, 0, {0xFF, 0xD8, 0xFF, 0xE1}) && Starts(s, 6, "Exif")) result = PICTURE_JPEG;
    if (s[0] == 0 && s[1] == 0 && s[2] != 0 && s[16] % 8 == 0) result = PICTURE_TGA;
    if (StartsBytes(s, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) result = PICTURE_PNG;
    if (Starts(s, 0, "FORM") && (Starts(s, 8, "ILBM") || Starts(s, 8, "PBM "))) result = PICTURE_IFF;
    if (SampleContains(s, "_width") && SampleContains(s, "_height") && SampleContains(s, "_bits")) {
        result = PICTURE_XBM;
    }
    if (Starts(s, 0, "II") || Starts(s, 0, "MM")) result = PICTURE_TIFF;
    if (Starts(s, 0, "GIF8")) result = PICTURE_GIF;
    if (Starts(s, 0, "SPRITES")) result = PICTURE_SPR;
    return result;
}

Picture Picture_Load(const char* path, uint16_t index, uint16_t mode) {
    Picture picture{};
    picture.Format = Picture_Check(path, mode);
    switch (picture.Format) {
        case PICTURE_HAM: {
            HAM68_Load(path, index, uint8_t(mode & 255));
            const HAM68Header& header = HAM68_Header;
            picture.Width = header.Width;
            picture.Height = header.Height;
            picture.BufferWidth = header.Width;
            picture.BufferHeight = header.Height;
            picture.Bits = header.Planes;
            picture.Data = HAM68_Decoding(header.Planes);
            HAM68_UnLoad();
            break;
        }
        default:
            // Recognised formats whose decoder module is not part of this build load with
            // Data null: the format is reported, nothing is decoded.
            break;
    }
    return picture;
}

void Picture_UnLoad(Picture picture) {
    switch (picture.Format) {
        case PICTURE_GIF:
        case PICTURE_SPR:
            // GIF frames and SPR sprites live in tables of their own modules, which are released
            // here together with those tables; without those modules such pictures hold no pixels.
            break;
        default:
            std::free(picture.Data);
            std::free(picture.ThumbData);
            break;
    }
}

void Picture_Converter(uint8_t kind, const char* path, Picture picture) {
    uint16_t encodingMode = 0;
    switch (kind) {
        case 1: encodingMode = 6; break;
        case 2: encodingMode = 8; break;
        case 3: encodingMode = 6 * 256; break;
        case 4: encodingMode = 8 * 256; break;
        default: return;
    }
    if (picture.Data == nullptr || path == nullptr) return;
    if (picture.BufferWidth == picture.Width || picture.BufferWidth == 0) {
        HAM68_Encoding(picture.Data, picture.Width, picture.Height, path, encodingMode);
        return;
    }
    // Rows padded with filler columns: hand the encoder the visible part only.
    if (picture.BufferWidth < picture.Width || picture.BufferHeight < picture.Height) return;
    uint8_t* tight = TightCopy(picture);
    if (tight == nullptr) return;
    HAM68_Encoding(tight, picture.Width, picture.Height, path, encodingMode);
    std::free(tight);
}

void Picture_SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    PictureCR = r;
    PictureCG = g;
    PictureCB = b;
    PictureCA = a;
}

const char* Picture_FormatName(uint8_t format) {
    static const char* const names[] = {"none", "HAM", "BMP", "PCX",  "PNM", "JPEG", "TGA",
                                        "PNG",  "IFF", "XBM", "TIFF", "GIF", "SPR"};
    return format < sizeof(names) / sizeof(names[0]) ? names[format] : "none";
}

namespace valtorinque {

uint8_t* AllocatePixels(uint32_t width, uint32_t height, bool zeroed) {
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels == 0 || pixels > PICTURE_MAX_PIXELS) return nullptr;
    const size_t bytes = size_t(pixels) * 4;
    return static_cast<uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
}

}  // namespace valtorinque
