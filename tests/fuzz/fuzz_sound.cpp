// Fuzz target: sound detection, loading through the player (both buffers), and a full decode
// through the codec the way `vtq decode` does it. The input is the file.
// Built with FUZZ_SOUND_TYPE set to a format code, the target skips detection and hands every
// input straight to that codec, so mutations that break the signature still reach its parser.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/audio.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Bytes a decode may produce before the harness stops it: enough for every seed, and it keeps
// a stream that decodes for ever from running into the time limit unnoticed.
constexpr size_t kMaxDecoded = size_t(64) << 20;
// Modules are synthesised: a short render (and the length of one pass) covers the loader, the
// effects and the mixer, where a whole pass could last hours.
constexpr size_t kMaxModule = size_t(256) << 10;

void DecodeFully(const char* path, uint8_t type) {
    const AudioCodec* codec = Audio_GetCodec(type);
    if (!codec || !codec->Load) return;
    const uint8_t slot = codec->SoundNumber();
    codec->Load(path);
    AudioCodecFormat format{};
    if (codec->SoundNumber() != slot && codec->Format(slot, &format)) {
        if (FILE* in = std::fopen(path, "rb")) {
            std::fseek(in, static_cast<long>(format.DataStart), SEEK_SET);
            std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
            size_t total = 0;
            for (;;) {
                uint32_t size = AUDIO_BUFFER_SIZE;
                codec->Decoding(in, buffer.data(), &size, slot);
                if (size > AUDIO_BUFFER_SIZE) __builtin_trap();  // wrote past the room it was given
                if (size == 0) break;
                total += size;
                if (total > (type == AUDIO_MOD ? kMaxModule : kMaxDecoded)) break;
            }
            std::fclose(in);
        }
    }
    codec->Destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::InputPath(".snd");
    if (!fuzz::WriteInput(path, data, size)) return 0;
#ifdef FUZZ_SOUND_TYPE
    DecodeFully(path.c_str(), FUZZ_SOUND_TYPE);
    return 0;
#endif
    const uint8_t type = Audio_Check(path.c_str());
    AudioSound* sound = Audio_Load(path.c_str());
    if (sound) {
        if (sound->Type != AUDIO_NONE && sound->Buffer1) {
            // Refill both buffers once more, as the output does after each turn.
            Audio_LoadBuffers(sound, 3);
        }
        Audio_UnLoad(sound);
    }
    if (const AudioCodec* codec = Audio_GetCodec(type); codec && codec->Destroy) codec->Destroy();
    DecodeFully(path.c_str(), type);
    return 0;
}
