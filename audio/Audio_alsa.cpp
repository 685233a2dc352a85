// Linux sound output: an ALSA PCM written by a thread of the player's own.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <thread>

#include "audio/Audio_output.h"
#include "audio/audio.h"

// The device and its thread. Opened and closed on the main thread while no output thread runs;
// written only by the output thread.
snd_pcm_t* Audio_Device = nullptr;
snd_pcm_hw_params_t* AudioHWParams = nullptr;
std::thread Audio_Thread;
uint32_t Audio_ThreadOK = 0;

namespace {

uint32_t g_frameBytes = 0;
uint32_t g_rate = 0;

// Retries per buffer before its frames are given up; a device that recovers every time but
// never takes frames must not hold the output forever.
constexpr int kMaxRecoveries = 8;

void CloseDevice() {
    if (Audio_Device) snd_pcm_close(Audio_Device);
    if (AudioHWParams) snd_pcm_hw_params_free(AudioHWParams);
    Audio_Device = nullptr;
    AudioHWParams = nullptr;
    g_frameBytes = 0;
    g_rate = 0;
}

// About half a second of device buffer: more than a refill takes, little enough that a pause or
// a stop is heard soon. Devices that cannot keep this keep their own size.
constexpr unsigned int kBufferMicroseconds = 500000;

bool LimitBuffer() {
    unsigned int time = kBufferMicroseconds;
    snd_pcm_hw_params_set_buffer_time_near(Audio_Device, AudioHWParams, &time, nullptr);
    return true;
}

void Audio_MainLoop() {
    while (AudioPlayer_Turn()) {}
}

}  // namespace

// libasound prints its own diagnostics on stderr (for example when there is no sound card);
// without a device the program is meant to run silently, so they are dropped.
extern "C" void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

const char* AudioOutput_Name() { return "ALSA"; }

void AudioOutput_Init() {}  // libasound needs no set-up before the device is opened

bool AudioOutput_Open(uint8_t channels, uint8_t bps, uint32_t* hz) {
    if (Audio_Device) return true;
    snd_lib_error_set_handler(QuietAlsaErrors);
    if (snd_pcm_open(&Audio_Device, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        Audio_Device = nullptr;
        return false;
    }
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    switch (bps) {
        case 8: format = SND_PCM_FORMAT_U8; break;
        case 16: format = SND_PCM_FORMAT_S16_LE; break;
        case 24: format = SND_PCM_FORMAT_S24_3LE; break;
        case 32: format = SND_PCM_FORMAT_S32_LE; break;
        default: break;
    }
    unsigned int rate = *hz;
    // A device that does not take the whole configuration is closed again: half-configured
    // output would only fail later, at every write.
    const bool configured =
        format != SND_PCM_FORMAT_UNKNOWN && channels > 0 && snd_pcm_hw_params_malloc(&AudioHWParams) >= 0 &&
        snd_pcm_hw_params_any(Audio_Device, AudioHWParams) >= 0 &&
        snd_pcm_hw_params_set_access(Audio_Device, AudioHWParams, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
        snd_pcm_hw_params_set_channels(Audio_Device, AudioHWParams, channels) >= 0 &&
        snd_pcm_hw_params_set_format(Audio_Device, AudioHWParams, format) >= 0 &&
        snd_pcm_hw_params_set_rate_near(Audio_Device, AudioHWParams, &rate, nullptr) >= 0 && LimitBuffer() &&
        snd_pcm_hw_params(Audio_Device, AudioHWParams) >= 0 && snd_pcm_prepare(Audio_Device) >= 0;
    if (!configured) {
        CloseDevice();
        return false;
    }
    *hz = rate;
    g_rate = rate;
    g_frameBytes = uint32_t{channels} * (bps / 8u);
    return true;
}

bool AudioOutput_IsOpen() { return Audio_Device != nullptr; }
uint32_t AudioOutput_FrameBytes() { return g_frameBytes; }
uint32_t AudioOutput_Rate() { return g_rate; }

void AudioOutput_Start() {
    if (!Audio_Device || Audio_ThreadOK) return;
    Audio_Thread = std::thread(Audio_MainLoop);
    Audio_ThreadOK = 1;
}

bool AudioOutput_Write(const uint8_t* data, uint32_t frames) {
    if (!Audio_Device) return false;
    int recoveries = 0;
    while (frames > 0) {
        const snd_pcm_sframes_t n = snd_pcm_writei(Audio_Device, data, frames);
        if (n == -EAGAIN) continue;
        if (n < 0) {
            // Underrun (-EPIPE), suspend (-ESTRPIPE) or an interrupted call: re-prepare and retry.
            if (++recoveries > kMaxRecoveries || snd_pcm_recover(Audio_Device, static_cast<int>(n), 1) < 0)
                return false;
            continue;
        }
        data += static_cast<size_t>(n) * g_frameBytes;
        frames -= static_cast<uint32_t>(n);
    }
    return true;
}

void AudioOutput_Close(bool drain) {
    if (Audio_Thread.joinable()) Audio_Thread.join();
    Audio_ThreadOK = 0;
    if (!Audio_Device) return;
    if (drain)
        snd_pcm_drain(Audio_Device);
    else
        snd_pcm_drop(Audio_Device);
    CloseDevice();
}
