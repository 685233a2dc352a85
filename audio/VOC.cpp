// VOC codec: follows the block list by its lengths and keeps the play order of the sound and
// silence stretches; everything else in the file (block headers, texts, the terminator) stays
// out of the sound.
#include "audio/VOC.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ByteReader.h"

namespace pcm = valtorinque::pcm;

VOCHeaderRecord* VOC_Header[AUDIO_CODEC_SLOTS];
uint8_t VOC_SoundNumber = 0;
uint8_t* VOC_File = nullptr;

namespace {

constexpr uint32_t kFileHeader = 26;      // signature, header size, version, check
constexpr uint32_t kBlockHead = 16;       // type, 24-bit length and the longest fixed fields (type 9)
constexpr size_t kMaxSegments = 1 << 20;  // a hostile file of tiny blocks stays bounded

enum BlockType : uint8_t {
    kTerminator = 0,
    kSound = 1,
    kContinue = 2,
    kSilence = 3,
    kExtended = 8,
    kSoundNew = 9,
};

// The format a sound block sets up.
struct Format {
    pcm::Coding coding = pcm::Coding::U8;
    uint16_t codec = 0;
    uint32_t channels = 1;
    uint32_t rate = 0;
    bool operator==(const Format& o) const { return coding == o.coding && codec == o.codec && channels == o.channels; }
};

// Stored coding of a codec number; false for Creative ADPCM and anything unknown.
bool CodingOf(uint16_t codec, uint32_t bits, pcm::Coding* coding) {
    switch (codec) {
        case VOC_CODEC_PCM8: *coding = pcm::Coding::U8; return bits == 8;
        case VOC_CODEC_PCM16: *coding = pcm::Coding::S16LE; return bits == 16;
        case VOC_CODEC_ALAW: *coding = pcm::Coding::Alaw; return bits == 8 || bits == 16;
        case VOC_CODEC_ULAW: *coding = pcm::Coding::Ulaw; return bits == 8 || bits == 16;
        default: return false;
    }
}

uint32_t RoundedRate(double hz) { return hz >= 1 && hz < 4294967295.0 ? static_cast<uint32_t>(std::lround(hz)) : 0; }

// A stretch found by the walk; silences count frames until the format is known.
struct Piece {
    uint32_t offset;
    uint32_t size;  // bytes of a sound stretch, frames of a silence
    bool silence;
};

bool Walk(std::FILE* file, VOCHeaderRecord& h, std::vector<Piece>& pieces, Format& format) {
    VOC_File = static_cast<uint8_t*>(std::malloc(kBlockHead));
    if (!VOC_File) return false;
    uint8_t* const block = VOC_File;
    // The file header: the signature (tested by detection), its own size, version and check.
    if (std::fseek(file, 20, SEEK_SET) != 0 || std::fread(block, 1, 6, file) != 6) return false;
    valtorinque::ByteReader header(std::span<const uint8_t>(block, 6));
    uint32_t at = std::max<uint32_t>(header.U16LE(), kFileHeader);
    h.Version = header.U16LE();
    h.Check = header.U16LE();

    bool haveFormat = false, extended = false, refused = false;
    Format pendingExtended;
    while (at < h.FileSize && !refused && pieces.size() < kMaxSegments) {
        const size_t want = std::min<size_t>(kBlockHead, h.FileSize - at);
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fread(block, 1, want, file) != want) break;
        valtorinque::ByteReader r(std::span<const uint8_t>(block, want));
        const uint8_t type = r.U8();
        if (type == kTerminator) break;
        const uint32_t declared = r.U24LE();
        if (r.Overrun()) break;
        const uint32_t body = at + 4;
        // A block that claims more than the file holds keeps what is there.
        const uint32_t length = std::min(declared, h.FileSize - body);
        ++h.Blocks;
        Format f;
        uint32_t dataOffset = 0, dataBytes = 0;
        bool sound = false;
        switch (type) {
            case kSound: {
                if (length < 2) break;
                const uint8_t timeConstant = r.U8();
                const uint8_t pack = r.U8();
                if (extended) {
                    // The extended block before it sets rate, codec and channels; the time
                    // constant here is for players that know only this block.
                    f = pendingExtended;
                    extended = false;
                } else {
                    f.codec = pack;
                    f.rate = RoundedRate(1000000.0 / (256 - timeConstant));
                }
                refused = !CodingOf(f.codec, 8, &f.coding);
                dataOffset = body + 2;
                dataBytes = length - 2;
                sound = true;
                break;
            }
            case kSoundNew: {
                if (length < 12) break;
                f.rate = r.U32LE();
                const uint32_t bits = r.U8();
                f.channels = r.U8();
                f.codec = r.U16LE();
                refused = !CodingOf(f.codec, bits, &f.coding) || f.channels == 0;
                dataOffset = body + 12;
                dataBytes = length - 12;
                sound = true;
                break;
            }
            case kContinue:
                if (haveFormat) pieces.push_back({body, length, false});
                break;
            case kSilence:
                if (length >= 3) pieces.push_back({0, uint32_t{r.U16LE()} + 1, true});
                break;
            case kExtended: {
                if (length < 4) break;
                const uint32_t timeConstant = r.U16LE();
                pendingExtended.codec = r.U8();
                pendingExtended.channels = uint32_t{r.U8()} + 1;
                pendingExtended.rate = RoundedRate(256000000.0 / ((65536.0 - timeConstant) * pendingExtended.channels));
                extended = true;
                break;
            }
            default: break;  // markers, texts, repeats and unknown blocks are not sound
        }
        if (sound && !refused) {
            if (!haveFormat) {
                format = f;
                haveFormat = true;
                h.DataStart = dataOffset;
            } else if (!(f == format)) {
                break;  // a sound in another coding: no conversion here, so the sound ends
            }
            pieces.push_back({dataOffset, dataBytes, false});
        }
        at = body + length;
        if (length < declared) break;
    }
    return !refused && haveFormat;
}

bool ParseFile(std::FILE* file, VOCHeaderRecord& h) {
    h.FileSize = pcm::FileSize(file);
    if (h.FileSize < kFileHeader) return false;
    std::vector<Piece> pieces;
    Format format;
    const bool found = Walk(file, h, pieces, format);
    std::free(VOC_File);
    VOC_File = nullptr;
    if (!found || format.rate == 0 || format.channels == 0 || format.channels > 255) return false;
    h.Codec = format.codec;
    h.Channels = static_cast<uint16_t>(format.channels);
    h.SampleRate = format.rate;
    h.Coding = format.coding;
    h.BitsPerSample = static_cast<uint16_t>(pcm::OutputBits(format.coding));
    const uint64_t frameBytes = uint64_t{pcm::StoredBytes(format.coding)} * format.channels;
    h.Segments = static_cast<pcm::Segment*>(std::malloc(std::max<size_t>(pieces.size(), 1) * sizeof(pcm::Segment)));
    if (!h.Segments) return false;
    for (const Piece& p : pieces) {
        const uint64_t bytes = p.silence ? uint64_t{p.size} * frameBytes : p.size;
        h.Segments[h.SegmentCount++] =
            pcm::Segment{p.offset, static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)), p.silence};
    }
    h.Cursor = {};
    return true;
}

void FreeRecord(VOCHeaderRecord* h) {
    if (h) std::free(h->Segments);
    std::free(h);
}

}  // namespace

void VOC_Load(const char* path) { pcm::LoadSlot(path, VOC_Header, VOC_SoundNumber, ParseFile, FreeRecord); }

void VOC_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number) {
    if (!size) return;
    const uint32_t room = *size;
    *size = 0;
    VOCHeaderRecord* h = VOC_GetHeader(number);
    if (!h) return;
    const pcm::Stream stream{h->Coding, h->Channels, 32, std::span<const pcm::Segment>(h->Segments, h->SegmentCount)};
    *size = pcm::Read(file, stream, h->Cursor, dst, room);
}

void VOC_Rewind(uint8_t number) {
    if (VOCHeaderRecord* h = VOC_GetHeader(number)) h->Cursor = {};
}

void VOC_Destroy() { pcm::ClearSlots(VOC_Header, VOC_SoundNumber, FreeRecord); }

VOCHeaderRecord* VOC_GetHeader(uint8_t number) { return number < AUDIO_CODEC_SLOTS ? VOC_Header[number] : nullptr; }

void VOC_SetSoundNumber(uint8_t number) { VOC_SoundNumber = std::min<uint8_t>(number, AUDIO_CODEC_SLOTS); }

const char* VOC_CodecName(uint16_t codec) {
    switch (codec) {
        case VOC_CODEC_PCM8: return "PCM 8";
        case VOC_CODEC_PCM16: return "PCM 16";
        case VOC_CODEC_ALAW: return "A-law";
        case VOC_CODEC_ULAW: return "mu-law";
        default: return "unknown";
    }
}
