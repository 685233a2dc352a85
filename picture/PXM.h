// PNM: the netpbm formats P1 to P6 (plain and raw bitmaps, greymaps and pixmaps, samples of 8 or
// 16 bits) and P7 (PAM: grey, grey with alpha, RGB, RGB with alpha, black and white).
#pragma once

#include <cstdint>
#include <cstdio>

struct PXMHeader {
    uint8_t Type;  // 1 to 7, the digit after "P"
    uint16_t Width;
    uint16_t Height;
    uint16_t Maxval;      // greatest sample value; 0 for P1 and P4
    uint32_t Size;        // Width * Height * 4
    uint8_t Bits;         // bits per pixel: 1 for P1 and P4, samples per pixel x 8 or x 16
    uint8_t Depth;        // samples per pixel: 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
    char TupleType[32];   // P7's TUPLTYPE, empty for the other types
    uint32_t DataOffset;  // first byte after the header
    bool Valid;           // the header is complete and describes a picture this module decodes
};

extern uint8_t* PXM_File;
extern uint32_t PXM_FileSize;
extern PXMHeader PXM_Header;
extern uint32_t PXM_Pos;  // read position in PXM_File

// The next decimal number from PXM_Pos on, after any whitespace and "#" comments; PXM_Pos ends
// right after its last digit. No digit there: 0, with PXM_Pos at the offending byte. Values past
// 65535 are read as 65536 (every field they could be is 16 bits wide).
uint32_t PXM_ReadNumber();
void PXM_Load(const char* path);
// New RGBA buffer of Width x Height pixels, or null for a header it cannot decode. Pixels the
// file does not supply (it ends early, or a plain sample is not a number) stay 0.
uint8_t* PXM_Decoding();
void PXM_UnLoad();
PXMHeader PXM_GetHeader();

struct Picture;
void PXM_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void PXM_Describe(std::FILE* out);
