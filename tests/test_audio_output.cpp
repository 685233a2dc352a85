// labels: threads
// The configured sound output back-end (ALSA or PortAudio) through an ALSA configuration of two
// file sinks, `default` and a device named "SpeakerOutput": the back-end the build was
// configured with, the device it chooses, a sound played after another one was unloaded, and an
// output thread that sleeps while nothing plays.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "audio/Audio_output.h"
#include "audio/audio.h"
#include "test_audio_fixtures.h"

using namespace audiotest;
using namespace vtqtest;

namespace {

// Set before the first ALSA or PortAudio call of the process: both read the configuration once.
class TwoSinks : public testing::Environment {
public:
    static ScratchDir& Dir() {
        static ScratchDir dir;
        return dir;
    }
    static std::string Default() { return Dir() / "default.raw"; }
    static std::string Named() { return Dir() / "named.raw"; }
    void SetUp() override {
        const std::string rc = AlsaFileSinkEntry("!default", Default()) + AlsaFileSinkEntry("SpeakerOutput", Named());
        WriteFile(Dir() / ".asoundrc", Bytes(rc.begin(), rc.end()));
        setenv("HOME", Dir().Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
};
[[maybe_unused]] testing::Environment* const g_sinks = testing::AddGlobalTestEnvironment(new TwoSinks);

// PortAudio takes the first device whose name says "Output" and the host's default output
// only when there is none; ALSA always plays on `default`.
bool ChoosesByName() { return std::strcmp(AudioOutput_Name(), "PortAudio") == 0; }
std::string ChosenSink() { return ChoosesByName() ? TwoSinks::Named() : TwoSinks::Default(); }
std::string OtherSink() { return ChoosesByName() ? TwoSinks::Default() : TwoSinks::Named(); }

class AudioOutput : public testing::Test {
protected:
    ScratchDir dir;
    void SetUp() override {
        if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        std::remove(TwoSinks::Default().c_str());
        std::remove(TwoSinks::Named().c_str());
    }
    void TearDown() override {
        Audio_Stop();
        Audio_Destroy();
    }

    // A 16-bit stereo sox fixture at 8,000 Hz and sox's own decoding of it.
    std::string Make(const std::string& name, const char* frames, const char* tone, Bytes* reference) {
        const std::string path = dir / name;
        EXPECT_EQ(Shell("sox -r 8000 -c 2 -n -b 16 " + path + " synth " + frames + " " + tone + " vol 0.5"), 0);
        EXPECT_EQ(Shell("sox " + path + " -t raw -b 16 -e signed -L " + (dir / "ref.raw")), 0);
        *reference = ReadFile(dir / "ref.raw");
        EXPECT_GT(reference->size(), 100u) << name;
        return path;
    }

    static void PlayOnce(AudioSound* s) {
        Audio_SetLoop(1);
        Audio_Play(s);
        EXPECT_TRUE(WaitUntil([] { return !Audio_IsPlaying(); }));
    }
};

// The build's back-end is the one its configuration names.
TEST_F(AudioOutput, IsTheConfiguredBackEnd) {
    std::ifstream cache(BinaryPath("CMakeCache.txt"));
    ASSERT_TRUE(cache) << "no CMakeCache.txt in " << BinaryDir();
    std::string line, configured;
    const std::string key = "VTQ_AUDIO_OUTPUT:STRING=";
    while (std::getline(cache, line))
        if (line.rfind(key, 0) == 0) configured = line.substr(key.size());
    const std::string expected = configured == "portaudio" ? "PortAudio" : configured == "alsa" ? "ALSA" : "?";
    EXPECT_EQ(AudioOutput_Name(), expected) << "configured: " << configured;
}

TEST_F(AudioOutput, PlaysOnTheDeviceItChooses) {
    Bytes pcm;
    const std::string path = Make("tone.wav", "6000s", "sine 300-2500", &pcm);
    Audio_Init(2);
    Audio_SetMixer(16, 8000, 32768, 32768);
    ASSERT_EQ(Audio_IsOpen(), 1);
    EXPECT_EQ(Audio_Hz, 8000u);
    AudioSound* s = Audio_Load(path.c_str());
    PlayOnce(s);
    Audio_UnLoad(s);
    Audio_Destroy();
    EXPECT_TRUE(ReadFile(ChosenSink()) == pcm) << AudioOutput_Name() << " did not play on " << ChosenSink();
    EXPECT_TRUE(!FileExists(OtherSink()) || ReadFile(OtherSink()).empty()) << OtherSink() << " was written";
}

// The device belongs to the output, not to the first sound played: after that sound is
// unloaded, the next one plays on it.
TEST_F(AudioOutput, SoundAfterAnUnloadedOnePlays) {
    Bytes first, second;
    const std::string a = Make("a.wav", "3000s", "sine 440", &first);
    const std::string b = Make("b.wav", "70000s", "sine 1200-200", &second);  // two buffers
    Audio_Init(2);
    Audio_SetMixer(16, 8000, 32768, 32768);
    AudioSound* sa = Audio_Load(a.c_str());
    PlayOnce(sa);
    Audio_UnLoad(sa);
    AudioSound* sb = Audio_Load(b.c_str());
    PlayOnce(sb);
    Audio_UnLoad(sb);
    Audio_Destroy();
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    const Bytes out = ReadFile(ChosenSink());
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

// Scheduler states of the process's threads other than the calling one ('R' running or
// runnable, 'S' sleeping, ...), from /proc.
std::string OtherThreadStates() {
    std::string states;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return states;
    const std::string self = std::to_string(gettid());
    while (const dirent* entry = readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == self) continue;
        std::ifstream stat("/proc/self/task/" + tid + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');  // the state follows the command name in brackets
        if (close != std::string::npos && close + 2 < text.size()) states += text[close + 2];
    }
    closedir(tasks);
    return states;
}

// Paused and stopped, the output thread waits: a thread that kept testing the playing flag
// would be found running or runnable in nearly every sample.
TEST_F(AudioOutput, OutputThreadSleepsWhileNothingPlays) {
    Bytes pcm;
    const std::string path = Make("long.wav", "70000s", "sine 500", &pcm);
    Audio_Init(2);
    Audio_SetMixer(16, 8000, 32768, 32768);
    AudioSound* s = Audio_Load(path.c_str());
    Audio_SetLoop(0);
    Audio_Play(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the output thread exists from Audio_Play on
    for (const char* phase : {"paused", "stopped"}) {
        if (std::strcmp(phase, "paused") == 0)
            EXPECT_EQ(Audio_Pause(), 1);
        else
            Audio_Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the turn in progress ends
        constexpr int kSamples = 200;
        int samples = 0, running = 0;
        for (int i = 0; i < kSamples; ++i) {
            const std::string states = OtherThreadStates();
            samples += static_cast<int>(states.size());
            running += static_cast<int>(std::count(states.begin(), states.end(), 'R'));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_GE(samples, kSamples) << phase << ": no output thread was seen";
        EXPECT_LE(running, kSamples / 10) << phase << ": " << running << " of " << samples << " samples running";
    }
    Audio_UnLoad(s);
}

}  // namespace
