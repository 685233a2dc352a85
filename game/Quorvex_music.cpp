// Background music (placeholder until the sound module lands): prints empty tag texts.
#include <cstdio>

#include "game/Quorvex.h"

void StartMusic() {
    std::printf("Title: %s\n", "");
    std::printf("Artist: %s\n", "");
    std::printf("Year: %s\n", "");
    std::printf("Comment: %s\n\n", "");
}

void StopMusic() {}
void UnloadMusic() {}
