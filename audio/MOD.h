// MOD codec: Amiga tracker modules (31- and 15-sample layouts, 1 to 64 tracks) synthesised into
// PCM row by row and tick by tick, mixed without interpolation into a left and a right side.
#pragma once

#include <cstdint>

#include "audio/audio.h"

constexpr int MOD_ROWS = 64;  // rows of every pattern
constexpr int MOD_MAX_TRACKS = 64;
constexpr int MOD_ORDERS = 128;
constexpr int MOD_PERIODS = 296;              // entries of MOD_PeriodTable
constexpr uint32_t MOD_MIX_FRAMES = 4096;     // frames mixed at a time; longer requests go in pieces
constexpr uint32_t MOD_PASS_ROWS = 1u << 16;  // rows after which a pass ends whatever the song does

struct ModSample {
    char Name[23];
    int32_t Length;   // bytes
    int8_t FineTune;  // -8..7 eighths of a semitone
    uint8_t Volume;   // as stored; taken as at most 64 when it reaches a channel
    int32_t LoopStart;
    int32_t LoopLength;
    int32_t LoopEnd;
    int8_t* Data;  // Length bytes and a spare one (malloc), null when Length is 0
};

struct ModCell {
    uint8_t Sample;  // 0 = none; numbers past the module's slots are dropped at load
    int32_t Note;    // index into MOD_PeriodTable at finetune 0, -1 = no note
    uint8_t Effect;  // 0..15
    uint8_t Param;
};

struct ModChannel {
    uint8_t Sample;
    int32_t SamplePos;  // bytes, 10 fraction bits
    int32_t Note;
    int32_t Period;      // Amiga period, at least 1
    uint32_t Frequency;  // 3579545 / period
    uint8_t Volume;
    uint8_t OutVolume;
    uint16_t PortaTarget;
    uint16_t PortaSpeed;
    uint16_t VibratoSpeed;
    uint16_t VibratoDepth;
    uint16_t TremoloSpeed;
    uint16_t TremoloDepth;
    uint16_t WavePosition;  // 0..31 into MOD_SinTable
    uint16_t WaveSign;      // 0 in the first half-wave, 0xFFFF in the second
    uint8_t LoopCount;      // pattern loop (E6)
    uint8_t LoopRow;
    uint8_t OffsetMemory;  // last sample offset given (900 repeats it)
};

struct ModHeader {
    uint32_t FileSize;
    uint8_t* FileData;  // only while MOD_Load runs
    char Signature[5];
    uint16_t Tracks;
    uint8_t Channels;  // output format, written by the player: 1 or 2
    uint32_t Hz;
    uint8_t BPS;  // 8 or 16
    char Title[21];
    uint8_t SampleSlots;  // 32 or 16 (slot 0 is an empty placeholder)
    ModSample Samples[32];
    uint8_t SongLength;  // at most 128
    uint8_t Restart;
    uint8_t Orders[MOD_ORDERS];
    uint16_t Patterns;     // up to 256: an order entry of 255 names the 256th
    uint8_t PatternDelay;  // repeats of the current row still to come (EE)
    uint16_t Speed;
    uint16_t Tempo;
    uint32_t TickFrames;  // frames left in the current tick
    uint16_t Tick;
    uint8_t Order;  // order position of the next row to fetch
    uint8_t Row;    // next row to fetch
    ModCell* CurrentRow;
    int32_t* MixA;  // MOD_MIX_FRAMES left-side sums (tracks 0 and 3 of every four)
    int32_t* MixB;  // MOD_MIX_FRAMES right-side sums (tracks 1 and 2)
    // Beyond the classic record:
    uint32_t TickRemainder;  // the fraction of a frame carried from tick to tick, in 1/(2*Tempo)
    uint8_t PlayingOrder;    // order position and row of CurrentRow
    uint8_t PlayingRow;
    uint8_t PassEnded;                          // the song came back to a row already played: the pass is over
    uint32_t PassRows;                          // rows fetched in this pass
    uint8_t Visited[MOD_ORDERS][MOD_ROWS / 8];  // rows played in this pass, by order position
    uint8_t Delayed[MOD_MAX_TRACKS];            // tracks whose note waits for its ED tick
};

extern ModHeader* MOD_Header[AUDIO_CODEC_SLOTS];
extern uint8_t MOD_SoundNumber;
extern ModCell* MOD_Pattern[AUDIO_CODEC_SLOTS];  // Patterns x 64 rows x Tracks cells, row by row
extern ModChannel* MOD_Channel[AUDIO_CODEC_SLOTS];

extern int16_t MOD_VolumeTable[65][256];
extern const uint16_t MOD_PeriodTable[MOD_PERIODS];
extern const uint8_t MOD_SinTable[32];

// Refuses (slot left empty, MOD_SoundNumber unchanged) files shorter than their header and
// pattern data, and files without a single pattern. Sample data that runs past the end of the
// file is cut to what the file holds. Output format: 2 channels, 44,100 Hz, 16 bits until
// MOD_SetFormat.
void MOD_Load(const char* path);
// Sets the output format of a slot; false (format unchanged) for anything but 1 or 2 channels,
// 8 or 16 bits, 1,000 to 384,000 Hz.
bool MOD_SetFormat(uint8_t sound, uint32_t channels, uint32_t hz, uint32_t bps);
// Writes whole frames; *size is the room on entry and the bytes written on return. One pass of
// the song ends where it would come back to a row already played (pattern loops excepted): the
// call that reaches it returns the frames before it, the next call 0.
void MOD_Decoding(uint8_t* buffer, uint32_t* size, uint8_t sound);
// After the end of a pass: the next pass carries on where the song goes. Elsewhere: back to
// order position 0, row 0 (speed, tempo and the tracks keep their state).
void MOD_Rewind(uint8_t sound);
void MOD_UpdateRow(uint8_t sound);
void MOD_UpdateEffects(uint8_t sound);
void MOD_SetMasterVolume(uint8_t volume);
void MOD_Destroy();
ModHeader* MOD_GetHeader(uint8_t sound);
void MOD_SetSoundNumber(uint8_t count);

// Frames of one pass at the slot's rate, from the current position, without changing the
// playback state.
uint64_t MOD_PassFrames(uint8_t sound);
// Layout name: "31 samples" or "15 samples".
const char* MOD_LayoutName(const ModHeader* header);
