// XBM: the X bitmap, a one-bit picture written as C source (X11 bytes "0x12" or X10 words "0x1234").
#pragma once

#include <cstdint>
#include <cstdio>

struct XBMHeader {
    uint16_t Width;         // the number after "_width"
    uint16_t Height;        // the number after "_height"
    uint32_t Size;          // Height * BytesPerRow * 32: the decoded buffer in bytes
    uint8_t Bits;           // 1
    uint16_t HotX;          // the number after "_hot_x", 0 when absent
    uint16_t HotY;          // the number after "_hot_y", 0 when absent
    uint16_t BytesPerRow;   // X11: (Width + 7) / 8; X10: rows are whole 16-bit words, 2 * ((Width + 15) / 16)
    uint8_t Form;           // 11 for bytes, 10 for 16-bit words
    uint32_t DataPosition;  // where the first "0x" after "_bits" starts (0: none)
};

extern uint8_t* XBM_File;
extern uint32_t XBM_FileSize;
extern XBMHeader XBM_Header;
extern uint32_t XBM_Position;

void XBM_Load(const char* path);
// New malloc'd RGBA buffer of (BytesPerRow * 8) x Height pixels: set bits black, clear bits and
// pixels the file holds no value for white. Null when the size is 0 or too large.
uint8_t* XBM_Decoding();
void XBM_UnLoad();
XBMHeader XBM_GetHeader();

// The XBM row of the decoder table (picture.h).
struct Picture;
void XBM_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void XBM_Describe(std::FILE* out);
