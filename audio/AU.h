// AU codec: Sun/NeXT audio with mu-law, 8/16/24/32-bit linear, 32/64-bit float and A-law data.
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/Audio_pcm.h"
#include "audio/audio.h"

// Encodings the codec reads.
constexpr uint32_t AU_ENCODING_ULAW = 1;
constexpr uint32_t AU_ENCODING_LINEAR_8 = 2;
constexpr uint32_t AU_ENCODING_LINEAR_16 = 3;
constexpr uint32_t AU_ENCODING_LINEAR_24 = 4;
constexpr uint32_t AU_ENCODING_LINEAR_32 = 5;
constexpr uint32_t AU_ENCODING_FLOAT = 6;
constexpr uint32_t AU_ENCODING_DOUBLE = 7;
constexpr uint32_t AU_ENCODING_ALAW = 27;
// The data-size field of a file written as a stream: the data runs to the end of the file.
constexpr uint32_t AU_UNKNOWN_SIZE = 0xFFFFFFFF;

struct AUHeaderRecord {
    uint32_t FileSize;
    uint16_t Encoding;
    uint16_t Channels;
    uint32_t SampleRate;
    uint16_t BitsPerSample;  // of the PCM produced: 16 for G.711, 32 for floats
    uint32_t DataStart;      // file offset of the first sample byte
    // Beyond the classic record:
    uint32_t DataSize;   // the header's data-size field (AU_UNKNOWN_SIZE when not given)
    uint32_t DataBytes;  // sound bytes the file really holds from DataStart
    valtorinque::pcm::Coding Coding;
    valtorinque::pcm::Segment Data;
    valtorinque::pcm::Cursor Cursor;
};

extern AUHeaderRecord* AU_Header[AUDIO_CODEC_SLOTS];
extern uint8_t AU_SoundNumber;
extern uint8_t* AU_File;  // scratch copy of the header while a file is parsed

// Refuses (slot left empty) files with a short header, an encoding other than those above, no
// channels or a rate of 0.
void AU_Load(const char* path);
void AU_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number);
void AU_Rewind(uint8_t number);
void AU_Destroy();
AUHeaderRecord* AU_GetHeader(uint8_t number);
void AU_SetSoundNumber(uint8_t number);

// Name of an encoding: "mu-law", "linear 8", ..., "A-law", or "unknown".
const char* AU_EncodingName(uint32_t encoding);
