// MP3 codec: MPEG-1, MPEG-2 and MPEG-2.5 Layer III decoding to 16-bit PCM, with ID3v1/ID3v2 tags.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/BitReader.h"
#include "base/Huffman.h"

constexpr int MP3_SLOTS = 32;
// Longest legal frame: 1,441 bytes (MPEG-1 320 kbit/s at 32 kHz, MPEG-2.5 160 kbit/s at 8 kHz).
// Free-format frames may be longer; they are accepted up to this capacity.
constexpr int MP3_FRAME_CAPACITY = 4096;
constexpr int MP3_RESERVOIR_CAPACITY = 1048;

// Per-granule, per-channel side information and spectral lines (working storage of one frame).
struct MP3Granule {
    uint8_t Scfsi;
    uint32_t Part23Length;
    uint32_t BigValues;
    uint32_t GlobalGain;
    uint32_t ScalefacCompress;
    uint8_t BlockType;
    uint8_t SwitchPoint;
    uint32_t TableSelect[3];
    uint32_t SubblockGain[3];
    uint32_t RegionSize[3];
    uint32_t LongEnd;
    uint32_t ShortStart;
    uint32_t Preflag;
    uint8_t ScalefacScale;
    uint8_t Count1TableSelect;
    uint8_t ScaleFactors[40];
    uint8_t IsLimit[40];  // low sampling frequencies: the illegal intensity position of each factor
    int32_t SbHybrid[576];
};

struct MP3HeaderRecord {
    uint32_t FileSize;
    uint16_t Channels;
    uint32_t SampleRate;
    uint32_t BitRate;
    uint16_t BitsPerSample;
    uint8_t Version;
    uint8_t Layer;
    uint8_t Protection;
    uint8_t BitRateIndex;
    uint8_t SampleRateIndex;
    uint8_t RateIndex;
    uint8_t Padding;
    uint8_t Private;
    uint8_t Mode;
    uint8_t ModeExtension;
    uint8_t Copyright;
    uint8_t Original;
    uint8_t Emphasis;
    uint16_t FrameSize;
    uint8_t* FrameBuffer;  // MP3_FRAME_CAPACITY bytes: header and body
    char Title1[31];
    char Artist1[31];
    char Album1[31];
    char Year1[5];
    char Comment1[31];
    uint8_t Track1;
    uint8_t Genre1;
    uint16_t Id3Version;
    uint8_t Id3Flags;
    uint32_t Id3Size;
    char Title[61];
    char Artist[61];
    char Album[61];
    char Year[31];
    char Comment[255];
    char Track[2];
    char Genre[37];
    valtorinque::MsbBitReader Bits;  // over the side information, then over the main data
    int32_t ReservoirSize;
    uint8_t Reservoir[MP3_RESERVOIR_CAPACITY];
    // Decoder state, carried from frame to frame: sub-band samples and IMDCT overlap with 20
    // fraction bits, the synthesis ring of cosine-transform outputs (20 fraction bits, the newest
    // 32 values also 512 entries further on), its offsets, and a rounding carry that stays 0
    // (output samples are rounded to nearest).
    int32_t SbSamples[2][36][32];
    int32_t MdctBuf[2][576];
    int32_t SynthBuf[2][1024];
    uint32_t SynthBufOffset[2];
    int32_t DitherState[2];
    // Channel count of the PCM this sound produces: the first frame's. Later frames with another
    // channel count are converted to it so that the stream's layout never changes mid-way.
    uint16_t OutChannels;
    // Free-format streams: the unpadded frame length found for the stream (0 until measured).
    uint16_t FreeFormatSize;
    // The stream's fixed header fields (version and sample-rate index), taken from the first
    // frame: a later sync pattern with other values is not a frame of this stream.
    uint8_t StreamVersion;
    uint8_t StreamRateIndex;
    // Audio data lies between these file offsets (after a leading ID3v2 tag, before ID3v1).
    uint32_t DataBegin;
    uint32_t DataEnd;
    // Gapless playback from the encoder's tag: samples per channel dropped at the start (encoder
    // delay plus the decoder's own 529), and the length of the real audio (0 = unknown).
    uint32_t GaplessSkip;
    uint32_t GaplessLength;
    // Samples per channel decoded since the start of the data (restarts at a rewind).
    uint32_t StreamSample;
    // 1 after loading and after MP3_Rewind: the next MP3_Decoding begins at DataBegin.
    uint8_t StartPending;
    // PCM of the last decoded frame that did not fit the caller's buffer, delivered first next time.
    uint16_t PendingBytes;
    uint16_t PendingOffset;
    uint8_t Pending[1152 * 2 * 2];
    // Scratch of one frame's decoding: reservoir bytes followed by this frame's main data.
    uint8_t MainData[512 + MP3_FRAME_CAPACITY];
    MP3Granule Granules[2][2];
    int16_t Exponents[576];
};

extern MP3HeaderRecord* MP3_Header[MP3_SLOTS];
extern uint8_t MP3_SoundNumber;
extern uint8_t MP3_Init;

extern const char MP3_Version[4][17];
extern const char MP3_Layer[4][10];
extern const char MP3_Protected[2][17];
extern const char MP3_BitRateStr[16][5];
extern const char MP3_SampleRateStr[4][9];
extern const char MP3_Padding[2][11];
extern const char MP3_Private[2][12];
extern const char MP3_Channels[4][15];
extern const char MP3_Mode[4][8];
extern const char MP3_Copyrighted[2][16];
extern const char MP3_Original[2][23];
extern const char MP3_Emphasis[4][10];
extern const char MP3_Genre[127][24];

// Codec interface. MP3_Load refuses a file that cannot be opened or holds no Layer III frame:
// the slot then stays empty (null) and MP3_SoundNumber is unchanged.
void MP3_Load(const char* path);
void MP3_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number);
// Drops the PCM held back from the last frame and the decoder's carried state (reservoir,
// overlap, synthesis), so that the next MP3_Decoding starts the stream afresh from its first
// frame, trimming the encoder's delay again.
void MP3_Rewind(uint8_t number);
void MP3_Destroy();
MP3HeaderRecord* MP3_GetHeader(uint8_t number);
void MP3_SetSoundNumber(uint8_t number);

// Tags: ID3v2 at the start (returns the offset of the audio data), ID3v1 in the last 128 bytes.
uint32_t MP3_ReadId3v2(FILE* file, MP3HeaderRecord* header);
bool MP3_ReadId3v1(FILE* file, uint32_t fileSize, MP3HeaderRecord* header);

// Frame reading: 1 when a frame was read into the slot's FrameBuffer, 0 at the end of the data.
int MP3_LoadFrame(FILE* file, uint8_t number);
// Decodes the frame held in the record's FrameBuffer into interleaved 16-bit PCM with
// OutChannels channels; returns the bytes produced (0 for an encoder's information frame),
// negative for a frame that cannot be used.
int MP3_Decode(MP3HeaderRecord* header, int16_t* pcm);

// Decoder stages (in decoding order) and their shared tables, built once by MP3_InitTables.
void MP3_InitTables();
void MP3_InitSynthTables();
int MP3_DecodeLayer3(MP3HeaderRecord* header);
void MP3_LsfExpand(int* out, int value, int a, int b, int c);
int32_t MP3_L3UnScale(int value, int exponent);
void MP3_ExponentsFromSF(const MP3HeaderRecord* header, const MP3Granule* granule, int16_t* exponents);
int MP3_HuffmanDecode(MP3HeaderRecord* header, MP3Granule* granule, const int16_t* exponents, int endBit);
void MP3_ComputeStereo(const MP3HeaderRecord* header, MP3Granule* granule0, MP3Granule* granule1);
void MP3_ReOrderBlock(const MP3HeaderRecord* header, MP3Granule* granule);
void MP3_ComputeAntialias(const MP3HeaderRecord* header, MP3Granule* granule);
void MP3_ComputeIMDCT(const MP3HeaderRecord* header, MP3Granule* granule, int32_t* sbSamples, int32_t* mdctBuf);
void MP3_Imdct36(int32_t* out, int32_t* buf, const int32_t* lines, const int32_t* win);
void MP3_Imdct12(int64_t* out, const int32_t* in);
void MP3_Dct32(int32_t* out, const int32_t* in);
// Chooses the vector unit's window sums (where the processor has them) or the plain ones; both
// give the same PCM. Returns whether the vector path is available.
bool MP3_SetSimdSynthesis(bool on);
void MP3_SynthFilter(int32_t* ring, uint32_t* offset, const int32_t* window, int32_t* dither, int16_t* samples,
                     int stride, const int32_t* sbSamples);

// Code tables of the big-values pairs (16, by table number; 0 and the unused 4 and 14 stay empty)
// and of the count1 quadruples (2). Pair symbols are x << 5 | y, plus 16 when both are non-zero.
extern valtorinque::HuffmanTable* MP3_Vlc;
extern valtorinque::HuffmanTable* MP3_QuadVlc;
extern uint16_t MP3_BandIndex[9][23];
extern const int MP3_Table43Size;
extern uint32_t* MP3_Table43Value;
extern int8_t* MP3_Table43Exp;
extern int32_t MP3_ExpVal[512][16];
extern int32_t MP3_Exp[512];
extern int32_t MP3_Is[2][16];
extern int32_t MP3_IsLsf[2][2][32];
extern const uint8_t MP3_IDxTable[16];
extern int32_t MP3_Window[512];
extern int32_t MP3_MdctWin[8][36];
extern int32_t MP3_Csa[8][4];
extern int32_t MP3_icos36[9];
extern int32_t MP3_icos36h[9];

// Standard tables, exposed for their tests.
struct MP3HuffTable {
    int Size;  // side length of the table (values 0 .. Size-1 per coordinate)
    const uint8_t* Bits;
    const uint16_t* Codes;
};
extern const MP3HuffTable MP3_Huffman[16];
extern const uint8_t MP3_HuffmanData[32][2];
extern const uint8_t MP3_QuadBits[2][16];
extern const uint8_t MP3_QuadCodes[2][16];
extern const uint8_t MP3_BandLong[9][22];
extern const uint8_t MP3_BandShort[9][13];
extern const int32_t MP3_EnWindow[257];
extern const uint8_t MP3_LsfNsf[6][3][4];
extern const uint8_t MP3_Slen[2][16];
extern const uint8_t MP3_PreTable[22];
extern const double MP3_CiTable[8];
