// WAV codec: RIFF WAVE with PCM 8/16/24/32, Microsoft ADPCM, IMA ADPCM, A-law and mu-law.
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/audio.h"

// Format tags the codec reads.
constexpr uint16_t WAV_FORMAT_PCM = 1;
constexpr uint16_t WAV_FORMAT_MS_ADPCM = 2;
constexpr uint16_t WAV_FORMAT_ALAW = 6;
constexpr uint16_t WAV_FORMAT_ULAW = 7;
constexpr uint16_t WAV_FORMAT_IMA_ADPCM = 17;
constexpr uint16_t WAV_FORMAT_EXTENSIBLE = 0xFFFE;

struct WAVHeaderRecord {
    uint32_t FileSize;
    uint16_t FormatTag;  // the effective tag (an extensible file's sub-format)
    uint16_t Channels;
    uint32_t SampleRate;
    uint32_t ByteRate;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;  // of the PCM produced: 16 for ADPCM and G.711
    uint32_t FmtSize;
    uint16_t ExtraSize;
    uint16_t SamplesPerBlock;
    uint16_t NumCoef;
    int32_t Coef1[32];
    int32_t Coef2[32];
    uint8_t Predictor[2];
    int32_t CurCoef1[2];
    int32_t CurCoef2[2];
    int32_t Delta[2];
    int32_t Sample1[2];
    int32_t Sample2[2];
    uint8_t StepIndex[2];
    uint32_t DataStart;  // file offset of the first sample byte
    // Beyond the classic record:
    uint32_t DataSize;       // bytes of the "data" chunk that the file really holds
    uint16_t StoredBits;     // bits per sample as stored (4 for ADPCM, 8 for G.711)
    uint16_t FileFormatTag;  // the "fmt " chunk's own tag (0xFFFE for extensible files)
    uint8_t StartPending;    // 1 after loading and after WAV_Rewind: decoding begins at DataStart
};

extern WAVHeaderRecord* WAV_Header[AUDIO_CODEC_SLOTS];
extern uint8_t WAV_SoundNumber;
extern uint8_t* WAV_File;  // scratch copy of the "fmt " chunk while a file is parsed

extern const int32_t WAV_ADPCM_ADAPTATION_TABLE[16];
extern const int32_t WAV_ADPCM_INDEX_TABLE[16];
extern const int32_t WAV_ADPCM_STEP_TABLE[89];

// Refuses (slot left empty, WAV_SoundNumber unchanged) files without "fmt " and "data" chunks,
// and formats or widths the codec does not decode.
void WAV_Load(const char* path);
void WAV_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number);
// Clears the ADPCM predictors; the next WAV_Decoding begins at the first sample byte.
void WAV_Rewind(uint8_t number);
void WAV_Destroy();
WAVHeaderRecord* WAV_GetHeader(uint8_t number);
void WAV_SetSoundNumber(uint8_t number);

int16_t WAV_MS_ADPCM_GetNextSample(uint8_t number, uint8_t channel, uint8_t nibble);
int16_t WAV_IMA_ADPCM_GetNextSample(uint8_t number, uint8_t channel, uint8_t nibble);

// Name of a format tag: "PCM", "MS ADPCM", "IMA ADPCM", "A-law", "mu-law", or "unknown".
const char* WAV_FormatName(uint16_t tag);
