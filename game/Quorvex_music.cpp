// Background music: an MP3 looping without end; its tag texts are printed at start.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/MP3.h"
#include "audio/audio.h"
#include "game/Quorvex.h"

namespace {

const char* const kMusicPath = "datas/ShadowOfTheBeast.mp3";
AudioSound* music = nullptr;

// A tag text as the console gets it: control characters, which could drive the terminal, as '?'.
template <size_t N>
std::string Shown(const char (&text)[N]) {
    std::string out(text, strnlen(text, N));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

}  // namespace

void StartMusic() {
    Audio_Init(2);
    Audio_SetMixer(16, 44100, 32768, 32768);
    Audio_SetMode(1);
    Audio_SetLoop(0);
    music = Audio_Load(kMusicPath);
    if (!music || music->Type != AUDIO_MP3) {
        // Without the file there is no header in slot 0 and nothing to play.
        const char* problem = FileProblem(kMusicPath);
        std::fprintf(stderr, "Quorvex: cannot play the music %s: %s; the game goes on silently\n", kMusicPath,
                     problem ? problem : "not MPEG audio this program decodes");
        return;
    }
    const MP3HeaderRecord* header = MP3_GetHeader(0);
    std::printf("Title: %s\n", header ? Shown(header->Title).c_str() : "");
    std::printf("Artist: %s\n", header ? Shown(header->Artist).c_str() : "");
    std::printf("Year: %s\n", header ? Shown(header->Year).c_str() : "");
    std::printf("Comment: %s\n\n", header ? Shown(header->Comment).c_str() : "");
    Audio_Play(music);
}

void StopMusic() { Audio_Stop(); }

void UnloadMusic() {
    Audio_SetMode(1);
    if (music) Audio_UnLoad(music);
    music = nullptr;
    Audio_Destroy();
}
