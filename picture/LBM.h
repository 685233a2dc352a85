// IFF pictures: ILBM (bitplanes) and PBM (one byte per pixel), with the Amiga display modes
// Extra-Halfbrite and Hold-And-Modify, ByteRun1 compression, masks and a transparent colour.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

struct LBMHeader {
    uint32_t FileSize;          // bytes of the file
    uint8_t Compression;        // BMHD: 0 none, 1 ByteRun1
    uint16_t Width;             // BMHD width
    uint16_t Height;            // BMHD height
    uint16_t BufferWidth;       // width rounded up to a multiple of 8
    uint16_t BufferHeight;      // height
    uint8_t Bits;               // BMHD number of planes
    uint8_t Palette[256][4];    // CMAP as red, green, blue (the fourth byte is not used)
    uint32_t Size;              // BufferWidth * BufferHeight * 4
    char Annotation[128];       // ANNO text, at most 127 characters, zero-terminated
    uint16_t X, Y;              // BMHD position
    uint8_t Planes;             // BMHD number of planes
    uint8_t Masking;            // BMHD: 0 none, 1 a mask plane follows each row's planes, 2 transparent colour
    uint8_t Pad;                // BMHD pad byte
    uint16_t TransparentColor;  // BMHD: the index shown transparent when Masking is 2
    uint8_t XAspect, YAspect;
    uint16_t PageWidth, PageHeight;
    uint32_t BodyOffset;  // where the BODY data starts in LBM_File (0: no BODY)
    // Beyond the BMHD fields:
    uint32_t BodySize;      // bytes of BODY data in LBM_File from BodyOffset (expanded when compressed)
    uint32_t ViewModes;     // CAMG display mode word (0x800 Hold-And-Modify, 0x80 Extra-Halfbrite)
    uint16_t PaletteCount;  // CMAP entries read (at most 256)
    uint8_t Chunky;         // 1 for a "PBM " form: one byte per pixel
    uint16_t RowBytes;      // bytes of one plane row (ILBM) or of one row (PBM) in the BODY
};

extern uint8_t* LBM_File;
extern uint32_t LBM_FileSize;
extern LBMHeader LBM_Header;
extern uint32_t LBM_Position;

// Big-endian readers at LBM_Position, advancing it; 0 for bytes outside LBM_File.
uint8_t LBM_GetByte();
uint16_t LBM_GetWord();
uint32_t LBM_GetDWord();

// Reads the file, walks its chunks into LBM_Header and expands a ByteRun1 BODY in place of the file.
void LBM_Load(const char* path);
// New malloc'd RGBA buffer of BufferWidth x BufferHeight pixels (columns past Width stay 0), or
// null for a layout it does not read (no BMHD or BODY, 9-23 or more than 24 planes). Rows the BODY
// does not reach stay 0 (transparent black).
uint8_t* LBM_Decoding();
void LBM_UnLoad();
LBMHeader LBM_GetHeader();

// ByteRun1 expansion of LBM_Load, exposed for tests: writes at most dst.size() bytes and returns
// how many bytes the whole of src expands to (more than written when dst is too small).
uint64_t LBM_Expand(std::span<const uint8_t> src, std::span<uint8_t> dst);

// The IFF row of the decoder table (picture.h).
struct Picture;
void LBM_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void LBM_Describe(std::FILE* out);
