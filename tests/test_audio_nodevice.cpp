// Without a sound device the player runs silently: loads, plays and tears down without output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "audio/audio.h"
#include "test_audio_fixtures.h"

using namespace audiotest;
using vtqtest::ScratchDir;
using vtqtest::WriteFile;

namespace {

// `default` names a sound card that does not exist. Set before the first ALSA call.
class NoDevice : public testing::Environment {
public:
    static ScratchDir& Dir() {
        static ScratchDir dir;
        return dir;
    }
    void SetUp() override {
        const std::string rc = "pcm.!default {\n  type hw\n  card 97\n}\n";
        WriteFile(Dir() / ".asoundrc", Bytes(rc.begin(), rc.end()));
        setenv("HOME", Dir().Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
};
[[maybe_unused]] testing::Environment* const g_noDevice = testing::AddGlobalTestEnvironment(new NoDevice);

TEST(AudioWithoutDevice, RunsSilently) {
    ScratchDir dir;
    Bytes samples(40000, 0x40);
    WriteFile(dir / "sound.wav", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", samples)}));
    Audio_Init(2);
    Audio_SetMixer(16, 44100, 32768, 32768);
    EXPECT_EQ(Audio_IsOpen(), 0);
    EXPECT_EQ(Audio_Hz, 44100u);    // stored even though nothing opened
    Audio_SetMixer(8, 8000, 0, 0);  // a later call may try again with its own settings
    EXPECT_EQ(Audio_IsOpen(), 0);
    Audio_SetLoop(0);
    AudioSound* music = Audio_Load((dir / "sound.wav").c_str());
    ASSERT_EQ(music->Type, AUDIO_WAV);
    Audio_Play(music);
    EXPECT_EQ(Audio_IsPlaying(), 1);  // marked as playing; no output runs
    EXPECT_EQ(Audio_FirstPlay, 1);
    Audio_Stop();
    Audio_UnLoad(music);
    Audio_Destroy();
    EXPECT_EQ(Audio_IsOpen(), 0);
}

}  // namespace
