// Windows sound output: a waveOut device on the wave mapper, written by a thread of the
// player's own as on Linux.
//
// The device is told of finished buffers through an event rather than a callback function:
// a waveOut callback may call almost nothing of the system (no file reads, no waveOut calls),
// and the player's refills read files and decode. Each turn's frames are copied into one of two
// buffers of the back-end's own, so the player may refill its buffer as soon as the write
// returns while the device still plays the copy; the write waits only while both are queued.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: mmsystem.h builds on its types.
#include <mmsystem.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/Audio_output.h"

// The device, its format block and one wave header per buffer. Opened and closed on the main
// thread while no output thread runs; the headers are queued only by the output thread.
HWAVEOUT Audio_Device = nullptr;
WAVEFORMATEX Audio_WaveFormat = {};
WAVEHDR Audio_WaveHeader[2] = {};
HANDLE Audio_Thread = nullptr;
uint32_t Audio_ThreadOK = 0;

namespace {

HANDLE g_done = nullptr;  // set by the device when a queued header is done
uint32_t g_capacity[2] = {0, 0};
bool g_queued[2] = {false, false};
int g_next = 0;  // header the next write fills
uint32_t g_frameBytes = 0;
uint32_t g_rate = 0;

// The device writes the header's flags from its own thread.
bool Done(int i) { return (*static_cast<volatile DWORD*>(&Audio_WaveHeader[i].dwFlags) & WHDR_DONE) != 0; }

void WaitUntilDone(int i) {
    while (g_queued[i] && !Done(i)) WaitForSingleObject(g_done, INFINITE);
    g_queued[i] = false;
}

void Unprepare(int i) {
    if (Audio_WaveHeader[i].dwFlags & WHDR_PREPARED)
        waveOutUnprepareHeader(Audio_Device, &Audio_WaveHeader[i], sizeof(WAVEHDR));
}

DWORD WINAPI Audio_MainLoop(LPVOID) {
    while (AudioPlayer_Turn()) {}
    return 0;
}

void CloseDevice() {
    for (int i = 0; i < 2; ++i) {
        if (Audio_Device) Unprepare(i);
        std::free(Audio_WaveHeader[i].lpData);
        Audio_WaveHeader[i] = {};
        g_capacity[i] = 0;
        g_queued[i] = false;
    }
    if (Audio_Device) waveOutClose(Audio_Device);
    if (g_done) CloseHandle(g_done);
    Audio_Device = nullptr;
    g_done = nullptr;
    g_next = 0;
    g_frameBytes = 0;
    g_rate = 0;
}

}  // namespace

const char* AudioOutput_Name() { return "waveOut"; }

void AudioOutput_Init() {}  // winmm needs no set-up before the device is opened

bool AudioOutput_Open(uint8_t channels, uint8_t bps, uint32_t* hz) {
    if (Audio_Device) return true;
    if (channels == 0 || (bps != 8 && bps != 16 && bps != 24 && bps != 32) || *hz == 0) return false;
    Audio_WaveFormat = {};
    Audio_WaveFormat.wFormatTag = WAVE_FORMAT_PCM;
    Audio_WaveFormat.nChannels = channels;
    Audio_WaveFormat.nSamplesPerSec = *hz;
    Audio_WaveFormat.wBitsPerSample = bps;
    Audio_WaveFormat.nBlockAlign = static_cast<WORD>(channels * bps / 8);
    Audio_WaveFormat.nAvgBytesPerSec = *hz * Audio_WaveFormat.nBlockAlign;
    Audio_WaveFormat.cbSize = 0;
    g_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!g_done) return false;
    // waveOut runs at the rate asked for or not at all: the rate is not written back.
    if (waveOutOpen(&Audio_Device, WAVE_MAPPER, &Audio_WaveFormat, reinterpret_cast<DWORD_PTR>(g_done), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        Audio_Device = nullptr;
        CloseDevice();
        return false;
    }
    g_frameBytes = Audio_WaveFormat.nBlockAlign;
    g_rate = *hz;
    return true;
}

bool AudioOutput_IsOpen() { return Audio_Device != nullptr; }
uint32_t AudioOutput_FrameBytes() { return g_frameBytes; }
uint32_t AudioOutput_Rate() { return g_rate; }

void AudioOutput_Start() {
    if (!Audio_Device || Audio_ThreadOK) return;
    Audio_Thread = CreateThread(nullptr, 0, Audio_MainLoop, nullptr, 0, nullptr);
    Audio_ThreadOK = Audio_Thread ? 1 : 0;
}

bool AudioOutput_Write(const uint8_t* data, uint32_t frames) {
    if (!Audio_Device || frames == 0) return Audio_Device != nullptr;
    const uint64_t bytes = uint64_t{frames} * g_frameBytes;
    if (bytes > UINT32_MAX) return false;
    const int i = g_next;
    WAVEHDR& header = Audio_WaveHeader[i];
    WaitUntilDone(i);
    Unprepare(i);
    if (bytes > g_capacity[i]) {
        void* grown = std::realloc(header.lpData, bytes);
        if (!grown) return false;
        header.lpData = static_cast<LPSTR>(grown);
        g_capacity[i] = static_cast<uint32_t>(bytes);
    }
    std::memcpy(header.lpData, data, bytes);
    header.dwBufferLength = static_cast<DWORD>(bytes);
    header.dwFlags = 0;
    header.dwLoops = 0;
    if (waveOutPrepareHeader(Audio_Device, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return false;
    if (waveOutWrite(Audio_Device, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        Unprepare(i);
        return false;
    }
    g_queued[i] = true;
    g_next = 1 - i;
    return true;
}

void AudioOutput_Close(bool drain) {
    if (Audio_Thread) {
        WaitForSingleObject(Audio_Thread, INFINITE);
        CloseHandle(Audio_Thread);
        Audio_Thread = nullptr;
    }
    Audio_ThreadOK = 0;
    if (!Audio_Device) return;
    if (drain) {
        // In the order they were queued: the older one first.
        WaitUntilDone(g_next);
        WaitUntilDone(1 - g_next);
    } else {
        waveOutReset(Audio_Device);  // marks every queued header done
        g_queued[0] = g_queued[1] = false;
    }
    CloseDevice();
}
