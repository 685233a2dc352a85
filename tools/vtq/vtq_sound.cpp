// vtq sound commands: info, decode and play, all through the sound player and its codecs.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/AIFF.h"
#include "audio/AU.h"
#include "audio/IFF.h"
#include "audio/MOD.h"
#include "audio/MP3.h"
#include "audio/VOC.h"
#include "audio/WAV.h"
#include "audio/audio.h"
#include "vtq.h"

namespace {

// Writes "vtq: FILE: reason" to standard error and returns exit status 1, so callers can report
// and exit in a single return statement.
int Fail(const char* file, const std::string& what) {
    std::fprintf(stderr, "vtq: %s: %s\n", file, what.c_str());
    return 1;
}

// A sound loaded into one slot of its codec for the length of a command.
struct CodecSound {
    const AudioCodec* codec = nullptr;
    uint8_t slot = 0;
    AudioCodecFormat format{};
    bool loaded = false;
    // The slot is read before Load, and a load counts as done only when the codec's sound number
    // has moved past that slot and Format then fills in the format for it. When the codec has no
    // free slot (slot at or past AUDIO_CODEC_SLOTS), nothing is loaded and `loaded` stays false.
    CodecSound(const AudioCodec* c, const char* path) : codec(c) {
        slot = codec->SoundNumber();
        if (slot >= AUDIO_CODEC_SLOTS) return;
        codec->Load(path);
        loaded = codec->SoundNumber() != slot && codec->Format(slot, &format);
    }
    // Destroy is called in every case, including when the constructor returned early or the load
    // failed.
    ~CodecSound() { codec->Destroy(); }
    // Copying is forbidden so that Destroy runs once for each loaded sound.
    CodecSound(const CodecSound&) = delete;
    CodecSound& operator=(const CodecSound&) = delete;
};

// Prints nothing when the codec has no header record for the slot. Samples per block appear only
// for the two ADPCM tags, and the coefficient count only for MS ADPCM.
void PrintWavFields(uint8_t slot) {
    const WAVHeaderRecord* h = WAV_GetHeader(slot);
    if (!h) return;
    std::printf("encoding: %s\n", WAV_FormatName(h->FormatTag));
    if (h->FileFormatTag == WAV_FORMAT_EXTENSIBLE) std::printf("extensible: yes\n");
    std::printf("stored bits: %u\n", h->StoredBits);
    std::printf("block align: %u\n", h->BlockAlign);
    if (h->FormatTag == WAV_FORMAT_MS_ADPCM || h->FormatTag == WAV_FORMAT_IMA_ADPCM)
        std::printf("samples per block: %u\n", h->SamplesPerBlock);
    if (h->FormatTag == WAV_FORMAT_MS_ADPCM) std::printf("coefficients: %u\n", h->NumCoef);
    std::printf("data start: %u\n", h->DataStart);
    std::printf("data bytes: %u\n", h->DataSize);
}

// Empty text prints no line at all, so tags the file does not carry leave no blank "name:"
// entries.
void PrintText(const char* name, const char* text) {
    if (text[0]) std::printf("%s: %s\n", name, text);
}

void PrintMp3Fields(uint8_t slot) {
    const MP3HeaderRecord* h = MP3_GetHeader(slot);
    if (!h) return;
    // The two-bit mask keeps each table index in the range 0 to 3, whatever the record holds.
    std::printf("version: %s\n", MP3_Version[h->Version & 3]);
    std::printf("layer: %s\n", MP3_Layer[h->Layer & 3]);
    // The record's BitRate comes from the table row of the stream's version: MPEG-2 and 2.5 have
    // rates of their own for the same index.
    if (h->BitRateIndex == 0 || h->BitRateIndex == 15)
        std::printf("bit rate: %s\n", MP3_BitRateStr[h->BitRateIndex]);
    else
        std::printf("bit rate: %u\n", h->BitRate / 1000);
    std::printf("mode: %s\n", MP3_Channels[h->Mode & 3]);
    // Each tag prefers the first field and falls back to the second when the first is empty. When
    // both are empty, PrintText prints no line.
    PrintText("title", h->Title[0] ? h->Title : h->Title1);
    PrintText("artist", h->Artist[0] ? h->Artist : h->Artist1);
    PrintText("album", h->Album[0] ? h->Album : h->Album1);
    PrintText("year", h->Year[0] ? h->Year : h->Year1);
    PrintText("comment", h->Comment[0] ? h->Comment : h->Comment1);
}

void PrintModFields(uint8_t slot) {
    const ModHeader* h = MOD_GetHeader(slot);
    if (!h) return;
    std::printf("title: %s\n", h->Title);
    std::printf("layout: %s\n", MOD_LayoutName(h));
    std::printf("signature: %02X %02X %02X %02X\n", uint8_t(h->Signature[0]), uint8_t(h->Signature[1]),
                uint8_t(h->Signature[2]), uint8_t(h->Signature[3]));
    std::printf("tracks: %u\n", h->Tracks);
    std::printf("song length: %u\n", h->SongLength);
    std::printf("patterns: %u\n", h->Patterns);
    // Listing starts at index 1, so entry 0 is never printed. Entries with zero length and no name
    // are skipped as unused.
    for (int i = 1; i < h->SampleSlots; ++i) {
        const ModSample& m = h->Samples[i];
        if (m.Length == 0 && !m.Name[0]) continue;
        std::printf("sample %d: \"%s\" %d bytes, volume %u, finetune %d", i, m.Name, m.Length, m.Volume, m.FineTune);
        if (m.LoopEnd > 2 && m.LoopLength > 0) std::printf(", loop %d+%d", m.LoopStart, m.LoopLength);
        std::printf("\n");
    }
    // Frames of one pass divided by the header's rate give seconds. For example, 88200 frames at
    // 44100 Hz prints "2.000 s".
    std::printf("duration: %.3f s\n", static_cast<double>(MOD_PassFrames(slot)) / h->Hz);
}

void PrintVocFields(uint8_t slot) {
    const VOCHeaderRecord* h = VOC_GetHeader(slot);
    if (!h) return;
    std::printf("encoding: %s\n", VOC_CodecName(h->Codec));
    // The high byte is the major number and the low byte is the minor number, shown as two digits:
    // 0x010A prints "1.10".
    std::printf("version: %u.%02u\n", h->Version >> 8, h->Version & 0xFF);
    std::printf("blocks: %u\n", h->Blocks);
    std::printf("stretches: %u\n", h->SegmentCount);  // sound and silence pieces in play order
    std::printf("data start: %u\n", h->DataStart);
}

void PrintAuFields(uint8_t slot) {
    const AUHeaderRecord* h = AU_GetHeader(slot);
    if (!h) return;
    std::printf("encoding: %s\n", AU_EncodingName(h->Encoding));
    std::printf("data start: %u\n", h->DataStart);
    // The AU_UNKNOWN_SIZE value is printed as "unknown" rather than as a number. The bytes
    // actually found follow on the next line.
    if (h->DataSize == AU_UNKNOWN_SIZE)
        std::printf("data size: unknown\n");
    else
        std::printf("data size: %u\n", h->DataSize);
    std::printf("data bytes: %u\n", h->DataBytes);
}

void PrintIffFields(uint8_t slot) {
    const IFFHeaderRecord* h = IFF_GetHeader(slot);
    if (!h) return;
    static const char* const kCompression[] = {"none", "fibonacci delta", "exponential delta"};
    // Values of 3 and above would run past the three names, so they print "unknown".
    std::printf("compression: %s\n", h->Compression < 3 ? kCompression[h->Compression] : "unknown");
    std::printf("one-shot samples: %u\n", h->OneShotHiSamples);
    std::printf("repeat samples: %u\n", h->RepeatHiSamples);
    std::printf("octaves: %u\n", h->Octaves);
    PrintText("annotation", h->Annotation);
    std::printf("data start: %u\n", h->DataStart);
    std::printf("data bytes: %u\n", h->BodyBytes);
}

void PrintAiffFields(uint8_t slot) {
    const AIFFHeaderRecord* h = AIFF_GetHeader(slot);
    if (!h) return;
    if (h->IsAifc) {
        std::printf("compression: %s\n", h->CompressionType);
        PrintText("compression name", h->CompressionName);
    }
    std::printf("sample size: %u\n", h->SampleSize);
    std::printf("sample frames: %u\n", h->SampleFrames);
    std::printf("data start: %u\n", h->DataStart);
    std::printf("data bytes: %u\n", h->DataBytes);
}

// The common fields come from the format that Format filled in when the sound loaded. The
// per-format fields are then chosen by codec type. A type with no branch here prints only the
// common fields.
int Info(const CodecSound& sound) {
    std::printf("format: %s\n", sound.codec->Name);
    std::printf("channels: %u\n", sound.format.Channels);
    std::printf("rate: %u\n", sound.format.SampleRate);
    std::printf("bits: %u\n", sound.format.BitsPerSample);
    if (sound.codec->Type == AUDIO_WAV) PrintWavFields(sound.slot);
    if (sound.codec->Type == AUDIO_MP3) PrintMp3Fields(sound.slot);
    if (sound.codec->Type == AUDIO_MOD) PrintModFields(sound.slot);
    if (sound.codec->Type == AUDIO_VOC) PrintVocFields(sound.slot);
    if (sound.codec->Type == AUDIO_AU) PrintAuFields(sound.slot);
    if (sound.codec->Type == AUDIO_IFF) PrintIffFields(sound.slot);
    if (sound.codec->Type == AUDIO_AIFF) PrintAiffFields(sound.slot);
    return 0;
}

// Least significant byte first. Value 0x12345678 with 4 bytes appends 78 56 34 12, and with 2
// bytes it appends only 78 56.
void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A canonical PCM WAV header for `dataBytes` of interleaved samples.
std::vector<uint8_t> WavHeader(const AudioCodecFormat& f, uint32_t dataBytes) {
    // Bytes per sample frame. For example, 2 channels of 16 bits give 4, so at 44100 Hz the byte
    // rate written below is 176400.
    const uint32_t align = f.Channels * (f.BitsPerSample / 8);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // 36 covers "WAVE", the 8 + 16 byte fmt chunk and the 8-byte data chunk header. The pad byte
    // is counted here but not in the data size: 1001 data bytes give 36 + 1001 + 1 = 1038.
    PutLE(h, 36 + dataBytes + (dataBytes & 1), 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(h, 16, 4);
    PutLE(h, WAV_FORMAT_PCM, 2);
    PutLE(h, f.Channels, 2);
    PutLE(h, f.SampleRate, 4);
    PutLE(h, f.SampleRate * align, 4);
    PutLE(h, align, 2);
    PutLE(h, f.BitsPerSample, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    PutLE(h, dataBytes, 4);
    return h;
}

// Reopens the file, seeks to the codec's data start and calls Decoding until it returns no bytes
// or reports more than the buffer holds. All PCM is gathered in memory before the output is
// opened, so a failed decode leaves no partial file.
int Decode(const char* path, const char* outPath, const CodecSound& sound) {
    FILE* in = std::fopen(path, "rb");
    if (!in) return Fail(path, Vtq_CannotRead(errno));
    std::fseek(in, static_cast<long>(sound.format.DataStart), SEEK_SET);
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
    for (;;) {
        uint32_t size = AUDIO_BUFFER_SIZE;
        sound.codec->Decoding(in, buffer.data(), &size, sound.slot);
        if (size == 0 || size > AUDIO_BUFFER_SIZE) break;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + size);
        // Checked after each chunk, so at the end the size stays below 0xFFFFFFF0 -
        // AUDIO_BUFFER_SIZE. That keeps both the 32-bit data size and the RIFF size 36 + size +
        // pad from overflowing.
        if (pcm.size() > 0xFFFFFFF0u - AUDIO_BUFFER_SIZE) {
            std::fclose(in);
            return Fail(path, "decodes to more than a WAV file can hold");
        }
    }
    std::fclose(in);
    FILE* out = std::fopen(outPath, "wb");
    if (!out) return Fail(outPath, "cannot be written");
    const std::vector<uint8_t> header = WavHeader(sound.format, static_cast<uint32_t>(pcm.size()));
    // A sound that decodes to nothing still makes a valid WAV file: the header alone.
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
              (pcm.empty() || std::fwrite(pcm.data(), 1, pcm.size(), out) == pcm.size());
    // An odd-length data chunk is followed by one zero byte, which keeps the RIFF chunks on even
    // offsets.
    if (pcm.size() & 1) ok = ok && std::fputc(0, out) != EOF;
    // fclose is evaluated first, so the file is closed even after a failed write. Its result also
    // counts, because buffered data may only fail to reach the disk on close.
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : Fail(outPath, "cannot be written");
}

// The reason the player refused a sound that its codec may still read.
std::string WhyNotPlayable(const char* path) {
    // Detects and loads the file again through its codec alone, to tell three cases apart: not
    // decodable at all, a rate too high for the player, or some other format the device is
    // refused.
    const uint8_t type = Audio_Check(path);
    const std::string name = Audio_TypeName(type);
    const AudioCodec* codec = Audio_GetCodec(type);
    if (!codec || !codec->Load) return name + " sound could not be decoded";
    CodecSound sound(codec, path);
    if (!sound.loaded) return name + " sound could not be decoded";
    if (sound.format.SampleRate > 0xFFFF)
        return name + " sound at " + std::to_string(sound.format.SampleRate) + " Hz is above the player's 65535 Hz";
    return name + " sound has a format the player cannot hand to the device";
}

// The options of `play` (argv[3] on): the loop count, 1 when not given; -1 after reporting a
// mistake.
long PlayLoops(int argc, char** argv) {
    // Each --loop must be followed by its count, and a later one overrides an earlier one. The
    // checks reject an empty count, trailing text ("3x") and anything outside 0 to 255 ("-1",
    // "256").
    long loops = 1;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--loop") != 0) {
            Fail(argv[i], "unknown option (only --loop N)");
            return -1;
        }
        if (i + 1 == argc) {
            Fail(argv[i], "the loop count is missing (0 to 255)");
            return -1;
        }
        char* end = nullptr;
        loops = std::strtol(argv[++i], &end, 10);
        if (!end || *end || end == argv[i] || loops < 0 || loops > 255) {
            Fail(argv[i], "loop count must be 0 to 255");
            return -1;
        }
    }
    return loops;
}

int Play(const char* path, long loops) {
    // A null sound or one of type AUDIO_NONE means the player refused the file. WhyNotPlayable
    // then works out the reason separately.
    AudioSound* sound = Audio_Load(path);
    if (!sound || sound->Type == AUDIO_NONE) {
        Audio_UnLoad(sound);
        return Fail(path, WhyNotPlayable(path));
    }
    // The device is opened in the sound's own format: nothing converts on the way.
    Audio_Init(sound->Channels);
    Audio_SetMixer(sound->BPS, sound->Hz, 32768, 32768);
    if (!Audio_IsOpen()) {
        Audio_UnLoad(sound);
        Audio_Destroy();
        return Fail(path, "no sound device could be opened");
    }
    // PlayLoops has already limited the count to 0 to 255, so the narrowing to uint8_t loses
    // nothing.
    Audio_SetLoop(static_cast<uint8_t>(loops));
    Audio_Play(sound);
    while (Audio_IsPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reached only after Audio_IsPlaying turns false, polled every 10 ms. The sound is unloaded
    // before the device is destroyed.
    Audio_UnLoad(sound);
    Audio_Destroy();
    return 0;
}

}  // namespace

// Returns -1 for files without a sound signature, and for command names it does not handle, so
// main can report the file as unrecognised.
int Vtq_SoundCommand(int argc, char** argv) {
    if (argc < 3) return -1;
    const char* command = argv[1];
    const char* path = argv[2];
    // The options first: a mistake in them is reported whatever the file holds.
    long loops = 1;
    // Play options are parsed before the file is examined.
    if (!std::strcmp(command, "play") && (loops = PlayLoops(argc, argv)) < 0) return 1;
    const uint8_t type = Audio_Check(path);
    // Raw data carries no signature, so it is passed back like an unknown file rather than guessed
    // at.
    if (type == AUDIO_RAW || type == AUDIO_NONE) return -1;  // no sound signature
    const AudioCodec* codec = Audio_GetCodec(type);
    if (!codec || !codec->Load) return Fail(path, std::string(Audio_TypeName(type)) + " sound files are not supported");
    // These settings are made before either Play or CodecSound loads the module.
    if (type == AUDIO_MOD) {
        // Modules are synthesised in the player's format: CD quality, one pass of the song.
        Audio_SetChannel(2);
        Audio_SetHz(44100);
        Audio_SetBPS(16);
    }
    // Playback goes through the player's own loader; only info and decode load the file into a
    // codec slot.
    if (!std::strcmp(command, "play")) return Play(path, loops);
    CodecSound sound(codec, path);
    if (!sound.loaded) return Fail(path, std::string(codec->Name) + " sound could not be decoded");
    if (!std::strcmp(command, "info")) return Info(sound);
    if (!std::strcmp(command, "decode")) {
        if (argc < 4) return Fail(path, "decode needs an output file");
        return Decode(path, argv[3], sound);
    }
    // Reached only for commands other than play, info and decode.
    return -1;
}
