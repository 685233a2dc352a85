#!/usr/bin/env bash
# The Windows sound output (audio/Audio_waveout.cpp) with Debian's MinGW-w64 cross compiler:
# it compiles without a warning against the Windows headers, and a program of it with a
# stand-in player links against winmm, so every waveOut entry point it calls exists there.
# Skipped when the cross compiler is not installed.
set -u
src="${VTQ_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}"
CXX=x86_64-w64-mingw32-g++
command -v "$CXX" >/dev/null || { echo "$CXX is not installed"; exit 77; }

work=$(mktemp -d /tmp/vtq-e2e-waveout-XXXXXX)
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -Wall -Wextra -Werror -O1 -I "$src")

"$CXX" "${flags[@]}" -c "$src/audio/Audio_waveout.cpp" -o "$work/waveout.o" || {
    echo "FAIL: audio/Audio_waveout.cpp does not compile for Windows"
    exit 1
}

# The player's side of the seam, reduced to one turn that ends the output thread, and a program
# that goes through every call the player makes.
cat >"$work/player.cpp" <<'CPP'
#include <cstdint>
#include <cstring>
#include "audio/Audio_output.h"
bool AudioPlayer_Turn() { return false; }
int main() {
    if (std::strcmp(AudioOutput_Name(), "waveOut") != 0) return 2;
    AudioOutput_Init();
    uint32_t hz = 44100;
    if (!AudioOutput_Open(2, 16, &hz)) return 0;
    static uint8_t frames[4096];
    AudioOutput_Start();
    const bool written = AudioOutput_Write(frames, sizeof frames / AudioOutput_FrameBytes());
    AudioOutput_Close(true);
    return written && !AudioOutput_IsOpen() ? 0 : 1;
}
CPP
"$CXX" "${flags[@]}" -c "$work/player.cpp" -o "$work/player.o" || { echo "FAIL: the stand-in player does not compile"; exit 1; }
"$CXX" -static "$work/player.o" "$work/waveout.o" -lwinmm -o "$work/player.exe" || {
    echo "FAIL: the waveOut output does not link against winmm"
    exit 1
}
# The program reaches the device through winmm's own entry points.
x86_64-w64-mingw32-objdump -p "$work/player.exe" >"$work/imports.txt"
awk 'tolower($0) ~ /dll name:/ { inside = (tolower($0) ~ /winmm\.dll/) } inside' "$work/imports.txt" >"$work/winmm.txt"
failures=0
for entry in waveOutOpen waveOutPrepareHeader waveOutWrite waveOutUnprepareHeader waveOutReset waveOutClose; do
    grep -qw "$entry" "$work/winmm.txt" || { echo "FAIL: $entry is not imported from winmm"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || exit 1
echo "waveOut output compiles and links for Windows"
