// Valtorinque sound player: output settings, format detection, the streamed sound record,
// the output turn and the codec interface shared by every sound format.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Format codes (Audio_Type and AudioSound::Type) ----
constexpr uint8_t AUDIO_NONE = 0;  // nothing loaded: the file cannot be opened, or the load was refused
constexpr uint8_t AUDIO_RAW = 1;   // no signature: format from Audio_Channel, Audio_Hz, Audio_BPS
constexpr uint8_t AUDIO_WAV = 2;
constexpr uint8_t AUDIO_MOD = 3;
constexpr uint8_t AUDIO_MP3 = 4;
constexpr uint8_t AUDIO_VOC = 5;
constexpr uint8_t AUDIO_AU = 6;
constexpr uint8_t AUDIO_IFF = 7;
constexpr uint8_t AUDIO_AIFF = 8;

constexpr uint32_t AUDIO_BUFFER_SIZE = 65536;  // bytes of each PCM buffer
constexpr uint32_t AUDIO_CHECK_SIZE = 8192;    // bytes of the file's head that detection reads
constexpr int AUDIO_CODEC_SLOTS = 32;          // header records per codec

// ---- The sound record: allocated by Audio_Load, freed by Audio_UnLoad ----
// PCM in both buffers: interleaved frames; 8-bit samples unsigned (128 is silence);
// 16-, 24- and 32-bit samples signed little-endian.
struct AudioSound {
    char Name[64];        // path, at most 63 characters; each refill reopens the file by it
    uint32_t Position;    // file offset where the next refill continues
    uint32_t DataStart;   // offset of the first sample byte; rewinding goes back here
    uint32_t FileSize;    // 0 until the first refill measures it
    uint32_t BufferSize;  // capacity of each buffer
    uint32_t Size1;       // bytes valid in Buffer1
    uint32_t Size2;       // bytes valid in Buffer2
    uint8_t* Buffer1;
    uint8_t* Buffer2;
    uint8_t Active;       // 0 = single buffer; 1 or 2 = the buffer that is the current output
    uint8_t Type;         // format code; AUDIO_NONE for a refused load (no buffers)
    uint8_t SoundNumber;  // slot of this sound's header record in the codec's table
    uint16_t Decoded;     // 1 when refills go through the codec
    uint8_t Generated;    // 1 when the PCM is synthesised (modules): the file is not read
    uint8_t Channels;
    uint16_t Hz;
    uint8_t BPS;
    char* FullName;  // the whole path (malloc), which refills open: Name may be cut short
};

// ---- Output settings (values at start: 1, 1, 8000, 8) ----
extern uint8_t Audio_Mode;
extern uint8_t Audio_Channel;
extern uint32_t Audio_Hz;
extern uint8_t Audio_BPS;

// ---- Player state. Shared with the output thread and guarded by the player's lock:
// read it through the functions below while a sound may be playing. ----
extern uint8_t Audio_Type;
extern AudioSound* Audio_Current;
extern uint8_t Audio_Playing;
extern uint8_t Audio_FirstPlay;  // 0 before Audio_Init, 1 after it, 2 once the output has started
extern uint8_t Audio_Loop;       // 0 = repeat without end, n = play n times
extern uint8_t* Audio_Data;      // buffer the output writes at its next turn
extern uint32_t Audio_DataSize;  // bytes in Audio_Data
extern uint16_t Audio_DataTime;  // frames in Audio_Data in the sound's format (saturates at 65535)

// Scratch copy of the last MPEG audio header the detector parsed.
extern uint8_t AUDIO_MP3FRAME[16];
extern uint8_t AUDIO_MP3DETECT[20];

// G.711 expansion tables (ITU-T G.711 decoding, 16-bit linear).
extern const int16_t AUDIO_ALAW[256];
extern const int16_t AUDIO_ULAW[256];
int16_t Audio_Alaw(uint8_t code);
int16_t Audio_Ulaw(uint8_t code);

// ---- The player ----
void Audio_Init(uint8_t channels);
void Audio_SetMixer(uint8_t bps, uint32_t hz, int32_t a, int32_t b);
void Audio_SetMode(uint8_t mode);
void Audio_SetChannel(uint8_t channels);
void Audio_SetHz(uint32_t hz);
void Audio_SetBPS(uint8_t bps);
void Audio_SetLoop(uint8_t count);
// The format by the file's signature, also stored in Audio_Type. AUDIO_NONE when the file
// cannot be opened or read (a directory); AUDIO_RAW when no signature lies in the bytes the file
// holds (an empty file too). MPEG audio is taken on a chain of frame headers, or, for a stream
// of a few frames, on whole frames that end exactly with the file or at its ID3v1 tag.
uint8_t Audio_Check(const char* path);
// Never null. A sound that cannot be played (unreadable, codec missing or its table full,
// unsupported format, no channels, samples narrower than 8 bits, rate above 65535) comes back
// with Type AUDIO_NONE and no buffers; Audio_UnLoad frees it like any other.
AudioSound* Audio_Load(const char* path);
void Audio_Play(AudioSound* sound);
uint8_t Audio_Pause();
void Audio_Stop();
void Audio_ReStart();
uint8_t Audio_IsPlaying();
void Audio_SetCurrent(AudioSound* sound);
// Waits until the output has finished its turn with this sound, then frees it. Null is ignored.
void Audio_UnLoad(AudioSound* sound);
// Stops and joins the output thread, closes the device, then destroys every codec's records.
void Audio_Destroy();
void Audio_LoadBuffers(AudioSound* sound, uint8_t which);
void Audio_Decoding(FILE* file, AudioSound* sound, uint8_t which);
void Audio_PlayBuffers();
void Audio_SwapBuffers();
void Audio_ReadBuffers();
void Audio_Refresh();
// 1 when Audio_SetMixer found a sound device, 0 when the program runs silently.
uint8_t Audio_IsOpen();

// ---- The codec interface ----
// Every sound format X (WAV, MOD, MP3, VOC, AU, IFF, AIFF) provides, in audio/X.h:
//
//   XHeader* X_Header[AUDIO_CODEC_SLOTS];   one record per loaded sound (malloc), owned by the codec
//   uint8_t  X_SoundNumber;                  slots in use, which is also the slot X_Load fills next
//   void     X_Load(const char* path);       at X_SoundNumber < 32: parse the file into slot
//                                            X_SoundNumber and increment it; at 32 do nothing.
//                                            A file the codec cannot decode is refused: the slot
//                                            stays null and X_SoundNumber unchanged.
//   void     X_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number);
//                                            file is open at the sound's Position; *size holds the
//                                            room on entry and the PCM bytes written on return;
//                                            0 only at the end of the data. The file position left
//                                            behind is where the next refill continues. The first
//                                            call after X_Load or X_Rewind begins the stream: the
//                                            codec seeks to its first sample byte itself. The file
//                                            position alone never restarts a stream.
//                                            (MOD_Decoding takes no file.)
//   void     X_Rewind(uint8_t number);       drops what the slot carries from the old position
//                                            (PCM held back from a frame, decoder state) so that
//                                            the next X_Decoding yields the sound from its start.
//                                            The player calls it wherever it sets Position back to
//                                            DataStart: at the end of the data when looping, and
//                                            in Audio_ReStart.
//   void     X_Destroy();                    frees slots 0..X_SoundNumber-1 and sets it to 0
//   XHeader* X_GetHeader(uint8_t number);    the record of that slot (null when out of range)
//   void     X_SetSoundNumber(uint8_t number);
//
// The header record carries Channels, SampleRate and BitsPerSample of the PCM it produces and,
// except for MP3 and MOD, DataStart (offset of the first sample byte). The player never runs two
// codec calls at once: loads and refills are serialised by its lock, so a codec needs no lock.

// The player's view of one codec, for tools that drive a codec directly.
struct AudioCodecFormat {
    uint32_t Channels;
    uint32_t SampleRate;
    uint32_t BitsPerSample;
    uint32_t DataStart;
};
struct AudioCodec {
    const char* Name;  // "WAV", "MP3", ...
    uint8_t Type;      // format code
    // Null when the codec is not part of this build: its sounds are detected but refused.
    void (*Load)(const char* path);
    void (*Decoding)(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number);
    void (*Rewind)(uint8_t number);
    uint8_t (*SoundNumber)();
    void (*SetSoundNumber)(uint8_t number);
    // False when the slot holds no record.
    bool (*Format)(uint8_t number, AudioCodecFormat* out);
    void (*Destroy)();
};
// The codec of a format code, or null for codes outside 2 to 8.
const AudioCodec* Audio_GetCodec(uint8_t type);
// Name of a format code: "none", "RAW", "WAV", "MOD", "MP3", "VOC", "AU", "IFF", "AIFF".
const char* Audio_TypeName(uint8_t type);
