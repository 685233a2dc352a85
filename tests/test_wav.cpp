// WAV codec: decoding against sox and ffmpeg, chunk walking, refusals and hostile headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "audio/WAV.h"
#include "audio/audio.h"
#include "test_audio_fixtures.h"

using namespace audiotest;
using namespace vtqtest;

namespace {

// Loads the file into a fresh slot and decodes it through the codec, one 64 KiB refill at a
// time. False when the codec refuses the file.
bool DecodeWithCodec(const std::string& path, Bytes* pcm, WAVHeaderRecord* header = nullptr,
                     std::vector<uint32_t>* refills = nullptr, uint32_t room = AUDIO_BUFFER_SIZE) {
    // Clears slots left by an earlier call or test, so that a successful load leaves exactly one
    // sound.
    WAV_Destroy();
    WAV_Load(path.c_str());
    // Refusal shows up as no slot or no header after the load.
    if (WAV_SoundNumber != 1 || !WAV_GetHeader(0)) {
        WAV_Destroy();
        return false;
    }
    if (header) *header = *WAV_GetHeader(0);
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    // The codec reads from the stream as positioned here, so the samples start at the header's
    // DataStart offset.
    std::fseek(file, static_cast<long>(WAV_GetHeader(0)->DataStart), SEEK_SET);
    Bytes buffer(room);
    pcm->clear();
    // The guard bounds the loop, so a codec that never reports zero cannot hang the test.
    for (int guard = 0; guard < 100000; ++guard) {
        // size goes in as the room in the buffer and comes back as the bytes stored; zero marks
        // the end of the data.
        uint32_t size = room;
        WAV_Decoding(file, buffer.data(), &size, 0);
        EXPECT_LE(size, room);
        if (size == 0) break;
        if (refills) refills->push_back(size);
        pcm->insert(pcm->end(), buffer.begin(), buffer.begin() + size);
    }
    std::fclose(file);
    WAV_Destroy();
    return true;
}

// The fixture is made from the 16-bit source with the encode options. The reference comes from
// decoding the fixture with the decode options. Companded and ADPCM cases therefore expect 16-bit
// signed output.
struct SoxCase {
    const char* name;
    const char* encode;  // sox options of the fixture
    const char* decode;  // sox options of the reference PCM
    int channels;
    const char* rate;
};

const SoxCase kSoxCases[] = {
    {"pcm u8 mono", "-b 8 -e unsigned", "-b 8 -e unsigned", 1, "8000"},
    {"pcm s16 stereo", "-b 16 -e signed", "-b 16 -e signed", 2, "22050"},
    {"pcm s24 stereo", "-b 24 -e signed", "-b 24 -e signed", 2, "44100"},
    {"pcm s32 mono", "-b 32 -e signed", "-b 32 -e signed", 1, "48000"},
    {"pcm s16 three channels", "-b 16 -e signed", "-b 16 -e signed", 3, "11025"},
    {"a-law stereo", "-e a-law", "-b 16 -e signed", 2, "8000"},
    {"mu-law mono", "-e u-law", "-b 16 -e signed", 1, "8000"},
    {"ima adpcm mono", "-e ima-adpcm", "-b 16 -e signed", 1, "22050"},
    {"ima adpcm stereo", "-e ima-adpcm", "-b 16 -e signed", 2, "44100"},
};

// Source audio: a chord with a sweep, long enough to need several refills.
std::string MakeSource(const ScratchDir& dir, int channels, const char* rate, const char* seconds = "1.7") {
    // As an example, at 44100 Hz stereo the 1.7 s source is 44100 × 1.7 × 2 × 2 = 299,880 bytes,
    // which is about five 64 KiB refills.
    const std::string src = dir / "source.wav";
    const std::string cmd = "sox -n -r " + std::string(rate) + " -c " + std::to_string(channels) + " -b 16 " + src +
                            " synth " + seconds + " sine 300-3000 sine 440 vol 0.7";
    EXPECT_EQ(Shell(cmd), 0);
    return src;
}

TEST(Wav, DecodesLikeSox) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    for (const SoxCase& c : kSoxCases) {
        ScratchDir dir;
        const std::string src = MakeSource(dir, c.channels, c.rate);
        const std::string fixture = dir / "fixture.wav";
        ASSERT_EQ(Shell("sox " + src + " " + c.encode + " " + fixture), 0) << c.name;
        // -L forces little-endian raw output, the byte order the codec writes.
        ASSERT_EQ(Shell("sox " + fixture + " -t raw " + c.decode + " -L " + (dir / "ref.raw")), 0) << c.name;
        const Bytes expected = ReadFile(dir / "ref.raw");
        Bytes got;
        ASSERT_TRUE(DecodeWithCodec(fixture, &got)) << c.name;
        ASSERT_FALSE(expected.empty()) << c.name;
        // The size check gives a readable message. The whole-buffer comparison after it avoids
        // dumping hundreds of kilobytes when it fails.
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        EXPECT_TRUE(got == expected) << c.name << ": decoded PCM differs from sox";
    }
}

// Microsoft ADPCM: ffmpeg's decoder divides the prediction with truncation toward zero, as we
// do, and matches bit for bit. sox shifts (rounds toward minus infinity), so its samples may
// drift from ours by a few steps after a negative prediction; the whole stream stays close.
TEST(Wav, MsAdpcmMatchesFfmpegAndStaysCloseToSox) {
    if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
    struct Case {
        const char* name;
        std::string make;  // command writing fixture.wav from source.wav
    };
    for (int channels : {1, 2}) {
        ScratchDir dir;
        const std::string src = MakeSource(dir, channels, "22050");
        const std::string fixture = dir / "fixture.wav";
        // Both encoders are tried, so both kinds of block layout are decoded.
        for (const Case& c :
             {Case{"sox encoder", "sox " + src + " -e ms-adpcm " + fixture},
              Case{"ffmpeg encoder", "ffmpeg -loglevel error -y -i " + src + " -c:a adpcm_ms " + fixture}}) {
            ASSERT_EQ(Shell(c.make), 0) << c.name;
            ASSERT_EQ(Shell("ffmpeg -loglevel error -y -i " + fixture + " -f s16le " + (dir / "ffmpeg.raw")), 0);
            ASSERT_EQ(Shell("sox " + fixture + " -t raw -b 16 -e signed -L " + (dir / "sox.raw")), 0);
            Bytes got;
            ASSERT_TRUE(DecodeWithCodec(fixture, &got)) << c.name;
            const Bytes byFfmpeg = ReadFile(dir / "ffmpeg.raw");
            const Bytes bySox = ReadFile(dir / "sox.raw");
            EXPECT_TRUE(got == byFfmpeg) << c.name << " channels " << channels << ": differs from ffmpeg ("
                                         << got.size() << " vs " << byFfmpeg.size() << " bytes)";
            // Equal sizes must hold before the loop, because it indexes bySox with got's
            // positions.
            ASSERT_EQ(got.size(), bySox.size()) << c.name;
            int worst = 0;
            for (size_t i = 0; i + 1 < got.size(); i += 2) {
                // Rebuilds a little-endian 16-bit sample; the int16_t cast restores its sign.
                const int a = static_cast<int16_t>(got[i] | got[i + 1] << 8);
                const int b = static_cast<int16_t>(bySox[i] | bySox[i + 1] << 8);
                worst = std::max(worst, std::abs(a - b));
            }
            // 256 steps bounds the drift that sox's different rounding can build up after negative
            // predictions.
            EXPECT_LE(worst, 256) << c.name << " channels " << channels;
        }
    }
}

// IMA ADPCM written by ffmpeg's encoder: sox decodes it with the reference IMA step arithmetic
// (shifted partial steps), as we do, bit for bit. ffmpeg's own decoder computes the difference
// with one multiplication and rounds differently, so it is only close.
TEST(Wav, ImaAdpcmFromFfmpegMatchesSox) {
    if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
    for (int channels : {1, 2}) {
        ScratchDir dir;
        const std::string src = MakeSource(dir, channels, "16000");
        const std::string fixture = dir / "fixture.wav";
        // Only ffmpeg's encoder is used here; the sox and ffmpeg decodes are the two references.
        ASSERT_EQ(Shell("ffmpeg -loglevel error -y -i " + src + " -c:a adpcm_ima_wav " + fixture), 0);
        ASSERT_EQ(Shell("sox " + fixture + " -t raw -b 16 -e signed -L " + (dir / "sox.raw")), 0);
        ASSERT_EQ(Shell("ffmpeg -loglevel error -y -i " + fixture + " -f s16le " + (dir / "ffmpeg.raw")), 0);
        Bytes got;
        ASSERT_TRUE(DecodeWithCodec(fixture, &got));
        const Bytes bySox = ReadFile(dir / "sox.raw");
        const Bytes byFfmpeg = ReadFile(dir / "ffmpeg.raw");
        EXPECT_EQ(got.size(), bySox.size()) << channels;
        EXPECT_TRUE(got == bySox) << "channels " << channels << ": differs from sox";
        // The size must match before the sample loop reads byFfmpeg at got's indices.
        ASSERT_EQ(got.size(), byFfmpeg.size());
        int worst = 0;
        for (size_t i = 0; i + 1 < got.size(); i += 2) {
            const int a = static_cast<int16_t>(got[i] | got[i + 1] << 8);
            const int b = static_cast<int16_t>(byFfmpeg[i] | byFfmpeg[i + 1] << 8);
            worst = std::max(worst, std::abs(a - b));
        }
        EXPECT_LE(worst, 256) << "channels " << channels;
    }
}

// Extra chunks before "fmt " and "data", odd-sized ones with their pad byte, and a chunk after
// the data that must not play as samples.
TEST(Wav, WalksChunksAndPlaysOnlyTheDataChunk) {
    ScratchDir dir;
    Bytes samples;
    // PutLE with a width of 2 keeps the low 16 bits of i × 7919. 3001 samples is an odd count,
    // which the stereo frame check below relies on.
    for (int i = 0; i < 3001; ++i) PutLE(samples, static_cast<uint32_t>(i * 7919), 2);
    Bytes list;
    PutText(list, "INFOICMT");
    PutLE(list, 5, 4);
    PutText(list, "odd!");
    list.push_back(0);  // 13 bytes: odd-sized chunk with a pad byte
    Bytes fact;
    PutLE(fact, 3001, 4);
    // 28 bytes of 0x42 after the data chunk. If the codec read past data, these bytes would show
    // up in the output.
    Bytes cue(28, 0x42);
    // JUNK has 7 bytes, an odd size, so its pad byte must be skipped before "fmt " is found.
    const Bytes file = Riff({Chunk("JUNK", Bytes(7, 0xFF)), Chunk("fmt ", FmtBody(1, 2, 8000, 16)), Chunk("LIST", list),
                             Chunk("fact", fact), Chunk("data", samples), Chunk("cue ", cue)});
    WriteFile(dir / "chunks.wav", file);
    Bytes got;
    WAVHeaderRecord h{};
    ASSERT_TRUE(DecodeWithCodec(dir / "chunks.wav", &got, &h));
    EXPECT_EQ(h.Channels, 2);
    EXPECT_EQ(h.SampleRate, 8000u);
    // 3001 16-bit samples do not make whole stereo frames: the last lone sample is left out.
    EXPECT_EQ(got, Bytes(samples.begin(), samples.begin() + 6000));
    // sox is an optional second witness; without it, the hand-built expectation alone decides.
    if (HaveTool("sox")) {
        ASSERT_EQ(Shell("sox " + (dir / "chunks.wav") + " -t raw -b 16 -e signed -L " + (dir / "ref.raw")), 0);
        EXPECT_EQ(got, ReadFile(dir / "ref.raw"));
    }
}

// The chunks may come in any order: a "data" chunk ahead of "fmt " is found all the same.
TEST(Wav, DataChunkBeforeFormatChunk) {
    ScratchDir dir;
    Bytes samples;
    for (int i = 0; i < 1000; ++i) PutLE(samples, static_cast<uint32_t>(i * 37), 2);
    WriteFile(dir / "late-fmt.wav", Riff({Chunk("data", samples), Chunk("fmt ", FmtBody(1, 1, 11025, 16))}));
    Bytes got;
    WAVHeaderRecord h{};
    ASSERT_TRUE(DecodeWithCodec(dir / "late-fmt.wav", &got, &h));
    // 20 = 12 bytes of RIFF header (tag, size, form type) plus the 8-byte header of the data
    // chunk, which comes first here.
    EXPECT_EQ(h.DataStart, 20u);
    EXPECT_EQ(h.SampleRate, 11025u);
    EXPECT_EQ(got, samples);
}

TEST(Wav, ExtensibleSubFormatsAreRead) {
    // These bytes follow the 16-bit sub-format code in the extension. Together with valid bits and
    // the channel mask, they fill the 22 bytes after the base fmt fields.
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    struct Case {
        uint16_t subFormat;
        uint16_t bits;
        bool accepted;
        uint16_t producedBits;
    };
    // Tag 1 is 16-bit PCM. Tags 6 and 7 are 8-bit companded data that comes out as 16 bits. Tags 3
    // (32-bit) and 2 (4-bit) must be refused.
    for (const Case& c : {Case{1, 16, true, 16}, Case{6, 8, true, 16}, Case{7, 8, true, 16}, Case{3, 32, false, 0},
                          Case{2, 4, false, 0}}) {
        ScratchDir dir;
        Bytes extra;
        PutLE(extra, c.bits, 2);  // valid bits
        PutLE(extra, 4, 4);       // channel mask
        PutLE(extra, c.subFormat, 2);
        extra.insert(extra.end(), tail, tail + 14);
        const Bytes data(64, 0x55);
        WriteFile(dir / "ext.wav",
                  Riff({Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, c.bits, 0, extra)), Chunk("data", data)}));
        Bytes got;
        WAVHeaderRecord h{};
        EXPECT_EQ(DecodeWithCodec(dir / "ext.wav", &got, &h), c.accepted) << c.subFormat;
        if (!c.accepted) continue;
        // The header reports the sub-format code, not the extensible tag 0xFFFE.
        EXPECT_EQ(h.FormatTag, c.subFormat);
        EXPECT_EQ(h.BitsPerSample, c.producedBits);
        if (c.subFormat == 1) {
            EXPECT_EQ(got, data);
        }
        // 64 companded bytes expand to 64 16-bit samples, which is 128 bytes.
        if (c.subFormat == 6) {
            EXPECT_EQ(got.size(), 128u);
        }
    }
}

TEST(Wav, RefusesWhatItCannotDecode) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const Bytes data(400, 0x10);
    // Samples per block 500, then 7 coefficient pairs. Each 4-byte value 256 stores the pair 256,
    // 0.
    Bytes msExtra;
    PutLE(msExtra, 500, 2);
    PutLE(msExtra, 7, 2);
    for (int i = 0; i < 7; ++i) PutLE(msExtra, 256, 4);
    Bytes msUncapped = msExtra;  // no samples-per-block limit: the whole block decodes
    msUncapped[0] = msUncapped[1] = 0;
    // Each case breaks one condition on a file that is otherwise valid. As an example, a stereo MS
    // ADPCM block header takes 7 bytes per channel, which is 14 bytes, more than 13. A stereo IMA
    // block of 260 bytes leaves 252 after its 8-byte header, which is not a whole number of 8-byte
    // groups.
    const std::vector<Case> cases = {
        {"float samples", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 32)), Chunk("data", data)})},
        {"12-bit pcm", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 12, 2)), Chunk("data", data)})},
        {"4-bit pcm", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 4, 1)), Chunk("data", data)})},
        {"zero channels", Riff({Chunk("fmt ", FmtBody(1, 0, 8000, 16, 2)), Chunk("data", data)})},
        {"zero rate", Riff({Chunk("fmt ", FmtBody(1, 1, 0, 16)), Chunk("data", data)})},
        {"mpeg tag", Riff({Chunk("fmt ", FmtBody(0x55, 2, 44100, 0, 1)), Chunk("data", data)})},
        {"three-channel ms adpcm", Riff({Chunk("fmt ", FmtBody(2, 3, 8000, 4, 256, msExtra)), Chunk("data", data)})},
        {"ms adpcm block shorter than its header", Riff({Chunk("fmt ", FmtBody(2, 2, 8000, 4, 13, msExtra)), Chunk("data", data)})},
        {"ms adpcm block larger than a buffer", Riff({Chunk("fmt ", FmtBody(2, 2, 8000, 4, 40000, msUncapped)), Chunk("data", data)})},
        {"3-bit ima adpcm", Riff({Chunk("fmt ", FmtBody(17, 1, 8000, 3, 256, {0xF9, 0x01})), Chunk("data", data)})},
        {"stereo ima blocks not in groups", Riff({Chunk("fmt ", FmtBody(17, 2, 8000, 4, 260, {0xF9, 0x01})), Chunk("data", data)})},
        {"a-law of 16 bits", Riff({Chunk("fmt ", FmtBody(6, 1, 8000, 16)), Chunk("data", data)})},
        {"no data chunk", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16))})},
        {"no fmt chunk", Riff({Chunk("data", data)})},
        {"fmt chunk too short", Riff({Chunk("fmt ", Bytes(12, 1)), Chunk("data", data)})},
        {"not wave", [] {
             // Overwrites the form type at offset 8, so that only this check can refuse the file.
             Bytes b = Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", Bytes(8, 0))});
             std::memcpy(b.data() + 8, "AVI ", 4);
             return b;
         }()},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "bad.wav", c.file);
        Bytes got;
        EXPECT_FALSE(DecodeWithCodec(dir / "bad.wav", &got)) << c.name;
        // A refused file must leave no slot behind.
        EXPECT_EQ(WAV_SoundNumber, 0) << c.name;
    }
}

// Every prefix of real files, and headers with random bytes, either load and decode within
// bounds or are refused; the sanitizers watch the reads and writes.
TEST(Wav, TruncatedAndHostileFilesStayInBounds) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    ScratchDir dir;
    const std::string src = MakeSource(dir, 2, "8000", "0.3");
    // A fixed seed makes the damaged files the same on every run.
    std::mt19937 random(20261212);
    for (const char* encode : {"-e ms-adpcm", "-e ima-adpcm", "-b 24", "-e a-law"}) {
        const std::string fixture = dir / "fixture.wav";
        ASSERT_EQ(Shell("sox " + src + " " + encode + " " + fixture), 0);
        const Bytes whole = ReadFile(fixture);
        std::vector<size_t> cuts;
        // Every length up to 200 covers each cut inside the headers. After that, a step of 97
        // samples the rest of the file.
        for (size_t n = 0; n < 200 && n < whole.size(); ++n) cuts.push_back(n);
        for (size_t n = 200; n < whole.size(); n += 97) cuts.push_back(n);
        for (size_t n : cuts) {
            WriteFile(dir / "cut.wav", Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
            Bytes got;
            if (DecodeWithCodec(dir / "cut.wav", &got)) {
                // 4-bit ADPCM grows about fourfold when expanded to 16 bits, so output beyond four
                // times the file's size would mean reading past its data.
                EXPECT_LE(got.size(), 4 * whole.size()) << encode << " cut " << n;
            }
        }
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = whole;
            const int flips = 1 + static_cast<int>(random() % 6);
            for (int f = 0; f < flips; ++f)
                damaged[random() % std::min<size_t>(damaged.size(), 120)] = static_cast<uint8_t>(random());
            WriteFile(dir / "damaged.wav", damaged);
            Bytes got;
            // The result is ignored on purpose; only staying within bounds is checked, under the
            // sanitizers.
            DecodeWithCodec(dir / "damaged.wav", &got);
        }
    }
    // Chunk sizes that point past the end, or wrap around.
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF8u, 0x7FFFFFFFu, 0u}) {
        // Chunk's third argument overrides the declared size. Only 100 sample bytes exist, however
        // large the size claims to be.
        WriteFile(dir / "huge.wav", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", Bytes(100, 3), size)}));
        Bytes got;
        ASSERT_TRUE(DecodeWithCodec(dir / "huge.wav", &got)) << size;
        EXPECT_LE(got.size(), 100u) << size;
        WriteFile(dir / "huge.wav", Riff({Chunk("LIST", Bytes(10, 1), size), Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
                                          Chunk("data", Bytes(100, 3))}));
        // A LIST size that overruns may be refused or accepted; only bounds matter here.
        DecodeWithCodec(dir / "huge.wav", &got);
    }
}

// Refill sizes: a data chunk that ends at the file's end, and a full room.
TEST(Wav, RefillsReportTheBytesTheyStore) {
    ScratchDir dir;
    // 66,536 bytes is 16,634 whole stereo frames. They should arrive as one full 65,536-byte room
    // followed by the 1,000 bytes that remain.
    Bytes samples(65536 + 1000, 0);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 31);
    WriteFile(dir / "pcm.wav", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", samples)}));
    Bytes got;
    std::vector<uint32_t> refills;
    ASSERT_TRUE(DecodeWithCodec(dir / "pcm.wav", &got, nullptr, &refills));
    EXPECT_EQ(refills, (std::vector<uint32_t>{65536, 1000}));
    EXPECT_EQ(got, samples);
}

// Block arithmetic of the ADPCM formats: mono MS ADPCM with 256-byte blocks gives 500 samples
// (1,000 bytes) a block and 65 blocks a buffer; stereo IMA with 1,024-byte blocks gives the
// header sample and 127 groups of 8, 1,017 frames (4,068 bytes) a block.
TEST(Wav, AdpcmBlocksFillTheBufferWhole) {
    ScratchDir dir;
    Bytes ms;
    // Samples per block 500, with the standard 7 coefficient pairs below.
    PutLE(ms, 500, 2);
    PutLE(ms, 7, 2);
    const int32_t c1[7] = {256, 512, 0, 192, 240, 460, 392}, c2[7] = {0, -256, 0, 64, 0, -208, -232};
    for (int i = 0; i < 7; ++i) {
        PutLE(ms, static_cast<uint32_t>(c1[i]), 2);
        PutLE(ms, static_cast<uint32_t>(c2[i]), 2);
    }
    Bytes msBlocks;
    // Each block is a 7-byte header plus 249 data bytes, 256 in all. That gives 2 header samples
    // plus 498 nibbles, 500 samples, or 1,000 bytes. 65 blocks (65,000 bytes) fit in 65,536, and a
    // 66th would not, so the 70 blocks give 65,000 then 5,000.
    for (int b = 0; b < 70; ++b) {
        // Cycles the predictor index through all seven pairs.
        msBlocks.push_back(static_cast<uint8_t>(b % 7));
        PutLE(msBlocks, 20, 2);
        PutLE(msBlocks, 100, 2);
        PutLE(msBlocks, 50, 2);
        for (int i = 0; i < 249; ++i) msBlocks.push_back(static_cast<uint8_t>(i * 13 + b));
    }
    WriteFile(dir / "ms.wav", Riff({Chunk("fmt ", FmtBody(2, 1, 8000, 4, 256, ms)), Chunk("data", msBlocks)}));
    std::vector<uint32_t> refills;
    Bytes got;
    ASSERT_TRUE(DecodeWithCodec(dir / "ms.wav", &got, nullptr, &refills));
    EXPECT_EQ(refills, (std::vector<uint32_t>{65000, 5000}));

    Bytes ima;
    PutLE(ima, 1017, 2);
    Bytes imaBlocks;
    // Each block holds two 4-byte channel headers (sample, step index, reserved zero) and 1,016
    // data bytes, 1,024 in all. 1,016 bytes hold 1,016 nibbles per channel, plus the header
    // sample, which makes 1,017 frames of 4 bytes. 16 blocks (65,088 bytes) fit in a buffer, so 20
    // blocks split 16 + 4.
    for (int b = 0; b < 20; ++b) {
        for (int c = 0; c < 2; ++c) {
            // For channel 1, the value is negative; the uint32_t cast keeps its two's-complement
            // low 16 bits.
            PutLE(imaBlocks, static_cast<uint32_t>(100 * b - 1000 * c), 2);
            imaBlocks.push_back(static_cast<uint8_t>(b + c));
            imaBlocks.push_back(0);
        }
        for (int i = 0; i < 1016; ++i) imaBlocks.push_back(static_cast<uint8_t>(i * 7 + b));
    }
    WriteFile(dir / "ima.wav", Riff({Chunk("fmt ", FmtBody(17, 2, 8000, 4, 1024, ima)), Chunk("data", imaBlocks)}));
    refills.clear();
    ASSERT_TRUE(DecodeWithCodec(dir / "ima.wav", &got, nullptr, &refills));
    EXPECT_EQ(refills, (std::vector<uint32_t>{16 * 4068, 4 * 4068}));
    if (HaveTool("sox")) {
        ASSERT_EQ(Shell("sox " + (dir / "ima.wav") + " -t raw -b 16 -e signed -L " + (dir / "ref.raw")), 0);
        EXPECT_TRUE(got == ReadFile(dir / "ref.raw")) << "hand-made stereo IMA differs from sox";
    }
}

// The block header's predictor byte is clamped: 9 selects the last standard pair (392, -232).
TEST(Wav, MsAdpcmPredictorIsClamped) {
    ScratchDir dir;
    Bytes ms;
    // With 4 samples per block, the block is a 7-byte header plus one byte of two nibbles, which
    // is the 8-byte block align.
    PutLE(ms, 4, 2);
    PutLE(ms, 7, 2);
    const int32_t c1[7] = {256, 512, 0, 192, 240, 460, 392}, c2[7] = {0, -256, 0, 64, 0, -208, -232};
    for (int i = 0; i < 7; ++i) {
        PutLE(ms, static_cast<uint32_t>(c1[i]), 2);
        PutLE(ms, static_cast<uint32_t>(c2[i]), 2);
    }
    for (int predictor : {6, 9, 200}) {
        Bytes block;
        block.push_back(static_cast<uint8_t>(predictor));
        PutLE(block, 16, 2);    // delta
        PutLE(block, 1000, 2);  // sample 1
        PutLE(block, 500, 2);   // sample 2
        block.push_back(0x10);  // nibbles 1 and 0
        WriteFile(dir / "p.wav", Riff({Chunk("fmt ", FmtBody(2, 1, 8000, 4, 8, ms)), Chunk("data", block)}));
        Bytes got;
        ASSERT_TRUE(DecodeWithCodec(dir / "p.wav", &got));
        ASSERT_EQ(got.size(), 8u);
        auto at = [&](int i) { return static_cast<int16_t>(got[2 * i] | got[2 * i + 1] << 8); };
        EXPECT_EQ(at(0), 500);
        EXPECT_EQ(at(1), 1000);
        // (392,000 − 116,000) / 256 = 1,078.125, which truncates to 1078. Nibble 1 adds the delta
        // 16, giving 1094. The next sample is (1094 × 392 − 232,000) / 256 = 768.9375, which
        // truncates to 768. Predictors 9 and 200 must give the same values as 6.
        const int p1 = (1000 * 392 + 500 * -232) / 256;  // pair 6
        EXPECT_EQ(at(2), p1 + 16) << predictor;
        EXPECT_EQ(at(3), ((p1 + 16) * 392 + 1000 * -232) / 256)  // nibble 0 adds nothing
            << predictor;
    }
}

}  // namespace
