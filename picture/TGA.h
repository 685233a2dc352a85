// TGA: Truevision pictures, colour-mapped (types 1 and 9), true colour (2 and 10) and grey
// (3 and 11), stored or run-length coded, from any of the four corners.
#pragma once

#include <cstdint>
#include <cstdio>

struct TGAHeader {
    uint32_t Width;
    uint32_t Height;
    uint32_t Size;      // Width * Height * 4
    uint8_t Depth;      // bits per stored pixel
    uint8_t Type;       // image type; 1, 2 or 3 once run-length data is expanded
    uint8_t AlphaBits;  // descriptor bits 0-3
    uint8_t Origin;     // descriptor bits 4-5: bit 0 right to left, bit 1 top to bottom
    uint8_t IdLength;   // bytes of the image ID field after the 18-byte header
    uint8_t ColorMapType;
    uint16_t ColorMapFirst;  // index of the map's first entry
    uint16_t ColorMapLength;
    uint8_t ColorMapDepth;  // bits per map entry
    uint32_t DataOffset;    // first pixel byte (after the ID field and the colour map)
    uint32_t Supplied;      // pixels whose bytes the file holds (run-length data counted expanded)
    bool RunLength;         // the file's data was run-length coded
    bool Valid;             // the header describes a picture this module decodes
};

extern uint8_t* TGA_File;
extern uint32_t TGA_FileSize;
extern TGAHeader TGA_Header;
// Names of the four origins (descriptor bits 4-5).
extern const char TGA_Direction[4][16];

// Reads the file and its header; run-length data is expanded (packets may cross rows).
void TGA_Load(const char* path);
// New RGBA buffer of Width x Height pixels, top row first, or null for a variant or header it
// cannot decode. Pixels the file does not supply stay 0.
uint8_t* TGA_Decoding();
void TGA_UnLoad();
TGAHeader TGA_GetHeader();

struct Picture;
void TGA_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void TGA_Describe(std::FILE* out);
