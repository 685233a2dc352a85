// Stored sample codings to the player's PCM, and sound data streamed from its segments.
#include "audio/Audio_pcm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/audio.h"

namespace valtorinque::pcm {

// Read multiplies this by the channel count to get the input frame size; the final return covers a
// value outside the enum.
uint32_t StoredBytes(Coding coding) {
    switch (coding) {
        case Coding::U8:
        case Coding::S8:
        case Coding::Alaw:
        case Coding::Ulaw: return 1;
        case Coding::S16BE:
        case Coding::S16LE: return 2;
        case Coding::S24BE:
        case Coding::S24LE: return 3;
        case Coding::S32BE:
        case Coding::S32LE:
        case Coding::F32BE: return 4;
        case Coding::F64BE: return 8;
    }
    return 1;
}

// Output can be wider or narrower than the stored sample: an A-law byte becomes 2 bytes and an
// F64BE sample becomes 4, so Read sizes input and output frames separately.
uint32_t OutputBits(Coding coding) {
    switch (coding) {
        case Coding::U8:
        case Coding::S8: return 8;
        case Coding::S16BE:
        case Coding::S16LE:
        case Coding::Alaw:
        case Coding::Ulaw: return 16;
        case Coding::S24BE:
        case Coding::S24LE: return 24;
        case Coding::S32BE:
        case Coding::S32LE:
        case Coding::F32BE:
        case Coding::F64BE: return 32;
    }
    return 8;
}

// Read fills silence segments with this byte so that Convert decodes them like stored samples and
// they come out as silence.
uint8_t SilenceByte(Coding coding) {
    switch (coding) {
        case Coding::U8: return 0x80;
        case Coding::Alaw: return 0xD5;  // +8 in G.711 A-law, the code nearest to zero
        case Coding::Ulaw: return 0xFF;  // mu-law positive zero
        default: return 0x00;
    }
}

namespace {

// Full scale 1.0 maps to 2^31; rounding as the common reference tools do (half away from zero).
int32_t FloatToS32(double v) {
    // The range is checked before the cast because casting an out-of-range double to int32_t is
    // undefined. For example 0.5 gives 1073741824, 1.0 gives 2147483648 and clips to 2147483647,
    // and -1.0 gives exactly the minimum.
    if (std::isnan(v)) return 0;
    const double scaled = std::round(v * 2147483648.0);
    if (scaled >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (scaled <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

// The first byte lands in the highest position, so the bytes 12 34 give 0x1234. The value sits in
// the low n bytes, and n may be up to 8.
uint64_t LoadBE(const uint8_t* p, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Writes the low n bytes, lowest first; the bytes above n are ignored.
void StoreLE(uint8_t* p, uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void Convert(Coding coding, const uint8_t* in, size_t samples, uint8_t* out, uint32_t keepBits) {
    const uint32_t stored = StoredBytes(coding);
    const uint32_t width = OutputBits(coding) / 8;
    // Mask of the kept bits within a sample of the output width (for left-justified samples).
    const uint32_t bits = width * 8;
    const uint32_t keep = std::min(keepBits, bits);
    // The mask counts from the top of the output width. For example, bits 16 and keep 12 give
    // ~0xF, and only the low 16 bits, 0xFFF0, matter after StoreLE.
    const uint32_t mask = keep >= 32 ? 0xFFFFFFFFu : ~((uint32_t{1} << (bits - keep)) - 1);
    for (size_t i = 0; i < samples; ++i, in += stored, out += width) {
        uint32_t v = 0;
        switch (coding) {
            case Coding::U8: v = in[0]; break;
            // Flips the sign bit so that the output is unsigned 8-bit: -128 (0x80) becomes 0 and 0
            // becomes 128.
            case Coding::S8: v = static_cast<uint8_t>(in[0] ^ 0x80); break;
            case Coding::S16BE:
            case Coding::S24BE:
            // The value fills exactly the output width, so storing it little-endian only reverses
            // the byte order, and no sign extension is needed.
            case Coding::S32BE: v = static_cast<uint32_t>(LoadBE(in, stored)); break;
            case Coding::S16LE: v = uint32_t{in[0]} | uint32_t{in[1]} << 8; break;
            case Coding::S24LE: v = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16; break;
            case Coding::S32LE:
                v = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
                break;
            // Only the 16 bits of the table entry are kept, matching the 2-byte output width.
            case Coding::Alaw: v = static_cast<uint16_t>(AUDIO_ALAW[in[0]]); break;
            case Coding::Ulaw: v = static_cast<uint16_t>(AUDIO_ULAW[in[0]]); break;
            case Coding::F32BE:
                // The stored bits are reinterpreted as a float, not converted as an integer.
                v = static_cast<uint32_t>(FloatToS32(std::bit_cast<float>(static_cast<uint32_t>(LoadBE(in, 4)))));
                break;
            case Coding::F64BE: v = static_cast<uint32_t>(FloatToS32(std::bit_cast<double>(LoadBE(in, 8)))); break;
        }
        // An 8-bit unsigned sample's padding sits below its top bits as well; its silence is 128,
        // so the bits are cleared in the two's-complement view and the sign bit is put back.
        if (width == 1 && keep < 8)
            v = ((v ^ 0x80) & mask) ^ 0x80;
        else if (keep < bits)
            v &= mask;
        StoreLE(out, v, width);
    }
}

uint32_t Read(std::FILE* file, const Stream& stream, Cursor& cursor, uint8_t* dst, uint32_t room) {
    if (!file || !dst || stream.channels == 0) return 0;
    // For stereo A-law, frameIn is 2 and frameOut is 4, so a room of 4096 allows 1024 frames,
    // which is 2048 stored bytes.
    const uint32_t frameIn = StoredBytes(stream.coding) * stream.channels;
    const uint32_t frameOut = OutputBits(stream.coding) / 8 * stream.channels;
    const uint64_t wantBytes = uint64_t{room / frameOut} * frameIn;
    // Bytes left ahead of the cursor, counted only as far as this refill can take.
    uint64_t ahead = 0;
    // The count stops once it covers wantBytes, so a long segment list is not walked in full. The
    // min keeps a cursor past its segment's end from wrapping the subtraction.
    for (uint32_t s = cursor.segment; s < stream.segments.size() && ahead < wantBytes; ++s)
        ahead += stream.segments[s].bytes - (s == cursor.segment ? std::min(cursor.done, stream.segments[s].bytes) : 0);
    // Rounded down to whole input frames: with 24-bit stereo (6 bytes per frame), 100 bytes become
    // 96.
    const uint64_t take = std::min(wantBytes, ahead) / frameIn * frameIn;
    if (take == 0) {
        cursor.segment = static_cast<uint32_t>(stream.segments.size());  // a partial frame ends the sound
        return 0;
    }
    std::vector<uint8_t> stored(static_cast<size_t>(take));
    size_t got = 0;
    bool cut = false;
    // A frame may straddle two segments, so the copy crosses segment boundaries within one refill.
    while (got < take && cursor.segment < stream.segments.size()) {
        const Segment& seg = stream.segments[cursor.segment];
        const uint32_t left = seg.bytes - std::min(cursor.done, seg.bytes);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, take - got));
        if (seg.silence) {
            std::memset(stored.data() + got, SilenceByte(stream.coding), n);
        } else if (n > 0) {
            const uint64_t at = uint64_t{seg.offset} + cursor.done;
            // fseek takes a long, so an offset beyond its range counts as nothing read and the
            // sound is cut there.
            const size_t read = at <= static_cast<uint64_t>(std::numeric_limits<long>::max()) &&
                                        std::fseek(file, static_cast<long>(at), SEEK_SET) == 0
                                    ? std::fread(stored.data() + got, 1, n, file)
                                    : 0;
            if (read < n) {  // the file is shorter than its header said
                // The bytes that were read are kept; a trailing partial frame among them is
                // dropped at the frame count below.
                got += read;
                cut = true;
                break;
            }
        }
        got += n;
        cursor.done += static_cast<uint32_t>(n);
        if (cursor.done >= seg.bytes) {
            ++cursor.segment;
            cursor.done = 0;
        }
    }
    // A cut file ends the stream, so the next call returns 0 at once.
    if (cut) cursor.segment = static_cast<uint32_t>(stream.segments.size());
    const size_t frames = got / frameIn;
    Convert(stream.coding, stored.data(), frames * stream.channels, dst, stream.keepBits);
    return static_cast<uint32_t>(frames * frameOut);
}

uint32_t FileSize(std::FILE* file) {
    // ftell gives -1 on failure and 0 for an empty file; both give 0 here, as does a size above
    // 0xFFFFFFFF.
    if (!file || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return end > 0 && static_cast<uint64_t>(end) <= 0xFFFFFFFFu ? static_cast<uint32_t>(end) : 0;
}

}  // namespace valtorinque::pcm
