// PCX: ZSoft's paintbrush format, 1 to 8 bits per plane, 1 to 4 planes, run-length coded rows.
#pragma once

#include <cstdint>
#include <cstdio>

struct PCXHeader {
    uint32_t Size;         // bytes in PCX_File: the file, or after run-length expansion the header,
                           // the expanded rows and the palette block (marker and 768 bytes) when present
    uint8_t Version;       // file byte 1 (0, 2, 3, 4 or 5)
    uint8_t Encoding;      // file byte 2: 1 = run-length
    uint8_t BitsPerPlane;  // file byte 3
    uint16_t XMin, YMin, XMax, YMax;
    uint8_t Planes;           // file byte 65
    uint16_t BytesPerLine;    // file bytes 66-67: bytes of one plane of one row
    uint16_t Width;           // XMax - XMin + 1
    uint16_t Height;          // YMax - YMin + 1
    uint8_t Bits;             // BitsPerPlane * Planes
    uint32_t PictureSize;     // Width * Height * 4
    uint16_t RowBytes;        // bytes of one plane row as decoded: BytesPerLine, or the least a row
                              // needs when the field says less
    uint32_t DataSize;        // bytes of expanded pixel rows the file supplied (at most Height rows)
    uint8_t Palette[256][4];  // red, green, blue, 255; filled by PCX_Decoding
};

extern uint8_t* PCX_File;
extern uint32_t PCX_FileSize;
extern PCXHeader PCX_Header;

// Reads the file and its header; run-length rows are expanded in place of the file.
void PCX_Load(const char* path);
// New malloc'd RGBA buffer of Width x Height pixels, or null for an unsupported layout or a
// header that claims no or too many pixels. Rows the file does not reach stay 0 (transparent black).
uint8_t* PCX_Decoding();
void PCX_UnLoad();
PCXHeader PCX_GetHeader();

// The run-length expansion of PCX_Load, exposed for tests: expands src into dst (dstSize bytes)
// and returns the bytes written; never writes past dst.
uint32_t PCX_Expand(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize);

// The PCX row of the decoder table (picture.h).
struct Picture;
void PCX_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void PCX_Describe(std::FILE* out);
