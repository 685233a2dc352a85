// BMP: Windows and OS/2 bitmaps (1, 2, 4, 8 bits with a palette, RLE8 and RLE4, 16 and 32 bits
// with bit fields, 24 and 32 bits), bottom-up and top-down.
#pragma once

#include <cstdint>
#include <cstdio>

struct BMPHeader {
    uint32_t DataOffset;     // where the pixel data starts
    uint32_t PaletteOffset;  // where the palette starts (after the info header and any masks)
    uint16_t Width;
    uint16_t Height;          // rows, whatever the direction
    uint32_t Size;            // Width * Height * 4, the decoded buffer's bytes
    uint16_t Bits;            // bits per pixel
    uint16_t Compression;     // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
    uint8_t Palette[256][4];  // red, green, blue, 255; entries past the file's palette are black
    uint32_t RedMask, GreenMask, BlueMask;
    uint32_t AlphaMask;        // 0: the picture is opaque (see Alpha)
    uint32_t InfoSize;         // 12 (OS/2 core), 16 to 64 (OS/2 2.x), 40, 52, 56, 108, 124
    uint16_t Colors;           // palette entries the file supplies
    uint8_t PaletteEntrySize;  // 3 for the 12-byte header, else 4
    bool TopDown;              // negative height: the first stored row is the top one
    bool Alpha;                // the decoded pixels carry the file's alpha
    bool Valid;                // the header describes a picture this module can decode
};

extern uint8_t* BMP_File;
extern uint32_t BMP_FileSize;
extern BMPHeader BMP_Header;

// Reads the file and its headers; run-length data is expanded to the stored row layout.
void BMP_Load(const char* path);
// New RGBA buffer of Width x Height pixels, top row first, or null for a variant or header it
// cannot decode. Pixel data missing from a short file reads as zero bytes.
uint8_t* BMP_Decoding();
void BMP_UnLoad();
BMPHeader BMP_GetHeader();
// Ones in the lowest run of consecutive one bits of mask (0 for 0).
uint8_t BMP_BitCounter(uint32_t mask);

struct Picture;
void BMP_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void BMP_Describe(std::FILE* out);
