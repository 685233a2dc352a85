// IFF sound codec: FORM "8SVX" (8-bit signed) and "16SV" (16-bit big-endian) voices, mono or
// stereo (a CHAN chunk; the body holds the left channel, then the right one), uncompressed or
// delta-compressed (Fibonacci or exponential table, 8SVX only).
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/audio.h"

constexpr uint8_t IFF_COMPRESSION_NONE = 0;
constexpr uint8_t IFF_COMPRESSION_FIBONACCI = 1;
constexpr uint8_t IFF_COMPRESSION_EXPONENTIAL = 2;

struct IFFHeaderRecord {
    uint32_t FileSize;
    uint16_t Compression;
    uint16_t Channels;  // 2 for a CHAN chunk of 6 (both channels), else 1
    uint32_t SampleRate;
    uint16_t BitsPerSample;  // 8 for "8SVX", 16 for "16SV"
    char Annotation[128];
    uint32_t OneShotHiSamples;
    uint32_t RepeatHiSamples;
    uint32_t SamplesPerHiCycle;
    uint8_t Octaves;
    uint32_t DataStart;  // file offset of the body
    // Beyond the classic record:
    uint32_t BodyBytes;   // bytes of the body the file holds
    uint32_t PlaneBytes;  // bytes of each channel's part of the body
    uint32_t Done;        // bytes of each plane already delivered
    int8_t Value[2];      // running sample of each channel of a delta-compressed body
};

extern IFFHeaderRecord* IFF_Header[AUDIO_CODEC_SLOTS];
extern uint8_t IFF_SoundNumber;
extern uint8_t* IFF_File;      // scratch copy of the chunk being read while a file is parsed
extern uint32_t IFF_Position;  // read position in IFF_File

// Refuses (slot left empty) files without a voice header or a body, with a rate of 0, and
// compressions it does not read.
void IFF_Load(const char* path);
void IFF_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number);
void IFF_Rewind(uint8_t number);
void IFF_Destroy();
IFFHeaderRecord* IFF_GetHeader(uint8_t number);
void IFF_SetSoundNumber(uint8_t number);

// Readers of IFF_File at IFF_Position (big-endian; 0 past the end of the copy).
uint8_t IFF_GetByte();
uint16_t IFF_GetWord();
uint32_t IFF_GetDWord();

// The delta tables of the two compressions, indexed by a 4-bit code.
extern const int8_t IFF_FIBONACCI_TABLE[16];
extern const int8_t IFF_EXPONENTIAL_TABLE[16];
