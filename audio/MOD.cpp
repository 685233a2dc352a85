// MOD codec: the loader, the row and tick logic with every effect, the mixer and the output
// conversion.
//
// Timing: a tick lasts Hz * 5 / (2 * Tempo) frames exactly, the fraction carried to the next
// tick, so 125 BPM at 44,100 Hz is 882 frames and Tempo 127 plays 50.8 ticks a second.
// Mixing: tracks add into 32-bit sums that are clipped once per frame.
// Flow control follows ProTracker: a break or a jump leaves the order position of the row that
// holds it, a pattern loop starts at the row of its E60, a pattern delay holds its row.
#include "audio/MOD.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "base/ByteReader.h"

// Each slot holds a header, its pattern cells and its tracks; Valid accepts a slot only when all
// three are present.
ModHeader* MOD_Header[AUDIO_CODEC_SLOTS];
uint8_t MOD_SoundNumber = 0;
ModCell* MOD_Pattern[AUDIO_CODEC_SLOTS];
ModChannel* MOD_Channel[AUDIO_CODEC_SLOTS];

namespace {

using valtorinque::ByteReader;

// Example: period 428 gives 3579545 / 428 = 8363 Hz through FrequencyOf.
constexpr uint32_t kAmigaClock = 3579545;  // period x frequency
// Effect 1 stops at this period, but a period already below it is left where it is.
constexpr int kMinSlidePeriod = 54;        // slide up stops here
constexpr int kMaxPeriod = 0xFFFF;

// ---- Loading ----

struct Layout {
    // 32 slots hold 31 samples; the old layout has 16 slots, 15 samples.
    uint8_t slots = 32;  // sample slots including the empty slot 0
    uint16_t tracks = 4;
};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The signature table, tested in order; no match keeps the 31-sample, 4-track default.
Layout LayoutOf(const uint8_t* s) {
    struct Named {
        const char* text;
        uint16_t tracks;
    };
    static const Named kNamed[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"FLT8", 8}, {"CD81", 8}, {"OCTA", 8}};
    for (const Named& n : kNamed)
        if (!std::memcmp(s, n.text, 4)) return {32, n.tracks};
    // One digit before "CHN" gives 1 to 9 tracks, so "6CHN" gives 6.
    if (s[0] >= '1' && s[0] <= '9' && !std::memcmp(s + 1, "CHN", 3)) return {32, uint16_t(s[0] - '0')};
    if (!std::memcmp(s, "TDZ", 3) && s[3] >= '1' && s[3] <= '9') return {32, uint16_t(s[3] - '0')};
    // Two digits and "CH" give 10 to 64 tracks; "08CH" fails the range test and falls through to
    // the tests below.
    if (IsDigit(s[0]) && IsDigit(s[1]) && s[2] == 'C' && s[3] == 'H') {
        const int n = (s[0] - '0') * 10 + (s[1] - '0');
        if (n >= 10 && n <= 64) return {32, uint16_t(n)};
    }
    // A match with any of these four-byte values at the signature's place means the 15-sample
    // layout with 4 tracks.
    static const uint8_t kOldQuads[][4] = {{0x00, 0xCA, 0x60, 0x00}, {0x00, 0xBE, 0x10, 0x00}, {0x00, 0x00, 0x00, 0x00},
                                           {0x00, 0xFE, 0x40, 0x00}, {0x01, 0x1D, 0x10, 0x00}, {0x00, 0xD6, 0x10, 0x00},
                                           {0x00, 0xAA, 0x30, 0x00}, {0x01, 0xC5, 0x20, 0x00}, {0x00, 0x00, 0x0C, 0x0F},
                                           {0x00, 0xBE, 0x50, 0x00}};
    for (const auto& q : kOldQuads)
        if (!std::memcmp(s, q, 4)) return {16, 4};
    return {};
}

// Names and titles: control bytes become 0.
void CopyText(ByteReader& r, char* out, size_t n) {
    // Always reads n bytes, so the reader stays in step with the header; out must hold n + 1.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = r.U8();
        out[i] = c < 0x20 ? '\0' : static_cast<char>(c);
    }
    out[n] = '\0';
}

// Loop points that lie past the sample are pulled back inside it.
void FitLoop(ModSample& s) {
    // Example: length 1000, loop start 900, loop length 200: the end 1100 is past the sample, so
    // the loop moves back to 800..1000. A loop longer than the sample becomes the whole sample.
    s.LoopEnd = s.LoopStart + s.LoopLength;
    if (s.LoopEnd <= s.Length) return;
    s.LoopStart = s.Length - s.LoopLength;
    if (s.LoopStart >= 0) {
        s.LoopEnd = s.Length;
    } else if (s.Length == 0) {
        s.LoopStart = s.LoopLength = s.LoopEnd = 0;
    } else {
        s.LoopStart = 0;
        s.LoopLength = s.LoopEnd = s.Length;
    }
}

// Period 856 gives exactly 8; shorter periods give higher notes. The result is later looked up
// with PeriodAt together with a finetune.
int32_t NoteOfPeriod(uint32_t period) {
    if (period == 0) return -1;
    // ln 856 and a step slightly below ln 2 / 96, truncated: the module's note at finetune 0.
    const double note = (6.752270376141742 - std::log(static_cast<double>(period))) / 0.007220282908738234 + 8.0;
    return std::max(0, static_cast<int32_t>(note));  // a very long period is the lowest note, not "none"
}

// Takes a null header as well; the sample data and mix buffers are freed only when there is a
// header.
void FreeSlot(ModHeader* h, ModCell* cells, ModChannel* channels) {
    if (h) {
        for (ModSample& s : h->Samples) std::free(s.Data);
        std::free(h->MixA);
        std::free(h->MixB);
    }
    std::free(h);
    std::free(cells);
    std::free(channels);
}

bool Parse(ModHeader& h, ModCell*& cells) {
    const std::span<const uint8_t> file(h.FileData, h.FileSize);
    // 600 = 20-byte title + 15 samples of 30 bytes + song length and restart bytes + 128 orders.
    if (file.size() < 600) return false;  // the smaller layout's header
    ByteReader r(file);
    uint8_t signature[4] = {};
    // The signature sits right after the 31-sample header's order table; in a 15-sample file these
    // bytes already belong to the patterns.
    for (int i = 0; i < 4; ++i) signature[i] = r.At(1080 + i);
    std::memcpy(h.Signature, signature, 4);
    h.Signature[4] = '\0';
    const Layout layout = LayoutOf(signature);
    h.SampleSlots = layout.slots;
    h.Tracks = layout.tracks;
    // 1084 = 20 + 31 * 30 + 2 + 128 + the 4 signature bytes.
    const size_t headerBytes = layout.slots == 32 ? 1084 : 600;
    if (file.size() < headerBytes) return false;

    CopyText(r, h.Title, 20);
    for (int i = 1; i < h.SampleSlots; ++i) {
        ModSample& s = h.Samples[i];
        CopyText(r, s.Name, 22);
        // Lengths and loop points are stored in 16-bit words, hence the doubling.
        s.Length = int32_t{r.U16BE()} * 2;
        int fine = static_cast<int8_t>(r.U8());
        // A signed 4-bit value: 8 to 15 become -8 to -1, so 0x0F is -1.
        if (fine > 7) fine -= 16;
        s.FineTune = static_cast<int8_t>(fine);
        s.Volume = r.U8();
        s.LoopStart = int32_t{r.U16BE()} * 2;
        s.LoopLength = int32_t{r.U16BE()} * 2;
        FitLoop(s);
    }
    h.SongLength = std::min<uint8_t>(r.U8(), MOD_ORDERS);
    h.Restart = r.U8();
    r.Read(h.Orders, MOD_ORDERS);
    // Skips the signature in the 31-sample layout; the 15-sample layout has none.
    r.Seek(headerBytes);

    // Every order entry counts, as trackers store them; when the file cannot hold that many
    // patterns, entries past the song length (never played) are dropped instead.
    const size_t patternBytes = size_t{MOD_ROWS} * h.Tracks * 4;
    // How many whole patterns the file holds. Example: 4 tracks make 64 * 4 * 4 = 1024 bytes a
    // pattern; 1084 + 3 * 1024 + 500 bytes hold 3.
    const size_t room = (file.size() - headerBytes) / patternBytes;
    const uint8_t* orders = h.Orders;
    const uint8_t* songEnd = orders + h.SongLength;
    // The highest pattern number in the order table plus one; orders up to 5 need 6 patterns.
    size_t patterns = size_t{*std::max_element(h.Orders, h.Orders + MOD_ORDERS)} + 1;
    if (patterns > room) {
        // With a song length of 0 only the first order entry is counted.
        patterns = size_t{h.SongLength ? *std::max_element(orders, songEnd) : h.Orders[0]} + 1;
        if (patterns > room) return false;  // patterns the song plays are missing
        // Entries past the song that name patterns not loaded are set to 0, so no order entry
        // points past the cells.
        for (uint8_t* o = h.Orders + std::max<uint8_t>(h.SongLength, 1); o < h.Orders + MOD_ORDERS; ++o)
            if (*o >= patterns) *o = 0;
    }
    h.Patterns = static_cast<uint16_t>(patterns);

    const size_t cellCount = patterns * MOD_ROWS * h.Tracks;
    cells = static_cast<ModCell*>(std::malloc(cellCount * sizeof(ModCell)));
    if (!cells) return false;
    const std::span<const uint8_t> raw = r.Bytes(cellCount * 4);
    for (size_t i = 0; i < cellCount; ++i) {
        const uint8_t* b = raw.data() + 4 * i;
        ModCell& c = cells[i];
        // Sample high nibble from byte 0, low nibble from byte 2: bytes 0x10 and 0x3C give sample
        // 0x13 and effect C.
        const uint8_t sample = (b[0] & 0xF0) | (b[2] >> 4);
        c.Sample = sample < h.SampleSlots ? sample : 0;  // no such slot: the cell names none
        // The period is 12 bits: the low nibble of byte 0 and all of byte 1.
        c.Note = NoteOfPeriod(((b[0] & 0x0Fu) << 8) | b[1]);
        c.Effect = b[2] & 0x0F;
        c.Param = b[3];
    }

    // Sample data the file does not hold is cut off: the sample keeps what is there.
    for (int i = 1; i < h.SampleSlots; ++i) {
        ModSample& s = h.Samples[i];
        // Sample data follows the patterns in slot order, so a short file shortens only the last
        // samples.
        const int32_t have = static_cast<int32_t>(std::min<size_t>(r.Remaining(), size_t(s.Length)));
        if (have < s.Length) {
            s.Length = have;
            FitLoop(s);
        }
        if (s.Length == 0) continue;
        s.Data = static_cast<int8_t*>(std::malloc(size_t(s.Length) + 1));
        if (!s.Data) return false;
        r.Read(reinterpret_cast<uint8_t*>(s.Data), size_t(s.Length));
        s.Data[s.Length] = 0;
    }
    return true;
}

// ---- Playing ----

struct Slot {
    // One slot's header, tracks and cells, gathered by SlotOf; used only for slots Valid accepts.
    ModHeader& h;
    ModChannel* channels;
    ModCell* cells;
};

Slot SlotOf(uint8_t n) { return {*MOD_Header[n], MOD_Channel[n], MOD_Pattern[n]}; }

bool Valid(uint8_t n) { return n < AUDIO_CODEC_SLOTS && MOD_Header[n] && MOD_Channel[n] && MOD_Pattern[n]; }

// Indexes outside the table are clamped to its ends.
int PeriodAt(int index) { return MOD_PeriodTable[std::clamp(index, 0, MOD_PERIODS - 1)]; }
uint32_t FrequencyOf(int period) { return kAmigaClock / static_cast<uint32_t>(std::max(period, 1)); }

// Past the last order entry the song wraps to order 0.
uint8_t NextOrder(const ModHeader& h, int order) { return order + 1 >= h.SongLength ? 0 : uint8_t(order + 1); }

// One bit per row, eight rows a byte: row 13 is bit 5 of byte 1.
bool Visited(const ModHeader& h, int order, int row) { return h.Visited[order][row >> 3] & (1u << (row & 7)); }
void Mark(ModHeader& h, int order, int row, bool on) {
    const uint8_t bit = uint8_t(1u << (row & 7));
    if (on)
        h.Visited[order][row >> 3] |= bit;
    else
        h.Visited[order][row >> 3] &= uint8_t(~bit);
}

// Both nibbles apply: 0x21 adds 2 and takes 1, a net +1, clamped to 0..64.
void SlideVolume(ModChannel& c, uint8_t param) {
    c.Volume = static_cast<uint8_t>(std::clamp(int{c.Volume} + (param >> 4) - (param & 15), 0, 64));
    c.OutVolume = c.Volume;
}

// Moves by PortaSpeed without passing the target: from 400 towards 428 at speed 16 gives 416, then
// 428.
void TonePortamento(ModChannel& c) {
    if (c.Period < c.PortaTarget)
        c.Period = std::min<int>(c.Period + c.PortaSpeed, c.PortaTarget);
    else if (c.Period > c.PortaTarget)
        c.Period = std::max<int>(c.Period - c.PortaSpeed, c.PortaTarget);
    c.Frequency = FrequencyOf(c.Period);
}

// The position runs over half a wave; each wrap flips WaveSign so the next half is negated. From
// 30 at speed 4: 34 wraps to 2 with the sign flipped.
void AdvanceWave(ModChannel& c, uint16_t speed) {
    c.WavePosition = static_cast<uint16_t>(c.WavePosition + speed);
    if (c.WavePosition > 31) {
        c.WavePosition = static_cast<uint16_t>(c.WavePosition - 32);
        c.WaveSign ^= 0xFFFF;
    }
}

// Only the frequency moves; Period is left as it was, so the offset does not build up from tick to
// tick.
void Vibrato(ModChannel& c) {
    const int d = (MOD_SinTable[c.WavePosition & 31] * c.VibratoDepth) >> 7;
    c.Frequency = FrequencyOf(c.WaveSign ? c.Period - d : c.Period + d);
    AdvanceWave(c, c.VibratoSpeed);
}

// The offset is clamped so OutVolume stays within 0..64 while Volume itself is kept.
void Tremolo(ModChannel& c) {
    const int d = (MOD_SinTable[c.WavePosition & 31] * c.TremoloDepth) >> 6;
    c.OutVolume = static_cast<uint8_t>(c.WaveSign ? c.Volume - std::min<int>(d, c.Volume)
                                                  : c.Volume + std::min<int>(d, 64 - c.Volume));
    AdvanceWave(c, c.TremoloSpeed);
}

// The sample and note of a cell reach the track (at the row tick, or at the tick of a delay).
void Trigger(ModHeader& h, ModChannel& c, const ModCell& cell) {
    // A tone portamento keeps the playing position and period; the note only becomes the slide's
    // target.
    const bool portamento = cell.Effect == 3 || cell.Effect == 5;
    if (cell.Sample) {
        c.Sample = cell.Sample;
        c.Volume = std::min<uint8_t>(h.Samples[c.Sample].Volume, 64);
        c.OutVolume = c.Volume;
        if (!portamento) c.SamplePos = 0;
    }
    if (cell.Note != -1) {
        c.Note = cell.Note;
        if (!portamento) {
            c.Period = PeriodAt(h.Samples[c.Sample].FineTune + cell.Note);
            // A note with no sample and no effect restarts the sample; with an effect it keeps its
            // position.
            if (!cell.Sample && cell.Effect == 0) c.SamplePos = 0;
        }
        // A new note clears vibrato and tremolo settings and restarts their wave.
        c.VibratoSpeed = c.VibratoDepth = c.TremoloSpeed = c.TremoloDepth = 0;
        c.WavePosition = c.WaveSign = 0;
    }
}

// Only EDy with y above 0 delays; ED0 plays the note at once.
bool IsNoteDelay(const ModCell& cell) { return cell.Effect == 0xE && (cell.Param >> 4) == 0xD && (cell.Param & 15); }

// Effects taken once on the row's first tick; B and D change where FetchRow reads next.
void RowAction(Slot s, int track, bool& jumped) {
    ModHeader& h = s.h;
    ModChannel& c = s.channels[track];
    const ModCell& cell = h.CurrentRow[track];
    const uint8_t x = cell.Param >> 4, y = cell.Param & 15;
    switch (cell.Effect) {
        case 0x3:
        case 0x5:
            // Target from the note Trigger has stored, with the finetune of the sample the cell
            // names (slot 0 when it names none).
            c.PortaTarget = static_cast<uint16_t>(PeriodAt(c.Note + h.Samples[cell.Sample].FineTune));
            // A 3 with parameter 0 goes on at the last speed; 5 never sets one.
            if (cell.Effect == 3 && cell.Param) c.PortaSpeed = cell.Param;
            break;
        case 0x4:
            if (x) c.VibratoSpeed = x;
            if (y) c.VibratoDepth = y;
            break;
        case 0x7:
            if (x) c.TremoloSpeed = x;
            if (y) c.TremoloDepth = y;
            break;
        case 0x9:
            if (cell.Param) c.OffsetMemory = cell.Param;
            // 10 fraction bits plus 8 for the 256-byte unit: parameter 4 starts at byte 1024.
            c.SamplePos = int32_t{c.OffsetMemory} << 18;
            break;
        case 0xB:
            h.Order = cell.Param >= h.SongLength ? 0 : cell.Param;
            h.Row = 0;
            // Lets a later D in the same row keep this order position.
            jumped = true;
            break;
        case 0xC:
            c.Volume = std::min<uint8_t>(cell.Param, 64);
            c.OutVolume = c.Volume;
            break;
        case 0xD: {
            // The parameter reads as decimal: 0x25 is row 25; past row 63 it is 0.
            const int row = x * 10 + y;
            h.Row = static_cast<uint8_t>(row > 63 ? 0 : row);
            // A D alone goes to the order after the one playing.
            if (!jumped) h.Order = NextOrder(h, h.PlayingOrder);
            break;
        }
        case 0xE:
            switch (x) {
                // Fine slides apply once, at the row tick only.
                case 0x1: c.Period = std::max(c.Period - y, 1); break;
                case 0x2: c.Period = std::min(c.Period + y, kMaxPeriod); break;
                // Written into the sample itself, so it stays for every later note of that sample.
                case 0x5: h.Samples[cell.Sample].FineTune = static_cast<int8_t>(y > 7 ? y - 16 : y); break;
                case 0x6:
                    if (y == 0) {
                        c.LoopRow = h.PlayingRow;
                        break;
                    }
                    // The first E6y sets the count to y, each later one takes one off; E62 jumps
                    // back twice, so its rows play three times.
                    c.LoopCount = c.LoopCount == 0 ? y : uint8_t(c.LoopCount - 1);
                    if (c.LoopCount) {
                        // Back to the loop's first row of this order position; the rows in
                        // between play again within the same pass.
                        h.Order = h.PlayingOrder;
                        h.Row = c.LoopRow;
                        // The replayed rows are unmarked so FetchRow does not take them for the
                        // end of the pass.
                        for (int r = c.LoopRow; r <= h.PlayingRow; ++r) Mark(h, h.PlayingOrder, r, false);
                    }
                    break;
                case 0xA:
                    c.Volume = static_cast<uint8_t>(std::min(c.Volume + y, 64));
                    c.OutVolume = c.Volume;
                    break;
                case 0xB:
                    c.Volume = static_cast<uint8_t>(std::max(c.Volume - y, 0));
                    c.OutVolume = c.Volume;
                    break;
                case 0xE: h.PatternDelay = y; break;
                default: break;
            }
            break;
        case 0xF:
            // Below 32 sets ticks per row, otherwise the tempo.
            if (cell.Param < 32)
                h.Speed = cell.Param;
            else
                h.Tempo = cell.Param;
            break;
        default: break;
    }
}

// Fetches the next row, or ends the pass when the song comes back to a row it has played.
bool FetchRow(Slot s) {
    ModHeader& h = s.h;
    if (h.PassEnded) return false;
    // A revisited row or MOD_PASS_ROWS rows end the pass; Order and Row then stay on the row that
    // ended it.
    if (Visited(h, h.Order, h.Row) || h.PassRows >= MOD_PASS_ROWS) {
        h.PassEnded = 1;
        return false;
    }
    Mark(h, h.Order, h.Row, true);
    ++h.PassRows;
    h.PlayingOrder = h.Order;
    h.PlayingRow = h.Row;
    // Cells are stored pattern by pattern, row by row, track by track.
    h.CurrentRow = s.cells + (size_t{h.Orders[h.Order]} * MOD_ROWS + h.Row) * h.Tracks;
    // Row and Order now name the next row to fetch; B, D and E6 overwrite them while the row is
    // processed.
    if (++h.Row > 63) {
        h.Row = 0;
        h.Order = NextOrder(h, h.Order);
    }
    return true;
}

// Starts a tick; false when the pass is over (nothing changed).
bool StartTick(uint8_t n) {
    Slot s = SlotOf(n);
    ModHeader& h = s.h;
    // Tick 0 fetches a row or holds it; every other tick runs the effects.
    if (h.Tick == 0) {
        if (h.PatternDelay) {
            --h.PatternDelay;  // the row is held: its tick actions go on, nothing is triggered
            MOD_UpdateEffects(n);
        } else {
            if (!FetchRow(s)) return false;
            MOD_UpdateRow(n);
        }
    } else {
        MOD_UpdateEffects(n);
    }
    if (++h.Tick >= h.Speed) h.Tick = 0;
    // Example: 44100 * 5 = 220500 over 2 * 127 gives a tick of 868 frames with 28 carried to the
    // next.
    const uint64_t twice = 2u * uint64_t{h.Tempo};
    const uint64_t whole = uint64_t{h.Hz} * 5 + h.TickRemainder;
    h.TickFrames = static_cast<uint32_t>(whole / twice);
    h.TickRemainder = static_cast<uint32_t>(whole % twice);
    return true;
}

// ---- Mixing ----

// The left side takes tracks 0 and 3 of every four, the right side 1 and 2, as on the Amiga.
bool LeftSide(int track) { return (track & 3) == 0 || (track & 3) == 3; }

// Positions carry 10 fraction bits. The sample byte is taken as unsigned to index the volume table
// row.
void MixRun(int32_t* dst, uint32_t count, const int8_t* data, const int16_t* volume, uint32_t& pos, uint32_t step) {
    for (uint32_t i = 0; i < count; ++i) {
        dst[i] += volume[static_cast<uint8_t>(data[pos >> 10])];
        pos += step;
    }
}

void MixTrack(const ModHeader& h, ModChannel& c, int32_t* dst, uint32_t k) {
    if (!c.Sample) return;
    const ModSample& smp = h.Samples[c.Sample];
    if (smp.Length == 0 || !smp.Data) return;
    // Example: 8363 Hz at 44100 Hz gives 8363 * 1024 / 44100 = 194; a step of 0 is raised to 1 so
    // the position always moves.
    uint32_t step = static_cast<uint32_t>((uint64_t{c.Frequency} * 1024) / h.Hz);
    if (step == 0) step = 1;
    const int16_t* volume = MOD_VolumeTable[std::min<uint8_t>(c.OutVolume, 64)];
    uint32_t pos = static_cast<uint32_t>(std::max(c.SamplePos, 0));
    const uint64_t loopEnd = uint64_t(smp.LoopEnd) << 10;
    const uint64_t loopLen = uint64_t(smp.LoopLength) << 10;
    // A loop ending within the first two bytes, or of no length, counts as none: the sample plays
    // once and stops.
    if (loopEnd <= 2048 || loopLen == 0) {
        const uint64_t end = uint64_t(smp.Length) << 10;
        if (pos < end) {
            // The steps that start before the end. Example: end 10240, pos 10000, step 194 gives
            // 239 / 194 + 1 = 2 frames, at 10000 and 10194.
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(k, (end - pos - 1) / step + 1));
            MixRun(dst, count, smp.Data, volume, pos, step);
        }
    } else {
        const uint64_t loopStart = loopEnd - loopLen;
        uint32_t remaining = k;
        while (remaining) {
            // A loop shorter than one step is wrapped as often as it takes.
            if (pos >= loopEnd) pos = static_cast<uint32_t>(loopStart + (pos - loopStart) % loopLen);
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(remaining, (loopEnd - pos - 1) / step + 1));
            MixRun(dst, count, smp.Data, volume, pos, step);
            dst += count;
            remaining -= count;
        }
    }
    // A one-shot sample left at or past its end stays silent on later calls.
    c.SamplePos = static_cast<int32_t>(std::min<uint32_t>(pos, 0x7FFFFFFF));
}

// Up to `frames` frames into MixA/MixB; fewer when the pass ends.
uint32_t Render(uint8_t n, uint32_t frames) {
    Slot s = SlotOf(n);
    ModHeader& h = s.h;
    // Only the frames asked for are cleared and mixed.
    std::fill(h.MixA, h.MixA + frames, 0);
    std::fill(h.MixB, h.MixB + frames, 0);
    uint32_t at = 0;
    while (at < frames) {
        // A tick's frames may span calls; a new tick starts only when the last one is used up.
        if (h.TickFrames == 0) {
            if (!StartTick(n)) break;
            continue;
        }
        const uint32_t k = std::min(h.TickFrames, frames - at);
        for (int t = 0; t < h.Tracks; ++t) MixTrack(h, s.channels[t], (LeftSide(t) ? h.MixA : h.MixB) + at, k);
        h.TickFrames -= k;
        at += k;
    }
    return at;
}

int32_t Clip(int32_t v) { return std::clamp(v, -32768, 32767); }

// 8-bit output is unsigned with 128 for silence, 16-bit is little-endian: -32768 becomes byte 0 at
// 8 bits.
void PutSample(uint8_t*& out, int32_t v, uint8_t bps) {
    if (bps == 8) {
        *out++ = static_cast<uint8_t>((v >> 8) + 128);
    } else {
        *out++ = static_cast<uint8_t>(v & 0xFF);
        *out++ = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
}

void Convert(const ModHeader& h, uint32_t frames, uint8_t* out) {
    for (uint32_t i = 0; i < frames; ++i) {
        // Mono adds both sides before clipping.
        if (h.Channels == 1) {
            PutSample(out, Clip(h.MixA[i] + h.MixB[i]), h.BPS);
        } else {
            PutSample(out, Clip(h.MixA[i]), h.BPS);
            PutSample(out, Clip(h.MixB[i]), h.BPS);
        }
    }
}

}  // namespace

// ---- The codec interface ----

void MOD_Load(const char* path) {
    if (MOD_SoundNumber >= AUDIO_CODEC_SLOTS || !path) return;
    auto* h = static_cast<ModHeader*>(std::calloc(1, sizeof(ModHeader)));
    if (!h) return;
    // The file is needed only while parsing; Parse copies what the slot keeps.
    h->FileData = valtorinque::ReadWholeFile(path, &h->FileSize);
    ModCell* cells = nullptr;
    ModChannel* channels = nullptr;
    bool ok = h->FileData && Parse(*h, cells);
    std::free(h->FileData);
    h->FileData = nullptr;
    if (ok) {
        channels = static_cast<ModChannel*>(std::calloc(h->Tracks, sizeof(ModChannel)));
        h->MixA = static_cast<int32_t*>(std::malloc(MOD_MIX_FRAMES * sizeof(int32_t)));
        h->MixB = static_cast<int32_t*>(std::malloc(MOD_MIX_FRAMES * sizeof(int32_t)));
        ok = channels && h->MixA && h->MixB;
    }
    if (!ok) {
        FreeSlot(h, cells, channels);
        return;
    }
    // Every track starts at the table's first period.
    for (int t = 0; t < h->Tracks; ++t) channels[t].Period = MOD_PeriodTable[0];
    // Default output format until MOD_SetFormat changes it.
    h->Channels = 2;
    h->Hz = 44100;
    h->BPS = 16;
    h->Speed = 6;
    h->Tempo = 125;
    // CurrentRow names a row before the first fetch.
    h->CurrentRow = cells + size_t{h->Orders[0]} * MOD_ROWS * h->Tracks;
    MOD_SetMasterVolume(64);
    const uint8_t n = MOD_SoundNumber;
    if (MOD_Header[n]) {  // a slot handed back by MOD_SetSoundNumber
        FreeSlot(MOD_Header[n], MOD_Pattern[n], MOD_Channel[n]);
    }
    MOD_Header[n] = h;
    MOD_Pattern[n] = cells;
    MOD_Channel[n] = channels;
    ++MOD_SoundNumber;
}

// Refused for an invalid slot, more than two channels, sample sizes other than 8 or 16 bits, and
// rates outside 1,000..384,000 Hz.
bool MOD_SetFormat(uint8_t sound, uint32_t channels, uint32_t hz, uint32_t bps) {
    if (!Valid(sound) || channels < 1 || channels > 2 || (bps != 8 && bps != 16) || hz < 1000 || hz > 384000)
        return false;
    ModHeader& h = *MOD_Header[sound];
    h.Channels = static_cast<uint8_t>(channels);
    h.Hz = hz;
    h.BPS = static_cast<uint8_t>(bps);
    return true;
}

// *size is the room on entry and the bytes written on return, 0 when refused.
void MOD_Decoding(uint8_t* buffer, uint32_t* size, uint8_t sound) {
    if (!size) return;
    const uint32_t room = *size;
    *size = 0;
    if (!buffer || !Valid(sound)) return;
    const ModHeader& h = *MOD_Header[sound];
    const uint32_t frameBytes = uint32_t{h.Channels} * (h.BPS / 8u);
    // Whole frames only: 1001 bytes at 16-bit stereo give 250 frames.
    const uint32_t wanted = room / frameBytes;
    uint32_t done = 0;
    // Any request is served in pieces of the mix buffers' length.
    while (done < wanted) {
        const uint32_t piece = std::min(wanted - done, MOD_MIX_FRAMES);
        const uint32_t got = Render(sound, piece);
        Convert(h, got, buffer + size_t{done} * frameBytes);
        done += got;
        // A short render means the pass has ended.
        if (got < piece) break;
    }
    *size = done * frameBytes;
}

// After a pass that ended by itself, Order and Row still name the row that ended it, so the next
// pass goes on from there; otherwise it starts from order 0. Tracks and tick state are kept.
void MOD_Rewind(uint8_t sound) {
    if (!Valid(sound)) return;
    ModHeader& h = *MOD_Header[sound];
    if (!h.PassEnded) {
        h.Order = 0;
        h.Row = 0;
    }
    h.PassEnded = 0;
    h.PassRows = 0;
    std::memset(h.Visited, 0, sizeof h.Visited);
}

void MOD_UpdateRow(uint8_t sound) {
    if (!Valid(sound)) return;
    Slot s = SlotOf(sound);
    ModHeader& h = s.h;
    bool jumped = false;
    for (int t = 0; t < h.Tracks; ++t) {
        ModChannel& c = s.channels[t];
        const ModCell& cell = h.CurrentRow[t];
        // A delayed note waits for its tick; the track goes on with what it played, already at
        // the volume of the sample the cell names (as ProTracker sets it on the row).
        h.Delayed[t] = IsNoteDelay(cell);
        // RowAction runs after Trigger so tone portamento takes the new note as its target and
        // effect 9 replaces the position Trigger reset.
        if (!h.Delayed[t])
            Trigger(h, c, cell);
        else if (cell.Sample)
            c.Volume = std::min<uint8_t>(h.Samples[cell.Sample].Volume, 64);
        // Tremolo and vibrato last for their rows only.
        c.OutVolume = c.Volume;
        RowAction(s, t, jumped);
        // The period includes E1 and E2 slides from RowAction.
        c.Frequency = FrequencyOf(c.Period);
    }
}

// Runs on every tick after the first of a row, and on tick 0 of a held row.
void MOD_UpdateEffects(uint8_t sound) {
    if (!Valid(sound)) return;
    Slot s = SlotOf(sound);
    ModHeader& h = s.h;
    for (int t = 0; t < h.Tracks; ++t) {
        ModChannel& c = s.channels[t];
        const ModCell& cell = h.CurrentRow[t];
        const uint8_t x = cell.Param >> 4, y = cell.Param & 15;
        switch (cell.Effect) {
            case 0x0:
                if (cell.Param) {
                    const int fine = h.Samples[c.Sample].FineTune;
                    // Phase 0 plays the base period, phase 1 reads the table 8 * x entries past
                    // the note, phase 2 8 * y entries.
                    const int phase = h.Tick % 3;
                    const int period = phase == 0 ? c.Period : PeriodAt(c.Note + fine + 8 * (phase == 1 ? x : y));
                    c.Frequency = FrequencyOf(period);
                }
                break;
            case 0x1:
                // From 60 with parameter 10 the period stops at 54; from 50 it stays at 50.
                c.Period = std::max(c.Period - cell.Param, std::min(c.Period, kMinSlidePeriod));
                c.Frequency = FrequencyOf(c.Period);
                break;
            case 0x2:
                c.Period = std::min(c.Period + cell.Param, kMaxPeriod);
                c.Frequency = FrequencyOf(c.Period);
                break;
            case 0x3: TonePortamento(c); break;
            case 0x4: Vibrato(c); break;
            case 0x5:
                TonePortamento(c);
                SlideVolume(c, cell.Param);
                break;
            case 0x6:
                Vibrato(c);
                SlideVolume(c, cell.Param);
                break;
            case 0x7: Tremolo(c); break;
            case 0xA: SlideVolume(c, cell.Param); break;
            case 0xE:
                if (h.Tick == 0) break;  // a held row's first tick: no retrigger, cut or delay
                // E9y restarts the sample every y ticks: E93 at speed 6 on tick 3.
                if (x == 0x9 && y && h.Tick % y == 0) c.SamplePos = 0;
                if (x == 0xC && h.Tick == y) c.Volume = c.OutVolume = 0;
                if (x == 0xD && h.Tick == y && h.Delayed[t]) {
                    // The delayed note starts now, at its sample's volume when the cell names one.
                    h.Delayed[t] = 0;
                    Trigger(h, c, cell);
                    c.SamplePos = cell.Note != -1 || cell.Sample ? 0 : c.SamplePos;
                    c.Frequency = FrequencyOf(c.Period);
                }
                break;
            default: break;
        }
    }
}

void MOD_Destroy() {
    for (int n = 0; n < AUDIO_CODEC_SLOTS; ++n) {
        FreeSlot(MOD_Header[n], MOD_Pattern[n], MOD_Channel[n]);
        MOD_Header[n] = nullptr;
        MOD_Pattern[n] = nullptr;
        MOD_Channel[n] = nullptr;
    }
    MOD_SoundNumber = 0;
}

ModHeader* MOD_GetHeader(uint8_t sound) { return sound < AUDIO_CODEC_SLOTS ? MOD_Header[sound] : nullptr; }

void MOD_SetSoundNumber(uint8_t count) { MOD_SoundNumber = std::min<uint8_t>(count, AUDIO_CODEC_SLOTS); }

// Frames left until the pass ends: runs StartTick to the end on the live state, then copies back
// header and tracks.
uint64_t MOD_PassFrames(uint8_t sound) {
    if (!Valid(sound)) return 0;
    ModHeader& h = *MOD_Header[sound];
    // Played on a copy of the state: the header, the tracks and the finetunes E5 may change.
    ModHeader* savedHeader = static_cast<ModHeader*>(std::malloc(sizeof(ModHeader)));
    ModChannel* savedChannels = static_cast<ModChannel*>(std::malloc(sizeof(ModChannel) * h.Tracks));
    if (!savedHeader || !savedChannels) {
        std::free(savedHeader);
        std::free(savedChannels);
        return 0;
    }
    std::memcpy(savedHeader, &h, sizeof(ModHeader));
    std::memcpy(savedChannels, MOD_Channel[sound], sizeof(ModChannel) * h.Tracks);
    // Counts from what is left of the current tick.
    uint64_t frames = h.TickFrames;
    h.TickFrames = 0;
    while (StartTick(sound)) {
        frames += h.TickFrames;
        h.TickFrames = 0;
    }
    std::memcpy(&h, savedHeader, sizeof(ModHeader));
    std::memcpy(MOD_Channel[sound], savedChannels, sizeof(ModChannel) * h.Tracks);
    std::free(savedHeader);
    std::free(savedChannels);
    return frames;
}

const char* MOD_LayoutName(const ModHeader* header) {
    return header && header->SampleSlots == 16 ? "15 samples" : "31 samples";
}
