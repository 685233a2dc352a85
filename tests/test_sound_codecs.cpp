// labels: sound
// VOC, AU, IFF 8SVX/16SV and AIFF/AIFC codecs: the sox/ffmpeg corpus of scripts/make-sound-fixtures
// decoded bit for bit, worked cases of the formats, each codec stopping at the end of its sound
// data, refusals, and truncated or corrupted files kept in bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AIFF.h"
#include "audio/AU.h"
#include "audio/Audio_pcm.h"
#include "audio/IFF.h"
#include "audio/VOC.h"
#include "audio/audio.h"
#include "test_audio_fixtures.h"

using namespace audiotest;
using namespace vtqtest;

namespace {

// One manifest line: format name, file name inside the scratch directory, and the channels, rate
// and bit depth the codec must report. The counts default to zero, so a line whose fields fail to
// parse still yields a case, with empty names.
struct CorpusCase {
    std::string format, file;
    uint32_t channels = 0, rate = 0, bits = 0;
};

// Runs the fixture script with the scratch directory as its only argument, single-quoted for the
// shell and with stderr discarded. It then reads the manifest the script leaves there, one case
// per line. A non-zero exit is recorded as a test failure, but the manifest is still read; if none
// was written, the list comes back empty.
std::vector<CorpusCase> MakeCorpus(const ScratchDir& dir) {
    const int rc = Shell("'" + SourcePath("scripts/make-sound-fixtures") + "' '" + dir.Path() + "' 2>/dev/null");
    EXPECT_EQ(rc, 0);
    std::vector<CorpusCase> cases;
    std::ifstream manifest(dir / "manifest");
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream in(line);
        CorpusCase c;
        in >> c.format >> c.file >> c.channels >> c.rate >> c.bits;
        cases.push_back(c);
    }
    return cases;
}

// Finds the codec type whose Audio_TypeName equals the manifest's format name, trying every type
// from AUDIO_WAV through AUDIO_AIFF. A name matching none gives AUDIO_NONE, which the corpus test
// asserts against before using the type as an index.
uint8_t TypeOf(const std::string& name) {
    for (uint8_t t = AUDIO_WAV; t <= AUDIO_AIFF; ++t)
        if (name == Audio_TypeName(t)) return t;
    return AUDIO_NONE;
}

// Loads the file through the codec of `type` into a fresh slot and decodes it refill by refill.
// False when the codec refuses it.
bool Decode(uint8_t type, const std::string& path, Bytes* pcm, AudioCodecFormat* format = nullptr,
            uint32_t room = AUDIO_BUFFER_SIZE) {
    // A type without a codec, or without a Load hook, counts as a refusal.
    const AudioCodec* codec = Audio_GetCodec(type);
    if (!codec || !codec->Load) return false;
    // Destroy first drops whatever an earlier case left loaded in this codec, so each file is
    // judged on its own.
    codec->Destroy();
    codec->Load(path.c_str());
    AudioCodecFormat f{};
    // A file counts as accepted only when it yields exactly one sound and index 0 has a format. On
    // refusal the codec is destroyed again, so nothing stays loaded for the next case.
    if (codec->SoundNumber() != 1 || !codec->Format(0, &f)) {
        codec->Destroy();
        return false;
    }
    if (format) *format = f;
    // Decoding reads from a stream the caller owns, so the file is opened here and placed at the
    // data start the codec reported.
    FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, static_cast<long>(f.DataStart), SEEK_SET);
    Bytes buffer(room);
    pcm->clear();
    // The guard caps the loop at a million refills, so a codec that never reports zero cannot hang
    // the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        uint32_t size = room;
        // Decoding replaces size with the number of bytes it wrote. Zero ends the sound; a report
        // above the room is flagged and stops the loop before any byte past the buffer is copied.
        codec->Decoding(file, buffer.data(), &size, 0);
        EXPECT_LE(size, room);
        if (size == 0 || size > room) break;
        pcm->insert(pcm->end(), buffer.begin(), buffer.begin() + size);
    }
    std::fclose(file);
    codec->Destroy();
    return true;
}

// Writes the built file under the one fixed name case.bin, overwriting the previous case;
// RefusesWhatItCannotPlay reloads that same path through Audio_Load right after each call.
bool DecodeBytes(uint8_t type, const ScratchDir& dir, const Bytes& file, Bytes* pcm, AudioCodecFormat* f = nullptr) {
    WriteFile(dir / "case.bin", file);
    return Decode(type, dir / "case.bin", pcm, f);
}

// Each corpus file must pass three checks: Audio_Check must recognize it as its manifest format,
// it must report the manifest's channels, rate and bits, and it must decode to exactly the bytes
// of the .ref file beside it, both with the default room and with 1000-byte refills.
TEST(SoundCodecs, CorpusDecodesLikeTheReferenceTools) {
    if (!HaveTool("sox") || !HaveTool("python3")) GTEST_SKIP() << "sox or python3 is not installed";
    ScratchDir dir;
    const auto cases = MakeCorpus(dir);
    ASSERT_GE(cases.size(), 40u);
    // Indexed by codec type: AUDIO_AIFF + 1 slots cover every type TypeOf can return, and
    // AUDIO_NONE is asserted away before the increment.
    int formats[AUDIO_AIFF + 1] = {};
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        const uint8_t type = TypeOf(c.format);
        ASSERT_NE(type, AUDIO_NONE);
        ++formats[type];
        EXPECT_EQ(Audio_Check(path.c_str()), type);
        const Bytes reference = ReadFile(path + ".ref");
        // A reference longer than 1000 bytes means the 1000-byte decode below needs at least two
        // refills, so a split inside a frame or block is really exercised.
        ASSERT_GT(reference.size(), 1000u);
        Bytes pcm;
        AudioCodecFormat f{};
        ASSERT_TRUE(Decode(type, path, &pcm, &f));
        EXPECT_EQ(f.Channels, c.channels);
        EXPECT_EQ(f.SampleRate, c.rate);
        EXPECT_EQ(f.BitsPerSample, c.bits);
        // Sizes are compared first because the bytewise comparison below reports only true or
        // false.
        EXPECT_EQ(pcm.size(), reference.size());
        EXPECT_TRUE(pcm == reference);
        // Small refills that end inside frames and blocks give the same stream.
        Bytes small;
        ASSERT_TRUE(Decode(type, path, &small, nullptr, 1000));
        EXPECT_TRUE(small == reference);
    }
    // Beyond the 40-file floor, each of the four codecs needs at least eight files; the message
    // names the one that fell short.
    for (uint8_t t : {AUDIO_VOC, AUDIO_AU, AUDIO_IFF, AUDIO_AIFF}) EXPECT_GE(formats[t], 8) << Audio_TypeName(t);
}

// ---- Byte builders ----
void PutBE(Bytes& out, uint32_t value, int bytes) {
    // Appends the low `bytes` bytes of value, most significant first: PutBE(out, 0x1234, 2)
    // appends 0x12, 0x34.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A chunk is its four-byte id, a big-endian 32-bit length, the body and, for an odd body, one zero
// pad byte that the length does not count. For example, a 5-byte body gives 14 bytes with length
// 5.
Bytes IffChunk(const char* id, const Bytes& body) {
    Bytes out;
    PutText(out, id);
    PutBE(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
    return out;
}

// The FORM length counts the form type and every chunk, but not the eight bytes of "FORM" and the
// length itself. For the minimal 8SVX in ChunkedHeaders it is 4 + 28 + 12 = 44.
Bytes Form(const char* type, std::initializer_list<Bytes> chunks) {
    Bytes body;
    PutText(body, type);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    PutText(out, "FORM");
    PutBE(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The 20-byte voice header holds the sample count, two zero 32-bit fields, a 16-bit rate, one
// octave, the compression byte (0 plain, 1 the Fibonacci delta traced in ChunkedHeaders) and the
// volume 0x10000.
Bytes Vhdr(uint32_t samples, uint16_t rate, uint8_t compression = 0) {
    Bytes b;
    PutBE(b, samples, 4);
    PutBE(b, 0, 4);
    PutBE(b, 0, 4);
    PutBE(b, rate, 2);
    b.push_back(1);
    b.push_back(compression);
    PutBE(b, 0x10000, 4);
    return b;
}

// Common chunk body: 16-bit channels, 32-bit frame count, 16-bit sample size, then the ten rate
// bytes as given, 18 bytes in all. With a compression type it takes the AIFC layout: the
// four-character type, then a zero-length name written as its length byte plus one byte that keeps
// the name's size even.
Bytes Comm(uint16_t channels, uint32_t frames, uint16_t bits, std::initializer_list<uint8_t> rate,
           const char* compression = nullptr) {
    Bytes b;
    PutBE(b, channels, 2);
    PutBE(b, frames, 4);
    PutBE(b, bits, 2);
    b.insert(b.end(), rate.begin(), rate.end());
    if (compression) {
        PutText(b, compression);
        b.push_back(0);  // empty name
        b.push_back(0);
    }
    return b;
}

// Sound data body: 32-bit offset, 32-bit block size 0, then `offset` filler bytes of 0xEE ahead of
// the samples, so a codec that ignored the offset would play 0xEE. For example, Ssnd({1, 2, 3, 4},
// 6) is 8 + 6 + 4 = 18 bytes, with the samples at byte 14.
Bytes Ssnd(const Bytes& samples, uint32_t offset = 0) {
    Bytes b;
    PutBE(b, offset, 4);
    PutBE(b, 0, 4);
    b.insert(b.end(), offset, 0xEE);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// Builds a 28-byte big-endian header (".snd", data offset 28, data size, encoding, rate, channels,
// four zero annotation bytes) followed by the data. With size left at its default 0xFFFFFFFE, the
// header carries data.size(); any other value, such as 0xFFFFFFFF, is written as given.
Bytes Au(uint32_t encoding, uint32_t rate, uint32_t channels, const Bytes& data, uint32_t size = 0xFFFFFFFE) {
    Bytes b;
    PutText(b, ".snd");
    PutBE(b, 28, 4);
    PutBE(b, size == 0xFFFFFFFE ? static_cast<uint32_t>(data.size()) : size, 4);
    PutBE(b, encoding, 4);
    PutBE(b, rate, 4);
    PutBE(b, channels, 4);
    PutBE(b, 0, 4);  // annotation
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The 26-byte header: the 19-character signature, 0x1A, the little-endian header size 26, and two
// 16-bit words, 0x0114 and 0x111F. This is the 26 in every DataStart that VocBlocks expects.
Bytes VocHeader() {
    Bytes b;
    PutText(b, "Creative Voice File");
    b.push_back(0x1A);
    PutLE(b, 26, 2);
    PutLE(b, 0x0114, 2);
    PutLE(b, 0x111F, 2);
    return b;
}

// One type byte, the body length as 24 little-endian bits, then the body; the length field holds
// only lengths below 2^24.
Bytes VocBlock(uint8_t type, const Bytes& body) {
    Bytes b{type};
    PutLE(b, static_cast<uint32_t>(body.size()), 3);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Header, then the blocks in order, then a closing block of type 0 unless terminator is false;
// false builds a file that simply stops after its last block.
Bytes Voc(std::initializer_list<Bytes> blocks, bool terminator = true) {
    Bytes b = VocHeader();
    for (const Bytes& block : blocks) b.insert(b.end(), block.begin(), block.end());
    if (terminator) b.push_back(0);
    return b;
}

// Type 1 body: time constant, codec byte, then samples, which start 6 bytes after the block's
// start (4-byte head, 2-byte body head).
Bytes Type1(uint8_t timeConstant, uint8_t codec, const Bytes& data) {
    Bytes body{timeConstant, codec};
    body.insert(body.end(), data.begin(), data.end());
    return VocBlock(1, body);
}

// Type 9 body: 32-bit rate, bits, channels, 16-bit codec and four zero bytes, all little-endian,
// so samples start 16 bytes after the block's start.
Bytes Type9(uint32_t rate, uint8_t bits, uint8_t channels, uint16_t codec, const Bytes& data) {
    Bytes body;
    PutLE(body, rate, 4);
    body.push_back(bits);
    body.push_back(channels);
    PutLE(body, codec, 2);
    PutLE(body, 0, 4);
    body.insert(body.end(), data.begin(), data.end());
    return VocBlock(9, body);
}

// ---- Worked cases ----
TEST(SoundCodecs, ExtendedRates) {
    struct Case {
        const char* name;
        uint8_t bytes[10];
        uint32_t rate;
    };
    // Each entry is an 80-bit extended value: a sign bit, a 15-bit exponent biased by 16383, then
    // a 64-bit mantissa with an explicit leading bit. For 44,100 the exponent is 0x400E − 0x3FFF =
    // 15, so the value is 1.m × 2^15, which is 0xAC44 read as an integer. For 22,050 the exponent
    // is 14, halving it. For 11,025.5 the exponent is 13, giving 0xAC46 / 4 = 44,102 / 4. The last
    // five rows expect 0.
    const Case cases[] = {
        {"44,100", {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100},
        // The top 16 bits of the mantissa alone would read 44,100 and 64,000 here.
        {"22,050", {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 22050},
        {"8,000", {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}, 8000},
        {"96,000", {0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 96000},
        {"1", {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"11,025.5 rounds up", {0x40, 0x0C, 0xAC, 0x46, 0, 0, 0, 0, 0, 0}, 11026},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"negative", {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0},
        {"infinite", {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"2^32", {0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"below one half", {0x3F, 0xFD, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(AIFF_ExtendedToRate(c.bytes), c.rate) << c.name;
}

TEST(SoundCodecs, SampleConversions) {
    ScratchDir dir;
    Bytes pcm;
    AudioCodecFormat f{};
    // AU 16-bit: 0x12 0x34 becomes 0x34 0x12.
    ASSERT_TRUE(DecodeBytes(AUDIO_AU, dir, Au(3, 8000, 1, {0x12, 0x34}), &pcm, &f));
    EXPECT_EQ(pcm, (Bytes{0x34, 0x12}));
    EXPECT_EQ(f.BitsPerSample, 16u);
    // 8-bit signed to unsigned flips the sign bit: 0x7F (the loudest positive) is 0xFF. Read as
    // 128 - c it would become 0x01, the sample turned over.
    const Bytes signed8{0x00, 0x7F, 0x80, 0x01, 0xFF};
    const Bytes unsigned8{0x80, 0xFF, 0x00, 0x81, 0x7F};
    // The AU case here, the 8SVX body and the 8-bit AIFF samples all hold signed bytes, so the
    // same five inputs must give the same unsigned output through each codec.
    ASSERT_TRUE(DecodeBytes(AUDIO_AU, dir, Au(2, 8000, 1, signed8), &pcm));
    EXPECT_EQ(pcm, unsigned8);
    ASSERT_TRUE(
        DecodeBytes(AUDIO_IFF, dir, Form("8SVX", {IffChunk("VHDR", Vhdr(5, 8000)), IffChunk("BODY", signed8)}), &pcm));
    EXPECT_EQ(pcm, unsigned8);
    ASSERT_TRUE(DecodeBytes(AUDIO_AIFF, dir,
                            Form("AIFF", {IffChunk("COMM", Comm(1, 5, 8, {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0})),
                                          IffChunk("SSND", Ssnd(signed8))}),
                            &pcm));
    EXPECT_EQ(pcm, unsigned8);
    // 16SV: big-endian words.
    ASSERT_TRUE(DecodeBytes(AUDIO_IFF, dir,
                            Form("16SV", {IffChunk("VHDR", Vhdr(2, 8000)), IffChunk("BODY", {0x12, 0x34, 0x80, 0x01})}),
                            &pcm, &f));
    EXPECT_EQ(pcm, (Bytes{0x34, 0x12, 0x01, 0x80}));
    EXPECT_EQ(f.BitsPerSample, 16u);
    // AU 24 and 32 bits reversed; G.711 by the shared tables.
    ASSERT_TRUE(DecodeBytes(AUDIO_AU, dir, Au(4, 8000, 1, {1, 2, 3}), &pcm));
    EXPECT_EQ(pcm, (Bytes{3, 2, 1}));
    ASSERT_TRUE(DecodeBytes(AUDIO_AU, dir, Au(5, 8000, 1, {1, 2, 3, 4}), &pcm));
    EXPECT_EQ(pcm, (Bytes{4, 3, 2, 1}));
    ASSERT_TRUE(DecodeBytes(AUDIO_AU, dir, Au(27, 8000, 1, {0xD5, 0x2A}), &pcm));
    EXPECT_EQ(pcm, (Bytes{8, 0, 0x00, 0x82}));  // A-law 0xD5 = +8, 0x2A = -32256
    ASSERT_TRUE(DecodeBytes(AUDIO_AU, dir, Au(1, 8000, 1, {0xFF, 0x00}), &pcm));
    EXPECT_EQ(pcm, (Bytes{0, 0, 0x84, 0x82}));  // mu-law 0xFF = 0, 0x00 = -32124
}

TEST(SoundCodecs, VocBlocks) {
    ScratchDir dir;
    Bytes pcm;
    AudioCodecFormat f{};
    // Type 1 with time constant 156: 10,000 Hz, mono, 8 bits, samples after the 6-byte head.
    ASSERT_TRUE(DecodeBytes(AUDIO_VOC, dir, Voc({Type1(156, 0, {10, 20, 30})}), &pcm, &f));
    EXPECT_EQ(f.SampleRate, 10000u);
    EXPECT_EQ(f.Channels, 1u);
    EXPECT_EQ(f.BitsPerSample, 8u);
    EXPECT_EQ(f.DataStart, 26u + 6u);
    EXPECT_EQ(pcm, (Bytes{10, 20, 30}));  // the terminator is not a sample
    // Type 9: 16-bit stereo at 22,050 Hz, data 16 bytes after the block's start.
    ASSERT_TRUE(
        DecodeBytes(AUDIO_VOC, dir, Voc({VocBlock(5, {'h', 'i', 0}), Type9(22050, 16, 2, 4, {1, 2, 3, 4})}), &pcm, &f));
    EXPECT_EQ(f.SampleRate, 22050u);
    EXPECT_EQ(f.Channels, 2u);
    EXPECT_EQ(f.BitsPerSample, 16u);
    // The 7 is the text block ahead of it: its 4-byte head plus the three bytes 'h', 'i', 0.
    EXPECT_EQ(f.DataStart, 26u + 7u + 16u);
    EXPECT_EQ(pcm, (Bytes{1, 2, 3, 4}));
    // An extended block sets the rate and channels of the type 1 block after it, whose time
    // constant (156, 10,000 Hz) is only for players without extended blocks: 8,000 Hz stereo
    // (t16 = 65536 - 256,000,000 / 16,000).
    Bytes extended;
    // Body: a 16-bit time constant, pack byte 0 and mode byte 1. For stereo the constant is
    // computed for twice the rate, so 65536 − 16000 means 8,000 Hz in two channels.
    PutLE(extended, 65536 - 16000, 2);
    extended.push_back(0);
    extended.push_back(1);
    ASSERT_TRUE(DecodeBytes(AUDIO_VOC, dir, Voc({VocBlock(8, extended), Type1(156, 0, {1, 2, 3, 4})}), &pcm, &f));
    EXPECT_EQ(f.SampleRate, 8000u);
    EXPECT_EQ(f.Channels, 2u);
    // Blocks walked by their lengths: a text block whose bytes are 1 and 9 comes before the
    // sound; continuation and silence blocks play in order, markers and repeats do not sound.
    Bytes silence;
    PutLE(silence, 2, 2);  // three frames
    silence.push_back(156);
    silence.push_back(0);
    // Trace: type 1 gives 1, 2; the continuation gives 3, 4; the silence gives three 0x80, the
    // unsigned 8-bit midpoint; the last type 1 gives 5.
    ASSERT_TRUE(
        DecodeBytes(AUDIO_VOC, dir,
                    Voc({VocBlock(5, {1, 9, 1, 9, 0}), Type1(156, 0, {1, 2}), VocBlock(6, {1, 0}), VocBlock(2, {3, 4}),
                         VocBlock(7, {}), VocBlock(3, silence), VocBlock(4, {0, 0}), Type1(156, 0, {5})}),
                    &pcm, &f));
    EXPECT_EQ(pcm, (Bytes{1, 2, 3, 4, 0x80, 0x80, 0x80, 5}));
    // No terminator, and a last block cut by the end of the file: what the file holds plays.
    Bytes cut = Voc({Type1(156, 0, {1, 2, 3, 4, 5, 6})}, false);
    // The block's length still claims 8 body bytes, but after the last two are dropped the file
    // holds only samples 1 through 4, and decoding ends at the end of the file.
    cut.erase(cut.end() - 2, cut.end());
    ASSERT_TRUE(DecodeBytes(AUDIO_VOC, dir, cut, &pcm));
    EXPECT_EQ(pcm, (Bytes{1, 2, 3, 4}));
    // G.711 blocks expand to 16 bits.
    ASSERT_TRUE(DecodeBytes(AUDIO_VOC, dir, Voc({Type9(8000, 8, 1, 6, {0xD5})}), &pcm, &f));
    EXPECT_EQ(pcm, (Bytes{8, 0}));
    EXPECT_EQ(f.BitsPerSample, 16u);
}

TEST(SoundCodecs, ChunkedHeaders) {
    ScratchDir dir;
    Bytes pcm;
    AudioCodecFormat f{};
    // Minimal 8SVX: body at 48.
    const Bytes minimal = Form("8SVX", {IffChunk("VHDR", Vhdr(4, 8363)), IffChunk("BODY", {1, 2, 3, 4})});
    ASSERT_TRUE(DecodeBytes(AUDIO_IFF, dir, minimal, &pcm, &f));
    // 48 is 12 for "FORM", its length and "8SVX", plus 28 for the voice header chunk, plus the
    // 8-byte head of BODY.
    EXPECT_EQ(f.DataStart, 48u);
    EXPECT_EQ(f.SampleRate, 8363u);
    // A 30-byte annotation before the body: kept, body at 86.
    const std::string note = "thirty bytes of annotation...!";
    ASSERT_EQ(note.size(), 30u);
    // Loaded through IFF_Load so the annotation can be read from the IFF header. The ANNO chunk
    // adds 8 + 30 bytes with no pad, moving the body from 48 to 86.
    WriteFile(dir / "anno.8svx",
              Form("8SVX", {IffChunk("VHDR", Vhdr(4, 8000)), IffChunk("ANNO", Bytes(note.begin(), note.end())),
                            IffChunk("BODY", {1, 2, 3, 4})}));
    IFF_Destroy();
    IFF_Load((dir / "anno.8svx").c_str());
    ASSERT_NE(IFF_GetHeader(0), nullptr);
    EXPECT_EQ(IFF_GetHeader(0)->DataStart, 86u);
    EXPECT_EQ(std::string(IFF_GetHeader(0)->Annotation), note);
    IFF_Destroy();
    // Stereo body: left half, then right half.
    Bytes chan;
    // A CHAN value of 6 is what makes the codec report two channels here.
    PutBE(chan, 6, 4);
    ASSERT_TRUE(DecodeBytes(AUDIO_IFF, dir,
                            Form("8SVX", {IffChunk("VHDR", Vhdr(2, 8000)), IffChunk("CHAN", chan),
                                          IffChunk("BODY", {0x10, 0x11, 0x20, 0x21})}),
                            &pcm, &f));
    EXPECT_EQ(f.Channels, 2u);
    // The body holds two bytes per channel: left 0x10, 0x11, then right 0x20, 0x21. They come out
    // interleaved left then right, each signed byte plus 0x80.
    EXPECT_EQ(pcm, (Bytes{0x90, 0xA0, 0x91, 0xA1}));
    // Fibonacci delta: pad byte, first value 0, then codes high nibble first: +21 (F), -34 (0),
    // +1 (9), 0 (8).
    ASSERT_TRUE(DecodeBytes(AUDIO_IFF, dir,
                            Form("8SVX", {IffChunk("VHDR", Vhdr(4, 8000, 1)), IffChunk("BODY", {0, 0, 0xF0, 0x98})}),
                            &pcm));
    // Trace from 0: F adds 21 to give 21, 0 subtracts 34 to give −13, 9 adds 1 to give −12, and 8
    // adds nothing. Adding 128 to each gives the unsigned bytes.
    EXPECT_EQ(pcm, (Bytes{128 + 21, 128 - 13, 128 - 12, 128 - 12}));
    // AIFC "ALAW" (older writers' spelling): 16-bit A-law.
    WriteFile(dir / "alaw.aifc",
              Form("AIFC", {IffChunk("COMM", Comm(1, 1, 16, {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}, "ALAW")),
                            IffChunk("SSND", Ssnd({0xD5, 0x55}))}));
    AIFF_Destroy();
    AIFF_Load((dir / "alaw.aifc").c_str());
    ASSERT_NE(AIFF_GetHeader(0), nullptr);
    EXPECT_EQ(AIFF_GetHeader(0)->Compression, AIFF_COMPRESSION_ALAW);
    EXPECT_EQ(AIFF_GetHeader(0)->BitsPerSample, 16);
    AIFF_Destroy();
    // Minimal AIFF: samples 8 bytes into the SSND body; with an offset, that much further.
    const Bytes comm = IffChunk("COMM", Comm(1, 2, 16, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(DecodeBytes(AUDIO_AIFF, dir, Form("AIFF", {comm, IffChunk("SSND", Ssnd({1, 2, 3, 4}))}), &pcm, &f));
    // 12 for the form head, 26 for the common chunk (8-byte head, 18-byte body), 8 for the SSND
    // head, and 8 for its offset and block size fields.
    EXPECT_EQ(f.DataStart, 12u + 26u + 8u + 8u);
    EXPECT_EQ(f.SampleRate, 44100u);
    // 16-bit big-endian samples come out byte-swapped.
    EXPECT_EQ(pcm, (Bytes{2, 1, 4, 3}));
    ASSERT_TRUE(DecodeBytes(AUDIO_AIFF, dir, Form("AIFF", {comm, IffChunk("SSND", Ssnd({1, 2, 3, 4}, 6))}), &pcm, &f));
    EXPECT_EQ(f.DataStart, 12u + 26u + 8u + 8u + 6u);
    EXPECT_EQ(pcm, (Bytes{2, 1, 4, 3}));
    // Sound data before the common chunk; 12-bit samples keep their top 12 bits.
    ASSERT_TRUE(
        DecodeBytes(AUDIO_AIFF, dir,
                    Form("AIFF", {IffChunk("SSND", Ssnd({0x12, 0x3F})),
                                  IffChunk("COMM", Comm(1, 1, 12, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}))}),
                    &pcm));
    // 0x12 0x3F is the big-endian word 0x123F. Keeping its top 12 bits gives 0x1230, written low
    // byte first.
    EXPECT_EQ(pcm, (Bytes{0x30, 0x12}));
}

// Each codec stops where its sound data ends: bytes behind it (chunks, a terminator, another
// file's tail) would otherwise be played as samples.
TEST(SoundCodecs, OnlyTheSoundDataPlays) {
    ScratchDir dir;
    Bytes pcm;
    // A complete 10-byte chunk (id, length 2, two zero bytes), so inside a FORM the bytes after
    // the sound data still parse as a chunk.
    const Bytes tail = {'M', 'A', 'R', 'K', 0, 0, 0, 2, 0, 0};
    // Appends the tail to a file that has no chunk list to hold it.
    auto with = [](Bytes b, const Bytes& t) {
        b.insert(b.end(), t.begin(), t.end());
        return b;
    };
    // The AU size field says 4, so the tail after those bytes must not be decoded.
    ASSERT_TRUE(DecodeBytes(AUDIO_AU, dir, with(Au(3, 8000, 1, {1, 2, 3, 4}), tail), &pcm));
    EXPECT_EQ(pcm, (Bytes{2, 1, 4, 3}));
    // An "unknown" size runs to the end of the file.
    ASSERT_TRUE(DecodeBytes(AUDIO_AU, dir, Au(3, 8000, 1, {1, 2, 3, 4}, 0xFFFFFFFF), &pcm));
    EXPECT_EQ(pcm, (Bytes{2, 1, 4, 3}));
    // The tail is a third chunk counted in the FORM length; only the 2-byte BODY may play.
    ASSERT_TRUE(DecodeBytes(AUDIO_IFF, dir,
                            Form("8SVX", {IffChunk("VHDR", Vhdr(2, 8000)), IffChunk("BODY", {1, 2}), tail}), &pcm));
    EXPECT_EQ(pcm, (Bytes{0x81, 0x82}));
    ASSERT_TRUE(DecodeBytes(AUDIO_AIFF, dir,
                            Form("AIFF", {IffChunk("COMM", Comm(1, 1, 8, {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0})),
                                          IffChunk("SSND", Ssnd({1})), tail}),
                            &pcm));
    EXPECT_EQ(pcm, (Bytes{0x81}));
    // The tail lies after the terminator block and must not be read.
    ASSERT_TRUE(DecodeBytes(AUDIO_VOC, dir, with(Voc({Type1(156, 0, {7})}), tail), &pcm));
    EXPECT_EQ(pcm, (Bytes{7}));
}

TEST(SoundCodecs, RewindStartsOver) {
    ScratchDir dir;
    // Sound from three blocks: 3 bytes, then 2 in a continuation, then 1, six in all.
    WriteFile(dir / "blocks.voc", Voc({Type1(156, 0, {1, 2, 3}), VocBlock(2, {4, 5}), Type1(156, 0, {6})}));
    const AudioCodec* codec = Audio_GetCodec(AUDIO_VOC);
    codec->Destroy();
    codec->Load((dir / "blocks.voc").c_str());
    ASSERT_EQ(codec->SoundNumber(), 1);
    // The file stays at offset 0 and is never seeked here, so correct output shows the codec finds
    // its data itself on each call.
    FILE* file = std::fopen((dir / "blocks.voc").c_str(), "rb");
    uint8_t out[8];
    // A 4-byte room ends the first refill inside the continuation block: 1, 2, 3 from the first
    // block and 4 from the second. After Rewind, the next refill must begin again at 1 and run
    // across all three blocks.
    uint32_t size = 4;
    codec->Decoding(file, out, &size, 0);
    EXPECT_EQ(Bytes(out, out + size), (Bytes{1, 2, 3, 4}));
    codec->Rewind(0);
    size = sizeof out;
    codec->Decoding(file, out, &size, 0);
    EXPECT_EQ(Bytes(out, out + size), (Bytes{1, 2, 3, 4, 5, 6}));
    size = sizeof out;
    // Once all six bytes are delivered, the next refill reports 0; the terminator adds nothing.
    codec->Decoding(file, out, &size, 0);
    EXPECT_EQ(size, 0u);
    std::fclose(file);
    codec->Destroy();
}

TEST(SoundCodecs, RefusesWhatItCannotPlay) {
    ScratchDir dir;
    const std::initializer_list<uint8_t> r8000 = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        uint8_t type;
        Bytes file;
    };
    // An extended block with pack byte 1 and mode 0 sits ahead of a type 1 block whose own codec
    // byte is 0, so the refusal must come from the extended block.
    Bytes adpcmExtended;
    PutLE(adpcmExtended, 65536 - 16000, 2);
    adpcmExtended.push_back(1);
    adpcmExtended.push_back(0);
    const std::vector<Case> cases = {
        {"voc creative adpcm 4-bit", AUDIO_VOC, Voc({Type1(156, 1, {1, 2})})},
        {"voc creative adpcm 2-bit", AUDIO_VOC, Voc({Type1(156, 3, {1, 2})})},
        {"voc creative adpcm in a type 9 block", AUDIO_VOC, Voc({Type9(8000, 4, 1, 0x200, {1, 2})})},
        {"voc adpcm set by an extended block", AUDIO_VOC, Voc({VocBlock(8, adpcmExtended), Type1(156, 0, {1})})},
        {"voc without a sound block", AUDIO_VOC, Voc({VocBlock(5, {'x', 0})})},
        {"voc with a rate of 0", AUDIO_VOC, Voc({Type9(0, 8, 1, 0, {1, 2})})},
        {"voc without channels", AUDIO_VOC, Voc({Type9(8000, 8, 0, 0, {1, 2})})},
        {"voc 16-bit codec with 8 bits", AUDIO_VOC, Voc({Type9(8000, 8, 1, 4, {1, 2})})},
        {"voc header only", AUDIO_VOC, VocHeader()},
        {"au adpcm", AUDIO_AU, Au(23, 8000, 1, {1, 2})},
        {"au rate 0", AUDIO_AU, Au(3, 0, 1, {1, 2})},
        {"au without channels", AUDIO_AU, Au(3, 8000, 0, {1, 2})},
        {"au data offset beyond the file", AUDIO_AU,
         [&] {
             Bytes b = Au(3, 8000, 1, {1, 2});
             // Byte 7 is the low byte of the data offset field, so the offset becomes 200 in a
             // 30-byte file.
             b[7] = 200;
             return b;
         }()},
        {"au header cut", AUDIO_AU, Bytes{'.', 's', 'n', 'd', 0, 0, 0, 24}},
        {"8svx without a body", AUDIO_IFF, Form("8SVX", {IffChunk("VHDR", Vhdr(2, 8000))})},
        {"8svx without a voice header", AUDIO_IFF, Form("8SVX", {IffChunk("BODY", {1, 2})})},
        {"8svx rate 0", AUDIO_IFF, Form("8SVX", {IffChunk("VHDR", Vhdr(2, 0)), IffChunk("BODY", {1, 2})})},
        {"8svx unknown compression", AUDIO_IFF,
         Form("8SVX", {IffChunk("VHDR", Vhdr(2, 8000, 3)), IffChunk("BODY", {1, 2})})},
        {"16sv compressed", AUDIO_IFF, Form("16SV", {IffChunk("VHDR", Vhdr(2, 8000, 1)), IffChunk("BODY", {1, 2})})},
        {"8svx voice header cut", AUDIO_IFF, Form("8SVX", {IffChunk("VHDR", Bytes(10, 1)), IffChunk("BODY", {1, 2})})},
        {"aiff without sound data", AUDIO_AIFF, Form("AIFF", {IffChunk("COMM", Comm(1, 1, 16, r8000))})},
        {"aiff without common chunk", AUDIO_AIFF, Form("AIFF", {IffChunk("SSND", Ssnd({1, 2}))})},
        {"aiff rate 0", AUDIO_AIFF,
         Form("AIFF", {IffChunk("COMM", Comm(1, 1, 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), IffChunk("SSND", Ssnd({1, 2}))})},
        {"aiff without channels", AUDIO_AIFF,
         Form("AIFF", {IffChunk("COMM", Comm(0, 1, 16, r8000)), IffChunk("SSND", Ssnd({1, 2}))})},
        {"aiff of 33-bit samples", AUDIO_AIFF,
         Form("AIFF", {IffChunk("COMM", Comm(1, 1, 33, r8000)), IffChunk("SSND", Ssnd({1, 2, 3, 4, 5}))})},
        {"aifc gsm", AUDIO_AIFF,
         Form("AIFC", {IffChunk("COMM", Comm(1, 1, 16, r8000, "GSM ")), IffChunk("SSND", Ssnd({1, 2}))})},
        {"aifc common chunk without its type", AUDIO_AIFF,
         Form("AIFC", {IffChunk("COMM", Comm(1, 1, 16, r8000)), IffChunk("SSND", Ssnd({1, 2}))})},
        {"aiff without FORM", AUDIO_AIFF,
         [&] {
             Bytes b = Form("AIFF", {IffChunk("COMM", Comm(1, 1, 16, r8000)), IffChunk("SSND", Ssnd({1, 2}))});
             // Replaces the F of "FORM", so the container id no longer matches.
             b[0] = 'J';
             return b;
         }()},
    };
    // Each file must be refused both by its codec and by the player loading the same case.bin.
    // Audio_Load still returns an object, with type AUDIO_NONE and no first buffer, which
    // Audio_UnLoad then releases.
    for (const Case& c : cases) {
        Bytes pcm;
        EXPECT_FALSE(DecodeBytes(c.type, dir, c.file, &pcm)) << c.name;
        // The player refuses it as well, with no buffers.
        AudioSound* s = Audio_Load((dir / "case.bin").c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Type, AUDIO_NONE) << c.name;
        EXPECT_EQ(s->Buffer1, nullptr) << c.name;
        Audio_UnLoad(s);
    }
}

// Every corpus file cut at many lengths and with bytes overwritten: loads and decodes stay in
// bounds (the sanitizers watch) and never report more than the room.
TEST(SoundCodecs, TruncatedAndCorruptedFilesStayInBounds) {
    if (!HaveTool("sox") || !HaveTool("python3")) GTEST_SKIP() << "sox or python3 is not installed";
    ScratchDir dir;
    const auto cases = MakeCorpus(dir);
    // A fixed seed gives the same cuts and overwrites on every run, so a failure reproduces.
    std::mt19937 random(17);
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes whole = ReadFile(dir / c.file);
        const uint8_t type = TypeOf(c.format);
        // A cut at 12 ends the FORM head, 26 ends the VOC header, and whole.size() − 1 drops only
        // the last byte; lengths past a short file are clamped below.
        std::vector<size_t> lengths = {0, 1, 4, 11, 12, 20, 26, 30, 40, 48, 60, 100, whole.size() - 1};
        for (int i = 0; i < 3; ++i) lengths.push_back(random() % whole.size());
        for (size_t n : lengths) {
            Bytes pcm;
            // The result is ignored: whether a cut file is accepted does not matter, only that
            // decoding stays in bounds.
            DecodeBytes(type, dir, Bytes(whole.begin(), whole.begin() + std::min(n, whole.size())), &pcm);
        }
        for (int i = 0; i < 6; ++i) {
            Bytes hostile = whole;
            // Up to four random bytes are overwritten somewhere in the first 120 bytes, stopping
            // at the end of the file.
            const size_t at = random() % std::min<size_t>(hostile.size(), 120);
            for (int k = 0; k < 4 && at + k < hostile.size(); ++k) hostile[at + k] = static_cast<uint8_t>(random());
            Bytes pcm;
            DecodeBytes(type, dir, hostile, &pcm, nullptr);
            AudioSound* s = Audio_Load((dir / "case.bin").c_str());
            // Files the player accepts also go through Audio_LoadBuffers, so the player's reading
            // is exercised as well as the codec's.
            if (s && s->Buffer1) Audio_LoadBuffers(s, 3);
            Audio_UnLoad(s);
        }
    }
    Audio_Destroy();
}

}  // namespace
