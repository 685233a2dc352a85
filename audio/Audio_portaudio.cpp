// Sound output through PortAudio (chosen at configure time with -DVTQ_AUDIO_OUTPUT=portaudio).
//
// The stream is a blocking one, written by a thread of the player's own exactly as the ALSA
// output is. A stream callback would have to produce a fixed number of frames at every call:
// it would pad the end of a sound and every pause with silence, and it would run the player's
// refills (file reads, MP3 decoding) on the host's real-time audio thread. With blocking writes
// the device gets the sound's frames and nothing else, and while nothing plays the output
// thread sleeps in the player's wait.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>

#include "audio/Audio_output.h"
#include "audio/audio.h"

// PortAudio's state. Changed on the main thread while no output thread runs; the stream is
// written only by the output thread.
int16_t Audio_Device = -1;  // the output device's index; -1 before PortAudio has started
PaError Audio_Error = paNoError;
const PaDeviceInfo* PortAudio_DeviceInfo = nullptr;
PaStreamParameters PortAudio_Format = {};
std::thread Audio_Thread;
uint32_t Audio_ThreadOK = 0;

namespace {

PaStream* g_stream = nullptr;
bool g_initialised = false;
uint32_t g_frameBytes = 0;
uint32_t g_rate = 0;

// About half a second of device buffer, as on ALSA: more than a refill takes, little enough
// that a pause or a stop is heard soon.
constexpr PaTime kLatencySeconds = 0.5;

// PortAudio probes every ALSA device and JACK server when it starts; libasound and libjack
// report each one they cannot reach on stderr. Without a device the program runs silently.
extern "C" void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void QuietJack(const char*) {}

// The first device whose name (as far as the platform's 31-character names go) says "Output",
// as the macOS build finds its speakers; elsewhere no name says so, and the host's default
// output is taken.
PaDeviceIndex ChooseDevice() {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || !info->name || info->maxOutputChannels < 1) continue;
        const size_t length = strnlen(info->name, 31);
        if (std::string_view(info->name, length).find("Output") != std::string_view::npos) return i;
    }
    return Pa_GetDefaultOutputDevice();
}

bool Initialise() {
    if (g_initialised) return true;
    snd_lib_error_set_handler(QuietAlsa);
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
    Audio_Error = Pa_Initialize();
    if (Audio_Error != paNoError) return false;
    g_initialised = true;
    const PaDeviceIndex device = ChooseDevice();
    Audio_Device = device >= 0 && device <= INT16_MAX ? static_cast<int16_t>(device) : -1;
    return true;
}

PaSampleFormat SampleFormat(uint8_t bps) {
    switch (bps) {
        case 8: return paUInt8;
        case 16: return paInt16;
        case 24: return paInt24;  // packed in three bytes, in the host's (little-endian) order
        case 32: return paInt32;
        default: return 0;
    }
}

PaError OpenAt(double rate) {
    // Samples pass as they are: no clipping or dither on the way to the device.
    return Pa_OpenStream(&g_stream, nullptr, &PortAudio_Format, rate, paFramesPerBufferUnspecified,
                         paClipOff | paDitherOff, nullptr, nullptr);
}

void Audio_MainLoop() {
    while (AudioPlayer_Turn()) {}
}

}  // namespace

const char* AudioOutput_Name() { return "PortAudio"; }

void AudioOutput_Init() { Initialise(); }

bool AudioOutput_Open(uint8_t channels, uint8_t bps, uint32_t* hz) {
    if (g_stream) return true;
    if (!Initialise() || Audio_Device < 0) return false;
    PortAudio_DeviceInfo = Pa_GetDeviceInfo(Audio_Device);
    const PaSampleFormat format = SampleFormat(bps);
    if (!PortAudio_DeviceInfo || !format || channels == 0) return false;
    PortAudio_Format = {};
    PortAudio_Format.device = Audio_Device;
    PortAudio_Format.channelCount = channels;
    PortAudio_Format.sampleFormat = format;
    PortAudio_Format.suggestedLatency = std::max(kLatencySeconds, PortAudio_DeviceInfo->defaultHighOutputLatency);
    PortAudio_Format.hostApiSpecificStreamInfo = nullptr;
    double rate = *hz;
    Audio_Error = OpenAt(rate);
    // A device that does not run at the rate asked for runs at its own, which the player takes
    // over (raw sounds and modules are then produced at it).
    if (Audio_Error == paInvalidSampleRate && PortAudio_DeviceInfo->defaultSampleRate >= 1 &&
        PortAudio_DeviceInfo->defaultSampleRate <= UINT32_MAX) {
        rate = PortAudio_DeviceInfo->defaultSampleRate;
        Audio_Error = OpenAt(rate);
    }
    if (Audio_Error != paNoError) {
        g_stream = nullptr;
        return false;
    }
    Audio_Error = Pa_StartStream(g_stream);
    if (Audio_Error != paNoError) {
        Pa_CloseStream(g_stream);
        g_stream = nullptr;
        return false;
    }
    g_rate = static_cast<uint32_t>(rate + 0.5);
    *hz = g_rate;
    g_frameBytes = uint32_t{channels} * (bps / 8u);
    return true;
}

bool AudioOutput_IsOpen() { return g_stream != nullptr; }
uint32_t AudioOutput_FrameBytes() { return g_frameBytes; }
uint32_t AudioOutput_Rate() { return g_rate; }

void AudioOutput_Start() {
    if (!g_stream || Audio_ThreadOK) return;
    Audio_Thread = std::thread(Audio_MainLoop);
    Audio_ThreadOK = 1;
}

bool AudioOutput_Write(const uint8_t* data, uint32_t frames) {
    if (!g_stream) return false;
    // An underflow (the device ran dry during a pause or a slow refill) is reported after the
    // frames were written; the stream has already restarted itself.
    const PaError result = Pa_WriteStream(g_stream, data, frames);
    return result == paNoError || result == paOutputUnderflowed;
}

void AudioOutput_Close(bool drain) {
    if (Audio_Thread.joinable()) Audio_Thread.join();
    Audio_ThreadOK = 0;
    if (!g_stream) return;
    if (drain)
        Pa_StopStream(g_stream);  // plays out what the device holds
    else
        Pa_AbortStream(g_stream);
    Pa_CloseStream(g_stream);
    g_stream = nullptr;
    g_frameBytes = 0;
    g_rate = 0;
}
