// JPEG: ITU T.81 Huffman-coded frames (baseline, extended sequential with 8-bit samples,
// progressive), JFIF and Exif application segments, Adobe colour transforms and embedded
// thumbnails. Arithmetic coding, lossless and 12-bit frames are refused (no pixels).
//
// The module keeps the last file's header, EXIF fields and frame geometry in JPG_Header,
// JPG_Exif and JPG_Decoder; all three are cleared when a new file is loaded, so nothing of one
// file (a thumbnail offset, a table) ever reaches the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "base/Huffman.h"

// Names of the scan modes (JpgHeader::Mode).
extern const char JPG_Modes[6][32];
// Zig-zag index -> natural (row-major) position, and its inverse.
extern const uint8_t JPG_ZigZag2[64];
extern const uint8_t JPG_ZigZag[64];
// 1 and cos(k pi / 16) sqrt(2), k = 1..7: the scaled inverse DCT's row and column factors.
extern const float JPG_ScaleFactor[8];

// Largest frame side: the picture record keeps sizes in 16 bits, padded to whole MCUs.
constexpr uint32_t JPG_MAX_SIDE = 65535;

struct JpgHuffman {
    uint8_t Defined;
    uint8_t Id;                       // table number 0..3
    uint8_t Class;                    // 0 DC, 16 AC
    uint8_t Counts[16];               // codes of length 1..16
    uint16_t Total;                   // symbols in the table
    uint8_t Values[256];              // the symbols in code order
    valtorinque::HuffmanTable Table;  // lookup tables built from Counts and Values
};

struct JpgQuant {
    uint8_t Defined;
    uint8_t Id;
    uint8_t Precision;   // high nibble of Pq/Tq: 0 for 8-bit entries, 1 for 16-bit
    float Scaled[64];    // natural order, times both scale factors and 1/8 (for 8- and 16-bit tables)
    uint16_t Raw16[64];  // the entries in natural order, unscaled (both precisions)
};

struct JpgComponent {
    uint8_t Id;
    uint8_t Factors;     // horizontal factor in the high nibble, vertical in the low
    uint8_t QuantTable;  // 0..3
};

struct JpgScanComponent {
    uint8_t Id;
    uint8_t Tables;  // DC table in the high nibble, AC table in the low
};

// Colour interpretation of the frame's components.
enum JpgColour : uint8_t { JPG_GREY = 1, JPG_YCBCR = 2, JPG_RGB = 3, JPG_CMYK = 4, JPG_YCCK = 5 };

struct JpgHeader {
    uint32_t FileSize;
    uint16_t Width;
    uint16_t Height;
    uint8_t Bits;         // stays 0: the module records no bit depth
    uint32_t ImageSize;   // BufferWidth x BufferHeight x 4
    uint8_t Mode;         // scan mode of the last start of scan read, index into JPG_Modes
    uint8_t Sampling;     // 1: 1x1, 2: 2x2, 3: 2x1, 4: 1x2 (largest factors), 0 for other layouts
    char Identifier[32];  // identifier of the last APP0, APP1 or APP13 segment
    uint8_t VersionMajor, VersionMinor;
    uint8_t Units;
    uint16_t XDensity, YDensity;
    uint16_t ThumbWidth, ThumbHeight;  // JFIF thumbnail size, or the decoded Exif thumbnail's
    uint8_t Precision;
    uint8_t Components;
    JpgComponent Component[4];
    JpgHuffman DCTables[4];
    JpgHuffman ACTables[4];
    uint8_t ScanCount;
    JpgScanComponent ScanComponent[4];
    uint8_t Ss, Se, AhAl, Ah, Al;
    JpgQuant QuantTables[4];
    char Comment[128];
    uint16_t RestartInterval;
    uint32_t ScanStart;  // offset of the first byte after the first start-of-scan header
    // Beyond the classic fields:
    uint8_t FrameType;         // SOF marker's low nibble: 0 baseline, 1 extended, 2 progressive; 0xFF none
    uint8_t HasJfif;           // an APP0 "JFIF" segment was seen
    uint8_t HasAdobe;          // an APP14 "Adobe" segment was seen
    uint8_t AdobeTransform;    // its transform flag: 0 none (RGB/CMYK), 1 YCbCr, 2 YCCK
    uint8_t Colour;            // JpgColour chosen for the frame
    uint32_t JfifThumbOffset;  // file offset of the JFIF thumbnail's RGB triples (0: none)
    uint8_t Refused;           // 0, or why the file cannot be decoded (see JPG_RefusalText)
};

struct JpgIfdEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t Size;   // Count times the size of the type
    uint32_t Value;  // the value (read by type and byte order when it fits in 4 bytes) or offset
};

struct JpgIfd {
    uint16_t EntryCount;
    JpgIfdEntry Entries[64];
    uint32_t Next;  // offset of the next IFD, 0 for none
};

struct JpgExif {
    uint32_t TiffBase;  // file offset of the TIFF header inside the APP1 segment
    uint8_t ByteOrder;  // 'I' or 'M'
    uint8_t IfdIndex;   // IFDs filled
    JpgIfd Ifds[16];
    char ImageDescription[64];
    char Make[32];
    char Model[16];
    uint8_t Compression;       // tag 259 of the thumbnail IFD; 6 (JPEG) when the file gives none
    uint32_t ThumbnailOffset;  // file offset of the Exif thumbnail, 0 for none
    uint32_t ThumbnailLength;
    char LatitudeRef[2], LongitudeRef[2];
    float Latitude, Longitude;
    // Beyond the classic fields:
    uint8_t Present;       // an Exif segment was parsed
    uint8_t HasGps;        // latitude and longitude were read
    uint16_t Orientation;  // tag 274, 0 when absent
};

struct JpgDecoder {
    uint8_t MaxH, MaxV;  // largest sampling factors of the frame
    uint16_t BufferWidth, BufferHeight;
    uint16_t McusPerRow, McuRows;
    uint16_t ThumbBufferWidth, ThumbBufferHeight;
    uint32_t EobRun;
    uint32_t ScansDecoded;
};

// Module state.
extern uint8_t* JPG_File;
extern uint32_t JPG_FileSize;
extern uint32_t JPG_Position;
extern JpgHeader JPG_Header;
extern JpgExif JPG_Exif;
extern JpgDecoder JPG_Decoder;
// The marker walk prints a message for every marker it skips (on standard output) while true.
extern bool JPG_Messages;

// Reads the file and walks its markers up to the first start of scan (JPG_Position is then
// ScanStart). All header, EXIF and decoder fields are cleared first.
void JPG_Load(const char* path);
// The RGBA pixels (BufferWidth x BufferHeight), or null when the file cannot be decoded.
uint8_t* JPG_Decoding();
// The thumbnail as RGBA pixels (owned by the caller), or null: a JFIF thumbnail, else the
// Exif JPEG thumbnail. Sets ThumbWidth/ThumbHeight and the decoder's thumbnail buffer sizes.
uint8_t* JPG_GetThumbnail();
void JPG_UnLoad();
JpgHeader JPG_GetHeader();
JpgExif JPG_GetExif();
// Parses the TIFF structure of an Exif segment (tiff: from the byte-order mark to the end of
// the APP1 segment; base: its file offset) into JPG_Exif. Every offset and count is checked
// against the span.
void JPG_LoadExif(std::span<const uint8_t> tiff, uint32_t base);
// Why a file was refused (JpgHeader::Refused), "" for 0.
const char* JPG_RefusalText(uint8_t refused);

struct Picture;
void JPG_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void JPG_Describe(std::FILE* out);

namespace valtorinque::jpg {

// Walks the markers of the JPEG stream in data from pos (just after an SOI, or between scans),
// filling header; stops after a start-of-scan header (returns its end) or at the end of image
// or data (returns 0). exif receives an Exif segment when not null. messages: print skipped
// markers. Tables and frame are checked as they are read; a bad one sets header.Refused.
size_t WalkMarkers(std::span<const uint8_t> data, size_t pos, JpgHeader& header, JpgDecoder& decoder, JpgExif* exif,
                   bool messages);
// Decodes the stream whose first scan header ends at scanStart; RGBA of BufferWidth x
// BufferHeight, or null.
uint8_t* DecodeImage(std::span<const uint8_t> data, size_t scanStart, JpgHeader& header, JpgDecoder& decoder);

}  // namespace valtorinque::jpg
