// Pictures: the common RGBA picture record, format detection by content, loading and HAM writing.
#pragma once

#include <cstdint>

// A decoded picture. Returned by value; its buffers are released by Picture_UnLoad.
// Pixels are 4 bytes each (red, green, blue, alpha), rows top to bottom,
// pixel (x, y) at byte (y * BufferWidth + x) * 4.
struct Picture {
    uint16_t Width;         // visible width in pixels
    uint16_t Height;        // visible height in pixels
    uint16_t BufferWidth;   // pixels per row of Data
    uint16_t BufferHeight;  // rows in Data
    uint8_t Bits;           // bits per pixel of the source (informative only)
    uint8_t* Data;          // malloc'd pixels, or null
    uint16_t ThumbWidth;    // JPEG thumbnail only, else 0
    uint16_t ThumbHeight;
    uint16_t ThumbBufferWidth;
    uint16_t ThumbBufferHeight;
    uint8_t* ThumbData;  // JPEG thumbnail pixels, or null
    uint8_t Format;      // PictureFormat code; 0 when nothing was loaded
};

// Format codes returned by Picture_Check and stored in Picture::Format.
enum PictureFormat : uint8_t {
    PICTURE_NONE = 0,
    PICTURE_HAM = 1,
    PICTURE_BMP = 2,
    PICTURE_PCX = 3,
    PICTURE_PNM = 4,
    PICTURE_JPEG = 5,
    PICTURE_TGA = 6,
    PICTURE_PNG = 7,
    PICTURE_IFF = 8,
    PICTURE_XBM = 9,
    PICTURE_TIFF = 10,
    PICTURE_GIF = 11,
    PICTURE_SPR = 12,
};

// Decoder modules. Every format has a module with prefix X (HAM68, BMP, PCX, PXM, JPG, TGA, PNG,
// LBM, XBM, TIF, GIF, SPR) in picture/X.h and picture/X.cpp, holding as module state:
//   uint8_t* X_File;      the whole file (malloc'd by X_Load, freed by X_UnLoad)
//   uint32_t X_FileSize;  its byte count, so that every read can be checked against it
//   XHeader  X_Header;    the format's header fields, at least width, height and bits
// and offering:
//   void     X_Load(const char* path);  reads the file (valtorinque::ReadWholeFile) and parses the header
//   uint8_t* X_Decoding();              a new malloc'd RGBA buffer, or null when it cannot decode
//   void     X_UnLoad();                frees X_File, never a buffer X_Decoding returned
//   XHeader  X_GetHeader();             a copy of X_Header
// Decoders read X_File only through valtorinque::ByteReader (base/ByteReader.h) and allocate pixels
// with valtorinque::AllocatePixels, so a truncated or lying file yields null or zero-filled pixels and
// never a read or write outside a buffer. Picture_Load runs the whole cycle for one format code.

// Drawing / key colour used by the picture drawing functions.
extern uint8_t PictureCR, PictureCG, PictureCB, PictureCA;

// Largest picture any decoder will allocate (pixels). A header that claims more is refused,
// so a small hostile file cannot make a decoder allocate gigabytes.
constexpr uint64_t PICTURE_MAX_PIXELS = uint64_t(1) << 26;

namespace valtorinque {

// malloc'd RGBA buffer for width x height pixels, or null when the size is 0 or above
// PICTURE_MAX_PIXELS. zeroed: fill with 0 (calloc).
uint8_t* AllocatePixels(uint32_t width, uint32_t height, bool zeroed = false);

}  // namespace valtorinque

// Format of the file by its first bytes (0 when missing, empty or unrecognised).
// mode 6 or 8: headerless HAM data with that many bitplanes; detection is skipped.
uint8_t Picture_Check(const char* path, uint16_t mode);

// Loads and decodes a picture. index: GIF compositing mode, or the width of headerless HAM data
// (0 = 320). mode: 0 for detection by content, 6 or 8 for headerless HAM data.
Picture Picture_Load(const char* path, uint16_t index, uint16_t mode);

// Releases the buffers of a record returned by Picture_Load.
void Picture_UnLoad(Picture picture);

// Writes picture as a HAM file. kind 1: HAM6 stored, 2: HAM8 stored, 3: HAM6 run-length,
// 4: HAM8 run-length; any other kind writes nothing.
void Picture_Converter(uint8_t kind, const char* path, Picture picture);

void Picture_SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Short name of a format code ("HAM", "BMP", ...; "none" for 0 and unknown codes).
const char* Picture_FormatName(uint8_t format);
