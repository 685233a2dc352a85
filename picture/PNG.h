// PNG: every colour type (grey, RGB, palette, grey + alpha, RGBA) at every bit depth it allows
// (1, 2, 4, 8, 16), Adam7 interlacing, the five filters and tRNS transparency, decoded to the
// RGBA that libpng gives: low-depth grey scaled to 0..255, 16-bit samples rounded to 8 bits, a
// tRNS key colour of a grey or RGB picture giving alpha 0 (gamma and background not applied).
//
// Checks: the signature, IHDR first and sane (colour type and depth pairs, methods 0, sizes up
// to 65535), the CRC of every critical chunk (an ancillary chunk with a bad CRC is ignored),
// chunk lengths inside the file, a palette for palette pictures, at least one IDAT, the zlib
// header and Adler-32, and image data that fills every row. A file failing one loads no pixels.
#pragma once

#include <cstdint>
#include <cstdio>

struct PngText {
    char Keyword[80];
    char Text[255];
};

struct PngIText {
    char Keyword[80];
    uint8_t CompressionFlag;
    uint8_t CompressionMethod;
    char Language[16];
    char TranslatedKeyword[80];
    char Text[255];  // empty when the text is compressed
};

// The header record of the last file PNG_Load read. Every field is cleared at each load, so a
// field the file has no chunk for is 0.
struct PngHeader {
    uint32_t FileSize;
    uint16_t Width;
    uint16_t Height;
    uint8_t BitsPerPixel;  // BitDepth x samples per pixel
    uint32_t ImageSize;    // Width x Height x 4
    uint32_t IhdrWidth;
    uint32_t IhdrHeight;
    uint8_t BitDepth;
    uint8_t ColorType;
    uint8_t Compression;
    uint8_t Filter;
    uint8_t Interlace;
    uint32_t Gamma;  // gAMA as stored (gamma x 100000)
    uint8_t PaletteRed[256];
    uint8_t PaletteGreen[256];
    uint8_t PaletteBlue[256];
    uint8_t PaletteAlpha[256];  // 255, or the tRNS value; entries past the palette are black and 255
    uint8_t TextCount;
    PngText Texts[10];
    uint8_t ITextCount;
    PngIText ITexts[10];
    uint8_t BackgroundIndex;
    uint16_t BackgroundGray;
    uint16_t BackgroundRed, BackgroundGreen, BackgroundBlue;
    uint32_t PixelsPerUnitX, PixelsPerUnitY;
    uint8_t Unit;
    uint16_t Year;
    uint8_t Month, Day, Hour, Minute, Second;
    uint16_t TransparentGray;
    uint16_t TransparentRed, TransparentGreen, TransparentBlue;
    uint32_t FirstIdat;  // offset of the first IDAT chunk's length field, 0 when there is none

    // Beyond the classic fields: how the file was judged.
    uint16_t PaletteCount;     // PLTE entries
    uint16_t TransparentKeys;  // tRNS entries (palette), or 1 when a grey/RGB key colour is set
    bool HasGamma, HasBackground, HasPhysical, HasTime;
    uint32_t IdatCount;  // IDAT chunks
    uint32_t IdatBytes;  // their data bytes together
    const char* Error;   // why the file cannot be decoded, or null when it can
};

// The whole file during PNG_Load, released before it returns.
extern uint8_t* PNG_File;
extern uint32_t PNG_FileSize;
extern PngHeader PNG_Header;

// The IDAT data of the last load, in file order.
struct PngDecoder {
    uint8_t* Data;  // malloc'd, or null
    uint32_t Size;
};
extern PngDecoder PNG_Decoder;

extern const char PNG_ColorType[7][32];
extern const char PNG_Interlace[2][16];
extern const char PNG_Unit[2][8];

// Reads the file, checks it and fills PNG_Header and PNG_Decoder.
void PNG_Load(const char* path);
// New malloc'd RGBA buffer of Width x Height pixels, or null when the file cannot be decoded.
uint8_t* PNG_Decoding();
// Releases the gathered IDAT data.
void PNG_UnLoad();
PngHeader PNG_GetHeader();

// CRC-32 (ISO 3309, as PNG chunks use it) of n bytes, continuing from crc (0 to start).
uint32_t PNG_Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

struct Picture;
void PNG_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void PNG_Describe(std::FILE* out);
