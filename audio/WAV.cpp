// WAV codec: walks the RIFF chunks for "fmt " and "data", then streams PCM, G.711 or ADPCM
// blocks out of the data chunk as 8/16/24/32-bit PCM.
#include "audio/WAV.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "base/ByteReader.h"
#include "base/Chunks.h"

using valtorinque::ByteReader;

WAVHeaderRecord* WAV_Header[AUDIO_CODEC_SLOTS];
uint8_t WAV_SoundNumber = 0;
uint8_t* WAV_File = nullptr;

const int32_t WAV_ADPCM_ADAPTATION_TABLE[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                                768, 614, 512, 409, 307, 230, 230, 230};
const int32_t WAV_ADPCM_INDEX_TABLE[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int32_t WAV_ADPCM_STEP_TABLE[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

namespace {

// The seven coefficient pairs every Microsoft ADPCM file starts with; a file's own table
// replaces them pair by pair.
constexpr int32_t kStandardCoef1[7] = {256, 512, 0, 192, 240, 460, 392};
constexpr int32_t kStandardCoef2[7] = {0, -256, 0, 64, 0, -208, -232};
// Sub-format GUID of an extensible "fmt " chunk, after its leading 16-bit format tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Longest "fmt " chunk looked at: an ADPCM chunk with 32 coefficient pairs needs 150 bytes.
constexpr uint32_t kMaxFmtBytes = 1024;
// Delta of Microsoft ADPCM is bounded so that delta x 768 still fits 32 bits.
constexpr int32_t kMaxDelta = std::numeric_limits<int32_t>::max() / 768;

void Put16(uint8_t* dst, int32_t v) {
    dst[0] = static_cast<uint8_t>(v & 0xFF);
    dst[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

int32_t Clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Frames one ADPCM block yields from `bytes` of it (the block may be cut short at the file's end).
uint32_t MsFramesIn(const WAVHeaderRecord& h, uint32_t bytes) {
    const uint32_t header = 7u * h.Channels;
    if (bytes < header) return 0;
    uint32_t frames = 2 + 2 * (bytes - header) / h.Channels;
    if (h.SamplesPerBlock >= 2) frames = std::min<uint32_t>(frames, h.SamplesPerBlock);
    return frames;
}

uint32_t ImaFramesIn(const WAVHeaderRecord& h, uint32_t bytes) {
    const uint32_t header = 4u * h.Channels;
    if (bytes < header) return 0;
    uint32_t data = bytes - header;
    if (h.Channels == 2) data -= data % 8;  // stereo data comes in whole 8-byte groups
    uint32_t frames = 1 + 2 * data / h.Channels;
    if (h.SamplesPerBlock >= 1) frames = std::min<uint32_t>(frames, h.SamplesPerBlock);
    return frames;
}

bool ParseFmt(std::span<const uint8_t> fmt, uint32_t chunkSize, WAVHeaderRecord& h) {
    if (fmt.size() < 16) return false;
    // Fields past a short chunk's end (the extension of a 16-byte chunk) read as 0.
    ByteReader r(fmt);
    uint16_t tag = r.U16LE();
    h.FileFormatTag = tag;
    h.Channels = r.U16LE();
    h.SampleRate = r.U32LE();
    h.ByteRate = r.U32LE();
    h.BlockAlign = r.U16LE();
    h.StoredBits = r.U16LE();
    h.FmtSize = chunkSize;
    h.ExtraSize = r.U16LE();
    if (tag == WAV_FORMAT_EXTENSIBLE) {
        if (fmt.size() < 40) return false;
        r.Seek(24);  // after the valid bits and the channel mask
        tag = r.U16LE();
        const auto guidTail = r.Bytes(sizeof kSubFormatTail);
        if (!std::equal(guidTail.begin(), guidTail.end(), kSubFormatTail)) return false;
        if (tag != WAV_FORMAT_PCM && tag != WAV_FORMAT_ALAW && tag != WAV_FORMAT_ULAW) return false;
    }
    h.FormatTag = tag;
    if (h.Channels == 0 || h.SampleRate == 0) return false;
    switch (tag) {
        case WAV_FORMAT_PCM:
            if (h.StoredBits != 8 && h.StoredBits != 16 && h.StoredBits != 24 && h.StoredBits != 32) return false;
            h.BitsPerSample = h.StoredBits;
            return true;
        case WAV_FORMAT_ALAW:
        case WAV_FORMAT_ULAW:
            if (h.StoredBits != 8) return false;
            h.BitsPerSample = 16;
            return true;
        case WAV_FORMAT_MS_ADPCM: {
            if (h.Channels > 2 || h.StoredBits != 4 || h.BlockAlign < 7u * h.Channels) return false;
            r.Seek(18);
            h.SamplesPerBlock = r.U16LE();
            h.NumCoef = r.U16LE();
            std::copy(std::begin(kStandardCoef1), std::end(kStandardCoef1), h.Coef1);
            std::copy(std::begin(kStandardCoef2), std::end(kStandardCoef2), h.Coef2);
            const size_t pairs = std::min<size_t>({h.NumCoef, 32, fmt.size() >= 22 ? (fmt.size() - 22) / 4 : 0});
            for (size_t i = 0; i < pairs; ++i) {
                h.Coef1[i] = r.I16LE();
                h.Coef2[i] = r.I16LE();
            }
            h.BitsPerSample = 16;
            // One block must fit a buffer, or a refill could never make progress.
            return MsFramesIn(h, h.BlockAlign) * h.Channels * 2 <= AUDIO_BUFFER_SIZE;
        }
        case WAV_FORMAT_IMA_ADPCM:
            if (h.Channels > 2 || h.StoredBits != 4 || h.BlockAlign < 4u * h.Channels) return false;
            if (h.Channels == 2 && (h.BlockAlign - 8u) % 8 != 0) return false;
            r.Seek(18);
            h.SamplesPerBlock = r.U16LE();
            h.BitsPerSample = 16;
            return ImaFramesIn(h, h.BlockAlign) * h.Channels * 2 <= AUDIO_BUFFER_SIZE;
        default: return false;
    }
}

// Walks the RIFF chunks for "fmt " and "data", in either order. The RIFF size is not trusted:
// a writer that streams leaves a placeholder there, so the chunks are walked to the file's end.
bool ParseFile(FILE* file, uint32_t fileSize, WAVHeaderRecord& h) {
    uint8_t head[12];
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
    const auto form = valtorinque::OpenForm(head, fileSize);
    if (!form || !form->chunk.Is("RIFF") || form->Type() != "WAVE") return false;
    bool haveFmt = false, haveData = false, refused = false;
    const auto visit = [&](const valtorinque::Chunk& chunk) {
        if (!haveFmt && chunk.Is("fmt ")) {
            const size_t n = std::min<size_t>(chunk.body.size(), kMaxFmtBytes);
            WAV_File = static_cast<uint8_t*>(std::malloc(n ? n : 1));
            refused = !WAV_File;
            if (WAV_File) {
                std::copy_n(chunk.body.begin(), n, WAV_File);
                refused = !ParseFmt(std::span<const uint8_t>(WAV_File, n), chunk.declared, h);
            }
            std::free(WAV_File);
            WAV_File = nullptr;
            haveFmt = true;
        } else if (!haveData && chunk.Is("data")) {
            h.DataStart = static_cast<uint32_t>(chunk.offset);
            // Streamed files carry a placeholder size; what the file holds is what plays.
            h.DataSize = chunk.size;
            haveData = true;
        }
        return !refused && !(haveFmt && haveData);
    };
    valtorinque::WalkFileChunks(file, valtorinque::ByteOrder::Little, sizeof head, fileSize, visit);
    return !refused && haveFmt && haveData;
}

int16_t MsNextSample(WAVHeaderRecord& h, uint8_t ch, uint8_t nibble) {
    nibble &= 0x0F;
    const int64_t predictor = (int64_t{h.Sample1[ch]} * h.CurCoef1[ch] + int64_t{h.Sample2[ch]} * h.CurCoef2[ch]) / 256;
    const int32_t signedNibble = nibble >= 8 ? nibble - 16 : nibble;
    const int32_t sample = Clamp16(predictor + int64_t{signedNibble} * h.Delta[ch]);
    h.Sample2[ch] = h.Sample1[ch];
    h.Sample1[ch] = sample;
    const int64_t delta = int64_t{h.Delta[ch]} * WAV_ADPCM_ADAPTATION_TABLE[nibble] / 256;
    h.Delta[ch] = static_cast<int32_t>(std::clamp<int64_t>(delta, 16, kMaxDelta));
    return static_cast<int16_t>(sample);
}

int16_t ImaNextSample(WAVHeaderRecord& h, uint8_t ch, uint8_t nibble) {
    nibble &= 0x0F;
    const int32_t step = WAV_ADPCM_STEP_TABLE[h.StepIndex[ch]];
    int32_t diff = step >> 3;
    if (nibble & 4) diff += step;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 1) diff += step >> 2;
    h.Sample1[ch] = Clamp16(int64_t{h.Sample1[ch]} + ((nibble & 8) ? -diff : diff));
    h.StepIndex[ch] = static_cast<uint8_t>(std::clamp(h.StepIndex[ch] + WAV_ADPCM_INDEX_TABLE[nibble], 0, 88));
    return static_cast<int16_t>(h.Sample1[ch]);
}

// One Microsoft ADPCM block (possibly cut short) into `frames` interleaved 16-bit frames.
void DecodeMsBlock(WAVHeaderRecord& h, std::span<const uint8_t> block, uint32_t frames, uint8_t* out) {
    const uint32_t chs = h.Channels;
    // The header's fields come channel by channel: predictors, deltas, then the two samples.
    ByteReader r(block);
    for (uint32_t c = 0; c < chs; ++c) {
        h.Predictor[c] = std::min<uint8_t>(r.U8(), 6);
        h.CurCoef1[c] = h.Coef1[h.Predictor[c]];
        h.CurCoef2[c] = h.Coef2[h.Predictor[c]];
    }
    for (uint32_t c = 0; c < chs; ++c) h.Delta[c] = r.I16LE();
    for (uint32_t c = 0; c < chs; ++c) h.Sample1[c] = r.I16LE();
    for (uint32_t c = 0; c < chs; ++c) h.Sample2[c] = r.I16LE();
    size_t o = 0;
    for (uint32_t c = 0; c < chs && frames >= 1; ++c, o += 2) Put16(out + o, h.Sample2[c]);
    for (uint32_t c = 0; c < chs && frames >= 2; ++c, o += 2) Put16(out + o, h.Sample1[c]);
    // Nibbles in order, high first; they alternate between the channels of a stereo block.
    const uint32_t nibbles = frames > 2 ? (frames - 2) * chs : 0;
    for (uint32_t i = 0; i < nibbles; ++i, o += 2) {
        const uint8_t byte = r.At(7 * chs + i / 2);
        const uint8_t nibble = (i & 1) ? byte & 0x0F : byte >> 4;
        Put16(out + o, MsNextSample(h, static_cast<uint8_t>(i % chs), nibble));
    }
}

// One IMA ADPCM block: the header sample, then nibbles low first; stereo data alternates
// 4 bytes (8 samples) per channel.
void DecodeImaBlock(WAVHeaderRecord& h, std::span<const uint8_t> block, uint32_t frames, uint8_t* out) {
    const uint32_t chs = h.Channels;
    ByteReader r(block);
    for (uint32_t c = 0; c < chs; ++c) {
        h.Sample1[c] = r.I16LE();
        h.StepIndex[c] = std::min<uint8_t>(r.U8(), 88);
        r.Skip(1);  // reserved
        if (frames >= 1) Put16(out + 2 * c, h.Sample1[c]);
    }
    const size_t data = 4 * chs;
    for (uint32_t f = 1; f < frames; ++f) {
        const uint32_t k = f - 1;  // sample index within the channel's data
        for (uint32_t c = 0; c < chs; ++c) {
            const size_t at = chs == 1 ? data + k / 2 : data + (k / 8) * 8 + 4 * c + (k % 8) / 2;
            const uint8_t byte = r.At(at);
            const uint8_t nibble = (k & 1) ? byte >> 4 : byte & 0x0F;
            Put16(out + 2 * (f * chs + c), ImaNextSample(h, static_cast<uint8_t>(c), nibble));
        }
    }
}

// Streams whole blocks while they fit the room; a block cut short by the file's end still
// yields the samples it holds.
uint32_t DecodeBlocks(FILE* file, WAVHeaderRecord& h, uint8_t* dst, uint32_t room, uint64_t remaining) {
    const bool ms = h.FormatTag == WAV_FORMAT_MS_ADPCM;
    const uint32_t frameBytes = 2u * h.Channels;
    std::vector<uint8_t> block(h.BlockAlign);
    uint32_t out = 0;
    while (remaining > 0) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(h.BlockAlign, remaining));
        const uint32_t frames = ms ? MsFramesIn(h, want) : ImaFramesIn(h, want);
        if (frames == 0 || out + frames * frameBytes > room) break;
        const size_t got = std::fread(block.data(), 1, want, file);
        const uint32_t gotFrames =
            ms ? MsFramesIn(h, static_cast<uint32_t>(got)) : ImaFramesIn(h, static_cast<uint32_t>(got));
        if (gotFrames == 0) break;
        const std::span<const uint8_t> bytes(block.data(), got);
        if (ms)
            DecodeMsBlock(h, bytes, gotFrames, dst + out);
        else
            DecodeImaBlock(h, bytes, gotFrames, dst + out);
        out += gotFrames * frameBytes;
        if (got < want) break;
        remaining -= got;
    }
    return out;
}

}  // namespace

void WAV_Load(const char* path) {
    if (WAV_SoundNumber >= AUDIO_CODEC_SLOTS || !path) return;
    FILE* file = std::fopen(path, "rb");
    if (!file) return;
    auto* h = static_cast<WAVHeaderRecord*>(std::calloc(1, sizeof(WAVHeaderRecord)));
    bool ok = h != nullptr && std::fseek(file, 0, SEEK_END) == 0;
    const long end = ok ? std::ftell(file) : -1;
    ok = ok && end >= 12 && static_cast<uint64_t>(end) <= 0xFFFFFFFFu && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        h->FileSize = static_cast<uint32_t>(end);
        ok = ParseFile(file, h->FileSize, *h);
    }
    std::fclose(file);
    if (!ok) {
        std::free(h);
        return;
    }
    h->StartPending = 1;
    std::free(WAV_Header[WAV_SoundNumber]);  // a slot handed back by WAV_SetSoundNumber
    WAV_Header[WAV_SoundNumber++] = h;
}

void WAV_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number) {
    if (!size) return;
    const uint32_t room = *size;
    *size = 0;
    WAVHeaderRecord* h = number < AUDIO_CODEC_SLOTS ? WAV_Header[number] : nullptr;
    if (!h || !file || !dst) return;
    long pos = std::ftell(file);
    if (pos < 0) return;
    // The stream begins at its data; a file left before the data is not read as samples either.
    if (h->StartPending || static_cast<uint64_t>(pos) < h->DataStart) {
        if (std::fseek(file, static_cast<long>(h->DataStart), SEEK_SET) != 0) return;
        pos = h->DataStart;
        h->StartPending = 0;
    }
    // Only the data chunk plays: chunks behind it are not samples.
    const uint64_t dataEnd = uint64_t{h->DataStart} + h->DataSize;
    const uint64_t remaining = static_cast<uint64_t>(pos) < dataEnd ? dataEnd - static_cast<uint64_t>(pos) : 0;
    switch (h->FormatTag) {
        case WAV_FORMAT_PCM: {
            const uint32_t frame = uint32_t{h->Channels} * (h->BitsPerSample / 8u);
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(room, remaining)) / frame * frame;
            const size_t got = std::fread(dst, 1, want, file);
            *size = static_cast<uint32_t>(got / frame * frame);
            break;
        }
        case WAV_FORMAT_ALAW:
        case WAV_FORMAT_ULAW: {
            const uint32_t want =
                static_cast<uint32_t>(std::min<uint64_t>(room / 2, remaining)) / h->Channels * h->Channels;
            std::vector<uint8_t> codes(want);
            const size_t got = std::fread(codes.data(), 1, want, file) / h->Channels * h->Channels;
            const int16_t* table = h->FormatTag == WAV_FORMAT_ALAW ? AUDIO_ALAW : AUDIO_ULAW;
            for (size_t i = 0; i < got; ++i) Put16(dst + 2 * i, table[codes[i]]);
            *size = static_cast<uint32_t>(2 * got);
            break;
        }
        case WAV_FORMAT_MS_ADPCM:
        case WAV_FORMAT_IMA_ADPCM: *size = DecodeBlocks(file, *h, dst, room, remaining); break;
        default: break;
    }
}

void WAV_Rewind(uint8_t number) {
    WAVHeaderRecord* h = WAV_GetHeader(number);
    if (!h) return;
    for (int c = 0; c < 2; ++c) {
        h->Predictor[c] = 0;
        h->CurCoef1[c] = h->CurCoef2[c] = h->Delta[c] = h->Sample1[c] = h->Sample2[c] = 0;
        h->StepIndex[c] = 0;
    }
    h->StartPending = 1;
}

void WAV_Destroy() {
    for (int i = 0; i < AUDIO_CODEC_SLOTS; ++i) {
        std::free(WAV_Header[i]);
        WAV_Header[i] = nullptr;
    }
    WAV_SoundNumber = 0;
}

WAVHeaderRecord* WAV_GetHeader(uint8_t number) { return number < AUDIO_CODEC_SLOTS ? WAV_Header[number] : nullptr; }

void WAV_SetSoundNumber(uint8_t number) { WAV_SoundNumber = std::min<uint8_t>(number, AUDIO_CODEC_SLOTS); }

int16_t WAV_MS_ADPCM_GetNextSample(uint8_t number, uint8_t channel, uint8_t nibble) {
    WAVHeaderRecord* h = WAV_GetHeader(number);
    return h && channel < 2 ? MsNextSample(*h, channel, nibble) : 0;
}

int16_t WAV_IMA_ADPCM_GetNextSample(uint8_t number, uint8_t channel, uint8_t nibble) {
    WAVHeaderRecord* h = WAV_GetHeader(number);
    return h && channel < 2 ? ImaNextSample(*h, channel, nibble) : 0;
}

const char* WAV_FormatName(uint16_t tag) {
    switch (tag) {
        case WAV_FORMAT_PCM: return "PCM";
        case WAV_FORMAT_MS_ADPCM: return "MS ADPCM";
        case WAV_FORMAT_IMA_ADPCM: return "IMA ADPCM";
        case WAV_FORMAT_ALAW: return "A-law";
        case WAV_FORMAT_ULAW: return "mu-law";
        default: return "unknown";
    }
}
