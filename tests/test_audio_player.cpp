// labels: threads
// The sound player through a real ALSA configuration: `default` is a file sink whose raw output
// the tests read back. Loop counts, seamless repetition, whole frames, refused loads, unloading
// while the output runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "audio/MP3.h"
#include "audio/WAV.h"
#include "audio/audio.h"
#include "test_audio_fixtures.h"

using namespace audiotest;
using namespace vtqtest;

namespace {

// A HOME of the test's own whose .asoundrc sends `default` to a raw file. Set before the first
// ALSA call of the process, since libasound reads its configuration once.
class AlsaFileSink : public testing::Environment {
public:
    static std::string Output() { return Dir().Path() + "/out.raw"; }
    static ScratchDir& Dir() {
        static ScratchDir dir;
        return dir;
    }
    void SetUp() override {
        const std::string rc = AlsaFileSinkEntry("!default", Output());
        WriteFile(Dir() / ".asoundrc", Bytes(rc.begin(), rc.end()));
        setenv("HOME", Dir().Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
};
[[maybe_unused]] testing::Environment* const g_sink = testing::AddGlobalTestEnvironment(new AlsaFileSink);

class AudioPlayer : public testing::Test {
protected:
    ScratchDir dir;
    void SetUp() override {
        if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        std::remove(AlsaFileSink::Output().c_str());
    }
    void TearDown() override {
        Audio_Stop();
        Audio_Destroy();
    }

    // A sox fixture and sox's own decoding of it.
    std::string Make(const std::string& name, const std::string& options, int channels, const char* frames,
                     Bytes* reference, const char* refOptions = "-b 16 -e signed") {
        const std::string path = dir / name;
        EXPECT_EQ(Shell("sox -r 8000 -c " + std::to_string(channels) + " -n " + options + " " + path + " synth " +
                        frames + " sine 100-1900 sine 777 vol 0.6"),
                  0);
        EXPECT_EQ(Shell("sox " + path + " -t raw " + refOptions + " -L " + (dir / "ref.raw")), 0);
        *reference = ReadFile(dir / "ref.raw");
        EXPECT_GT(reference->size(), 100u) << name;
        return path;
    }

    // Opens the device, plays the file `loops` times and returns what reached the device.
    Bytes PlayThrough(const std::string& path, uint8_t loops, uint8_t channels = 2, uint8_t bits = 16) {
        std::remove(AlsaFileSink::Output().c_str());
        Audio_Init(channels);
        Audio_SetMixer(bits, 8000, 32768, 32768);
        EXPECT_EQ(Audio_IsOpen(), 1);
        AudioSound* s = Audio_Load(path.c_str());
        EXPECT_NE(s->Type, AUDIO_NONE);
        Audio_SetLoop(loops);
        Audio_Play(s);
        EXPECT_TRUE(WaitUntil([] { return !Audio_IsPlaying(); }));
        Audio_UnLoad(s);
        Audio_Destroy();
        return ReadFile(AlsaFileSink::Output());
    }
};

Bytes Times(const Bytes& pcm, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

// Sizes around the 64 KiB buffer; the ADPCM file is under 64 KiB but decodes to more.
struct SoundCase {
    const char* name;
    const char* options;
    const char* frames;
    uint8_t expectedActive;  // after loading: 0 single buffer, 1 double-buffered
};
const SoundCase kSounds[] = {
    {"single buffer", "-b 16", "2500s", 0},           {"exactly one buffer", "-b 16", "16384s", 0},
    {"one and a half buffers", "-b 16", "24576s", 1}, {"exactly two buffers", "-b 16", "32768s", 1},
    {"short ima adpcm", "-e ima-adpcm", "40000s", 1},
};

TEST_F(AudioPlayer, LoopCountPlaysEverySampleNTimes) {
    for (const SoundCase& c : kSounds) {
        Bytes pcm;
        const std::string path = Make("sound.wav", c.options, 2, c.frames, &pcm);
        AudioSound* probe = Audio_Load(path.c_str());
        EXPECT_EQ(probe->Active, c.expectedActive) << c.name;
        EXPECT_EQ(probe->Buffer2 != nullptr, c.expectedActive != 0) << c.name;
        Audio_UnLoad(probe);
        for (int loops : {1, 2, 3}) {
            const Bytes out = PlayThrough(path, static_cast<uint8_t>(loops));
            EXPECT_EQ(out.size(), pcm.size() * loops) << c.name << " x" << loops;
            EXPECT_TRUE(out == Times(pcm, loops)) << c.name << " x" << loops;
        }
    }
}

// Loop 0 repeats without a gap or a repeated buffer: the output is the sound over and over.
// The file sink takes frames at once, so a short wait already yields many repetitions; the
// wait only grows when too few came out.
TEST_F(AudioPlayer, LoopZeroRepeatsSeamlessly) {
    for (const SoundCase& c : kSounds) {
        Bytes pcm;
        const std::string path = Make("sound.wav", c.options, 2, c.frames, &pcm);
        Bytes out;
        for (int wait = 1; wait <= 20000 && out.size() <= 3 * pcm.size(); wait *= 2) {
            std::remove(AlsaFileSink::Output().c_str());
            Audio_Init(2);
            Audio_SetMixer(16, 8000, 32768, 32768);
            AudioSound* s = Audio_Load(path.c_str());
            Audio_SetLoop(0);
            Audio_Play(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            EXPECT_EQ(Audio_IsPlaying(), 1) << c.name;
            Audio_Stop();
            Audio_UnLoad(s);
            Audio_Destroy();
            out = ReadFile(AlsaFileSink::Output());
        }
        ASSERT_GT(out.size(), 3 * pcm.size()) << c.name;
        size_t mismatch = out.size();
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != pcm[i % pcm.size()]) {
                mismatch = i;
                break;
            }
        EXPECT_EQ(mismatch, out.size()) << c.name << ": repetition breaks at byte " << mismatch << " of " << out.size();
    }
}

// The device reads frames of its own format. A sound with narrower frames hands over only the
// whole device frames that each buffer holds, never bytes past it.
TEST_F(AudioPlayer, DeviceTakesOnlyWholeFramesOfItsFormat) {
    for (const char* frames : {"1001s", "70001s"}) {
        Bytes pcm;
        const std::string path = Make("narrow.wav", "-b 8 -e unsigned", 1, frames, &pcm, "-b 8 -e unsigned");
        const Bytes out = PlayThrough(path, 1, 2, 16);
        Bytes expected;
        for (size_t start = 0; start < pcm.size(); start += AUDIO_BUFFER_SIZE) {
            const size_t inBuffer = std::min<size_t>(AUDIO_BUFFER_SIZE, pcm.size() - start);
            expected.insert(expected.end(), pcm.begin() + static_cast<long>(start),
                            pcm.begin() + static_cast<long>(start + inBuffer / 4 * 4));
        }
        EXPECT_EQ(out.size(), expected.size()) << frames;
        EXPECT_TRUE(out == expected) << frames;
    }
}

// A full buffer of one-byte frames holds 65,536 frames, one more than the 16-bit frame count
// can say; the device still gets all of them.
TEST_F(AudioPlayer, FullBufferOfOneByteFramesPlaysWhole) {
    Bytes pcm;
    const std::string path = Make("bytes.wav", "-b 8 -e unsigned", 1, "70000s", &pcm, "-b 8 -e unsigned");
    AudioSound* probe = Audio_Load(path.c_str());
    EXPECT_EQ(probe->Size1, AUDIO_BUFFER_SIZE);
    EXPECT_EQ(Audio_DataTime, 65535);  // saturated
    Audio_UnLoad(probe);
    const Bytes out = PlayThrough(path, 2, 1, 8);
    EXPECT_EQ(out.size(), 2 * pcm.size());
    EXPECT_TRUE(out == Times(pcm, 2));
}

TEST_F(AudioPlayer, UnLoadWhilePlayingWaitsForTheOutput) {
    Bytes pcm;
    const std::string path = Make("sound.wav", "-b 16", 2, "24576s", &pcm);
    Audio_Init(2);
    Audio_SetMixer(16, 8000, 32768, 32768);
    for (int round = 0; round < 5; ++round) {
        AudioSound* s = Audio_Load(path.c_str());
        Audio_SetLoop(0);
        Audio_Play(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(round));
        Audio_UnLoad(s);  // no stop first: the player stops the sound it frees
        EXPECT_EQ(Audio_IsPlaying(), 0);
        EXPECT_EQ(Audio_Current, nullptr);
    }
    Audio_Destroy();
    const auto written = std::filesystem::file_size(AlsaFileSink::Output());
    EXPECT_GT(written, 0u);
    EXPECT_EQ(written % 4, 0u);
}

TEST_F(AudioPlayer, RefusedLoadsComeBackEmptyAndUnloadSafely) {
    auto text = [](std::initializer_list<std::pair<size_t, const char*>> parts, size_t size) {
        Bytes b(size, 0x11);
        for (const auto& [at, t] : parts) std::memcpy(b.data() + at, t, std::strlen(t));
        return b;
    };
    Bytes voc = text({{0, "Creative Voice File"}}, 3000);
    voc[19] = 0x1A;
    voc[20] = 26;
    voc[21] = 0;
    Bytes zeroChannels = Riff({Chunk("fmt ", FmtBody(1, 0, 8000, 16, 2)), Chunk("data", Bytes(100, 0))});
    Bytes fastRate = Riff({Chunk("fmt ", FmtBody(1, 1, 96000, 16)), Chunk("data", Bytes(100, 0))});
    struct Case {
        const char* name;
        Bytes file;
        uint8_t rawBits;
    };
    const std::vector<Case> cases = {
        {"module detected, no module codec", text({{1080, "M.K."}}, 3000), 8},
        {"small raw file of 4-bit samples", Bytes(500, 0x11), 4},
        {"voc", voc, 8},
        {"au", text({{0, ".snd"}}, 3000), 8},
        {"iff", text({{0, "FORM"}, {8, "8SVX"}}, 3000), 8},
        {"aiff", text({{0, "FORM"}, {8, "AIFF"}}, 3000), 8},
        {"wav without channels", zeroChannels, 8},
        {"wav rate above the record's range", fastRate, 8},
        {"raw of 4-bit samples", Bytes(5000, 0x11), 4},
        {"raw of 24-bit samples", Bytes(5000, 0x11), 24},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "refused.bin", c.file);
        Audio_SetBPS(c.rawBits);
        AudioSound* s = Audio_Load((dir / "refused.bin").c_str());
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->Type, AUDIO_NONE) << c.name;
        EXPECT_EQ(s->Buffer1, nullptr) << c.name;
        Audio_Play(s);  // nothing to hand the output
        EXPECT_EQ(Audio_IsPlaying(), 0) << c.name;
        Audio_UnLoad(s);
    }
    AudioSound* missing = Audio_Load((dir / "absent.wav").c_str());
    EXPECT_EQ(missing->Type, AUDIO_NONE);
    Audio_UnLoad(missing);
    Audio_UnLoad(nullptr);
    Audio_SetBPS(8);
}

TEST_F(AudioPlayer, FullCodecTableRefusesTheLoad) {
    Bytes pcm;
    const std::string path = Make("sound.wav", "-b 16", 1, "100s", &pcm);
    std::vector<AudioSound*> sounds;
    for (int i = 0; i < AUDIO_CODEC_SLOTS; ++i) {
        sounds.push_back(Audio_Load(path.c_str()));
        EXPECT_EQ(sounds.back()->Type, AUDIO_WAV) << i;
        EXPECT_EQ(sounds.back()->SoundNumber, i);
    }
    AudioSound* extra = Audio_Load(path.c_str());
    EXPECT_EQ(extra->Type, AUDIO_NONE);
    EXPECT_EQ(extra->Buffer1, nullptr);
    Audio_UnLoad(extra);
    for (AudioSound* s : sounds) Audio_UnLoad(s);
    Audio_Destroy();  // frees the codec's records: the table is empty again
    AudioSound* again = Audio_Load(path.c_str());
    EXPECT_EQ(again->Type, AUDIO_WAV);
    EXPECT_EQ(again->SoundNumber, 0);
    Audio_UnLoad(again);
}

TEST_F(AudioPlayer, MixerOpensOnceAndPlayBeforeItStartsNothing) {
    Bytes pcm;
    const std::string path = Make("sound.wav", "-b 16", 2, "3000s", &pcm);
    Audio_Init(2);
    AudioSound* s = Audio_Load(path.c_str());
    Audio_SetLoop(1);
    Audio_Play(s);  // no device yet: marked as playing, no output
    EXPECT_EQ(Audio_IsPlaying(), 1);
    EXPECT_EQ(Audio_FirstPlay, 1);
    Audio_Stop();
    Audio_SetMixer(16, 8000, 32768, 32768);
    Audio_SetMixer(8, 11025, 0, 0);  // the device is open: nothing changes
    EXPECT_EQ(Audio_Hz, 8000u);
    EXPECT_EQ(Audio_BPS, 16);
    Audio_SetLoop(1);
    Audio_Play(s);
    EXPECT_TRUE(WaitUntil([] { return !Audio_IsPlaying(); }));
    EXPECT_EQ(Audio_FirstPlay, 2);
    Audio_UnLoad(s);
    Audio_Destroy();
    EXPECT_TRUE(ReadFile(AlsaFileSink::Output()) == pcm);
}

// Raw files hold signed samples, 16-bit ones big-endian; the player turns them into its output
// format as sox converts signed 8-bit to unsigned.
TEST_F(AudioPlayer, RawSoundsTakeTheSettingsFormat) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    Bytes raw(70000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + 3);
    raw[0] = 0x00;
    raw[1] = 0x80;
    raw[2] = 0xFF;
    WriteFile(dir / "sound.raw", raw);
    ASSERT_EQ(Audio_Check((dir / "sound.raw").c_str()), AUDIO_RAW);
    Audio_SetChannel(1);
    Audio_SetHz(8000);
    Audio_SetBPS(8);
    AudioSound* s = Audio_Load((dir / "sound.raw").c_str());
    ASSERT_EQ(s->Type, AUDIO_RAW);
    EXPECT_EQ(s->Channels, 1);
    EXPECT_EQ(s->Hz, 8000);
    EXPECT_EQ(s->BPS, 8);
    EXPECT_EQ(s->Active, 1);  // larger than one buffer
    ASSERT_EQ(s->Size1, AUDIO_BUFFER_SIZE);
    ASSERT_EQ(Shell("sox -t s8 -r 8000 -c 1 " + (dir / "sound.raw") + " -t u8 " + (dir / "u8.raw")), 0);
    const Bytes unsignedBytes = ReadFile(dir / "u8.raw");
    ASSERT_EQ(unsignedBytes.size(), raw.size());
    EXPECT_EQ(s->Buffer1[2], 0x7F);  // -1 stays just below silence, not +1 above it
    for (size_t i = 0; i < s->Size1; ++i) ASSERT_EQ(s->Buffer1[i], unsignedBytes[i]) << i;
    ASSERT_EQ(s->Size2, raw.size() - AUDIO_BUFFER_SIZE);
    Audio_UnLoad(s);

    Audio_SetBPS(16);
    WriteFile(dir / "odd.raw", Bytes(raw.begin(), raw.begin() + 2001));
    s = Audio_Load((dir / "odd.raw").c_str());
    ASSERT_EQ(s->Type, AUDIO_RAW);
    EXPECT_EQ(s->Active, 0);
    ASSERT_EQ(s->Size1, 2000u);  // whole samples only
    for (size_t i = 0; i < 2000; i += 2) {
        ASSERT_EQ(s->Buffer1[i], raw[i + 1]);
        ASSERT_EQ(s->Buffer1[i + 1], raw[i]);
    }
    Audio_UnLoad(s);
    Audio_SetBPS(8);
}

// The record keeps 63 characters of the name, refills open the whole path.
TEST_F(AudioPlayer, LongPathsPlay) {
    std::string deep = dir.Path();
    while (deep.size() < 90) {
        deep += "/subdirectory";
        mkdir(deep.c_str(), 0700);
    }
    Bytes pcm;
    const std::string made = Make("sound.wav", "-b 16", 2, "24576s", &pcm);
    const std::string path = deep + "/sound.wav";
    ASSERT_EQ(std::rename(made.c_str(), path.c_str()), 0);
    AudioSound* s = Audio_Load(path.c_str());
    EXPECT_EQ(std::strlen(s->Name), 63u);
    EXPECT_EQ(std::string(s->Name), path.substr(0, 63));
    Audio_UnLoad(s);
    const Bytes out = PlayThrough(path, 2);
    EXPECT_TRUE(out == Times(pcm, 2));
}

}  // namespace

namespace {

// Pausing and resuming at any moment neither loses nor repeats a byte. The sound repeats while
// it is paused and resumed; a count of 1 set at the end finishes the pass in progress, so what
// reached the device is whole passes of the sound.
TEST_F(AudioPlayer, PauseAndResumeKeepEveryByteOnce) {
    for (const SoundCase& c : kSounds) {
        Bytes pcm;
        const std::string path = Make("sound.wav", c.options, 2, c.frames, &pcm);
        std::remove(AlsaFileSink::Output().c_str());
        Audio_Init(2);
        Audio_SetMixer(16, 8000, 32768, 32768);
        AudioSound* s = Audio_Load(path.c_str());
        Audio_SetLoop(0);
        Audio_Play(s);
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(Audio_Pause(), 1);
            std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
            EXPECT_EQ(Audio_Pause(), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(50 * i));
        }
        Audio_SetLoop(1);
        EXPECT_TRUE(WaitUntil([] { return !Audio_IsPlaying(); }));
        Audio_UnLoad(s);
        Audio_Destroy();
        const Bytes out = ReadFile(AlsaFileSink::Output());
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out.size() % pcm.size(), 0u) << c.name;
        EXPECT_TRUE(out == Times(pcm, static_cast<int>(out.size() / pcm.size()))) << c.name;
    }
}

// After the end, a restart with a new count plays the sound again from its start.
TEST_F(AudioPlayer, ReStartAfterTheEndPlaysAgain) {
    for (const SoundCase& c : kSounds) {
        Bytes pcm;
        const std::string path = Make("sound.wav", c.options, 2, c.frames, &pcm);
        std::remove(AlsaFileSink::Output().c_str());
        Audio_Init(2);
        Audio_SetMixer(16, 8000, 32768, 32768);
        AudioSound* s = Audio_Load(path.c_str());
        Audio_SetLoop(1);
        Audio_Play(s);
        EXPECT_TRUE(WaitUntil([] { return !Audio_IsPlaying(); }));
        Audio_SetLoop(1);
        Audio_ReStart();
        EXPECT_TRUE(WaitUntil([] { return !Audio_IsPlaying(); }));
        Audio_UnLoad(s);
        Audio_Destroy();
        EXPECT_TRUE(ReadFile(AlsaFileSink::Output()) == Times(pcm, 2)) << c.name;
    }
}

// What the MP3 codec makes of a file in one pass from a fresh load.
Bytes CodecDecoding(const std::string& path) {
    Bytes all;
    const uint8_t slot = MP3_SoundNumber;
    MP3_Load(path.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    Bytes buffer(AUDIO_BUFFER_SIZE);
    for (int guard = 0; f && MP3_GetHeader(slot) && guard < 10000; ++guard) {
        uint32_t n = AUDIO_BUFFER_SIZE;
        MP3_Decoding(f, buffer.data(), &n, slot);
        if (n == 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    if (f) std::fclose(f);
    MP3_Destroy();
    return all;
}

// A restart in the middle of a sound: after the buffers already filled, the device gets the
// sound from its first sample, with nothing that the codec had decoded past those buffers; and
// the rewind at the end of the data (a count of 2) starts it afresh again. The restart comes
// before the device is open, so where it falls does not depend on the output's pace.
TEST_F(AudioPlayer, ReStartAndLoopBeginAtTheFirstSampleWithNothingOfTheOldPosition) {
    struct Case {
        const char* name;
        const char* wavOptions;  // the sox fixture, or its source when lameOptions is set
        const char* lameOptions;
    };
    // lame -t writes no gapless tag: no samples are trimmed at the start, so a decoder that kept
    // its state across the rewind would show it in the first samples.
    const Case cases[] = {{"pcm", "-b 16", nullptr},
                          {"ima adpcm", "-e ima-adpcm", nullptr},
                          {"mp3 with lame's tag", "-b 16", ""},
                          {"mp3 without it", "-b 16", "-t"},
                          {"mp3 behind an id3v2 tag", "-b 16", "--add-id3v2 --tt Quorvex"}};
    for (const Case& c : cases) {
        if (c.lameOptions && !HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
        Bytes pcm;
        std::string path = Make("sound.wav", c.wavOptions, 2, "40000s", &pcm);
        if (c.lameOptions) {
            const std::string mp3 = dir / "sound.mp3";
            ASSERT_EQ(Shell(std::string("lame --quiet -b 64 ") + c.lameOptions + " " + path + " " + mp3), 0);
            path = mp3;
            pcm = CodecDecoding(path);
        }
        ASSERT_GT(pcm.size(), 2u * AUDIO_BUFFER_SIZE) << c.name;
        std::remove(AlsaFileSink::Output().c_str());
        Audio_Init(2);
        AudioSound* s = Audio_Load(path.c_str());
        ASSERT_EQ(s->Active, 1) << c.name;
        const uint32_t filled = s->Size1 + s->Size2;
        Audio_Play(s);  // no device yet: nothing is written
        Audio_ReStart();
        Audio_Stop();
        Audio_SetMixer(16, 8000, 32768, 32768);
        Audio_SetLoop(2);
        Audio_Play(s);
        EXPECT_TRUE(WaitUntil([] { return !Audio_IsPlaying(); })) << c.name;
        Audio_UnLoad(s);
        Audio_Destroy();
        Bytes expected(pcm.begin(), pcm.begin() + filled);
        for (int pass = 0; pass < 2; ++pass) expected.insert(expected.end(), pcm.begin(), pcm.end());
        const Bytes out = ReadFile(AlsaFileSink::Output());
        EXPECT_EQ(out.size(), expected.size()) << c.name;
        size_t differ = 0;
        while (differ < std::min(out.size(), expected.size()) && out[differ] == expected[differ]) ++differ;
        EXPECT_EQ(differ, expected.size()) << c.name << ": first difference at byte " << differ;
    }
}

// Switching the current sound leaves the output buffer alone; the new sound's buffers follow
// from the next turn.
TEST_F(AudioPlayer, SetCurrentKeepsTheOutputBuffer) {
    Bytes pcm;
    const std::string path = Make("sound.wav", "-b 16", 2, "3000s", &pcm);
    AudioSound* a = Audio_Load(path.c_str());
    AudioSound* b = Audio_Load(path.c_str());
    Audio_Play(a);
    Audio_Stop();
    EXPECT_EQ(Audio_Current, a);
    EXPECT_EQ(Audio_Data, a->Buffer1);
    Audio_SetCurrent(b);
    EXPECT_EQ(Audio_Current, b);
    EXPECT_EQ(Audio_Data, a->Buffer1);
    Audio_UnLoad(a);  // the output no longer points into a freed buffer
    EXPECT_EQ(Audio_Data, nullptr);
    EXPECT_EQ(Audio_DataSize, 0u);
    Audio_UnLoad(b);
    EXPECT_EQ(Audio_Current, nullptr);
}

// Every public call made at random while the output runs: the sanitizers watch the shared state,
// and the device only ever gets whole frames.
TEST_F(AudioPlayer, CallsWhilePlayingAreSafe) {
    Bytes pcmA, pcmB;
    const std::string a = Make("a.wav", "-b 16", 2, "24576s", &pcmA);
    const std::string b = Make("b.wav", "-e ima-adpcm", 2, "30000s", &pcmB);
    Audio_Init(2);
    Audio_SetMixer(16, 8000, 32768, 32768);
    AudioSound* soundA = Audio_Load(a.c_str());
    AudioSound* soundB = Audio_Load(b.c_str());
    Audio_SetLoop(0);
    Audio_Play(soundA);
    std::mt19937 random(77);
    for (int i = 0; i < 400; ++i) {
        switch (random() % 9) {
            case 0: Audio_Pause(); break;
            case 1: Audio_SetLoop(static_cast<uint8_t>(random() % 4)); break;
            case 2: Audio_Play(random() % 2 ? soundA : soundB); break;
            case 3: Audio_ReStart(); break;
            case 4: EXPECT_EQ(Audio_Check(b.c_str()), AUDIO_WAV); break;
            case 5: {
                AudioSound* extra = Audio_Load(a.c_str());
                EXPECT_EQ(extra->Type, AUDIO_WAV);
                Audio_UnLoad(extra);
                break;
            }
            case 6: Audio_IsPlaying(); break;
            case 7: Audio_Stop(); break;
            default: std::this_thread::sleep_for(std::chrono::microseconds(random() % 500)); break;
        }
        if (i % 30 == 29) {  // the device closed and opened again under a playing sound
            Audio_Destroy();
            Audio_Init(2);
            Audio_SetMixer(16, 8000, 32768, 32768);
        }
    }
    Audio_Stop();
    EXPECT_EQ(Audio_IsPlaying(), 0);
    Audio_UnLoad(soundA);
    Audio_UnLoad(soundB);
    Audio_Destroy();
    EXPECT_EQ(std::filesystem::file_size(AlsaFileSink::Output()) % 4, 0u);
}

}  // namespace
