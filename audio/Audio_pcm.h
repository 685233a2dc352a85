// Stored sample codings and the streaming of sample data out of a file, shared by the codecs
// whose files hold plain samples (VOC, AU, IFF, AIFF): each codec finds where its sound data
// lies and how it is coded; this turns those bytes into the player's PCM, refill by refill.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace valtorinque::pcm {

// How one sample is stored in the file.
enum class Coding : uint8_t {
    U8,     // unsigned 8-bit, 128 is silence
    S8,     // two's-complement 8-bit
    S16BE,  // two's-complement, big- or little-endian
    S16LE,
    S24BE,
    S24LE,
    S32BE,
    S32LE,
    Alaw,   // G.711 A-law byte
    Ulaw,   // G.711 mu-law byte
    F32BE,  // IEEE 754 single, big-endian, full scale at 1.0
    F64BE,  // IEEE 754 double, big-endian
};

// Bytes one stored sample takes in the file.
uint32_t StoredBytes(Coding coding);
// Bits of one produced sample: 8 for U8/S8, 16 for 16-bit and G.711, 24, or 32 (floats too).
uint32_t OutputBits(Coding coding);
// A stored byte that decodes to silence (filler of silence blocks).
uint8_t SilenceByte(Coding coding);

// Converts `samples` stored samples to the player's PCM: 8-bit unsigned, wider samples signed
// little-endian; G.711 to 16 bits; floats to 32 bits, rounded half away from zero and clipped
// (NaN gives 0). `keepBits` below the stored width clears the low bits of each sample: left-
// justified samples whose size is not a whole number of bytes have zero padding there.
void Convert(Coding coding, const uint8_t* in, size_t samples, uint8_t* out, uint32_t keepBits = 32);

// A stretch of the sound: stored bytes at a file offset, or `bytes` of silence (no file bytes).
struct Segment {
    uint32_t offset = 0;
    uint32_t bytes = 0;
    bool silence = false;
};

// Where a stream stands: the segment and the bytes of it already delivered.
struct Cursor {
    uint32_t segment = 0;
    uint32_t done = 0;
};

// The sound as a list of segments holding interleaved frames of `channels` samples each, read as
// one stream of stored bytes in order.
struct Stream {
    Coding coding = Coding::U8;
    uint32_t channels = 1;
    uint32_t keepBits = 32;
    std::span<const Segment> segments;
};

// Fills `dst` with at most `room` bytes of converted PCM, whole frames only, from the cursor on,
// and moves the cursor past what it used. 0 once the segments are spent, or when the file ends
// early (a cut file plays what it holds). The file is left after the last byte read.
uint32_t Read(std::FILE* file, const Stream& stream, Cursor& cursor, uint8_t* dst, uint32_t room);

// The size of a file (0 when it cannot be measured or is above 4 GiB - 1); leaves it at the start.
uint32_t FileSize(std::FILE* file);

// A codec's table of loaded sounds. Load parses the file into a fresh zeroed record and puts it in
// the next slot, freeing what a slot handed back by X_SetSoundNumber still held; a refused file
// leaves the table as it was, so the player sees the unchanged count. `release` frees a record
// (and what it owns); it takes null.
struct FreeMemory {
    void operator()(void* p) const { std::free(p); }
};

template <class Record, size_t Slots, class Parse, class Release = FreeMemory>
void LoadSlot(const char* path, Record* (&slots)[Slots], uint8_t& next, Parse parse, Release release = {}) {
    if (next >= Slots || !path) return;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return;
    auto* record = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    const bool ok = record && parse(file, *record);
    std::fclose(file);
    if (!ok) {
        release(record);
        return;
    }
    release(slots[next]);
    slots[next++] = record;
}

template <class Record, size_t Slots, class Release = FreeMemory>
void ClearSlots(Record* (&slots)[Slots], uint8_t& next, Release release = {}) {
    for (Record*& record : slots) {
        release(record);
        record = nullptr;
    }
    next = 0;
}

}  // namespace valtorinque::pcm
