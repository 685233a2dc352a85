// MPEG audio frame headers and the ID3v2 tag header (ISO/IEC 11172-3, ISO/IEC 13818-3, ID3v2.3
// and ID3v2.4).
#include "audio/MP3_header.h"

#include <cstring>

#include "base/ByteReader.h"

// Row 0 serves only Version 3 (MPEG-1); MPEG-2, MPEG-2.5 and the reserved version 1 all index row
// 1 through MP3_ParseFrameHeader.
const uint32_t MP3_BitRateTable[2][16] = {
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 1},
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 1},
};
const uint32_t MP3_SampleRateTable[4] = {44100, 48000, 32000, 0};

// Each field comes from fixed bit positions. Example: b1 = 0xFB gives Sync true, Version (0xFB >>
// 3) & 3 = 3, Layer (0xFB >> 1) & 3 = 1, and Protection 0 because bit 0 is set.
MP3FrameHeader MP3_ParseFrameHeader(uint8_t b1, uint8_t b2, uint8_t b3) {
    MP3FrameHeader h{};
    h.Sync = (b1 & 0xE0) == 0xE0;
    h.Version = (b1 >> 3) & 3;
    h.Layer = (b1 >> 1) & 3;
    // The stream's bit is inverted: 0 there means a CRC follows.
    h.Protection = (b1 & 1) ? 0 : 1;
    h.BitRateIndex = b2 >> 4;
    h.SampleRateIndex = (b2 >> 2) & 3;
    h.Padding = (b2 >> 1) & 1;
    h.Private = b2 & 1;
    h.Mode = b3 >> 6;
    h.ModeExtension = (b3 >> 4) & 3;
    h.Copyright = (b3 >> 3) & 1;
    h.Original = (b3 >> 2) & 1;
    h.Emphasis = b3 & 3;
    // Example: b2 = 0x90 gives BitRateIndex 9, which is 128000 in row 0 and 80000 in row 1.
    h.BitRate = MP3_BitRateTable[h.Version == 3 ? 0 : 1][h.BitRateIndex];
    h.SampleRate = MP3_SampleRateTable[h.SampleRateIndex];
    // Example: index 0 gives 22050 Hz for MPEG-2 and 11025 Hz for MPEG-2.5. The reserved version 1
    // keeps the MPEG-1 rate.
    if (h.Version == 2) h.SampleRate /= 2;
    if (h.Version == 0) h.SampleRate /= 4;
    // Example: MPEG-2.5 with sample-rate index 1 gives RateIndex 7, so defined versions span 0 to
    // 8.
    h.RateIndex = static_cast<uint8_t>(h.SampleRateIndex + (h.Version == 2 ? 3 : h.Version == 0 ? 6 : 0));
    return h;
}

bool MP3_IsLayer3(const MP3FrameHeader& h) {
    return h.Sync && h.Version != 1 && h.Layer == 1 && h.BitRateIndex != 15 && h.SampleRateIndex != 3;
}

uint32_t MP3_FrameLength(const MP3FrameHeader& h) {
    if (h.SampleRate == 0 || h.BitRate == 0) return 0;
    // Example: MPEG-1 at 128000 bit/s and 44100 Hz gives 18432000 / 44100 = 417, or 418 when
    // padded.
    return h.BitRate * (h.Version == 3 ? 144 : 72) / h.SampleRate + h.Padding;
}

bool MP3_SameStream(const MP3FrameHeader& first, const MP3FrameHeader& next) {
    // Only next's Sync is tested; first is taken as already accepted.
    return next.Sync && next.Version == first.Version && next.Layer == first.Layer &&
           next.SampleRateIndex == first.SampleRateIndex;
}

bool MP3_SameFreeFormatStream(const uint8_t* first, const uint8_t* next) {
    // Byte 1 compares version, layer and CRC flag. The 0xFC mask keeps both rate indexes of byte 2
    // and drops padding and private bits. Byte 3 is not compared.
    return next[0] == 0xFF && next[1] == first[1] && (next[2] & 0xFC) == (first[2] & 0xFC);
}

uint32_t MP3_Synchsafe(uint32_t field) {
    // Example: 0x00000201 gives (0x02 << 7) | 0x01 = 257.
    return (field & 0x7F000000u) >> 3 | (field & 0x7F0000u) >> 2 | (field & 0x7F00u) >> 1 | (field & 0x7Fu);
}

MP3Id3v2Header MP3_ParseId3v2Header(std::span<const uint8_t> bytes) {
    MP3Id3v2Header h{};
    valtorinque::ByteReader r(bytes);
    const auto id = r.Bytes(3);
    h.Major = r.U8();
    h.Revision = r.U8();
    h.Flags = r.U8();
    const uint32_t size = r.U32BE();
    // Every read happens before this test, so a span shorter than 10 bytes is rejected here
    // through Overrun.
    if (r.Overrun() || std::memcmp(id.data(), "ID3", 3) != 0 || h.Major == 0xFF || h.Revision == 0xFF) return {};
    if (size & 0x80808080u) return {};  // not synchsafe: no tag header
    h.BodySize = MP3_Synchsafe(size);
    // Only version 2.4 defines the footer; the same flag bit is undefined in earlier versions.
    const bool footer = h.Major == 4 && (h.Flags & 0x10);
    // Example: a body of 257 with flag 0x10 is 277 bytes in version 2.4, but 267 in version 2.3.
    h.TagSize = 10 + h.BodySize + (footer ? 10 : 0);
    h.Valid = true;
    return h;
}

uint32_t MP3_Id3v2Size(std::span<const uint8_t> bytes) {
    const MP3Id3v2Header h = MP3_ParseId3v2Header(bytes);
    return h.Valid ? h.TagSize : 0;
}
