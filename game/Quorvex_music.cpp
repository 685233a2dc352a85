// Background music: an MP3 looping without end; its tag texts are printed at start.
#include <cstdio>

#include "audio/MP3.h"
#include "audio/audio.h"
#include "game/Quorvex.h"

namespace {

AudioSound* music = nullptr;

}  // namespace

void StartMusic() {
    Audio_Init(2);
    Audio_SetMixer(16, 44100, 32768, 32768);
    Audio_SetMode(1);
    Audio_SetLoop(0);
    music = Audio_Load("datas/ShadowOfTheBeast.mp3");
    // Without the file there is no header in slot 0: the tag lines print empty texts.
    const bool loaded = music && music->Type == AUDIO_MP3;
    const MP3HeaderRecord* header = loaded ? MP3_GetHeader(0) : nullptr;
    std::printf("Title: %s\n", header ? header->Title : "");
    std::printf("Artist: %s\n", header ? header->Artist : "");
    std::printf("Year: %s\n", header ? header->Year : "");
    std::printf("Comment: %s\n\n", header ? header->Comment : "");
    if (loaded) Audio_Play(music);
}

void StopMusic() { Audio_Stop(); }

void UnloadMusic() {
    Audio_SetMode(1);
    if (music) Audio_UnLoad(music);
    music = nullptr;
    Audio_Destroy();
}
