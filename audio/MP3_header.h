// MPEG audio frame headers and the ID3v2 tag header: the one place that knows the bit-rate and
// sample-rate tables, the Layer III frame length, which header continues a stream, and how long
// a leading tag is. Used by format detection and by the MP3 codec.
#pragma once

#include <cstdint>
#include <span>

// Layer III bit rates in bit/s by bit-rate index: row 0 for MPEG-1, row 1 for MPEG-2 and
// MPEG-2.5. Index 0 is free format (0); index 15 is forbidden and reads as 1.
extern const uint32_t MP3_BitRateTable[2][16];
// Sample rates of MPEG-1 by sample-rate index (3 is reserved: 0); MPEG-2 halves them, MPEG-2.5
// quarters them.
extern const uint32_t MP3_SampleRateTable[4];

// The fields of the three bytes that follow a header's 0xFF sync byte.
struct MP3FrameHeader {
    uint8_t Sync;             // 1 when the high three bits of the first byte complete the sync
    uint8_t Version;          // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    uint8_t Layer;            // 1 Layer III, 2 Layer II, 3 Layer I, 0 reserved
    uint8_t Protection;       // 1 when a 16-bit CRC follows the header
    uint8_t BitRateIndex;     // 0 to 15
    uint8_t SampleRateIndex;  // 0 to 3
    uint8_t RateIndex;        // SampleRateIndex, +3 for MPEG-2, +6 for MPEG-2.5: selects band tables
    uint8_t Padding;
    uint8_t Private;
    uint8_t Mode;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    uint8_t ModeExtension;  // bit 1 mid/side, bit 0 intensity
    uint8_t Copyright;
    uint8_t Original;
    uint8_t Emphasis;
    uint32_t BitRate;     // bit/s from the table row of the version (MPEG-1 or the low rates)
    uint32_t SampleRate;  // Hz after halving or quartering; 0 for the reserved index
};

// Parses header bytes 1 to 3 (those after the 0xFF). Every field is filled whatever its value;
// MP3_IsLayer3 says whether the codec can use the frame.
MP3FrameHeader MP3_ParseFrameHeader(uint8_t b1, uint8_t b2, uint8_t b3);
// A header of a frame the Layer III decoder reads: sync, a defined version, Layer III, a bit-rate
// index other than 15 and a defined sample rate.
bool MP3_IsLayer3(const MP3FrameHeader& h);
// Bytes of the frame, header included, by the Layer III rule: 144 x bit rate / sample rate for
// MPEG-1, 72 x for MPEG-2 and 2.5 (integer division), plus the padding byte. 0 when the header
// states no length: free format, or a reserved sample rate.
uint32_t MP3_FrameLength(const MP3FrameHeader& h);
// Whether `next` can follow `first` in one stream: version, layer and sample rate stay fixed
// for a stream's life, while the bit rate, padding and channel mode may change from frame to
// frame.
bool MP3_SameStream(const MP3FrameHeader& first, const MP3FrameHeader& next);
// Free format states no length, so the next frame is found by its header alone: it repeats the
// first one's version, layer, CRC flag, bit-rate index and sample rate (padding, private bit and
// mode aside). `first` and `next` are four header bytes each, from the 0xFF on.
bool MP3_SameFreeFormatStream(const uint8_t* first, const uint8_t* next);

// An ID3v2 tag header: "ID3", two version bytes below 0xFF, a flag byte, and a synchsafe body
// size whose four bytes are each below 0x80.
struct MP3Id3v2Header {
    bool Valid;
    uint8_t Major;  // 2, 3 or 4 for the versions in use
    uint8_t Revision;
    uint8_t Flags;      // 0x80 unsynchronisation, 0x40 extended header, 0x10 footer (version 2.4)
    uint32_t BodySize;  // the size field: bytes between the header and the footer
    uint32_t TagSize;   // header, body and (version 2.4 with the footer flag) the 10-byte footer
};
// The value of a synchsafe 32-bit field (four bytes of seven bits each, read big-endian), as
// ID3v2 stores its tag size and version 2.4 its frame sizes; the high bit of each byte is ignored.
uint32_t MP3_Synchsafe(uint32_t field);
// Reads the header at the start of `bytes`; Valid is false when they do not start with one.
MP3Id3v2Header MP3_ParseId3v2Header(std::span<const uint8_t> bytes);
// Bytes of a tag at the start of `bytes`, 0 when they do not start with a valid tag header.
uint32_t MP3_Id3v2Size(std::span<const uint8_t> bytes);
