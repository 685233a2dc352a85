// TIFF: baseline and the common extensions. The first image of the file is decoded from the strips
// its tags describe: uncompressed, PackBits, LZW (with the horizontal predictor) or Deflate data;
// white-is-zero, black-is-zero, RGB, palette and CMYK pixels of 1, 2, 4, 8 or 16 bits per sample, with
// an associated or unassociated alpha sample; samples interleaved or in planes; in strips or tiles;
// either byte order. JPEG and the other compressions are refused (null pixels).
#pragma once

#include <cstdint>
#include <cstdio>

// Directory entries kept per IFD in the header record, IFDs kept with their entries, and pages
// summarised for listing. The chain itself is followed to TIF_MAX_PAGES directories.
constexpr uint16_t TIF_MAX_ENTRIES = 64;
constexpr uint8_t TIF_MAX_IFDS = 4;
constexpr uint16_t TIF_MAX_SUMMARIES = 16;
constexpr uint16_t TIF_MAX_PAGES = 1024;

// One directory entry as stored.
struct TifEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t Size;   // Count times the size of the type (0 for unknown types)
    uint32_t Value;  // the 4-byte value field as one 32-bit number in the file's byte order
};

struct TifIfd {
    uint16_t EntryCount;  // as the file says; at most TIF_MAX_ENTRIES are kept
    TifEntry Entries[TIF_MAX_ENTRIES];
    uint32_t Offset;  // where the directory starts
};

// What `vtq info` shows of each page of a multi-page file.
struct TifPage {
    uint32_t Width, Height;
    uint16_t BitsPerSample, SamplesPerPixel, Compression, Photometric;
    uint32_t SubfileType;  // tag 254: bit 0 set on reduced-resolution copies (thumbnails)
};

struct TifHeader {
    uint16_t Width;            // tag 256 of the first IFD
    uint16_t Height;           // tag 257
    uint8_t Bits;              // bits per sample (the first value of tag 258)
    uint8_t BitsPerSample[3];  // the first three values of tag 258
    uint16_t Compression;      // tag 259: 1 none, 5 LZW, 8 or 32946 Deflate, 32773 PackBits
    uint32_t ImageSize;        // Width x Height x 4
    uint8_t ByteOrder;         // 'I' (little-endian) or 'M' (big-endian)
    uint16_t Magic;            // 42
    char DocumentName[128];    // tag 269, at most 127 characters, terminated
    uint32_t FirstIfd;
    uint32_t NextIfd;  // offset of the directory after the last one walked (0 at the chain's end)
    uint8_t IfdCount;  // IFDs kept in Ifds
    TifIfd Ifds[TIF_MAX_IFDS];
    uint32_t DataStart;  // offset of the first strip of the first image

    // The first image as decoded.
    uint16_t Photometric;  // 0 white is zero, 1 black is zero, 2 RGB, 3 palette, 5 CMYK
    uint16_t SamplesPerPixel;
    uint16_t ExtraSamples;  // samples beyond the colour ones
    uint8_t Alpha;          // 0 none, 1 associated (premultiplied), 2 unassociated
    uint16_t Planar;        // 1 samples interleaved, 2 one plane per sample
    uint16_t Predictor;     // 1 none, 2 horizontal differencing
    uint16_t FillOrder;     // 1 most significant bit first, 2 bits reversed in each byte
    uint16_t SampleFormat;  // 1 unsigned integers
    uint32_t RowsPerStrip;  // as stored (at most Height is used)
    uint32_t StripCount;    // strip (or tile) offsets given
    uint8_t Tiled;          // the image is stored in tiles
    uint32_t TileWidth, TileLength;
    uint16_t PaletteSize;  // colour map entries: 2^Bits when a map is given
    uint8_t Palette[256][4];
    uint8_t Valid;  // the first image is one this module decodes
    // Every page of the chain.
    uint16_t PageCount;
    TifPage Pages[TIF_MAX_SUMMARIES];
};

extern uint8_t* TIF_File;
extern uint32_t TIF_FileSize;
extern uint32_t TIF_Position;
extern TifHeader TIF_Header;

// Reads the file, its header and the IFD chain.
void TIF_Load(const char* path);
// Walks the IFD chain from FirstIfd: keeps the first TIF_MAX_IFDS directories, summarises the
// pages and reads the first image's tags.
void TIF_LoadIFDs();
// New RGBA buffer of Width x Height pixels of the first image, or null when it is not one this
// module decodes. Samples missing from a short file or a short strip read as 0.
uint8_t* TIF_Decoding();
void TIF_UnLoad();
TifHeader TIF_GetHeader();

// 1, 2 or 4 bytes at TIF_Position in the file's byte order, advancing it (0 past the end or for a
// byte order other than 'I' and 'M').
uint8_t TIF_GetByte();
uint16_t TIF_GetWord();
uint32_t TIF_GetDWord();

struct Picture;
void TIF_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void TIF_Describe(std::FILE* out);
