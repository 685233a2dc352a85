// AU codec: a big-endian header of six fields, then the samples; only the data the header
// declares plays (all of the file's rest when the size is given as unknown).
#include "audio/AU.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/ByteReader.h"

namespace pcm = valtorinque::pcm;

// Indexed by sound number. AU_GetHeader returns null for any index at or past AUDIO_CODEC_SLOTS,
// and Audio_Load treats an AU_SoundNumber that AU_Load left unchanged as a refused file.
AUHeaderRecord* AU_Header[AUDIO_CODEC_SLOTS];
uint8_t AU_SoundNumber = 0;
uint8_t* AU_File = nullptr;

namespace {

constexpr uint32_t kHeaderBytes = 24;  // magic, offset, size, encoding, rate, channels

// Any other encoding returns false and leaves *coding unchanged, which makes Parse refuse the
// file.
bool CodingOf(uint32_t encoding, pcm::Coding* coding) {
    switch (encoding) {
        case AU_ENCODING_ULAW: *coding = pcm::Coding::Ulaw; return true;
        case AU_ENCODING_LINEAR_8: *coding = pcm::Coding::S8; return true;
        case AU_ENCODING_LINEAR_16: *coding = pcm::Coding::S16BE; return true;
        case AU_ENCODING_LINEAR_24: *coding = pcm::Coding::S24BE; return true;
        case AU_ENCODING_LINEAR_32: *coding = pcm::Coding::S32BE; return true;
        case AU_ENCODING_FLOAT: *coding = pcm::Coding::F32BE; return true;
        case AU_ENCODING_DOUBLE: *coding = pcm::Coding::F64BE; return true;
        case AU_ENCODING_ALAW: *coding = pcm::Coding::Alaw; return true;
        default: return false;
    }
}

// The 24 header bytes go through the scratch AU_File, which is freed before any check, so every
// refusal after the allocation leaves AU_File null.
bool Parse(std::FILE* file, AUHeaderRecord& h) {
    h.FileSize = pcm::FileSize(file);
    if (h.FileSize < kHeaderBytes) return false;
    AU_File = static_cast<uint8_t*>(std::malloc(kHeaderBytes));
    if (!AU_File) return false;
    const bool read = std::fread(AU_File, 1, kHeaderBytes, file) == kHeaderBytes;
    valtorinque::ByteReader r(std::span<const uint8_t>(AU_File, kHeaderBytes));
    // Bytes(4) moves the reader past the magic, so the five U32BE reads take the fields at offsets
    // 4, 8, 12, 16 and 20.
    const bool magic = r.Bytes(4).size() == 4 && std::memcmp(AU_File, ".snd", 4) == 0;
    h.DataStart = r.U32BE();
    h.DataSize = r.U32BE();
    const uint32_t encoding = r.U32BE();
    h.SampleRate = r.U32BE();
    const uint32_t channels = r.U32BE();
    std::free(AU_File);
    AU_File = nullptr;
    if (!read || !magic || !CodingOf(encoding, &h.Coding)) return false;
    // A channel count above 255 is refused because the player's sound record takes at most 255
    // channels.
    if (channels == 0 || channels > 255 || h.SampleRate == 0) return false;
    // Keeping DataStart within the file keeps the FileSize - DataStart subtraction below from
    // wrapping.
    if (h.DataStart < kHeaderBytes || h.DataStart > h.FileSize) return false;
    h.Encoding = static_cast<uint16_t>(encoding);
    h.Channels = static_cast<uint16_t>(channels);
    h.BitsPerSample = static_cast<uint16_t>(pcm::OutputBits(h.Coding));
    // For example, with a 1000-byte file and DataStart 24, inFile is 976: a DataSize of 500 plays
    // 500 bytes, while 0xFFFFFFFF or 2000 both give 976.
    const uint32_t inFile = h.FileSize - h.DataStart;
    // Files written as a stream say "unknown"; others end their sound where the size says, even
    // when more follows.
    h.DataBytes = h.DataSize == AU_UNKNOWN_SIZE ? inFile : std::min(h.DataSize, inFile);
    h.Data = pcm::Segment{h.DataStart, h.DataBytes, false};
    h.Cursor = {};
    return true;
}

}  // namespace

void AU_Load(const char* path) { pcm::LoadSlot(path, AU_Header, AU_SoundNumber, Parse); }

// *size carries the room in dst on entry and the bytes written on return; it stays 0 for an empty
// or out-of-range slot.
void AU_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number) {
    if (!size) return;
    const uint32_t room = *size;
    *size = 0;
    AUHeaderRecord* h = AU_GetHeader(number);
    if (!h) return;
    const pcm::Stream stream{h->Coding, h->Channels, 32, std::span<const pcm::Segment>(&h->Data, 1)};
    *size = pcm::Read(file, stream, h->Cursor, dst, room);
}

// A cleared cursor makes the next AU_Decoding start again at DataStart.
void AU_Rewind(uint8_t number) {
    if (AUHeaderRecord* h = AU_GetHeader(number)) h->Cursor = {};
}

void AU_Destroy() { pcm::ClearSlots(AU_Header, AU_SoundNumber); }

AUHeaderRecord* AU_GetHeader(uint8_t number) { return number < AUDIO_CODEC_SLOTS ? AU_Header[number] : nullptr; }

// Clamped to AUDIO_CODEC_SLOTS, the value at which Audio_Load reports the table as full.
void AU_SetSoundNumber(uint8_t number) { AU_SoundNumber = std::min<uint8_t>(number, AUDIO_CODEC_SLOTS); }

const char* AU_EncodingName(uint32_t encoding) {
    switch (encoding) {
        case AU_ENCODING_ULAW: return "mu-law";
        case AU_ENCODING_LINEAR_8: return "linear 8";
        case AU_ENCODING_LINEAR_16: return "linear 16";
        case AU_ENCODING_LINEAR_24: return "linear 24";
        case AU_ENCODING_LINEAR_32: return "linear 32";
        case AU_ENCODING_FLOAT: return "float";
        case AU_ENCODING_DOUBLE: return "double";
        case AU_ENCODING_ALAW: return "A-law";
        default: return "unknown";
    }
}
