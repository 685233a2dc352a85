// Sound format detection by signature, the G.711 tables and the plain settings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "audio/audio.h"
#include "test_audio_fixtures.h"

using namespace audiotest;
using namespace vtqtest;

namespace {

// A file body of `size` bytes of filler, so that no signature matches by accident.
Bytes Filler(size_t size, uint8_t fill = 0x11) { return Bytes(size, fill); }

void Put(Bytes& b, size_t at, const Bytes& what) {
    if (b.size() < at + what.size()) b.resize(at + what.size(), 0x11);
    std::copy(what.begin(), what.end(), b.begin() + static_cast<long>(at));
}

void PutStr(Bytes& b, size_t at, const char* text) { Put(b, at, Bytes(text, text + std::strlen(text))); }

// MPEG audio frame headers (with filler bodies) at consecutive frame starts.
Bytes FrameChain(size_t start, int frames, uint8_t b1, uint8_t b2, uint8_t b3, size_t length, size_t size = 8192) {
    Bytes b = Filler(size);
    for (int i = 0; i < frames; ++i) Put(b, start + i * length, {0xFF, b1, b2, b3});
    return b;
}

struct CheckCase {
    const char* name;
    Bytes content;
    uint8_t expected;
};

Bytes WithText(Bytes b, size_t at, const char* text) {
    PutStr(b, at, text);
    return b;
}

Bytes WithBytes(Bytes b, size_t at, const Bytes& what) {
    Put(b, at, what);
    return b;
}

std::vector<CheckCase> Cases() {
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
    const Bytes mp3 = FrameChain(0, 4, 0xFB, 0x90, 0x64, 417);
    Bytes voc = WithText(Filler(2000), 0, "Creative Voice File");
    Put(voc, 19, {0x1A, 26, 0});
    Bytes vocBadVersion = voc;
    vocBadVersion[20] = 27;
    return {
        {"riff wave", WithText(WithText(Filler(2000), 0, "RIFF"), 8, "WAVE"), AUDIO_WAV},
        {"riff without wave", WithText(WithText(Filler(2000), 0, "RIFF"), 8, "AVI "), AUDIO_RAW},
        {"mp3 chain of four frames", mp3, AUDIO_MP3},
        {"mp3 chain after a tag", FrameChain(300, 4, 0xFB, 0x90, 0x64, 417), AUDIO_MP3},
        // The third frame is parsed but only one header lies where a previous one pointed.
        {"three frames confirm once", FrameChain(0, 3, 0xFB, 0x90, 0x64, 417), AUDIO_RAW},
        // MPEG-2 8 kbit/s at 22.05 kHz: 26-byte frames need four confirmations, not two.
        {"short frames confirm in a longer chain", FrameChain(0, 200, 0xF3, 0x10, 0x64, 26), AUDIO_MP3},
        // Every second header confirms the one parsed before it.
        {"eight short frames confirm four times", FrameChain(0, 8, 0xF3, 0x10, 0x64, 26), AUDIO_MP3},
        {"seven short frames are not enough", FrameChain(0, 7, 0xF3, 0x10, 0x64, 26), AUDIO_RAW},
        // Free format states no length: three headers at one spacing make the chain.
        {"free format chain", FrameChain(100, 3, 0xFB, 0x00, 0x64, 627), AUDIO_MP3},
        {"free format, two headers", FrameChain(100, 2, 0xFB, 0x00, 0x64, 627), AUDIO_RAW},
        // Reserved sample-rate index: length 0.
        {"reserved rate", FrameChain(0, 4, 0xFB, 0x9C, 0x64, 417), AUDIO_RAW},
        {"wav wins over a frame chain", WithText(WithText(mp3, 0, "RIFF"), 8, "WAVE"), AUDIO_WAV},
        // Signatures of the sample containers win over frame-header patterns in their data (read in
        // the other order, this file would be taken for MP3).
        {"au wins over a frame chain", WithText(FrameChain(24, 4, 0xFB, 0x90, 0x64, 417), 0, ".snd"), AUDIO_AU},
        {"8svx wins over a frame chain",
         WithText(WithText(FrameChain(48, 4, 0xFB, 0x90, 0x64, 417), 0, "FORM"), 8, "8SVX"), AUDIO_IFF},
        {"voc", voc, AUDIO_VOC},
        {"voc with another version word", vocBadVersion, AUDIO_RAW},
        {"au", WithText(Filler(2000), 0, ".snd"), AUDIO_AU},
        {"iff 8svx", WithText(WithText(Filler(2000), 0, "FORM"), 8, "8SVX"), AUDIO_IFF},
        {"iff 16sv", WithText(WithText(Filler(2000), 0, "FORM"), 8, "16SV"), AUDIO_IFF},
        {"iff picture", WithText(WithText(Filler(2000), 0, "FORM"), 8, "ILBM"), AUDIO_RAW},
        {"aiff", WithText(WithText(Filler(2000), 0, "FORM"), 8, "AIFF"), AUDIO_AIFF},
        {"aifc with any first bytes", WithText(WithText(Filler(2000), 0, "JUNK"), 8, "AIFC"), AUDIO_AIFF},
        {"module M.K.", WithText(Filler(2000), 1080, "M.K."), AUDIO_MOD},
        {"module M!K!", WithText(Filler(2000), 1080, "M!K!"), AUDIO_MOD},
        {"module FLT8", WithText(Filler(2000), 1080, "FLT8"), AUDIO_MOD},
        {"module OCTA", WithText(Filler(2000), 1080, "OCTA"), AUDIO_MOD},
        {"module TDZ1", WithText(Filler(2000), 1080, "TDZ1"), AUDIO_MOD},
        {"module TDZ2 is not one", WithText(Filler(2000), 1080, "TDZ2"), AUDIO_RAW},
        {"module 1CHN", WithText(Filler(2000), 1080, "1CHN"), AUDIO_MOD},
        {"module 9CHN", WithText(Filler(2000), 1080, "9CHN"), AUDIO_MOD},
        {"0CHN is not one", WithText(Filler(2000), 1080, "0CHN"), AUDIO_RAW},
        {"module 10CH", WithText(Filler(2000), 1080, "10CH"), AUDIO_MOD},
        {"module 64CH", WithText(Filler(2000), 1080, "64CH"), AUDIO_MOD},
        {"65CH is not one", WithText(Filler(2000), 1080, "65CH"), AUDIO_RAW},
        {"09CH is not one", WithText(Filler(2000), 1080, "09CH"), AUDIO_RAW},
        {"module quad 00CA6000", WithBytes(Filler(2000), 1080, {0x00, 0xCA, 0x60, 0x00}), AUDIO_MOD},
        {"module quad 000C0F", WithBytes(Filler(2000), 1080, {0x00, 0x00, 0x0C, 0x0F}), AUDIO_MOD},
        {"module quad 00BE5000", WithBytes(Filler(2000), 1080, {0x00, 0xBE, 0x50, 0x00}), AUDIO_MOD},
        {"module zero quad", WithBytes(Filler(2000), 1080, {0, 0, 0, 0}), AUDIO_MOD},
        {"plain data", Filler(5000), AUDIO_RAW},
        // A signature counts only in the bytes the file holds, never in what it lacks.
        {"empty file", Bytes(), AUDIO_RAW},
        {"short file", Filler(1000), AUDIO_RAW},
        {"zeros up to 1083 bytes", Bytes(1083, 0), AUDIO_RAW},
        {"zeros of 1084 bytes", Bytes(1084, 0), AUDIO_MOD},
        {"M.K. ending a 1084-byte file", WithText(Filler(1080), 1080, "M.K."), AUDIO_MOD},
        {"module quad cut after three bytes", WithBytes(Filler(1080), 1080, {0x00, 0xCA, 0x60}), AUDIO_RAW},
        {"voc without the high byte of its header size", Bytes(voc.begin(), voc.begin() + 21), AUDIO_RAW},
        {"voc of 22 bytes", Bytes(voc.begin(), voc.begin() + 22), AUDIO_VOC},
        {"aiff of 12 bytes", WithText(Filler(8), 8, "AIFF"), AUDIO_AIFF},
    };
}

// Frames of one stream laid end to end from `start`, of the given lengths, with filler bodies.
Bytes Frames(const Bytes& header, std::initializer_list<size_t> lengths, size_t start = 0) {
    size_t size = start;
    for (size_t length : lengths) size += length;
    Bytes b = Filler(size);
    for (size_t at = start; size_t length : lengths) {
        Put(b, at, header);
        at += length;
    }
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A leading ID3v2.3 tag with `body` bytes after its header.
Bytes Id3v2(uint32_t body) {
    Bytes tag = Filler(10 + body, 0);
    Put(tag, 0,
        {'I', 'D', '3', 3, 0, 0, static_cast<uint8_t>((body >> 21) & 0x7F), static_cast<uint8_t>((body >> 14) & 0x7F),
         static_cast<uint8_t>((body >> 7) & 0x7F), static_cast<uint8_t>(body & 0x7F)});
    return tag;
}

// A trailing ID3v1 tag.
Bytes Id3v1() { return WithText(Filler(128, ' '), 0, "TAG"); }

// Streams too short for two confirmations are MPEG audio when their whole frames end exactly at
// the end of the file (or at an ID3v1 tag); lengths by ISO/IEC 11172-3 and 13818-3.
std::vector<CheckCase> ShortStreamCases() {
    const Bytes mpeg1 = {0xFF, 0xFB, 0x90, 0x64};      // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes
    const Bytes mpeg1Pad = {0xFF, 0xFB, 0x92, 0x64};   // the same, padded: 418 bytes
    const Bytes mpeg1At48 = {0xFF, 0xFB, 0x94, 0x64};  // 128 kbit/s at 48 kHz: 384 bytes
    const Bytes mpeg25 = {0xFF, 0xE3, 0x18, 0xC4};     // MPEG-2.5, 8 kbit/s, 8 kHz, mono: 72 bytes
    const Bytes layer1 = {0xFF, 0xFF, 0x90, 0x64};     // Layer I: the sync test passes, the codec reads none
    return {
        {"two frames", Frames(mpeg1, {417, 417}), AUDIO_MP3},
        {"two padded frames", Frames(mpeg1Pad, {418, 418}), AUDIO_MP3},
        {"three short frames", Frames(mpeg25, {72, 72, 72}), AUDIO_MP3},
        {"seven short frames", Frames(mpeg25, {72, 72, 72, 72, 72, 72, 72}), AUDIO_MP3},
        {"two frames and an ID3v1 tag", Concat(Frames(mpeg1, {417, 417}), Id3v1()), AUDIO_MP3},
        {"a tag, then two frames", Concat(Id3v2(300), Frames(mpeg1, {417, 417})), AUDIO_MP3},
        {"a tag, then one frame", Concat(Id3v2(300), Frames(mpeg1, {417})), AUDIO_MP3},
        {"one frame, then an ID3v1 tag", Concat(Frames(mpeg25, {72}), Id3v1()), AUDIO_MP3},
        // A header whose length happens to fit the file is not enough on its own.
        {"one frame alone", Frames(mpeg1, {417}), AUDIO_RAW},
        {"two frames and a byte more", Concat(Frames(mpeg1, {417, 417}), {0x11}), AUDIO_RAW},
        {"two frames a byte short", Frames(mpeg1, {417, 416}), AUDIO_RAW},
        {"two frames after a byte of junk", Frames(mpeg1, {417, 417}, 1), AUDIO_RAW},
        {"the second frame of another rate", Concat(Frames(mpeg1, {417}), Frames(mpeg1At48, {384})), AUDIO_RAW},
        {"two Layer I frames", Frames(layer1, {417, 417}), AUDIO_RAW},
    };
}

TEST(AudioCheck, DetectsEachFormatBySignature) {
    ScratchDir dir;
    for (const CheckCase& c : Cases()) {
        const std::string path = dir / "sample.bin";
        WriteFile(path, c.content);
        EXPECT_EQ(Audio_Check(path.c_str()), c.expected) << c.name;
        EXPECT_EQ(Audio_Type, c.expected) << c.name;
    }
}

TEST(AudioCheck, ShortStreamsEndingWithTheFileAreMp3) {
    ScratchDir dir;
    for (const CheckCase& c : ShortStreamCases()) {
        const std::string path = dir / "short.mp3";
        WriteFile(path, c.content);
        EXPECT_EQ(Audio_Check(path.c_str()), c.expected) << c.name << " (" << c.content.size() << " bytes)";
    }
}

// Random data stays raw: short buffers of noise, and noise behind one valid Layer III header,
// whether the header's frame fills the file exactly or not.
TEST(AudioCheck, NoiseIsRaw) {
    ScratchDir dir;
    const std::string path = dir / "noise.bin";
    int checked = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        Bytes noise(1 + random() % 3000);
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        WriteFile(path, noise);
        EXPECT_EQ(Audio_Check(path.c_str()), AUDIO_RAW) << "seed " << seed << ", " << noise.size() << " bytes";

        // 417 bytes at 128 kbit/s and 44.1 kHz; 72 bytes for MPEG-2.5 at 8 kbit/s and 8 kHz.
        const bool mpeg1 = seed % 2;
        const Bytes header = mpeg1 ? Bytes{0xFF, 0xFB, 0x90, 0x64} : Bytes{0xFF, 0xE3, 0x18, 0xC4};
        const size_t frame = mpeg1 ? 417 : 72;
        noise.resize(seed % 4 ? frame : frame + random() % 2000);
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        Put(noise, 0, header);
        WriteFile(path, noise);
        EXPECT_EQ(Audio_Check(path.c_str()), AUDIO_RAW) << "seed " << seed << ", a header and noise";
        ++checked;
    }
    EXPECT_EQ(checked, 200);
}

// Inputs that open but hold nothing to read.
TEST(AudioCheck, UnreadableAndEmptyInputs) {
    ScratchDir dir;
    EXPECT_EQ(Audio_Check(dir.Path().c_str()), AUDIO_NONE) << "a directory";
    EXPECT_EQ(Audio_Check("/dev/null"), AUDIO_RAW);
    WriteFile(dir / "file", Bytes{1, 2, 3});
    EXPECT_EQ(Audio_Check((dir / "file/inside").c_str()), AUDIO_NONE) << "a path inside a file";
}

// A short file without a signature loads as raw PCM in the output's format, all its bytes.
TEST(AudioLoad, ShortFilesWithoutSignatureAreRaw) {
    ScratchDir dir;
    Audio_SetChannel(1);
    Audio_SetBPS(8);
    Audio_SetHz(8000);
    for (size_t size : {0u, 1u, 200u, 1083u}) {
        const std::string path = dir / "short.raw";
        const Bytes content = Filler(size, 0x10);
        WriteFile(path, content);
        AudioSound* s = Audio_Load(path.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Type, AUDIO_RAW) << size << " bytes";
        EXPECT_EQ(s->Size1, size);
        if (s->Buffer1 && s->Size1) {
            EXPECT_EQ(s->Buffer1[0], 0x90);  // signed +16 is 16 above the unsigned silence of 128
        }
        Audio_UnLoad(s);
    }
    Audio_Destroy();
}

// An ID3v2 tag larger than the scanned block (a picture in the tag) is looked behind.
TEST(AudioCheck, FramesBehindALargeId3v2TagAreFound) {
    ScratchDir dir;
    struct Case {
        const char* name;
        uint32_t tagBody;
        uint8_t flags;
        int frames;
        size_t after;  // filler bytes behind the frames
    };
    // A stream of two frames after a long tag is seen behind the tag, as it is after a short one.
    for (const Case& c : {Case{"20 KiB tag", 20000, 0, 6, 100}, Case{"tag with footer", 9000, 0x10, 6, 100},
                          Case{"small tag", 300, 0, 6, 100}, Case{"20 KiB tag, two frames", 20000, 0, 2, 0},
                          Case{"5 KiB tag, two frames", 5000, 0, 2, 0}}) {
        const uint32_t tagLength = 10 + c.tagBody + ((c.flags & 0x10) ? 10 : 0);
        Bytes file = FrameChain(tagLength, c.frames, 0xFB, 0x90, 0x64, 417, tagLength + c.frames * 417 + c.after);
        Put(file, 0,
            {'I', 'D', '3', 4, 0, c.flags, static_cast<uint8_t>((c.tagBody >> 21) & 0x7F),
             static_cast<uint8_t>((c.tagBody >> 14) & 0x7F), static_cast<uint8_t>((c.tagBody >> 7) & 0x7F),
             static_cast<uint8_t>(c.tagBody & 0x7F)});
        const std::string path = dir / "tagged.mp3";
        WriteFile(path, file);
        EXPECT_EQ(Audio_Check(path.c_str()), AUDIO_MP3) << c.name;
    }
    // The same file with its frames cut off is no MP3.
    Bytes bare = Filler(30000);
    Put(bare, 0, {'I', 'D', '3', 4, 0, 0, 0, 1, 0x1C, 0x20});
    WriteFile(dir / "bare.mp3", bare);
    EXPECT_EQ(Audio_Check((dir / "bare.mp3").c_str()), AUDIO_RAW);
}

TEST(AudioCheck, MissingFileIsNothing) {
    ScratchDir dir;
    EXPECT_EQ(Audio_Check((dir / "absent.wav").c_str()), AUDIO_NONE);
    EXPECT_EQ(Audio_Check(nullptr), AUDIO_NONE);
}

TEST(AudioCheck, ScansOnlyTheFirstBlock) {
    ScratchDir dir;
    // A chain that starts beyond the first 8 KiB is not seen.
    const std::string path = dir / "late.bin";
    WriteFile(path, FrameChain(9000, 6, 0xFB, 0x90, 0x64, 417, 20000));
    EXPECT_EQ(Audio_Check(path.c_str()), AUDIO_RAW);
}

// The G.711 tables against sox's decoding of every code.
TEST(AudioG711, TablesMatchSoxDecoding) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    ScratchDir dir;
    Bytes codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    WriteFile(dir / "codes.raw", codes);
    struct Law {
        const char* encoding;
        const int16_t* table;
        int16_t (*expand)(uint8_t);
    };
    for (const Law& law : {Law{"a-law", AUDIO_ALAW, Audio_Alaw}, Law{"u-law", AUDIO_ULAW, Audio_Ulaw}}) {
        ASSERT_EQ(Shell("sox -t raw -r 8000 -c 1 -e " + std::string(law.encoding) + " " + (dir / "codes.raw") +
                        " -t raw -e signed -b 16 -L " + (dir / "linear.raw")),
                  0);
        const Bytes linear = ReadFile(dir / "linear.raw");
        ASSERT_EQ(linear.size(), 512u) << law.encoding;
        for (int i = 0; i < 256; ++i) {
            const int16_t expected = static_cast<int16_t>(linear[2 * i] | linear[2 * i + 1] << 8);
            EXPECT_EQ(law.table[i], expected) << law.encoding << " code " << i;
            EXPECT_EQ(law.expand(static_cast<uint8_t>(i)), expected) << law.encoding << " code " << i;
        }
    }
}

TEST(AudioSettings, SettersStoreTheirValues) {
    Audio_SetHz(96000);
    EXPECT_EQ(Audio_Hz, 30464u);  // the high bits are dropped
    Audio_SetHz(22050);
    EXPECT_EQ(Audio_Hz, 22050u);
    Audio_SetBPS(16);
    EXPECT_EQ(Audio_BPS, 16);
    Audio_SetChannel(2);
    EXPECT_EQ(Audio_Channel, 2);
    Audio_SetMode(3);
    EXPECT_EQ(Audio_Mode, 3);
    Audio_SetLoop(4);
    EXPECT_EQ(Audio_Loop, 4);
    Audio_Stop();
    EXPECT_EQ(Audio_Loop, 0);  // a stop also ends the counting
    EXPECT_EQ(Audio_IsPlaying(), 0);
    EXPECT_EQ(Audio_Pause(), 0);  // returns the previous state and toggles
    EXPECT_EQ(Audio_IsPlaying(), 1);
    EXPECT_EQ(Audio_Pause(), 1);
    EXPECT_EQ(Audio_IsPlaying(), 0);
}

}  // namespace

namespace {

// Loading and streaming damaged files through the player: a sound is either refused or comes
// with a sane format, and its refills stay within the buffers.
TEST(AudioLoad, DamagedFilesAreRefusedOrStreamSafely) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    ScratchDir dir;
    ASSERT_EQ(Shell("sox -r 8000 -c 2 -n -b 16 " + (dir / "src.wav") + " synth 0.5 sine 300 sine 500"), 0);
    std::vector<Bytes> originals;
    for (const char* encode : {"-e ima-adpcm", "-e ms-adpcm", "-b 16", "-e u-law"}) {
        ASSERT_EQ(Shell("sox " + (dir / "src.wav") + " " + encode + " " + (dir / "f.wav")), 0);
        originals.push_back(ReadFile(dir / "f.wav"));
    }
    if (HaveTool("lame")) {
        ASSERT_EQ(Shell("lame --quiet -b 64 " + (dir / "src.wav") + " " + (dir / "f.mp3")), 0);
        originals.push_back(ReadFile(dir / "f.mp3"));
    }
    std::mt19937 random(1212);
    int loads = 0;
    for (const Bytes& original : originals) {
        for (int round = 0; round < 60; ++round) {
            Bytes damaged = original;
            if (round % 3 == 0) damaged.resize(random() % damaged.size());
            const int flips = 1 + static_cast<int>(random() % 20);
            for (int f = 0; f < flips && !damaged.empty(); ++f)
                damaged[random() % std::min<size_t>(damaged.size(), round % 2 ? 200 : damaged.size())] =
                    static_cast<uint8_t>(random());
            WriteFile(dir / "damaged.bin", damaged);
            AudioSound* s = Audio_Load((dir / "damaged.bin").c_str());
            ASSERT_NE(s, nullptr);
            if (s->Type != AUDIO_NONE) {
                EXPECT_GE(s->Channels, 1);
                EXPECT_GE(s->BPS, 8);
                EXPECT_EQ(s->BPS % 8, 0);
                EXPECT_LE(s->Size1, s->BufferSize);
                for (int refill = 0; refill < 200; ++refill) {
                    Audio_LoadBuffers(s, 1);
                    ASSERT_LE(s->Size1, s->BufferSize);
                    if (s->Size1 == 0) break;
                }
            }
            Audio_UnLoad(s);
            if (++loads % 25 == 0) Audio_Destroy();  // hand the codec slots back
        }
    }
    Audio_Destroy();
}

}  // namespace
