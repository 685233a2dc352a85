// Sound player: settings, detection, loading and the output turn.
// (First cut: the interface compiles; loading refuses every file until the player lands.)
#include "audio/audio.h"

#include <cstdlib>

uint8_t Audio_Mode = 1;
uint8_t Audio_Channel = 1;
uint32_t Audio_Hz = 8000;
uint8_t Audio_BPS = 8;
uint8_t Audio_Type = 0;
AudioSound* Audio_Current = nullptr;
uint8_t Audio_Playing = 0;
uint8_t Audio_FirstPlay = 0;
uint8_t Audio_Loop = 0;
uint8_t* Audio_Data = nullptr;
uint32_t Audio_DataSize = 0;
uint16_t Audio_DataTime = 0;
uint8_t AUDIO_MP3FRAME[16];
uint8_t AUDIO_MP3DETECT[20];
const int16_t AUDIO_ALAW[256] = {};
const int16_t AUDIO_ULAW[256] = {};

int16_t Audio_Alaw(uint8_t code) { return AUDIO_ALAW[code]; }
int16_t Audio_Ulaw(uint8_t code) { return AUDIO_ULAW[code]; }
void Audio_Init(uint8_t channels) {
    Audio_Channel = channels;
    if (!Audio_FirstPlay) Audio_FirstPlay = 1;
}
void Audio_SetMixer(uint8_t, uint32_t, int32_t, int32_t) {}
void Audio_SetMode(uint8_t mode) { Audio_Mode = mode; }
void Audio_SetChannel(uint8_t channels) { Audio_Channel = channels; }
void Audio_SetHz(uint32_t hz) { Audio_Hz = hz & 0xFFFF; }
void Audio_SetBPS(uint8_t bps) { Audio_BPS = bps; }
void Audio_SetLoop(uint8_t count) { Audio_Loop = count; }
uint8_t Audio_Check(const char*) { return Audio_Type = 0; }
AudioSound* Audio_Load(const char*) {
    auto* s = static_cast<AudioSound*>(std::calloc(1, sizeof(AudioSound)));
    return s;
}
void Audio_Play(AudioSound* sound) { Audio_Current = sound; }
uint8_t Audio_Pause() { return 0; }
void Audio_Stop() { Audio_Playing = 0; Audio_Loop = 0; }
void Audio_ReStart() {}
uint8_t Audio_IsPlaying() { return Audio_Playing ? 1 : 0; }
void Audio_SetCurrent(AudioSound* sound) { Audio_Current = sound; }
void Audio_UnLoad(AudioSound* sound) { std::free(sound); }
void Audio_Destroy() {}
void Audio_LoadBuffers(AudioSound*, uint8_t) {}
void Audio_Decoding(FILE*, AudioSound*, uint8_t) {}
void Audio_PlayBuffers() {}
void Audio_SwapBuffers() {}
void Audio_ReadBuffers() {}
void Audio_Refresh() {}
uint8_t Audio_IsOpen() { return 0; }
const AudioCodec* Audio_GetCodec(uint8_t) { return nullptr; }
const char* Audio_TypeName(uint8_t) { return "none"; }
