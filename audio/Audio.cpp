// Sound player: output settings, format detection by signature, the streamed sound record,
// the output turn with its loop counter, and the dispatch to the codecs.
//
// One lock guards the player globals, every record the output may touch, and all codec calls
// (loads and refills), so codecs need no lock of their own. The output thread holds it except
// while the device takes a buffer; Audio_UnLoad waits until that write is over.
#include "audio/audio.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

#include "audio/AIFF.h"
#include "audio/AU.h"
#include "audio/Audio_output.h"
#include "audio/Audio_pcm.h"
#include "audio/IFF.h"
#include "audio/MOD.h"
#include "audio/MP3.h"
#include "audio/MP3_header.h"
#include "audio/VOC.h"
#include "audio/WAV.h"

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

// ---- G.711 expansion (ITU-T G.711 decoding rules, 16-bit linear) ----
namespace {

constexpr int16_t AlawToLinear(uint8_t code) {
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 7;
    int magnitude = ((a & 0x0F) << 4) + 8;
    if (segment > 0) magnitude = (magnitude + 0x100) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

constexpr int16_t UlawToLinear(uint8_t code) {
    const int u = ~code & 0xFF;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

template <int16_t (*F)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
    std::array<int16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = F(static_cast<uint8_t>(i));
    return t;
}
constexpr auto kAlaw = MakeTable<AlawToLinear>();
constexpr auto kUlaw = MakeTable<UlawToLinear>();

}  // namespace

const int16_t AUDIO_ALAW[256] = {
#define X(i) kAlaw[i]
#define X8(i) X(i), X(i + 1), X(i + 2), X(i + 3), X(i + 4), X(i + 5), X(i + 6), X(i + 7)
#define X64(i) X8(i), X8(i + 8), X8(i + 16), X8(i + 24), X8(i + 32), X8(i + 40), X8(i + 48), X8(i + 56)
    X64(0), X64(64), X64(128), X64(192)};
#undef X
#define X(i) kUlaw[i]
const int16_t AUDIO_ULAW[256] = {X64(0), X64(64), X64(128), X64(192)};
#undef X
#undef X8
#undef X64

int16_t Audio_Alaw(uint8_t code) { return AUDIO_ALAW[code]; }
int16_t Audio_Ulaw(uint8_t code) { return AUDIO_ULAW[code]; }

// ---- Codec dispatch ----
namespace {

template <class Header>
bool FormatOf(const Header* h, AudioCodecFormat* out) {
    if (!h) return false;
    out->Channels = h->Channels;
    out->SampleRate = h->SampleRate;
    out->BitsPerSample = h->BitsPerSample;
    if constexpr (requires { h->DataStart; })
        out->DataStart = h->DataStart;
    else
        out->DataStart = 0;  // decoding searches the stream from the start of the file
    return true;
}

const AudioCodec kCodecs[] = {
    {"WAV", AUDIO_WAV, WAV_Load, WAV_Decoding, WAV_Rewind, [] { return WAV_SoundNumber; }, WAV_SetSoundNumber,
     [](uint8_t n, AudioCodecFormat* f) { return n < AUDIO_CODEC_SLOTS && FormatOf(WAV_GetHeader(n), f); },
     WAV_Destroy},
    // Modules are synthesised in the output's format, which the player's settings give; one the
    // mixer cannot write is refused (the slot is handed back).
    {"MOD", AUDIO_MOD,
     [](const char* path) {
         const uint8_t slot = MOD_SoundNumber;
         MOD_Load(path);
         if (MOD_SoundNumber != slot && !MOD_SetFormat(slot, Audio_Channel, Audio_Hz, Audio_BPS))
             MOD_SetSoundNumber(slot);
     },
     [](FILE*, uint8_t* dst, uint32_t* size, uint8_t n) { MOD_Decoding(dst, size, n); }, MOD_Rewind,
     [] { return MOD_SoundNumber; }, MOD_SetSoundNumber,
     [](uint8_t n, AudioCodecFormat* f) {
         const ModHeader* h = MOD_GetHeader(n);
         if (!h) return false;
         *f = {h->Channels, h->Hz, h->BPS, 0};
         return true;
     },
     MOD_Destroy},
    {"MP3", AUDIO_MP3, MP3_Load, MP3_Decoding, MP3_Rewind, [] { return MP3_SoundNumber; }, MP3_SetSoundNumber,
     [](uint8_t n, AudioCodecFormat* f) { return n < AUDIO_CODEC_SLOTS && FormatOf(MP3_GetHeader(n), f); },
     MP3_Destroy},
    {"VOC", AUDIO_VOC, VOC_Load, VOC_Decoding, VOC_Rewind, [] { return VOC_SoundNumber; }, VOC_SetSoundNumber,
     [](uint8_t n, AudioCodecFormat* f) { return n < AUDIO_CODEC_SLOTS && FormatOf(VOC_GetHeader(n), f); },
     VOC_Destroy},
    {"AU", AUDIO_AU, AU_Load, AU_Decoding, AU_Rewind, [] { return AU_SoundNumber; }, AU_SetSoundNumber,
     [](uint8_t n, AudioCodecFormat* f) { return n < AUDIO_CODEC_SLOTS && FormatOf(AU_GetHeader(n), f); }, AU_Destroy},
    {"IFF", AUDIO_IFF, IFF_Load, IFF_Decoding, IFF_Rewind, [] { return IFF_SoundNumber; }, IFF_SetSoundNumber,
     [](uint8_t n, AudioCodecFormat* f) { return n < AUDIO_CODEC_SLOTS && FormatOf(IFF_GetHeader(n), f); },
     IFF_Destroy},
    {"AIFF", AUDIO_AIFF, AIFF_Load, AIFF_Decoding, AIFF_Rewind, [] { return AIFF_SoundNumber; }, AIFF_SetSoundNumber,
     [](uint8_t n, AudioCodecFormat* f) { return n < AUDIO_CODEC_SLOTS && FormatOf(AIFF_GetHeader(n), f); },
     AIFF_Destroy},
};

bool CodecBuilt(const AudioCodec* c) {
    return c && c->Load && c->Decoding && c->Rewind && c->SoundNumber && c->Format && c->Destroy;
}

// ---- Shared state of the player and its output ----
std::mutex g_lock;
std::condition_variable g_wake;      // the output waits here while nothing plays
std::condition_variable g_turnDone;  // Audio_UnLoad waits here for the output's turn to end
AudioSound* g_busy = nullptr;        // sound whose buffer the device is taking right now
bool g_quit = false;                 // the output thread is asked to end
bool g_ended = false;                // playback stopped because the data ran out
// Callers waiting for the lock. The output thread lets them in before its next turn: a device
// that takes frames at once would otherwise keep the lock to itself.
std::atomic<int> g_waiters{0};

// The lock as callers on the main side take it.
class PlayerLock {
public:
    PlayerLock() {
        g_waiters.fetch_add(1);
        lock_ = std::unique_lock(g_lock);
        g_waiters.fetch_sub(1);
    }
    ~PlayerLock() {
        if (lock_.owns_lock()) lock_.unlock();
        g_wake.notify_all();
    }
    PlayerLock(const PlayerLock&) = delete;
    PlayerLock& operator=(const PlayerLock&) = delete;
    std::unique_lock<std::mutex>& get() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

uint32_t FrameBytes(const AudioSound* s) { return s ? uint32_t{s->Channels} * (s->BPS / 8u) : 0; }

void SetOutput(uint8_t* data, uint32_t size, const AudioSound* s) {
    Audio_Data = data;
    Audio_DataSize = size;
    const uint32_t fb = FrameBytes(s);
    Audio_DataTime = static_cast<uint16_t>(fb ? std::min<uint32_t>(size / fb, 0xFFFF) : 0);
}

void PointOutputAt(AudioSound* s) {
    if (s->Active == 2)
        SetOutput(s->Buffer2, s->Size2, s);
    else
        SetOutput(s->Buffer1, s->Size1, s);
}

void StopLocked(bool ended) {
    Audio_Playing = 0;
    Audio_Loop = 0;
    g_ended = ended;
}

void DecodeLocked(FILE* file, AudioSound* s, uint8_t which) {
    uint8_t* dst = which == 2 ? s->Buffer2 : s->Buffer1;
    uint32_t& size = which == 2 ? s->Size2 : s->Size1;
    const AudioCodec* codec = Audio_GetCodec(s->Type);
    AudioCodecFormat format{};
    if (!dst || !CodecBuilt(codec) || !codec->Format(s->SoundNumber, &format)) {
        size = 0;
        return;
    }
    const uint32_t room = std::min(size, s->BufferSize);
    size = room;
    codec->Decoding(file, dst, &size, s->SoundNumber);
    size = std::min(size, room);
}

// Raw sounds hold signed 8-bit or big-endian 16-bit samples; the buffers want unsigned 8-bit
// and little-endian 16-bit.
uint32_t ReadRaw(FILE* file, AudioSound* s, uint8_t* dst, uint32_t room) {
    if (s->BPS != 8 && s->BPS != 16) return 0;
    const uint32_t got = static_cast<uint32_t>(std::fread(dst, 1, room, file));
    // Raw data is signed and big-endian; the sign flip keeps the wave the right way up (128 - c
    // turned it over and wrapped -128 onto itself).
    if (s->BPS == 8) {
        valtorinque::pcm::Convert(valtorinque::pcm::Coding::S8, dst, got, dst);
        return got;
    }
    const uint32_t whole = got & ~1u;
    valtorinque::pcm::Convert(valtorinque::pcm::Coding::S16BE, dst, whole / 2, dst);
    return whole;
}

void LoadBuffersLocked(AudioSound* s, uint8_t which) {
    which &= 3;
    for (uint8_t b = 1; b <= 2; ++b) {
        if (!(which & b)) continue;
        uint8_t*& buf = b == 2 ? s->Buffer2 : s->Buffer1;
        // Every buffer gets the full capacity: a compressed sound decodes to more bytes than its
        // file holds.
        if (!buf) buf = static_cast<uint8_t*>(std::malloc(s->BufferSize));
        if (!buf) (b == 2 ? s->Size2 : s->Size1) = 0;
    }
    if (s->Generated) {
        s->FileSize = s->BufferSize + 1;
        for (uint8_t b = 1; b <= 2; ++b) {
            if (!(which & b)) continue;
            (b == 2 ? s->Size2 : s->Size1) = s->BufferSize;
            DecodeLocked(nullptr, s, b);
        }
        return;
    }
    FILE* file = std::fopen(s->FullName ? s->FullName : s->Name, "rb");
    if (!file) {
        if (which & 1) s->Size1 = 0;
        if (which & 2) s->Size2 = 0;
        return;
    }
    if (s->FileSize == 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        s->FileSize = end > 0 ? static_cast<uint32_t>(std::min<long>(end, 0xFFFFFFFFL)) : 0;
    }
    std::fseek(file, static_cast<long>(s->Position), SEEK_SET);
    uint32_t room = s->BufferSize;
    if (!s->Decoded && s->FileSize < s->BufferSize) room = s->FileSize > s->DataStart ? s->FileSize - s->DataStart : 0;
    for (uint8_t b = 1; b <= 2; ++b) {
        if (!(which & b)) continue;
        uint8_t* buf = b == 2 ? s->Buffer2 : s->Buffer1;
        uint32_t& size = b == 2 ? s->Size2 : s->Size1;
        if (!buf) continue;
        if (s->Decoded) {
            size = room;
            DecodeLocked(file, s, b);
        } else {
            size = ReadRaw(file, s, buf, room);
        }
    }
    const long pos = std::ftell(file);
    if (pos >= 0) s->Position = static_cast<uint32_t>(pos);
    std::fclose(file);
}

// Back to the first sample: the codec drops what it carries from the old position, so the next
// refill holds the sound's start and nothing else.
void RewindLocked(AudioSound* s) {
    s->Position = s->DataStart;
    if (!s->Decoded) return;
    const AudioCodec* codec = Audio_GetCodec(s->Type);
    if (CodecBuilt(codec)) codec->Rewind(s->SoundNumber);
}

void SwapLocked() {
    AudioSound* s = Audio_Current;
    if (!s) return;
    if (!s->Active) {
        // A single-buffer sound keeps its buffer (and takes the output over after Audio_SetCurrent).
        if (Audio_Data != s->Buffer1) SetOutput(s->Buffer1, s->Size1, s);
        return;
    }
    if (s->Active == 1)
        SetOutput(s->Buffer2, s->Size2, s);
    else
        SetOutput(s->Buffer1, s->Size1, s);
}

// After a turn: refill the buffer just played. Every byte reaches the device: when the data runs
// out the buffer already made current still plays, and a count of n plays the sound n times.
void ReadLocked() {
    AudioSound* s = Audio_Current;
    if (!s) return;
    if (!s->Active) {
        const uint32_t deviceFrame = AudioOutput_FrameBytes();
        if (s->Size1 == 0 || (deviceFrame && s->Size1 < deviceFrame)) {
            StopLocked(true);  // nothing the device could take: do not spin on it
        } else if (Audio_Loop == 0) {
            Audio_Refresh();
        } else if (Audio_Loop == 1) {
            StopLocked(true);
        } else {
            Audio_Refresh();
            --Audio_Loop;
        }
        return;
    }
    const uint8_t played = s->Active;
    uint32_t& size = played == 2 ? s->Size2 : s->Size1;
    LoadBuffersLocked(s, played);
    if (size == 0 && Audio_Loop != 1) {
        RewindLocked(s);
        LoadBuffersLocked(s, played);
        if (Audio_Loop > 1) --Audio_Loop;
    }
    s->Active = played == 1 ? 2 : 1;
    if (size == 0 && Audio_DataSize == 0) StopLocked(true);
}

bool Playable(const AudioSound* s) { return s && s->Type != AUDIO_NONE && s->Buffer1; }
// Lets the device finish taking the buffer it is reading before a caller touches the buffers;
// counted as waiting, so the output starts no new turn meanwhile.
void WaitForTurnEnd(PlayerLock& lk, const AudioSound* sound = nullptr) {
    g_waiters.fetch_add(1);
    g_turnDone.wait(lk.get(), [&] { return g_busy == nullptr || (sound && g_busy != sound); });
    g_waiters.fetch_sub(1);
}

}  // namespace

const AudioCodec* Audio_GetCodec(uint8_t type) {
    for (const AudioCodec& c : kCodecs)
        if (c.Type == type) return &c;
    return nullptr;
}

const char* Audio_TypeName(uint8_t type) {
    if (type == AUDIO_NONE) return "none";
    if (type == AUDIO_RAW) return "RAW";
    const AudioCodec* c = Audio_GetCodec(type);
    return c ? c->Name : "unknown";
}

// ---- Settings ----
void Audio_Init(uint8_t channels) {
    PlayerLock lk;
    Audio_Channel = channels;
    if (Audio_FirstPlay == 0) {
        AudioOutput_Init();
        Audio_FirstPlay = 1;
    }
}

void Audio_SetMixer(uint8_t bps, uint32_t hz, int32_t, int32_t) {
    PlayerLock lk;
    if (AudioOutput_IsOpen()) return;
    Audio_Hz = hz;
    Audio_BPS = bps;
    AudioOutput_Open(Audio_Channel, Audio_BPS, &Audio_Hz);
}

void Audio_SetMode(uint8_t mode) { Audio_Mode = mode; }
void Audio_SetChannel(uint8_t channels) {
    PlayerLock lk;
    Audio_Channel = channels;
}
void Audio_SetHz(uint32_t hz) {
    PlayerLock lk;
    Audio_Hz = hz & 0xFFFF;
}
void Audio_SetBPS(uint8_t bps) {
    PlayerLock lk;
    Audio_BPS = bps;
}
void Audio_SetLoop(uint8_t count) {
    PlayerLock lk;
    Audio_Loop = count;
}

uint8_t Audio_IsOpen() {
    PlayerLock lk;
    return AudioOutput_IsOpen() ? 1 : 0;
}

// ---- Detection ----
namespace {

// A signature counts only in the bytes the file supplied.
bool MatchAt(std::span<const uint8_t> data, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    return at + n <= data.size() && std::memcmp(data.data() + at, text, n) == 0;
}

// The header at p starts a free-format chain: the same stream's header follows at some
// distance d, and again d (or d +/- 1 for padding) further on.
bool FreeFormatChain(std::span<const uint8_t> data, uint32_t p) {
    // Header bytes past the data read as 0, which no header matches in its first byte.
    auto header = [&](uint32_t q) {
        std::array<uint8_t, 4> h{};
        for (uint32_t i = 0; i < 4; ++i) h[i] = q + i < data.size() ? data[q + i] : 0;
        return h;
    };
    const std::array<uint8_t, 4> first = header(p);
    auto sameStream = [&](uint32_t q) {
        return q + 2 < data.size() && MP3_SameFreeFormatStream(first.data(), header(q).data());
    };
    constexpr uint32_t kShortest = 16;
    for (uint32_t q = p + kShortest; q + 2 < data.size(); ++q) {
        if (!sameStream(q)) continue;
        const uint32_t d = q - p;
        for (uint32_t next : {q + d - 1, q + d, q + d + 1})
            if (sameStream(next)) return true;
    }
    return false;
}

// Frame headers found where the previous header said the next frame begins, twice.
bool ScanMp3(std::span<const uint8_t> data) {
    auto at = [&](uint32_t i) -> uint8_t { return i < data.size() ? data[i] : 0; };
    uint32_t p = 0, e = 65535, hits = 0;
    bool shortFrames = false;
    while (p < data.size()) {
        if (data[p] != 0xFF || (at(p + 1) & 0xE2) != 0xE2) {
            ++p;
            continue;
        }
        if (p == e) {
            // Streams of short frames (low bit rates) need a longer chain to tell them from noise.
            if (++hits == (shortFrames ? 4u : 2u)) return true;
            ++p;
            continue;
        }
        const uint8_t b1 = at(p + 1), b2 = at(p + 2), b3 = at(p + 3);
        // Any layer that passes the sync test is measured by the Layer III rule.
        const MP3FrameHeader header = MP3_ParseFrameHeader(b1, b2, b3);
        const uint32_t hz = header.SampleRate;
        uint32_t length = MP3_FrameLength(header);
        // A free-format stream (bit-rate index 0) states no length: two more headers of the
        // same stream at one steady spacing (give or take the padding byte) make the chain.
        if (hz && header.BitRateIndex == 0 && FreeFormatChain(data, p)) return true;
        if (length > 8191) {
            length = 0;
            e = 65535;
        }
        const uint8_t frame[16] = {
            0xFF,          b1, b2, b3, header.Version, header.Layer, header.BitRateIndex, header.SampleRateIndex,
            header.Padding};
        std::memcpy(AUDIO_MP3FRAME, frame, sizeof frame);
        const uint32_t detect[5] = {header.BitRate, hz, length, p, hits};
        std::memcpy(AUDIO_MP3DETECT, detect, sizeof detect);
        if (length) {
            p += length;
            // The shortest Layer III frame is 24 bytes (8 kbit/s at 24 kHz).
            if (length >= 24) {
                e = p;
                shortFrames = length <= 128;
            }
        } else {
            ++p;
        }
    }
    return false;
}

constexpr size_t kId3v1Size = 128;  // "TAG" and 125 bytes of fields, at the very end of a file

// A stream too short for the confirmations of ScanMp3 (a sound effect of a few frames, the
// first frames of a stream cut off): whole Layer III frames of one stream laid end to end from
// the first byte of `audio`, which runs to the end of the file, the last frame ending exactly
// at that end or at an ID3v1 tag. Noise rarely yields one valid header at the start and then
// a second exactly where the first ends, and a chain that then also meets the end to the byte
// is rarer still: two frames are enough. One frame alone is a header and a length that happens
// to fit; it counts only with a tag in front (`afterTag`) or an ID3v1 tag behind to vouch for it.
bool ShortStream(std::span<const uint8_t> audio, bool afterTag) {
    const size_t end = audio.size();
    const bool id3v1 = end >= kId3v1Size && MatchAt(audio, end - kId3v1Size, "TAG");
    MP3FrameHeader first{};
    size_t p = 0;
    int frames = 0;
    while (p + 4 <= end && audio[p] == 0xFF) {
        const MP3FrameHeader h = MP3_ParseFrameHeader(audio[p + 1], audio[p + 2], audio[p + 3]);
        if (!MP3_IsLayer3(h) || (frames > 0 && !MP3_SameStream(first, h))) return false;
        const uint32_t length = MP3_FrameLength(h);
        if (length == 0) return false;  // free format: no length to follow
        if (frames++ == 0) first = h;
        p += length;
        const bool atTag = id3v1 && p == end - kId3v1Size;
        if (p == end || atTag) return frames >= 2 || afterTag || atTag;
    }
    return false;
}

// textOnly: the signatures in letters and digits, without the old 15-sample byte quadruples.
bool IsModule(std::span<const uint8_t> data, bool textOnly = false) {
    constexpr size_t kAt = 1080;  // after the title and 31 sample records
    if (data.size() < kAt + 4) return false;
    const uint8_t* sig = data.data() + kAt;
    static const char* const kTexts[] = {"M.K.", "M!K!", "FLT4", "FLT8", "CD81", "OCTA", "TDZ1"};
    for (const char* t : kTexts)
        if (!std::memcmp(sig, t, 4)) return true;
    if (sig[0] >= '1' && sig[0] <= '9' && !std::memcmp(sig + 1, "CHN", 3)) return true;
    if (sig[2] == 'C' && sig[3] == 'H' && sig[0] >= '0' && sig[0] <= '9' && sig[1] >= '0' && sig[1] <= '9') {
        const int n = (sig[0] - '0') * 10 + (sig[1] - '0');
        if (n >= 10 && n <= 64) return true;
    }
    if (textOnly) return false;
    static const uint8_t kQuads[][4] = {{0x00, 0xCA, 0x60, 0x00}, {0x00, 0xBE, 0x10, 0x00}, {0x00, 0x00, 0x00, 0x00},
                                        {0x00, 0xFE, 0x40, 0x00}, {0x01, 0x1D, 0x10, 0x00}, {0x00, 0xD6, 0x10, 0x00},
                                        {0x00, 0xAA, 0x30, 0x00}, {0x01, 0xC5, 0x20, 0x00}, {0x00, 0x00, 0x0C, 0x0F},
                                        {0x00, 0xBE, 0x50, 0x00}};
    for (const auto& q : kQuads)
        if (!std::memcmp(sig, q, 4)) return true;
    return false;
}

// Up to block.size() bytes from the file's current position. `whole` tells whether they reach
// the end of the file; false on a read error (a directory, a failing device).
bool ReadBlock(FILE* file, std::array<uint8_t, AUDIO_CHECK_SIZE>& block, std::span<const uint8_t>& data, bool& whole) {
    const size_t got = std::fread(block.data(), 1, block.size(), file);
    data = std::span<const uint8_t>(block.data(), got);
    whole = got < block.size() || std::fgetc(file) == EOF;
    return !std::ferror(file);
}

uint8_t CheckLocked(const char* path) {
    std::array<uint8_t, AUDIO_CHECK_SIZE> block{};
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return Audio_Type = AUDIO_NONE;
    std::span<const uint8_t> b;
    bool whole = false;
    if (!ReadBlock(file, block, b, whole)) {
        std::fclose(file);
        return Audio_Type = AUDIO_NONE;  // opened but unreadable: nothing to play either
    }
    uint8_t type = AUDIO_RAW;
    if (MatchAt(b, 0, "RIFF") && MatchAt(b, 8, "WAVE")) type = AUDIO_WAV;
    // The container signatures come before the frame scan: their sample data (mu-law silence,
    // delta codes) can hold chains of frame-header patterns, and no MP3 stream begins with them.
    // The 0x1A after the text, then the header size 26 as a little-endian word.
    if (type == AUDIO_RAW && MatchAt(b, 0, "Creative Voice File") && b.size() >= 22 && b[19] == 0x1A && b[20] == 26 &&
        b[21] == 0)
        type = AUDIO_VOC;
    if (type == AUDIO_RAW && MatchAt(b, 0, ".snd")) type = AUDIO_AU;
    if (type == AUDIO_RAW && MatchAt(b, 0, "FORM") && (MatchAt(b, 8, "8SVX") || MatchAt(b, 8, "16SV")))
        type = AUDIO_IFF;
    if (type == AUDIO_RAW && (MatchAt(b, 8, "AIFF") || MatchAt(b, 8, "AIFC"))) type = AUDIO_AIFF;
    // A module's signature goes before the MP3 scan: in a small module the sample data of the
    // first 8 KiB, a wave repeating every n bytes, can pass for a chain of frame headers.
    if (type == AUDIO_RAW && IsModule(b, true)) type = AUDIO_MOD;
    const uint32_t tag = MP3_Id3v2Size(b);
    if (type == AUDIO_RAW && (ScanMp3(b) || (whole && tag < b.size() && ShortStream(b.subspan(tag), tag > 0))))
        type = AUDIO_MP3;
    // A tag can hide the frames (cover art fills the block) or the end of a short stream: look
    // behind it as well.
    if (type == AUDIO_RAW && tag > 0 && !whole) {
        std::array<uint8_t, AUDIO_CHECK_SIZE> behindBlock{};
        std::span<const uint8_t> behind;
        bool behindWhole = false;
        if (std::fseek(file, static_cast<long>(tag), SEEK_SET) == 0 &&
            ReadBlock(file, behindBlock, behind, behindWhole) &&
            (ScanMp3(behind) || (behindWhole && ShortStream(behind, true))))
            type = AUDIO_MP3;
    }
    std::fclose(file);
    if (type == AUDIO_RAW && IsModule(b)) type = AUDIO_MOD;
    return Audio_Type = type;
}

// The formats the output can be handed: whole bytes per sample, at least one channel, a rate
// that fits the record.
bool FormatPlayable(uint32_t channels, uint32_t bits, uint32_t hz) {
    return channels >= 1 && channels <= 255 && bits >= 8 && bits <= 32 && bits % 8 == 0 && hz >= 1 && hz <= 0xFFFF;
}

}  // namespace

uint8_t Audio_Check(const char* path) {
    PlayerLock lk;
    return CheckLocked(path);
}

// ---- Loading ----
AudioSound* Audio_Load(const char* path) {
    auto* s = static_cast<AudioSound*>(std::calloc(1, sizeof(AudioSound)));
    if (!s) return nullptr;
    if (path) {
        std::strncpy(s->Name, path, sizeof s->Name - 1);
        s->Name[sizeof s->Name - 1] = '\0';
        const size_t length = std::strlen(path);
        s->FullName = static_cast<char*>(std::malloc(length + 1));
        if (s->FullName) std::memcpy(s->FullName, path, length + 1);
    }
    s->BufferSize = AUDIO_BUFFER_SIZE;

    PlayerLock lk;
    const uint8_t type = CheckLocked(path);
    if (type == AUDIO_NONE) return s;
    if (!s->FullName) return s;
    if (type == AUDIO_RAW) {
        if (!FormatPlayable(Audio_Channel, Audio_BPS, Audio_Hz) || (Audio_BPS != 8 && Audio_BPS != 16)) return s;
        s->Type = AUDIO_RAW;
        s->Channels = Audio_Channel;
        s->Hz = static_cast<uint16_t>(Audio_Hz);
        s->BPS = Audio_BPS;
    } else {
        const AudioCodec* codec = Audio_GetCodec(type);
        if (!CodecBuilt(codec)) return s;  // detected, but this build has no decoder for it
        const uint8_t slot = codec->SoundNumber();
        if (slot >= AUDIO_CODEC_SLOTS) return s;  // the codec's table is full
        codec->Load(path);
        AudioCodecFormat format{};
        if (codec->SoundNumber() == slot || !codec->Format(slot, &format)) return s;  // refused
        if (!FormatPlayable(format.Channels, format.BitsPerSample, format.SampleRate)) return s;
        s->Type = type;
        s->SoundNumber = slot;
        s->Decoded = 1;
        s->Generated = type == AUDIO_MOD;
        s->Channels = static_cast<uint8_t>(format.Channels);
        s->Hz = static_cast<uint16_t>(format.SampleRate);
        s->BPS = static_cast<uint8_t>(format.BitsPerSample);
        s->DataStart = format.DataStart;
    }
    s->Position = s->DataStart;
    LoadBuffersLocked(s, 1);
    bool twoBuffers;
    if (s->Generated) {
        twoBuffers = true;
    } else if (s->Decoded) {
        // Whether the decoded data fits one buffer is only known by decoding on.
        twoBuffers = s->Size1 > 0;
    } else {
        twoBuffers = s->FileSize > s->DataStart && s->FileSize - s->DataStart > s->BufferSize;
    }
    if (twoBuffers) {
        LoadBuffersLocked(s, 2);
        s->Active = (s->Generated || !s->Decoded || s->Size2 > 0) ? 1 : 0;
        if (!s->Active) {  // the whole sound fitted the first buffer
            std::free(s->Buffer2);
            s->Buffer2 = nullptr;
        }
    }
    if (!s->Buffer1) {
        s->Type = AUDIO_NONE;
        return s;
    }
    // While another sound plays, its output stays; Audio_Play points the output at this one.
    if (!Audio_Playing || !Audio_Current) SetOutput(s->Buffer1, s->Size1, s);
    return s;
}

void Audio_LoadBuffers(AudioSound* sound, uint8_t which) {
    if (!sound) return;
    PlayerLock lk;
    WaitForTurnEnd(lk);
    LoadBuffersLocked(sound, which);
}

void Audio_Decoding(FILE* file, AudioSound* sound, uint8_t which) {
    if (!sound || (which != 1 && which != 2)) return;
    PlayerLock lk;
    WaitForTurnEnd(lk);
    DecodeLocked(file, sound, which);
}

// ---- Playing ----
void Audio_Play(AudioSound* sound) {
    PlayerLock lk;
    if (!Playable(sound)) return;  // a refused load has nothing to hand the output
    Audio_Current = sound;
    PointOutputAt(sound);
    Audio_Playing = 1;
    g_ended = false;
    if (Audio_FirstPlay == 1 && AudioOutput_IsOpen()) {
        AudioOutput_Start();
        Audio_FirstPlay = 2;
    }
    g_wake.notify_all();
}

uint8_t Audio_Pause() {
    PlayerLock lk;
    const uint8_t previous = Audio_Playing;
    Audio_Playing = previous ? 0 : 1;
    g_ended = false;
    g_wake.notify_all();
    return previous;
}

void Audio_Stop() {
    PlayerLock lk;
    StopLocked(false);
}

void Audio_ReStart() {
    PlayerLock lk;
    if (Audio_Current) RewindLocked(Audio_Current);
    Audio_Playing = 1;
    g_ended = false;
    g_wake.notify_all();
}

uint8_t Audio_IsPlaying() {
    PlayerLock lk;
    return Audio_Playing ? 1 : 0;
}

void Audio_SetCurrent(AudioSound* sound) {
    PlayerLock lk;
    Audio_Current = sound;
}

void Audio_UnLoad(AudioSound* sound) {
    if (!sound) return;
    PlayerLock lk;
    WaitForTurnEnd(lk, sound);
    if (Audio_Current == sound) {
        Audio_Current = nullptr;
        Audio_Playing = 0;
    }
    if (Audio_Data && (Audio_Data == sound->Buffer1 || Audio_Data == sound->Buffer2)) SetOutput(nullptr, 0, nullptr);
    std::free(sound->Buffer1);
    std::free(sound->Buffer2);
    std::free(sound->FullName);
    std::free(sound);
}

void Audio_Destroy() {
    bool drain;
    {
        PlayerLock lk;
        g_quit = true;
        drain = g_ended;
        g_wake.notify_all();
    }
    AudioOutput_Close(drain);  // joins the output thread first
    PlayerLock lk;
    g_quit = false;
    g_busy = nullptr;
    if (Audio_FirstPlay == 2) Audio_FirstPlay = 1;
    static constexpr uint8_t kOrder[] = {AUDIO_WAV, AUDIO_MOD, AUDIO_MP3, AUDIO_VOC, AUDIO_AU, AUDIO_IFF, AUDIO_AIFF};
    for (uint8_t type : kOrder) {
        const AudioCodec* c = Audio_GetCodec(type);
        if (c && c->Destroy) c->Destroy();
    }
}

// ---- The output turn ----
void Audio_PlayBuffers() {
    PlayerLock lk;
    if (!Audio_Playing || !Audio_Data || g_busy) return;
    const uint8_t* data = Audio_Data;
    const uint32_t frameBytes = AudioOutput_FrameBytes();
    const uint32_t frames = frameBytes ? Audio_DataSize / frameBytes : 0;
    g_busy = Audio_Current;
    lk.get().unlock();
    if (frames) AudioOutput_Write(data, frames);
    lk.get().lock();
    g_busy = nullptr;
    g_turnDone.notify_all();
}

void Audio_SwapBuffers() {
    PlayerLock lk;
    WaitForTurnEnd(lk);
    SwapLocked();
}

void Audio_ReadBuffers() {
    PlayerLock lk;
    WaitForTurnEnd(lk);
    ReadLocked();
}

void Audio_Refresh() {}

bool AudioPlayer_Turn() {
    std::unique_lock lk(g_lock);
    g_wake.wait(lk, [] { return g_quit || (Audio_Playing && Audio_Current && g_waiters.load() == 0); });
    if (g_quit) return false;
    AudioSound* s = Audio_Current;
    const uint8_t* data = Audio_Data;
    // The device takes frames in its own format; only whole frames that the buffer holds.
    const uint32_t frameBytes = AudioOutput_FrameBytes();
    const uint32_t frames = frameBytes && data ? Audio_DataSize / frameBytes : 0;
    g_busy = s;
    lk.unlock();
    const bool written = frames == 0 || AudioOutput_Write(data, frames);
    lk.lock();
    if (Audio_Current == s) {
        SwapLocked();
        ReadLocked();
    }
    g_busy = nullptr;
    g_turnDone.notify_all();
    if (!written) {
        // A device that keeps refusing frames would make this loop spin; wait out the buffer's
        // playing time instead (or until asked to quit).
        const uint32_t rate = AudioOutput_Rate();
        const auto wait = std::chrono::milliseconds(rate ? uint64_t{frames} * 1000 / rate : 100);
        g_wake.wait_for(lk, wait, [] { return g_quit; });
    }
    return true;
}
