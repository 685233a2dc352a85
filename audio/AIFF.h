// AIFF codec: AIFF and AIFC files, big-endian linear samples of 1 to 32 bits, and the AIFC
// compressions "NONE"/"twos", "sowt" (little-endian), "raw " (unsigned 8-bit), "in24"/"in32",
// "alaw"/"ulaw" (to 16 bits) and "fl32"/"fl64" (floats to 32-bit PCM).
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/Audio_pcm.h"
#include "audio/audio.h"

// Compression codes of the record.
constexpr uint16_t AIFF_COMPRESSION_NONE = 0;  // big-endian two's-complement
constexpr uint16_t AIFF_COMPRESSION_RAW = 1;   // unsigned 8-bit
constexpr uint16_t AIFF_COMPRESSION_ALAW = 2;
constexpr uint16_t AIFF_COMPRESSION_ULAW = 3;
constexpr uint16_t AIFF_COMPRESSION_SOWT = 4;  // little-endian two's-complement
constexpr uint16_t AIFF_COMPRESSION_FL32 = 5;
constexpr uint16_t AIFF_COMPRESSION_FL64 = 6;

struct AIFFHeaderRecord {
    uint32_t FileSize;
    uint16_t Compression;
    uint16_t Channels;
    uint32_t SampleRate;     // the whole 80-bit rate, rounded to the nearest Hz
    uint16_t BitsPerSample;  // of the PCM produced: whole bytes; 16 for G.711, 32 for floats
    uint32_t SampleFrames;
    uint8_t RateBytes[10];
    char CompressionName[18];  // AIFC: the compression type's name text, at most 17 bytes
    uint32_t DataStart;        // file offset of the first sample byte (after the SSND offset)
    // Beyond the classic record:
    char CompressionType[5];  // AIFC: the four-character compression type; "" for AIFF
    uint16_t SampleSize;      // the common chunk's sample size in bits (as stored)
    uint32_t DataBytes;       // sound bytes from DataStart to the end of the SSND chunk
    uint8_t IsAifc;
    valtorinque::pcm::Coding Coding;
    valtorinque::pcm::Segment Data;
    valtorinque::pcm::Cursor Cursor;
};

extern AIFFHeaderRecord* AIFF_Header[AUDIO_CODEC_SLOTS];
extern uint8_t AIFF_SoundNumber;
extern uint8_t* AIFF_File;      // scratch copy of the common chunk while a file is parsed
extern uint32_t AIFF_Position;  // read position in AIFF_File

// Refuses (slot left empty) files without a common or a sound data chunk, without channels, with
// a rate that is not a positive number below 2^32 Hz, and compressions or sizes it does not read.
void AIFF_Load(const char* path);
void AIFF_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number);
void AIFF_Rewind(uint8_t number);
void AIFF_Destroy();
AIFFHeaderRecord* AIFF_GetHeader(uint8_t number);
void AIFF_SetSoundNumber(uint8_t number);

// Readers of AIFF_File at AIFF_Position (big-endian; 0 past the end of the copy).
uint8_t AIFF_GetByte();
uint16_t AIFF_GetWord();
uint32_t AIFF_GetDWord();

// An 80-bit IEEE 754 extended value (big-endian, as in the common chunk) rounded to the nearest
// whole number; 0 for values that are not positive, not finite, or not below 2^32.
uint32_t AIFF_ExtendedToRate(const uint8_t bytes[10]);
