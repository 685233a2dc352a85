// AIFF codec: walks the FORM's chunks in the file for the common chunk and the sound data
// chunk (in either order), then streams the samples of the sound data chunk and nothing after it.
#include "audio/AIFF.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/Chunks.h"

namespace pcm = valtorinque::pcm;

AIFFHeaderRecord* AIFF_Header[AUDIO_CODEC_SLOTS];
uint8_t AIFF_SoundNumber = 0;
uint8_t* AIFF_File = nullptr;
uint32_t AIFF_Position = 0;

namespace {

uint32_t g_fileBytes = 0;  // bytes in AIFF_File

// Longest common chunk looked at: 18 standard bytes, the type and a name of up to 255 characters.
constexpr size_t kMaxCommBytes = 22 + 256;

struct CompressionKind {
    const char* type;
    uint16_t code;
};
// AIFC types by their four characters; the upper-case spellings come from older writers.
constexpr CompressionKind kKinds[] = {
    {"NONE", AIFF_COMPRESSION_NONE}, {"twos", AIFF_COMPRESSION_NONE}, {"in24", AIFF_COMPRESSION_NONE},
    {"in32", AIFF_COMPRESSION_NONE}, {"raw ", AIFF_COMPRESSION_RAW},  {"alaw", AIFF_COMPRESSION_ALAW},
    {"ALAW", AIFF_COMPRESSION_ALAW}, {"ulaw", AIFF_COMPRESSION_ULAW}, {"ULAW", AIFF_COMPRESSION_ULAW},
    {"sowt", AIFF_COMPRESSION_SOWT}, {"fl32", AIFF_COMPRESSION_FL32}, {"FL32", AIFF_COMPRESSION_FL32},
    {"fl64", AIFF_COMPRESSION_FL64}, {"FL64", AIFF_COMPRESSION_FL64},
};

// The stored coding of the samples, or false for what the codec does not read.
bool ChooseCoding(AIFFHeaderRecord& h) {
    const uint32_t bits = h.SampleSize;
    const std::string_view type(h.CompressionType);
    const auto linear = [&](bool little) {
        if (bits < 1 || bits > 32) return false;
        static constexpr pcm::Coding kBig[] = {pcm::Coding::S8, pcm::Coding::S16BE, pcm::Coding::S24BE,
                                               pcm::Coding::S32BE};
        static constexpr pcm::Coding kLittle[] = {pcm::Coding::S8, pcm::Coding::S16LE, pcm::Coding::S24LE,
                                                  pcm::Coding::S32LE};
        h.Coding = (little ? kLittle : kBig)[(bits + 7) / 8 - 1];
        return true;
    };
    switch (h.Compression) {
        case AIFF_COMPRESSION_NONE:
            // "in24" and "in32" name their width themselves.
            if ((type == "in24" && bits != 24) || (type == "in32" && bits != 32)) return false;
            return linear(false);
        case AIFF_COMPRESSION_SOWT: return linear(true);
        case AIFF_COMPRESSION_RAW: h.Coding = pcm::Coding::U8; return bits >= 1 && bits <= 8;
        case AIFF_COMPRESSION_ALAW: h.Coding = pcm::Coding::Alaw; return true;
        case AIFF_COMPRESSION_ULAW: h.Coding = pcm::Coding::Ulaw; return true;
        case AIFF_COMPRESSION_FL32: h.Coding = pcm::Coding::F32BE; return true;
        case AIFF_COMPRESSION_FL64: h.Coding = pcm::Coding::F64BE; return true;
        default: return false;
    }
}

bool ParseComm(std::span<const uint8_t> body, bool aifc, AIFFHeaderRecord& h) {
    if (body.size() < 18) return false;
    const size_t n = std::min(body.size(), kMaxCommBytes);
    AIFF_File = static_cast<uint8_t*>(std::malloc(n));
    if (!AIFF_File) return false;
    std::copy_n(body.begin(), n, AIFF_File);
    g_fileBytes = static_cast<uint32_t>(n);
    AIFF_Position = 0;
    h.Channels = AIFF_GetWord();
    h.SampleFrames = AIFF_GetDWord();
    h.SampleSize = AIFF_GetWord();
    for (uint8_t& b : h.RateBytes) b = AIFF_GetByte();
    h.SampleRate = AIFF_ExtendedToRate(h.RateBytes);
    bool known = true;
    if (aifc) {
        for (int i = 0; i < 4; ++i) h.CompressionType[i] = static_cast<char>(AIFF_GetByte());
        // The name is a Pascal string: a count, then the text.
        const uint32_t length = std::min<uint32_t>(AIFF_GetByte(), sizeof h.CompressionName - 1);
        for (uint32_t i = 0; i < length; ++i) h.CompressionName[i] = static_cast<char>(AIFF_GetByte());
        known = false;
        for (const CompressionKind& k : kKinds) {
            if (!std::memcmp(h.CompressionType, k.type, 4)) {
                h.Compression = k.code;
                known = true;
            }
        }
        // A common chunk cut before its compression type says nothing about it.
        if (n < 22) known = false;
    }
    std::free(AIFF_File);
    AIFF_File = nullptr;
    g_fileBytes = 0;
    return known;
}

bool ParseFile(std::FILE* file, AIFFHeaderRecord& h) {
    h.FileSize = pcm::FileSize(file);
    uint8_t head[12];
    if (h.FileSize < sizeof head || std::fread(head, 1, sizeof head, file) != sizeof head) return false;
    const auto form = valtorinque::OpenForm(head, h.FileSize);
    if (!form || !form->chunk.Is("FORM") || (form->Type() != "AIFF" && form->Type() != "AIFC")) return false;
    h.IsAifc = form->Type() == "AIFC";
    bool haveComm = false, haveData = false, refused = false;
    const auto visit = [&](const valtorinque::Chunk& chunk) {
        if (!haveComm && chunk.Is("COMM")) {
            haveComm = true;
            refused = !ParseComm(chunk.body, h.IsAifc, h);
        } else if (!haveData && chunk.Is("SSND")) {
            haveData = true;
            valtorinque::ByteReader r = chunk.Reader();
            const uint32_t offset = r.U32BE();  // the block-size field that follows is a hint only
            if (chunk.size < 8) {
                refused = true;
            } else {
                const uint32_t skip = std::min(offset, chunk.size - 8);
                h.DataStart = static_cast<uint32_t>(chunk.offset + 8 + skip);
                h.DataBytes = chunk.size - 8 - skip;
            }
        }
        return !refused && !(haveComm && haveData);
    };
    // The FORM's own size is not trusted: writers that stream leave a placeholder there.
    valtorinque::WalkFileChunks(file, valtorinque::ByteOrder::Big, sizeof head, h.FileSize, visit);
    if (refused || !haveComm || !haveData) return false;
    if (h.Channels == 0 || h.SampleRate == 0 || !ChooseCoding(h)) return false;
    h.BitsPerSample = static_cast<uint16_t>(pcm::OutputBits(h.Coding));
    // Whole frames only: a partial frame at the end of the chunk is not a sample.
    const uint32_t frame = pcm::StoredBytes(h.Coding) * h.Channels;
    h.Data = pcm::Segment{h.DataStart, h.DataBytes / frame * frame, false};
    h.Cursor = {};
    return true;
}

uint8_t FileByte(uint32_t at) { return AIFF_File && at < g_fileBytes ? AIFF_File[at] : 0; }

}  // namespace

uint8_t AIFF_GetByte() { return FileByte(AIFF_Position++); }

uint16_t AIFF_GetWord() {
    const uint16_t hi = AIFF_GetByte();
    return static_cast<uint16_t>(hi << 8 | AIFF_GetByte());
}

uint32_t AIFF_GetDWord() {
    const uint32_t hi = AIFF_GetWord();
    return hi << 16 | AIFF_GetWord();
}

uint32_t AIFF_ExtendedToRate(const uint8_t bytes[10]) {
    if (bytes[0] & 0x80) return 0;  // negative
    const int exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | bytes[i];
    if (mantissa == 0 || exponent == 0x7FFF) return 0;  // zero, infinity, NaN
    // value = mantissa x 2^(exponent - 16383 - 63): an integer part of at most 32 bits needs a
    // right shift of at least 32.
    const int shift = 16383 + 63 - exponent;
    if (shift < 32) return 0;
    if (shift > 64) return 0;  // below 0.5
    const uint64_t whole = shift == 64 ? 0 : mantissa >> shift;
    const bool half = (mantissa >> (shift - 1)) & 1;  // the first bit below the point rounds
    const uint64_t rate = whole + (half ? 1 : 0);
    return rate > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(rate);
}

void AIFF_Load(const char* path) { pcm::LoadSlot(path, AIFF_Header, AIFF_SoundNumber, ParseFile); }

void AIFF_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number) {
    if (!size) return;
    const uint32_t room = *size;
    *size = 0;
    AIFFHeaderRecord* h = AIFF_GetHeader(number);
    if (!h) return;
    // Linear samples narrower than their bytes are left-justified over zero padding.
    const bool linear = h->Compression == AIFF_COMPRESSION_NONE || h->Compression == AIFF_COMPRESSION_SOWT ||
                        h->Compression == AIFF_COMPRESSION_RAW;
    const pcm::Stream stream{h->Coding, h->Channels, linear ? h->SampleSize : 32u,
                             std::span<const pcm::Segment>(&h->Data, 1)};
    *size = pcm::Read(file, stream, h->Cursor, dst, room);
}

void AIFF_Rewind(uint8_t number) {
    if (AIFFHeaderRecord* h = AIFF_GetHeader(number)) h->Cursor = {};
}

void AIFF_Destroy() { pcm::ClearSlots(AIFF_Header, AIFF_SoundNumber); }

AIFFHeaderRecord* AIFF_GetHeader(uint8_t number) { return number < AUDIO_CODEC_SLOTS ? AIFF_Header[number] : nullptr; }

void AIFF_SetSoundNumber(uint8_t number) { AIFF_SoundNumber = std::min<uint8_t>(number, AUDIO_CODEC_SLOTS); }
