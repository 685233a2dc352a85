// Pictures: the common RGBA picture record, format detection by content, loading and HAM writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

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
// never a read or write outside a buffer.
// A module joins the picture functions through its row in the decoder table (Picture.cpp): it
// supplies the row's Load (its whole cycle, filling the record) and, if it has fields of its own
// worth showing, Describe. Detection, names and releasing are read from the rows.

// Bytes of a file's start that the detection tests see. The sample is followed by a zero byte, and
// the bytes a short file does not supply read as zero.
constexpr size_t PICTURE_SAMPLE_SIZE = 256;

// One row of the decoder table: what the picture functions need to know about a format.
struct PictureDecoder {
    uint8_t Format;    // PictureFormat code
    const char* Name;  // "HAM", "BMP", ...
    // The detection test over the sample (PICTURE_SAMPLE_SIZE + 1 bytes) of which got bytes came
    // from the file (at least 1). The tests run in table order and every match replaces the
    // result, so a later row wins over an earlier one.
    bool (*Detect)(const uint8_t* sample, size_t got);
    // The test rests on two bytes or a loose header check, which other data can pass by chance.
    bool LooseSignature = false;
    // Runs the module's X_Load, X_Decoding and X_UnLoad and fills the record's sizes, Bits and
    // pixels; Format is already set. index and mode as Picture_Load takes them. Null while the
    // module is not part of the build: its files are detected and load with Data null.
    void (*Load)(const char* path, uint16_t index, uint16_t mode, Picture* picture) = nullptr;
    // The pixels point into the module's own tables (GIF frames, SPR sprites) rather than
    // belonging to the record: Picture_UnLoad calls ReleasePixels (when built) instead of freeing.
    bool PixelsInModule = false;
    void (*ReleasePixels)() = nullptr;
    // Prints the format's own header fields of the last load as "key: value" lines (vtq info).
    // Null when there is nothing beyond the record's fields.
    void (*Describe)(std::FILE* out) = nullptr;
};

// The rows in detection order, one per format code 1 to 12.
std::span<const PictureDecoder> Picture_GetDecoders();
// The row of a format code, or null for 0 and unknown codes.
const PictureDecoder* Picture_GetDecoder(uint8_t format);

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

// ---- Drawing through the 2D layer (graphics/graphics.h) ----
// Each function draws into the 2D layer's target canvas, one Graphics_SetColor and one
// Graphics_PutPixel per point, its plots bracketed in one Graphics_BeginBatch/EndBatch (except
// Picture_PutPixel and Picture_Line, which are single points and parts of larger drawings).
// Placement: the picture's top-left pixel goes to (x, y) and it shows upright. The points are
// laid out with y growing upward from y (row r at y - r) and mirrored about y onto the canvas,
// whose y grows downward, so row r lands on canvas row y + r. Picture_PutPixel, Picture_Line
// and Picture_GetLineXY take canvas points as they are. Sizes and positions are 16-bit; scale
// factors are floats and source positions truncate toward zero. Reads never leave the picture's
// buffer: a source position outside it draws nothing.
// The key colour is PictureCR, PictureCG, PictureCB, PictureCA (Picture_SetColor); a source
// pixel matches it when all four bytes are equal.

// The visible picture 1:1, rows BufferWidth apart; pixels with alpha 0 are skipped. Nothing at
// all (no batch) when Data is null.
void Picture_Put(int16_t x, int16_t y, Picture picture);
// The JPEG thumbnail 1:1 in the same way (ThumbData, ThumbWidth x ThumbHeight, rows
// ThumbBufferWidth apart).
void Picture_PutThumbnail(int16_t x, int16_t y, Picture picture);
// The picture scaled to width x height: destination (c, r) takes source column
// trunc(c * Width / width) and row trunc(r * Height / height); pixels matching the key are
// skipped (alpha is not tested).
void Picture_Draw(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height);
void Picture_HDraw(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height);  // as Picture_Draw
void Picture_VDraw(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height);  // as Picture_Draw
// As Picture_Draw, but pixels matching the key are drawn in (r, g, b, a): every point is plotted.
void Picture_CDraw(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height, uint8_t r, uint8_t g,
                   uint8_t b, uint8_t a);
// As Picture_Draw, every point plotted with red, green and blue inverted (255 - value), alpha kept.
void Picture_Inverse(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height);
// The picture scaled to width x height and turned point by point by angle degrees (clockwise as
// seen) about the middle of that area, which lies at (x, y); angle 0 draws it upright. Each
// source point goes to one turned position, so a turn can leave gaps. Alpha-0 pixels skipped.
void Picture_PutRotate(int16_t x, int16_t y, Picture picture, int16_t angle, int16_t width, int16_t height);
// The picture turned by angle degrees, filled by textured lines between its turned left and right
// edges, each line sampling one source row (rows BufferWidth apart) from column 0 with a step of
// Width over the bottom edge's length. The edges keep every point their line walk gives.
void Picture_Rotate(int16_t x, int16_t y, Picture picture, int16_t width, int16_t height, int16_t angle);
// The source pixel at byte byteOffset of Data at (x, y), unless it matches the key.
void Picture_PutPixel(int16_t x, int16_t y, Picture* picture, uint32_t byteOffset);
// The line walk of Graphics_Line without its end point (in any drawing mode); each point takes
// the source pixel at byteOffset + trunc(t) * 4 through Picture_PutPixel, t being 0 for the first
// and growing by step (in single precision) after each.
void Picture_Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Picture* picture, uint32_t byteOffset, float step);
// Draws nothing: stores the points Picture_Line would plot into xs and ys, which need room for
// max(|x2 - x1|, |y2 - y1|) entries, and returns their count minus 1 (65535 when the ends are equal).
uint16_t Picture_GetLineXY(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t* xs, uint16_t* ys);
