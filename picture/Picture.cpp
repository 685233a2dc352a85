// The picture module: format detection by content, loading through the decoder modules,
// releasing, HAM writing and the drawing colour.
#include "picture/picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/System.h"
#include "picture/BMP.h"
#include "picture/GIF.h"
#include "picture/HAM68.h"
#include "picture/JPG.h"
#include "picture/LBM.h"
#include "picture/PCX.h"
#include "picture/PNG.h"
#include "picture/PXM.h"
#include "picture/SPR.h"
#include "picture/TGA.h"
#include "picture/TIF.h"
#include "picture/XBM.h"

uint8_t PictureCR = 0, PictureCG = 0, PictureCB = 0, PictureCA = 0;

namespace {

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

// The detection tests. They look at the sample only: none needs more than the zero-filled
// bytes a short file leaves.
bool IsHam(const uint8_t* s, size_t) { return Starts(s, 0, "HAM6") || Starts(s, 0, "HAM8"); }
bool IsBmp(const uint8_t* s, size_t) { return Starts(s, 0, "BM"); }
bool IsPcx(const uint8_t* s, size_t) { return s[0] == 0x0A; }
// P1 to P6, and P7 (PAM) only with the line end its header starts with, as other files begin
// "P7 " (XV thumbnails).
bool IsPnm(const uint8_t* s, size_t) {
    return s[0] == 'P' && ((s[1] >= '1' && s[1] <= '6') || (s[1] == '7' && s[2] == '\n'));
}
// A start of image followed by any marker: files that open with an Adobe segment, a table, an
// ICC profile or a comment are JPEG as much as those that open with JFIF or Exif.
bool IsJpeg(const uint8_t* s, size_t) { return StartsBytes(s, 0, {0xFF, 0xD8, 0xFF}) && s[3] >= 0xC0; }
// A TGA header read field by field: an image type this framework decodes, a colour map where the
// type needs one and a pixel depth that type has. It catches the files with an image ID field or
// a colour map; none of the formats tested before TGA can start with a colour map type of 0 or 1
// and such fields.
bool IsTgaHeader(const uint8_t* s) {
    const uint8_t mapType = s[1], type = s[2], mapDepth = s[7], depth = s[16], descriptor = s[17];
    const unsigned mapLength = s[5] | s[6] << 8, width = s[12] | s[13] << 8, height = s[14] | s[15] << 8;
    if (mapType > 1 || (descriptor & 0xC0) != 0 || width == 0 || height == 0) return false;
    const bool entryBits = mapDepth == 15 || mapDepth == 16 || mapDepth == 24 || mapDepth == 32;
    if (mapType == 1 && (!entryBits || mapLength == 0)) return false;
    switch (type) {
        case 1:
        case 9: return mapType == 1 && (depth == 8 || depth == 16);
        case 2:
        case 10: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
        case 3:
        case 11: return depth == 8 || depth == 16;
        default: return false;
    }
}
// The first test looks only at the ID length, colour map type, image type and pixel depth bytes,
// so any data starting with two zero bytes may pass; the rows after TGA override it.
bool IsTga(const uint8_t* s, size_t) {
    return (s[0] == 0 && s[1] == 0 && s[2] != 0 && s[16] % 8 == 0) || IsTgaHeader(s);
}
bool IsPng(const uint8_t* s, size_t) { return StartsBytes(s, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}); }
bool IsIff(const uint8_t* s, size_t) { return Starts(s, 0, "FORM") && (Starts(s, 8, "ILBM") || Starts(s, 8, "PBM ")); }
bool IsXbm(const uint8_t* s, size_t) {
    return SampleContains(s, "_width") && SampleContains(s, "_height") && SampleContains(s, "_bits");
}
// The byte-order mark alone, without the version number.
bool IsTiff(const uint8_t* s, size_t) { return Starts(s, 0, "II") || Starts(s, 0, "MM"); }
bool IsGif(const uint8_t* s, size_t) { return Starts(s, 0, "GIF8"); }
bool IsSpr(const uint8_t* s, size_t) { return Starts(s, 0, "SPRITES"); }

// In detection order, which is also the order of the codes. A decoder module fills Load (and
// Describe) of its row; GIF and SPR keep their pixels in tables of their own modules.
const PictureDecoder kDecoders[] = {
    {.Format = PICTURE_HAM, .Name = "HAM", .Detect = IsHam, .Load = HAM68_LoadPicture, .Describe = HAM68_Describe},
    {.Format = PICTURE_BMP,
     .Name = "BMP",
     .Detect = IsBmp,
     .LooseSignature = true,
     .Load = BMP_LoadPicture,
     .Describe = BMP_Describe},
    {.Format = PICTURE_PCX,
     .Name = "PCX",
     .Detect = IsPcx,
     .LooseSignature = true,
     .Load = PCX_LoadPicture,
     .Describe = PCX_Describe},
    {.Format = PICTURE_PNM,
     .Name = "PNM",
     .Detect = IsPnm,
     .LooseSignature = true,
     .Load = PXM_LoadPicture,
     .Describe = PXM_Describe},
    {.Format = PICTURE_JPEG, .Name = "JPEG", .Detect = IsJpeg, .Load = JPG_LoadPicture, .Describe = JPG_Describe},
    {.Format = PICTURE_TGA,
     .Name = "TGA",
     .Detect = IsTga,
     .LooseSignature = true,
     .Load = TGA_LoadPicture,
     .Describe = TGA_Describe},
    {.Format = PICTURE_PNG, .Name = "PNG", .Detect = IsPng, .Load = PNG_LoadPicture, .Describe = PNG_Describe},
    {.Format = PICTURE_IFF, .Name = "IFF", .Detect = IsIff, .Load = LBM_LoadPicture, .Describe = LBM_Describe},
    {.Format = PICTURE_XBM,
     .Name = "XBM",
     .Detect = IsXbm,
     .LooseSignature = true,
     .Load = XBM_LoadPicture,
     .Describe = XBM_Describe},
    {.Format = PICTURE_TIFF,
     .Name = "TIFF",
     .Detect = IsTiff,
     .LooseSignature = true,
     .Load = TIF_LoadPicture,
     .Describe = TIF_Describe},
    {.Format = PICTURE_GIF,
     .Name = "GIF",
     .Detect = IsGif,
     .Load = GIF_LoadPicture,
     .PixelsInModule = true,
     .ReleasePixels = GIF_ReleasePixels,
     .Describe = GIF_Describe},
    {.Format = PICTURE_SPR,
     .Name = "SPR",
     .Detect = IsSpr,
     .Load = SPR_LoadPicture,
     .PixelsInModule = true,
     .ReleasePixels = SPR_ReleasePixels,
     .Describe = SPR_Describe},
};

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

std::span<const PictureDecoder> Picture_GetDecoders() { return kDecoders; }

const PictureDecoder* Picture_GetDecoder(uint8_t format) {
    for (const PictureDecoder& d : kDecoders) {
        if (d.Format == format) return &d;
    }
    return nullptr;
}

uint8_t Picture_Check(const char* path, uint16_t mode) {
    if (path == nullptr) return PICTURE_NONE;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return PICTURE_NONE;
    // One more zero byte than the sample so the text searches always find an end.
    uint8_t sample[PICTURE_SAMPLE_SIZE + 1] = {};
    const size_t got = std::fread(sample, 1, PICTURE_SAMPLE_SIZE, file);
    std::fclose(file);

    if (mode == 6 || mode == 8) return PICTURE_HAM;
    if (got == 0) return PICTURE_NONE;

    // Every matching test replaces the result: the last match wins.
    uint8_t result = PICTURE_NONE;
    for (const PictureDecoder& d : kDecoders) {
        if (d.Detect(sample, got)) result = d.Format;
    }
    return result;
}

Picture Picture_Load(const char* path, uint16_t index, uint16_t mode) {
    Picture picture{};
    picture.Format = Picture_Check(path, mode);
    const PictureDecoder* decoder = Picture_GetDecoder(picture.Format);
    // A recognised format whose decoder module is not part of this build loads with Data null:
    // the format is reported, nothing is decoded.
    if (decoder != nullptr && decoder->Load != nullptr) decoder->Load(path, index, mode, &picture);
    return picture;
}

void Picture_UnLoad(Picture picture) {
    const PictureDecoder* decoder = Picture_GetDecoder(picture.Format);
    if (decoder != nullptr && decoder->PixelsInModule) {
        // The module releases its tables with their pixels; freeing Data here would free them twice.
        if (decoder->ReleasePixels != nullptr) decoder->ReleasePixels();
        return;
    }
    std::free(picture.Data);
    std::free(picture.ThumbData);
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
    const PictureDecoder* decoder = Picture_GetDecoder(format);
    return decoder != nullptr ? decoder->Name : "none";
}

namespace valtorinque {

uint8_t* AllocatePixels(uint32_t width, uint32_t height, bool zeroed) {
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels == 0 || pixels > PICTURE_MAX_PIXELS) return nullptr;
    const size_t bytes = size_t(pixels) * 4;
    return static_cast<uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
}

}  // namespace valtorinque
