// VOC codec: Creative voice files, walked block by block. Sound data (types 1 and 9, with an
// extended block 8 before a type 1), continuations (2) and silences (3) play in order; markers,
// texts and repeat blocks are stepped over (a repeated part plays once). 8-bit unsigned PCM,
// 16-bit signed PCM, A-law and mu-law (to 16 bits); Creative ADPCM is refused.
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/Audio_pcm.h"
#include "audio/audio.h"

// Codec numbers of the sound blocks.
constexpr uint16_t VOC_CODEC_PCM8 = 0;
constexpr uint16_t VOC_CODEC_PCM16 = 4;
constexpr uint16_t VOC_CODEC_ALAW = 6;
constexpr uint16_t VOC_CODEC_ULAW = 7;

struct VOCHeaderRecord {
    uint32_t FileSize;
    uint16_t Codec;
    uint16_t Channels;
    uint32_t SampleRate;
    uint16_t BitsPerSample;  // of the PCM produced: 16 for A-law and mu-law
    uint16_t Version;
    uint32_t Check;
    uint32_t DataStart;  // file offset of the first sample byte
    // Beyond the classic record:
    uint32_t Blocks;                      // blocks walked, up to the terminator or the end of the file
    uint32_t SegmentCount;                // sound and silence stretches in play order
    valtorinque::pcm::Segment* Segments;  // malloc, owned by the record
    valtorinque::pcm::Coding Coding;
    valtorinque::pcm::Cursor Cursor;
};

extern VOCHeaderRecord* VOC_Header[AUDIO_CODEC_SLOTS];
extern uint8_t VOC_SoundNumber;
extern uint8_t* VOC_File;  // scratch copy of the block header being read while a file is parsed

// Refuses (slot left empty) files without a sound block, with a rate that cannot be computed or
// is 0, with no channels, and Creative ADPCM or other codecs it does not decode.
void VOC_Load(const char* path);
void VOC_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number);
void VOC_Rewind(uint8_t number);
void VOC_Destroy();
VOCHeaderRecord* VOC_GetHeader(uint8_t number);
void VOC_SetSoundNumber(uint8_t number);

// Name of a codec number: "PCM 8", "PCM 16", "A-law", "mu-law", or "unknown".
const char* VOC_CodecName(uint16_t codec);
