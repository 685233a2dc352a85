// IFF sound codec: walks the FORM's chunks in the file for the voice header, the channel
// layout, an annotation and the body, then plays the body and nothing after it.
#include "audio/IFF.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/Audio_pcm.h"
#include "base/Chunks.h"

namespace pcm = valtorinque::pcm;

// One header per sound number; IFF_GetHeader hands out only indexes below AUDIO_CODEC_SLOTS, and
// IFF_Decoding and IFF_Rewind do nothing for an empty slot.
IFFHeaderRecord* IFF_Header[AUDIO_CODEC_SLOTS];
// Passed to pcm::LoadSlot with every load; IFF_SetSoundNumber clamps it to AUDIO_CODEC_SLOTS.
uint8_t IFF_SoundNumber = 0;
uint8_t* IFF_File = nullptr;
uint32_t IFF_Position = 0;

// Indexed by a 4-bit code in DecodeDelta; entry 8 adds nothing, so code 8 repeats the previous
// sample.
const int8_t IFF_FIBONACCI_TABLE[16] = {-34, -21, -13, -8, -5, -3, -2, -1, 0, 1, 2, 3, 5, 8, 13, 21};
const int8_t IFF_EXPONENTIAL_TABLE[16] = {-128, -64, -32, -16, -8, -4, -2, -1, 0, 1, 2, 4, 8, 16, 32, 64};

namespace {

// Bounds FileByte, so the getters yield 0 once a chunk's copy is used up instead of reading past
// it.
uint32_t g_fileBytes = 0;  // bytes in IFF_File

constexpr uint32_t kChanStereo = 6;  // CHAN: 2 left, 4 right, 6 both
// A compressed plane starts with a pad byte and the first value; each further byte holds two
// 4-bit codes, high first.
constexpr uint32_t kDeltaHead = 2;

// Copies a chunk's body (at most `limit` bytes) to IFF_File for the readers.
bool Open(std::span<const uint8_t> body, size_t limit) {
    // A longer body is cut to the limit: a 30-byte VHDR copies only its first 20 bytes.
    const size_t n = std::min(body.size(), limit);
    // An empty body still gets one byte, so a null result means only a failed allocation.
    IFF_File = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (!IFF_File) return false;
    std::copy_n(body.begin(), n, IFF_File);
    g_fileBytes = static_cast<uint32_t>(n);
    // Every copy is read from its start by the getters that follow.
    IFF_Position = 0;
    return true;
}

// Each successful Open is paired with a Close before the next chunk is visited, so no copy
// outlives its chunk.
void Close() {
    std::free(IFF_File);
    IFF_File = nullptr;
    g_fileBytes = 0;
}

// Fills h from the FORM head and the chunks before the body; false for any file the two decoders
// cannot play.
bool ParseFile(std::FILE* file, IFFHeaderRecord& h) {
    h.FileSize = pcm::FileSize(file);
    uint8_t head[12];
    // The 12 bytes are the FORM's id, its size and the form type that the next test reads.
    if (h.FileSize < sizeof head || std::fread(head, 1, sizeof head, file) != sizeof head) return false;
    const auto form = valtorinque::OpenForm(head, h.FileSize);
    if (!form || !form->chunk.Is("FORM") || (form->Type() != "8SVX" && form->Type() != "16SV")) return false;
    h.BitsPerSample = form->Type() == "8SVX" ? 8 : 16;
    // Mono unless a CHAN chunk says otherwise.
    h.Channels = 1;
    bool haveVhdr = false, haveBody = false, failed = false;
    // Returning false stops the walk: after a failed copy and once the body is found.
    const auto visit = [&](const valtorinque::Chunk& chunk) {
        // Only the first VHDR counts; its 20 bytes are read in the order below, big-endian,
        // through the getters.
        if (chunk.Is("VHDR") && !haveVhdr) {
            if (chunk.size < 20 || !Open(chunk.body, 20)) {
                failed = true;
                return false;
            }
            h.OneShotHiSamples = IFF_GetDWord();
            h.RepeatHiSamples = IFF_GetDWord();
            h.SamplesPerHiCycle = IFF_GetDWord();
            h.SampleRate = IFF_GetWord();
            h.Octaves = IFF_GetByte();
            h.Compression = IFF_GetByte();
            Close();
            haveVhdr = true;
        } else if (chunk.Is("CHAN") && chunk.size >= 4) {
            if (!Open(chunk.body, 4)) {
                failed = true;
                return false;
            }
            // Only 6 gives stereo; a single side (2 or 4) still plays as one channel.
            h.Channels = IFF_GetDWord() == kChanStereo ? 2 : 1;
            Close();
        } else if (chunk.Is("ANNO") && !h.Annotation[0]) {
            const size_t n = std::min<size_t>(chunk.body.size(), sizeof h.Annotation - 1);
            std::memcpy(h.Annotation, chunk.body.data(), n);
            h.Annotation[n] = '\0';
        } else if (chunk.Is("BODY")) {
            h.DataStart = static_cast<uint32_t>(chunk.offset);
            h.BodyBytes = chunk.size;
            haveBody = true;
            return false;  // what follows the body is not sound
        }
        return true;
    };
    // The FORM's own size is not trusted: chunks are walked to the end of the file.
    valtorinque::WalkFileChunks(file, valtorinque::ByteOrder::Big, sizeof head, h.FileSize, visit);
    if (failed || !haveVhdr || !haveBody || h.SampleRate == 0) return false;
    // Only 8-bit bodies may be compressed, and then only with the two table codes; a 16SV with any
    // compression is refused.
    if (h.Compression != IFF_COMPRESSION_NONE &&
        (h.BitsPerSample != 8 ||
         (h.Compression != IFF_COMPRESSION_FIBONACCI && h.Compression != IFF_COMPRESSION_EXPONENTIAL)))
        return false;
    // The channels' planes follow one another, so stereo halves the body. Example: a 16SV stereo
    // body of 1002 bytes gives 501, rounded down to 500 so each plane holds whole samples.
    h.PlaneBytes = h.BodyBytes / h.Channels;
    if (h.BitsPerSample == 16) h.PlaneBytes &= ~1u;
    return true;
}

// 0 past the end of the copy or with no copy, which the getters pass on.
uint8_t FileByte(uint32_t at) { return IFF_File && at < g_fileBytes ? IFF_File[at] : 0; }

// Reads `n` bytes of channel c's plane from `at` on; false when the file ends first.
bool ReadPlane(std::FILE* file, const IFFHeaderRecord& h, uint32_t c, uint32_t at, uint8_t* out, size_t n) {
    // Example: channel 1 of a body at 100 with planes of 500 bytes, 40 bytes in, is read from 640.
    const uint64_t offset = uint64_t{h.DataStart} + uint64_t{c} * h.PlaneBytes + at;
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
}

// Reads whole frames from each plane, interleaves them, then has pcm::Convert turn them into the
// output's coding.
uint32_t DecodeLinear(std::FILE* file, IFFHeaderRecord& h, uint8_t* dst, uint32_t room) {
    const uint32_t bytes = h.BitsPerSample / 8;
    const uint32_t channels = h.Channels;
    // Bounded by room and by what is left of a plane. Example: 16-bit stereo, room 1000, 300 bytes
    // left per plane: min(250, 150) = 150 frames.
    const uint32_t frames = std::min(room / (bytes * channels), (h.PlaneBytes - h.Done) / bytes);
    if (frames == 0) return 0;
    std::vector<uint8_t> plane(size_t{frames} * bytes), frame(size_t{frames} * bytes * channels);
    for (uint32_t c = 0; c < channels; ++c) {
        if (!ReadPlane(file, h, c, h.Done, plane.data(), plane.size())) {
            h.Done = h.PlaneBytes;  // a cut file plays what it held before
            return 0;
        }
        // Sample f of channel c goes to place f * channels + c, so the channels alternate.
        for (uint32_t f = 0; f < frames; ++f)
            std::memcpy(&frame[(size_t{f} * channels + c) * bytes], &plane[size_t{f} * bytes], bytes);
    }
    // Done counts bytes of one plane, so it grows by frames * bytes whatever the channel count.
    h.Done += frames * bytes;
    pcm::Convert(bytes == 1 ? pcm::Coding::S8 : pcm::Coding::S16BE, frame.data(), size_t{frames} * channels, dst);
    return frames * bytes * channels;
}

// Each plane is a head and then codes; each 4-bit code adds its table entry to a running value,
// which h.Value carries between calls.
uint32_t DecodeDelta(std::FILE* file, IFFHeaderRecord& h, uint8_t* dst, uint32_t room) {
    const int8_t* table = h.Compression == IFF_COMPRESSION_FIBONACCI ? IFF_FIBONACCI_TABLE : IFF_EXPONENTIAL_TABLE;
    const uint32_t channels = h.Channels;
    // A plane of its head alone or less holds no codes, so nothing plays.
    if (h.PlaneBytes <= kDeltaHead) return 0;
    if (h.Done == 0) {  // the plane's head: a pad byte and the first value
        for (uint32_t c = 0; c < channels; ++c) {
            uint8_t head[kDeltaHead];
            if (!ReadPlane(file, h, c, 0, head, sizeof head)) return 0;
            h.Value[c] = static_cast<int8_t>(head[1]);
        }
        // Every plane's head is now past; the starting value itself is never output, only the
        // values the codes build from it.
        h.Done = kDeltaHead;
    }
    // Each code byte gives two samples per channel.
    const uint32_t codes = std::min(room / (2 * channels), h.PlaneBytes - h.Done);
    // A room below 2 * channels bytes takes no code and returns 0.
    if (codes == 0) return 0;
    std::vector<uint8_t> plane(codes), samples(size_t{codes} * 2 * channels);
    for (uint32_t c = 0; c < channels; ++c) {
        if (!ReadPlane(file, h, c, h.Done, plane.data(), codes)) {
            h.Done = h.PlaneBytes;
            return 0;
        }
        int8_t v = h.Value[c];
        for (uint32_t i = 0; i < 2 * codes; ++i) {
            // High nibble first. Example with the Fibonacci table, value 10 and byte 0x1F: code 1
            // adds -21 giving -11, then code 15 adds 21 giving 10.
            const uint8_t code = (i & 1) ? plane[i / 2] & 0x0F : plane[i / 2] >> 4;
            v = static_cast<int8_t>(v + table[code]);  // 8-bit arithmetic wraps as the format's does
            samples[size_t{i} * channels + c] = static_cast<uint8_t>(v);
        }
        h.Value[c] = v;
    }
    // One plane byte per code, so Done grows by codes.
    h.Done += codes;
    pcm::Convert(pcm::Coding::S8, samples.data(), samples.size(), dst);
    return static_cast<uint32_t>(samples.size());
}

}  // namespace

// The position moves on even past the copy's end, where reads give 0.
uint8_t IFF_GetByte() { return FileByte(IFF_Position++); }

uint16_t IFF_GetWord() {
    const uint16_t hi = IFF_GetByte();
    // hi is read in its own statement so the high byte is taken first; within one expression the
    // order of the two reads would be unspecified.
    return static_cast<uint16_t>(hi << 8 | IFF_GetByte());
}

uint32_t IFF_GetDWord() {
    const uint32_t hi = IFF_GetWord();
    // Same ordering as IFF_GetWord: the high word is read first.
    return hi << 16 | IFF_GetWord();
}

void IFF_Load(const char* path) { pcm::LoadSlot(path, IFF_Header, IFF_SoundNumber, ParseFile); }

// *size is the room on entry and the bytes written on return; it stays 0 for an empty slot, a
// missing file or buffer, and once the planes are used up.
void IFF_Decoding(FILE* file, uint8_t* dst, uint32_t* size, uint8_t number) {
    if (!size) return;
    const uint32_t room = *size;
    *size = 0;
    IFFHeaderRecord* h = IFF_GetHeader(number);
    if (!h || !file || !dst) return;
    *size =
        h->Compression == IFF_COMPRESSION_NONE ? DecodeLinear(file, *h, dst, room) : DecodeDelta(file, *h, dst, room);
}

// With Done at 0 the next delta call reads each plane's head again and sets Value from it.
void IFF_Rewind(uint8_t number) {
    if (IFFHeaderRecord* h = IFF_GetHeader(number)) {
        h->Done = 0;
        h->Value[0] = h->Value[1] = 0;
    }
}

void IFF_Destroy() { pcm::ClearSlots(IFF_Header, IFF_SoundNumber); }

IFFHeaderRecord* IFF_GetHeader(uint8_t number) { return number < AUDIO_CODEC_SLOTS ? IFF_Header[number] : nullptr; }

// Clamped to AUDIO_CODEC_SLOTS itself, one past the last index.
void IFF_SetSoundNumber(uint8_t number) { IFF_SoundNumber = std::min<uint8_t>(number, AUDIO_CODEC_SLOTS); }
