// HAM6 / HAM8: the framework's own Hold-And-Modify picture format (read and written).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

struct HAM68Header {
    uint16_t Width;        // pixels per row (BytesPerRow * 8)
    uint16_t Height;       // rows
    uint8_t Planes;        // bitplanes: 6 or 8
    uint16_t BytesPerRow;  // bytes of one bitplane row
    uint8_t Compression;   // 0 stored, 1 run-length; 0 for headerless data
    uint8_t Description[90];
    uint16_t Offset;         // where the palette starts in HAM68_File; advanced past it by decoding
    uint8_t Palette[64][4];  // base colours as red, green, blue, alpha
};

// Module state: the file (run-length data already expanded) and its header.
extern uint8_t* HAM68_File;
extern uint32_t HAM68_FileSize;  // bytes in HAM68_File
extern HAM68Header HAM68_Header;

// Tables written by the encoder.
extern const uint16_t HAM68_Colors16[16];
extern const std::array<std::array<uint8_t, 4>, 64> HAM68_Colors64;  // red, green, blue, 0
extern const uint8_t HAM68_Description[90];

// planes 0: the file has a HAM header. planes != 0: headerless data (palette, then rows) with that
// many bitplanes and width pixels per row (0 means 320).
void HAM68_Load(const char* path, uint16_t width, uint8_t planes);
// New malloc'd RGBA buffer of Width x Height pixels, or null when the data cannot be decoded
// (plane count other than 6 or 8 or not matching the header, empty or oversized picture).
uint8_t* HAM68_Decoding(uint8_t planes);
void HAM68_UnLoad();
HAM68Header HAM68_GetHeader();

// The HAM row of the decoder table (picture.h). LoadPicture: the whole cycle for Picture_Load, with
// index as the width of headerless data and the low byte of mode as its plane count. Describe:
// planes, compression and description of the last load.
struct Picture;
void HAM68_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture);
void HAM68_Describe(std::FILE* out);

// Writes pixels (RGBA, width pixels per row) as a HAM file. encodingMode 6 or 8: stored with that
// many planes; 1536 or 2048 (planes * 256): run-length compressed. Other modes write nothing.
void HAM68_Encoding(const uint8_t* pixels, uint16_t width, uint16_t height, const char* path, uint16_t encodingMode);

// One Hold-And-Modify step, shared with the IFF decoder's HAM display mode: control 0 takes the
// red, green and blue of palette[value]; 1, 2 and 3 set the held blue, red or green to value (the
// level already scaled to 8 bits), keeping the held channel's bits in `keep` (the IFF modes change
// only a channel's top bits, as the 24-bit Amiga chip set does). The caller keeps value inside
// its palette for control 0.
inline void HAM68_HoldAndModify(uint8_t held[3], unsigned control, unsigned value, const uint8_t (*palette)[4],
                                uint8_t keep = 0) {
    switch (control) {
        case 0:
            held[0] = palette[value][0];
            held[1] = palette[value][1];
            held[2] = palette[value][2];
            break;
        case 1: held[2] = uint8_t((held[2] & keep) | value); break;
        case 2: held[0] = uint8_t((held[0] & keep) | value); break;
        default: held[1] = uint8_t((held[1] & keep) | value); break;
    }
}

// Run-length helpers, exposed for tests and tools.
// Expands the token stream src into dst (dstSize bytes); never writes past dst.
// Returns the bytes written; *consumed (if given) receives the source bytes used.
uint32_t HAM68_Expand(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize,
                      uint32_t* consumed = nullptr);

// The run-length form of the pixel data: runs of 5 or more equal bytes (at most 65279) become
// 0x01, count high, count low, value; other bytes are copied, a 0x01 written as 0x01 0xFF.
std::vector<uint8_t> HAM68_RunLengthEncode(std::span<const uint8_t> data);
