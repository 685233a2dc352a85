// MP3 decoding: ISO conformance streams, comparison with mpg123 on files made by lame, and
// damaged or hostile streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/MP3.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

using vtqtest::HaveTool;
using vtqtest::ReadFile;
using vtqtest::ScratchDir;
using vtqtest::WriteFile;

std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

struct Decoded {
    bool loaded = false;
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> pcm;
};

// Decodes a whole file through the codec interface, refilling a buffer of the given size the way
// the player does.
Decoded DecodeFile(const fs::path& path, uint32_t bufferSize = 65536) {
    Decoded d;
    uint8_t slot = MP3_SoundNumber;
    MP3_Load(path.c_str());
    if (MP3_SoundNumber != slot + 1) return d;
    MP3HeaderRecord* h = MP3_GetHeader(slot);
    d.loaded = true;
    d.channels = h->Channels;
    d.rate = static_cast<int>(h->SampleRate);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> buffer(bufferSize), all;
    for (;;) {
        uint32_t n = bufferSize;
        MP3_Decoding(f, buffer.data(), &n, slot);
        EXPECT_LE(n, bufferSize);
        if (n == 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    std::fclose(f);
    MP3_Destroy();
    d.pcm = ToSamples(all);
    return d;
}

struct Accuracy {
    double psnr;
    int maxDiff;
    double rms;
};

Accuracy Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref) {
    size_t n = std::min(ours.size(), ref.size());
    double se = 0;
    int mx = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = ours[i] - ref[i];
        se += static_cast<double>(d) * d;
        mx = std::max(mx, std::abs(d));
    }
    double mse = n ? se / static_cast<double>(n) : 0;
    double psnr = mse > 0 ? 10 * std::log10(32767.0 * 32767.0 / mse) : 200.0;
    return {psnr, mx, std::sqrt(mse)};
}

fs::path ConformanceDir() { return fs::path(vtqtest::SourcePath("../shared/conformance/mp3")); }

int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Runs a command whose standard output is the wanted file.
int ShellTo(const std::string& cmd, const fs::path& out) {
    return std::system((cmd + " > " + out.string() + " 2>/dev/null").c_str());
}

// Channel count of every frame of a stream, as the frame reader sees it.
std::vector<int> FrameChannels(const fs::path& path, int& samplesPerFrame) {
    std::vector<int> modes;
    MP3_Load(path.c_str());
    MP3HeaderRecord* h = MP3_GetHeader(0);
    if (!h) return modes;
    samplesPerFrame = h->Version == 3 ? 1152 : 576;
    FILE* f = std::fopen(path.c_str(), "rb");
    while (MP3_LoadFrame(f, 0)) modes.push_back(h->Mode == 3 ? 1 : 2);
    std::fclose(f);
    MP3_Destroy();
    return modes;
}

}  // namespace

// ---- ISO conformance streams ----

TEST(Mp3Conformance, EveryLayer3StreamReachesLimitedAccuracy) {
    fs::path dir = ConformanceDir();
    if (!fs::exists(dir)) GTEST_SKIP() << "conformance data not found at " << dir;
    std::vector<fs::path> streams;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".bit") streams.push_back(e.path());
    std::sort(streams.begin(), streams.end());
    ASSERT_FALSE(streams.empty());
    std::printf("%-26s %8s %8s %7s %8s %s\n", "stream", "PSNR dB", "max diff", "RMS", "samples", "accuracy");
    for (const fs::path& bit : streams) {
        fs::path pcm = bit;
        pcm.replace_extension(".pcm");
        std::vector<int16_t> ref = ToSamples(ReadFile(pcm));
        Decoded d = DecodeFile(bit);
        ASSERT_TRUE(d.loaded) << bit;
        // Single-channel frames of a stream that also has stereo frames come out on both channels;
        // the reference keeps them single, so expand it the same way.
        int spf = 0;
        std::vector<int> modes = FrameChannels(bit, spf);
        if (d.channels == 2 && std::count(modes.begin(), modes.end(), 1) > 0) {
            std::vector<int16_t> expanded;
            size_t pos = 0;
            for (int ch : modes) {
                size_t n = static_cast<size_t>(spf) * ch;
                if (pos + n > ref.size()) break;
                for (size_t i = 0; i < static_cast<size_t>(spf); ++i) {
                    expanded.push_back(ref[pos + i * ch]);
                    expanded.push_back(ref[pos + i * ch + (ch - 1)]);
                }
                pos += n;
            }
            ref = expanded;
        }
        Accuracy a = Compare(d.pcm, ref);
        const char* grade = (a.rms < 0.29 && a.maxDiff <= 2) ? "full" : a.psnr >= 77 ? "limited" : "FAIL";
        std::printf("%-26s %8.2f %8d %7.3f %8zu %s\n", bit.filename().c_str(), a.psnr, a.maxDiff, a.rms, ref.size(),
                    grade);
        EXPECT_GE(a.psnr, 77.0) << bit.filename();
        // The reference may end one frame earlier than the stream; it never holds more than we do.
        EXPECT_GE(d.pcm.size(), ref.size()) << bit.filename();
        EXPECT_LE(d.pcm.size(), ref.size() + 1152 * 2) << bit.filename();
    }
}

// The same streams through the sound player's command-line tool: detection by signature, the
// codec table and the WAV writer.
TEST(Mp3Conformance, VtqDecodeCommandGivesTheSameAccuracy) {
    fs::path dir = ConformanceDir();
    fs::path vtq = vtqtest::BinaryPath("vtq");
    if (!fs::exists(dir)) GTEST_SKIP() << "conformance data not found at " << dir;
    if (!fs::exists(vtq)) GTEST_SKIP() << "vtq not built at " << vtq;
    ScratchDir tmp;
    int streams = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".bit") continue;
        ++streams;
        const fs::path bit = entry.path(), wav = tmp / "out.wav";
        const std::string name = bit.filename().string();
        ASSERT_EQ(Shell(vtq.string() + " decode " + bit.string() + " " + wav.string()), 0) << name;
        std::vector<uint8_t> file = ReadFile(wav);
        ASSERT_GE(file.size(), 44u) << name;
        ASSERT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data") << name;
        std::vector<int16_t> ours = ToSamples(std::vector<uint8_t>(file.begin() + 44, file.end()));
        // Through the player the stream decodes exactly as through the codec itself...
        EXPECT_EQ(ours, DecodeFile(bit).pcm) << name;
        fs::path pcm = bit;
        pcm.replace_extension(".pcm");
        std::vector<int16_t> ref = ToSamples(ReadFile(pcm));
        // ...and, where the reference keeps one channel layout throughout (it switches with the
        // stream's mode in one stream), it meets the reference directly.
        if (ours.size() < ref.size() || ours.size() > ref.size() + 1152 * 2) continue;
        Accuracy a = Compare(ours, ref);
        std::printf("vtq decode %-24s PSNR %.2f dB, max diff %d\n", name.c_str(), a.psnr, a.maxDiff);
        EXPECT_GE(a.psnr, 77.0) << name;
    }
    EXPECT_GE(streams, 14);
}

TEST(Mp3Conformance, VectorAndPlainSynthesisGiveTheSamePcm) {
    fs::path bit = ConformanceDir() / "l3-he_mode.bit";
    if (!fs::exists(bit)) GTEST_SKIP() << "conformance data not found at " << bit;
    MP3_InitTables();
    if (!MP3_SetSimdSynthesis(true)) GTEST_SKIP() << "no vector unit for the synthesis on this processor";
    Decoded vector = DecodeFile(bit);
    MP3_SetSimdSynthesis(false);
    Decoded plain = DecodeFile(bit);
    MP3_SetSimdSynthesis(true);
    ASSERT_TRUE(vector.loaded);
    ASSERT_FALSE(plain.pcm.empty());
    EXPECT_EQ(vector.pcm, plain.pcm);
}

TEST(Mp3Conformance, SmallAndOddBuffersGiveTheSamePcm) {
    fs::path bit = ConformanceDir() / "l3-he_mode.bit";
    if (!fs::exists(bit)) GTEST_SKIP() << "conformance data not found at " << bit;
    Decoded whole = DecodeFile(bit);
    ASSERT_TRUE(whole.loaded);
    for (uint32_t size : {2u, 7u, 1000u, 4607u, 4608u, 65535u}) {
        Decoded part = DecodeFile(bit, size);
        EXPECT_EQ(part.pcm, whole.pcm) << "buffer of " << size << " bytes";
    }
}

// ---- Comparison with mpg123 ----

struct LameCase {
    const char* name;
    int rate;
    int channels;
    const char* lameArgs;
    bool tagged = true;  // lame's gapless tag fits in the first frame
};

class Mp3VersusMpg123 : public ::testing::TestWithParam<LameCase> {};

TEST_P(Mp3VersusMpg123, MatchesReferenceDecoder) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("mpg123")) GTEST_SKIP() << "sox, lame or mpg123 missing";
    const LameCase& c = GetParam();
    ScratchDir tmp;
    fs::path plucks = tmp / "plucks.wav", sweep = tmp / "sweep.wav", src = tmp / "src.wav";
    fs::path mp3 = tmp / "test.mp3", ref = tmp / "ref.pcm";
    std::string head = "sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b 16 ";
    // Plucked notes bring attacks (short blocks); sweeps and noise fill the spectrum.
    ASSERT_EQ(Shell(head + plucks.string() + " synth 0.25 pluck C3 pluck G3 vol 0.7 repeat 11"), 0);
    ASSERT_EQ(Shell(head + sweep.string() + " synth 3 sine 100-9000 pinknoise vol 0.3"), 0);
    ASSERT_EQ(Shell("sox -m " + plucks.string() + " " + sweep.string() + " " + src.string()), 0);
    ASSERT_EQ(Shell(std::string("lame --quiet ") + c.lameArgs + " " + src.string() + " " + mp3.string()), 0);
    // Both decoders trim the encoder's delay and padding (gapless playback from lame's tag).
    ASSERT_EQ(ShellTo("mpg123 -q -s " + mp3.string(), ref), 0);
    Decoded d = DecodeFile(mp3);
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.rate, c.rate);
    std::vector<int16_t> expected = ToSamples(ReadFile(ref));
    Accuracy a = Compare(d.pcm, expected);
    std::printf("%-24s PSNR %.2f dB, max diff %d, RMS %.3f, %zu samples\n", c.name, a.psnr, a.maxDiff, a.rms,
                expected.size());
    EXPECT_EQ(d.pcm.size(), expected.size());
    // Gapless trimming restores the source's exact length.
    if (c.tagged) {
        EXPECT_EQ(d.pcm.size(), static_cast<size_t>(3 * c.rate * c.channels));
    }
    EXPECT_GE(a.psnr, 77.0);
}

INSTANTIATE_TEST_SUITE_P(LameFiles, Mp3VersusMpg123,
                         ::testing::Values(LameCase{"mpeg1_cbr128_joint", 44100, 2, "-b 128"},
                                           LameCase{"mpeg1_cbr320_stereo", 44100, 2, "-b 320 -m s"},
                                           LameCase{"mpeg1_cbr128_checksums", 44100, 2, "-b 128 -p"},
                                           LameCase{"mpeg1_cbr64_mono_48k", 48000, 1, "-b 64 -m m"},
                                           LameCase{"mpeg1_vbr_v2_joint", 44100, 2, "-V 2"},
                                           LameCase{"mpeg1_cbr96_dual_32k", 32000, 2, "-b 96 -m d"},
                                           LameCase{"mpeg2_cbr64_joint_22k", 22050, 2, "-b 64"},
                                           LameCase{"mpeg2_vbr_mono_24k", 24000, 1, "-V 4 -m m"},
                                           LameCase{"mpeg2_cbr48_stereo_16k", 16000, 2, "-b 48 -m s"},
                                           LameCase{"mpeg25_cbr32_joint_11k", 11025, 2, "-b 32"},
                                           LameCase{"mpeg25_cbr16_mono_8k", 8000, 1, "-b 16 -m m", false},
                                           LameCase{"mpeg25_vbr_stereo_12k", 12000, 2, "-V 6 -m s"}),
                         [](const ::testing::TestParamInfo<LameCase>& info) { return std::string(info.param.name); });

TEST(Mp3Decode, FullScaleSquareClipsInsteadOfWrapping) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("mpg123")) GTEST_SKIP() << "sox, lame or mpg123 missing";
    ScratchDir tmp;
    fs::path src = tmp / "square.wav", mp3 = tmp / "square.mp3", ref = tmp / "ref.pcm";
    // A full-scale square: the encoder's low-pass makes it ring beyond full scale.
    ASSERT_EQ(Shell("sox -n -r 44100 -c 1 -b 16 " + src.string() + " synth 1 square 220 norm 0"), 0);
    ASSERT_EQ(Shell("lame --quiet -b 192 " + src.string() + " " + mp3.string()), 0);
    ASSERT_EQ(ShellTo("mpg123 -q -s " + mp3.string(), ref), 0);
    Decoded d = DecodeFile(mp3);
    ASSERT_TRUE(d.loaded);
    std::vector<int16_t> expected = ToSamples(ReadFile(ref));
    int clippedHigh = 0, clippedLow = 0;
    for (int16_t v : d.pcm) {
        clippedHigh += v == 32767;
        clippedLow += v == -32768;
    }
    EXPECT_GT(clippedHigh, 0);
    EXPECT_GT(clippedLow, 0);
    // A wrapped sample would sit at the opposite extreme from the reference's.
    size_t n = std::min(d.pcm.size(), expected.size());
    for (size_t i = 0; i < n; ++i) ASSERT_LT(std::abs(d.pcm[i] - expected[i]), 16384) << "sample " << i;
}

// ---- Damaged and hostile streams ----

class Mp3Damage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("sox") || !HaveTool("lame")) GTEST_SKIP() << "sox or lame missing";
        fs::path src = tmp / "src.wav";
        clean = tmp / "clean.mp3";
        ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 " + src.string() + " synth 2 pluck C3 sine 100-5000 vol 0.6"), 0);
        ASSERT_EQ(Shell("lame --quiet -t -b 128 " + src.string() + " " + clean.string()), 0);
        bytes = ReadFile(clean);
        reference = DecodeFile(clean);
        ASSERT_TRUE(reference.loaded);
        // Frame starts, found by walking the clean file's headers.
        size_t pos = 0;
        while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF) {
            frames.push_back(pos);
            int pad = (bytes[pos + 2] >> 1) & 1;
            pos += 144 * 128000 / 44100 + pad;
        }
        ASSERT_GT(frames.size(), 50u);
    }
    Decoded DecodeBytes(const std::vector<uint8_t>& data) {
        fs::path p = tmp / "damaged.mp3";
        WriteFile(p, data);
        return DecodeFile(p);
    }
    ScratchDir tmp;
    fs::path clean;
    std::vector<uint8_t> bytes;
    std::vector<size_t> frames;
    Decoded reference;
    static constexpr size_t kFrameSamples = 1152 * 2;
};

TEST_F(Mp3Damage, TruncatedFileKeepsEveryWholeFrameBeforeTheCut) {
    for (size_t frame : {size_t{1}, size_t{7}, size_t{30}}) {
        for (size_t extra : {size_t{0}, size_t{2}, size_t{50}}) {
            size_t cut = frames[frame] + extra;
            std::vector<uint8_t> data(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            Decoded d = DecodeBytes(data);
            ASSERT_TRUE(d.loaded || frame < 2);
            if (!d.loaded) continue;
            EXPECT_EQ(d.pcm.size(), frame * kFrameSamples) << "cut at " << cut;
            EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.end(), reference.pcm.begin())) << "cut at " << cut;
        }
    }
    EXPECT_FALSE(DecodeBytes({}).loaded);
    EXPECT_FALSE(DecodeBytes({0xFF, 0xFB, 0x90}).loaded);
}

TEST_F(Mp3Damage, GarbageBetweenFramesCostsNothing) {
    std::mt19937 rng(7);
    struct Insert {
        size_t frame;
        size_t length;
        int syncWords;  // valid-looking frame headers planted in the garbage
    };
    for (Insert ins :
         {Insert{5, 100, 0}, Insert{20, 1, 0}, Insert{33, 700, 3}, Insert{40, 2000, 0}, Insert{48, 5, 1}}) {
        std::vector<uint8_t> garbage(ins.length);
        for (auto& b : garbage) b = static_cast<uint8_t>(rng());
        // Garbage that starts where a frame is expected with a valid header cannot be told from a
        // frame; inside the garbage such headers are rejected because no frame follows them.
        if (garbage[0] == 0xFF) garbage[0] = 0;
        for (int k = 0; k < ins.syncWords; ++k) {
            size_t at = 1 + rng() % (garbage.size() - 4);
            garbage[at] = 0xFF;
            garbage[at + 1] = 0xFB;
            garbage[at + 2] = 0x90;
        }
        std::vector<uint8_t> data(bytes.begin(), bytes.begin() + static_cast<long>(frames[ins.frame]));
        data.insert(data.end(), garbage.begin(), garbage.end());
        data.insert(data.end(), bytes.begin() + static_cast<long>(frames[ins.frame]), bytes.end());
        Decoded d = DecodeBytes(data);
        ASSERT_TRUE(d.loaded);
        EXPECT_EQ(d.pcm, reference.pcm) << ins.length << " bytes before frame " << ins.frame;
    }
}

TEST_F(Mp3Damage, RunsOfFFBytesDoNotEndTheStream) {
    // 0xFF 0xFF inside damaged data is no end marker: the frames after it still play.
    for (size_t length : {size_t{2}, size_t{9}, size_t{300}}) {
        std::vector<uint8_t> data(bytes.begin(), bytes.begin() + static_cast<long>(frames[25]));
        data.insert(data.end(), length, 0xFF);
        data.insert(data.end(), bytes.begin() + static_cast<long>(frames[25]), bytes.end());
        Decoded d = DecodeBytes(data);
        ASSERT_TRUE(d.loaded);
        EXPECT_EQ(d.pcm, reference.pcm) << length << " bytes of 0xFF";
    }
}

TEST_F(Mp3Damage, FlippedBytesCostOnlyTheFramesAround) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> data = bytes;
        size_t frame = 3 + rng() % (frames.size() - 6);
        size_t at = frames[frame] + rng() % 400;
        data[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        Decoded d = DecodeBytes(data);
        ASSERT_TRUE(d.loaded);
        // At most the damaged frame is lost; frames well before it are untouched.
        // A header bit can lengthen a frame over the start of the next one: two frames at most.
        EXPECT_LE(d.pcm.size(), reference.pcm.size());
        EXPECT_GE(d.pcm.size() + 2 * kFrameSamples, reference.pcm.size());
        size_t untouched = (frame - 1) * kFrameSamples;
        EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.begin() + static_cast<long>(untouched), reference.pcm.begin()));
    }
}

TEST_F(Mp3Damage, HostileSideInformationIsSurvived) {
    // Side information starts right after the 4 header bytes (no CRC in these frames).
    auto setBits = [](std::vector<uint8_t>& d, size_t byte, int bitOffset, int width, uint32_t value) {
        for (int i = 0; i < width; ++i) {
            int bit = bitOffset + i;
            uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
            size_t at = byte + static_cast<size_t>(bit >> 3);
            if ((value >> (width - 1 - i)) & 1)
                d[at] |= mask;
            else
                d[at] &= static_cast<uint8_t>(~mask);
        }
    };
    struct Case {
        const char* what;
        int bitOffset;  // within the side information
        int width;
        uint32_t value;
    };
    // Stereo MPEG-1: main_data_begin 9, private 3, scfsi 8, then granule 0 channel 0:
    // part2_3_length 12 (bit 20), big_values 9 (32), global_gain 8 (41), scalefac_compress 4 (49),
    // window switching 1 (53), block_type 2 (54).
    for (Case c : {Case{"main_data_begin 511", 0, 9, 511}, Case{"part2_3_length 4095", 20, 12, 4095},
                   Case{"big_values 511", 32, 9, 511}, Case{"window switching with block type 0", 53, 3, 4},
                   Case{"global gain 255", 41, 8, 255}}) {
        for (size_t frame : {size_t{0}, size_t{10}, size_t{40}}) {
            std::vector<uint8_t> data = bytes;
            setBits(data, frames[frame] + 4, c.bitOffset, c.width, c.value);
            Decoded d = DecodeBytes(data);
            ASSERT_TRUE(d.loaded) << c.what;
            // Every frame still yields its PCM: a bad granule is silent, not dropped.
            EXPECT_EQ(d.pcm.size(), reference.pcm.size()) << c.what << " in frame " << frame;
            size_t untouched = frame * kFrameSamples;
            EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.begin() + static_cast<long>(untouched), reference.pcm.begin()))
                << c.what << " in frame " << frame;
        }
    }
}

TEST_F(Mp3Damage, RandomDataIsRefusedOrDecodedWithinBounds) {
    std::mt19937 rng(5);
    for (int round = 0; round < 10; ++round) {
        std::vector<uint8_t> data(1000 + rng() % 20000);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        if (round % 2) {  // plant header-like bytes that chain like frames
            for (size_t i = 0; i + 4 < data.size(); i += 417) {
                data[i] = 0xFF;
                data[i + 1] = 0xFB;
                data[i + 2] = 0x90;
            }
        }
        Decoded d = DecodeBytes(data);
        // The shortest frames (24 bytes) carry 576 samples per channel.
        if (d.loaded) {
            EXPECT_LE(d.pcm.size(), (data.size() / 24 + 1) * 1152);
        }
    }
    // Frames spliced from the clean file in random order: every one decodes or is skipped.
    std::vector<uint8_t> shuffled;
    for (int i = 0; i < 40; ++i) {
        size_t f = rng() % (frames.size() - 1);
        shuffled.insert(shuffled.end(), bytes.begin() + static_cast<long>(frames[f]),
                        bytes.begin() + static_cast<long>(frames[f + 1]));
    }
    Decoded d = DecodeBytes(shuffled);
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(d.pcm.size(), 40 * kFrameSamples);
}

TEST(Mp3Checksum, FrameWithDamagedSideInformationIsMuted) {
    if (!HaveTool("sox") || !HaveTool("lame")) GTEST_SKIP() << "sox or lame missing";
    ScratchDir tmp;
    fs::path src = tmp / "src.wav", mp3 = tmp / "crc.mp3";
    ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 " + src.string() + " synth 2 sine 300-3000 vol 0.5"), 0);
    ASSERT_EQ(Shell("lame --quiet -t -p -b 128 " + src.string() + " " + mp3.string()), 0);
    std::vector<uint8_t> bytes = ReadFile(mp3);
    Decoded clean = DecodeFile(mp3);
    ASSERT_TRUE(clean.loaded);
    // Frame 20: header 4 bytes, checksum 2, then side information; flip a bit of big_values.
    size_t pos = 0;
    for (int f = 0; f < 20; ++f) pos += 144 * 128000 / 44100 + ((bytes[pos + 2] >> 1) & 1);
    ASSERT_EQ(bytes[pos], 0xFF);
    bytes[pos + 6 + 4] ^= 0x10;
    fs::path damaged = tmp / "damaged.mp3";
    WriteFile(damaged, bytes);
    Decoded d = DecodeFile(damaged);
    ASSERT_TRUE(d.loaded);
    ASSERT_EQ(d.pcm.size(), clean.pcm.size());
    // Everything before the frame is untouched; its last time slot, which only its own (muted)
    // granules feed, is silent.
    const size_t start = 20 * 1152 * 2, end = 21 * 1152 * 2;
    EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.begin() + static_cast<long>(start), clean.pcm.begin()));
    bool cleanHasSound = false;
    for (size_t i = end - 64; i < end; ++i) {
        EXPECT_EQ(d.pcm[i], 0) << "sample " << i;
        cleanHasSound |= clean.pcm[i] != 0;
    }
    EXPECT_TRUE(cleanHasSound);
}

// ---- The game's music ----

TEST(Mp3GameMusic, TaggedLoopOfAMinuteThatLoopsWithoutASeam) {
    fs::path music = vtqtest::SourcePath("datas/ShadowOfTheBeast.mp3");
    ASSERT_TRUE(fs::exists(music));
    MP3_Load(music.c_str());
    MP3HeaderRecord* h = MP3_GetHeader(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Version, 3);
    EXPECT_EQ(h->Layer, 1);
    EXPECT_EQ(h->SampleRate, 44100u);
    EXPECT_EQ(h->Channels, 2);
    EXPECT_STRNE(h->Title, "");
    EXPECT_STREQ(h->Artist, "Quorvex team");
    EXPECT_STRNE(h->Year, "");
    EXPECT_STRNE(h->Comment, "");
    // Two passes the way the player loops: the file and the codec rewound.
    std::vector<uint8_t> buffer(65536), all;
    size_t firstPass = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass) MP3_Rewind(0);
        FILE* f = std::fopen(music.c_str(), "rb");
        for (;;) {
            uint32_t n = 65536;
            MP3_Decoding(f, buffer.data(), &n, 0);
            if (n == 0) break;
            all.insert(all.end(), buffer.begin(), buffer.begin() + n);
        }
        std::fclose(f);
        if (pass == 0) firstPass = all.size();
    }
    MP3_Destroy();
    std::vector<int16_t> pcm = ToSamples(all);
    size_t frames = firstPass / 4;
    EXPECT_GE(frames, 60u * 44100);
    EXPECT_EQ(all.size(), 2 * firstPass);
    // At the seam the waveform moves no more than it does at one sample in a thousand inside the
    // music (a pause or a jump there would be heard as a click).
    std::vector<int> steps;
    for (size_t i = 2; i < frames * 2; ++i) steps.push_back(std::abs(pcm[i] - pcm[i - 2]));
    std::nth_element(steps.begin(), steps.begin() + steps.size() * 999 / 1000, steps.end());
    int usualStep = steps[steps.size() * 999 / 1000];
    for (int ch = 0; ch < 2; ++ch) {
        int seamStep = std::abs(pcm[frames * 2 + ch] - pcm[frames * 2 - 2 + ch]);
        std::printf("seam step channel %d: %d (99.9th percentile step %d)\n", ch, seamStep, usualStep);
        EXPECT_LE(seamStep, usualStep) << "channel " << ch;
    }
    // No silence at the seam: the encoder's delay and padding are trimmed.
    int quietAround = 0;
    for (size_t i = frames * 2 - 400; i < frames * 2 + 400; ++i) quietAround += std::abs(pcm[i]) < 8;
    EXPECT_LT(quietAround, 40);
}

TEST(Mp3GameMusic, ScriptReproducesTheFile) {
    if (!HaveTool("lame") || !HaveTool("g++")) GTEST_SKIP() << "lame or g++ missing";
    ScratchDir tmp;
    fs::path out = tmp / "music.mp3";
    fs::path script = vtqtest::SourcePath("scripts/make-music");
    ASSERT_EQ(Shell("bash " + script.string() + " " + out.string()), 0);
    EXPECT_EQ(ReadFile(out), ReadFile(vtqtest::SourcePath("datas/ShadowOfTheBeast.mp3")));
}
