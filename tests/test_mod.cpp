// labels: audio mod
// MOD codec: loader policies, timing, flow control, effects, mixing and output, on small modules
// built here byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "audio/MOD.h"
#include "support/scratch.h"

namespace {

using vtqtest::Bytes;

struct Sample {
    Bytes data;
    uint8_t volume = 64;
    int loopStart = 0;   // bytes
    int loopLength = 2;  // bytes; 2 = no loop
};

struct Cell {
    int period = 0;
    int sample = 0;
    int effect = 0;
    int param = 0;
};

// A module file: 31 samples with a signature, or the 15-sample layout.
struct Module {
    int tracks = 4;
    bool old = false;
    std::vector<Sample> samples;  // slots 1..
    std::vector<uint8_t> orders = {0};
    int songLength = -1;                              // -1: orders.size()
    int patterns = -1;                                // -1: from the orders
    std::map<std::tuple<int, int, int>, Cell> cells;  // pattern, row, track

    Cell& at(int pattern, int row, int track) { return cells[{pattern, row, track}]; }

    Bytes Build() const {
        Bytes b(20, 'T');
        const int slots = old ? 15 : 31;
        for (int i = 0; i < slots; ++i) {
            const Sample* s = i < int(samples.size()) ? &samples[i] : nullptr;
            Bytes name(22, 0);
            b.insert(b.end(), name.begin(), name.end());
            const int words = s ? int(s->data.size() / 2) : 0;
            b.push_back(uint8_t(words >> 8));
            b.push_back(uint8_t(words));
            b.push_back(0);
            b.push_back(s ? s->volume : 0);
            const int ls = s ? s->loopStart / 2 : 0, ll = s ? s->loopLength / 2 : 1;
            for (int v : {ls, ll}) {
                b.push_back(uint8_t(v >> 8));
                b.push_back(uint8_t(v));
            }
        }
        b.push_back(uint8_t(songLength < 0 ? orders.size() : songLength));
        b.push_back(127);
        for (int i = 0; i < 128; ++i) b.push_back(i < int(orders.size()) ? orders[i] : 0);
        if (!old) {
            std::string sig = tracks == 4   ? "M.K."
                              : tracks < 10 ? std::to_string(tracks) + "CHN"
                                            : std::to_string(tracks) + "CH";
            b.insert(b.end(), sig.begin(), sig.end());
        }
        int count = patterns;
        if (count < 0) {
            count = 0;
            for (uint8_t o : orders) count = std::max(count, o + 1);
        }
        for (int p = 0; p < count; ++p)
            for (int r = 0; r < 64; ++r)
                for (int t = 0; t < tracks; ++t) {
                    auto it = cells.find({p, r, t});
                    const Cell c = it == cells.end() ? Cell{} : it->second;
                    b.push_back(uint8_t((c.sample & 0xF0) | (c.period >> 8)));
                    b.push_back(uint8_t(c.period));
                    b.push_back(uint8_t(((c.sample & 15) << 4) | c.effect));
                    b.push_back(uint8_t(c.param));
                }
        for (const Sample& s : samples) b.insert(b.end(), s.data.begin(), s.data.end());
        return b;
    }
};

Sample Constant(int bytes, int8_t value, uint8_t volume = 64, bool loop = true) {
    Sample s;
    s.data.assign(size_t(bytes), uint8_t(value));
    s.volume = volume;
    if (loop) s.loopLength = bytes;
    return s;
}

class ModTest : public ::testing::Test {
protected:
    void TearDown() override { MOD_Destroy(); }

    // Loads into the next slot; -1 when refused.
    int Load(const Bytes& file) {
        const std::string path = dir_ / ("m" + std::to_string(count_++) + ".mod");
        vtqtest::WriteFile(path, file);
        const uint8_t slot = MOD_SoundNumber;
        MOD_Load(path.c_str());
        return MOD_SoundNumber == slot ? -1 : slot;
    }
    int Load(const Module& m) { return Load(m.Build()); }

    // Interleaved 16-bit frames of up to `frames` frames (fewer at the end of the pass).
    static std::vector<int16_t> Render(int slot, uint32_t frames, uint32_t channels = 2) {
        std::vector<int16_t> out(size_t(frames) * channels);
        uint32_t size = uint32_t(out.size() * 2);
        MOD_Decoding(reinterpret_cast<uint8_t*>(out.data()), &size, uint8_t(slot));
        out.resize(size / 2);
        return out;
    }

    vtqtest::ScratchDir dir_;
    int count_ = 0;
};

constexpr int kC2 = 428;  // ProTracker's C-2 at finetune 0

// ---- Mends ----

TEST_F(ModTest, LoudMixSaturatesInsteadOfWrapping) {
    // Sixteen tracks, eight on each side, each a full-scale positive byte at full volume:
    // 8 x 127 x 64 = 65024, which wraps to -512 in a 16-bit sum.
    Module m;
    m.tracks = 16;
    m.samples = {Constant(1000, 127)};
    for (int t = 0; t < 16; ++t) m.at(0, 0, t) = {kC2, 1};
    const int slot = Load(m);
    ASSERT_GE(slot, 0);
    const auto pcm = Render(slot, 100);
    ASSERT_EQ(pcm.size(), 200u);
    EXPECT_EQ(pcm[0], 32767);
    EXPECT_EQ(pcm[1], 32767);
    // 8-bit output: the clipped value's high byte, offset to unsigned (loudest positive is 255).
    ASSERT_TRUE(MOD_SetFormat(uint8_t(slot), 1, 44100, 8));
    uint8_t byte = 0;
    uint32_t size = 1;
    MOD_Decoding(&byte, &size, uint8_t(slot));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(byte, 255);
}

TEST_F(ModTest, TickLengthIsExactWithTheFractionCarried) {
    struct Case {
        int tempo;
        uint32_t hz;
        uint64_t frames;  // 64 rows of one tick: floor(64 x hz x 5 / (2 x tempo))
    };
    // Tempo 127 at 44,100 Hz: 868.11 frames a tick (integer steps of the old reading gave 882).
    for (const Case c :
         {Case{127, 44100, 55559}, Case{125, 44100, 56448}, Case{32, 8000, 40000}, Case{255, 48000, 30117}}) {
        Module m;
        m.at(0, 0, 0) = {0, 0, 0xF, 1};
        m.at(0, 0, 1) = {0, 0, 0xF, c.tempo};
        const int slot = Load(m);
        ASSERT_GE(slot, 0);
        ASSERT_TRUE(MOD_SetFormat(uint8_t(slot), 2, c.hz, 16));
        EXPECT_EQ(MOD_PassFrames(uint8_t(slot)), c.frames) << "tempo " << c.tempo;
        // Rendering takes exactly as long as counted.
        uint64_t rendered = 0;
        for (;;) {
            const auto pcm = Render(slot, 30000);
            if (pcm.empty()) break;
            rendered += pcm.size() / 2;
        }
        EXPECT_EQ(rendered, c.frames);
        MOD_Destroy();
    }
}

TEST_F(ModTest, DelayedNoteStartsAtItsTickAtTheSampleVolume) {
    // ED2: silent on ticks 0 and 1, then the note at volume 40 (not restarted at the row and
    // silenced at the delay tick).
    Module m;
    m.samples = {Constant(2000, 100, 40)};
    m.at(0, 0, 0) = {kC2, 1, 0xE, 0xD2};
    const int slot = Load(m);
    ASSERT_GE(slot, 0);
    const auto pcm = Render(slot, 882 * 4);
    ASSERT_EQ(pcm.size(), size_t(882 * 4 * 2));
    for (int tick = 0; tick < 4; ++tick) {
        const int16_t left = pcm[size_t(tick * 882 + 10) * 2];
        EXPECT_EQ(left, tick < 2 ? 0 : 100 * 40) << "tick " << tick;
    }
}

TEST_F(ModTest, LoopShorterThanOneStepStaysInsideTheLoop) {
    // 100 bytes of silence whose last two bytes, the loop, hold 100; played at B-3 (period 113)
    // at 8,000 Hz the step is about four bytes: every frame after the start must be the loop's.
    Module m;
    Sample s = Constant(100, 0, 64, false);
    s.data[98] = s.data[99] = 100;
    s.loopStart = 98;
    s.loopLength = 2;
    m.samples = {s};
    m.at(0, 0, 0) = {113, 1};
    const int slot = Load(m);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(MOD_SetFormat(uint8_t(slot), 2, 8000, 16));
    const auto pcm = Render(slot, 2000);
    ASSERT_EQ(pcm.size(), 4000u);
    for (size_t f = 30; f < 2000; ++f) ASSERT_EQ(pcm[f * 2], 100 * 64) << "frame " << f;
}

TEST_F(ModTest, RequestsBeyondTheMixBuffersAreServedWhole) {
    Module m;
    m.samples = {Constant(3000, 50)};
    m.at(0, 0, 0) = {kC2, 1};
    m.at(0, 8, 1) = {kC2 / 2, 1};
    const Bytes file = m.Build();
    const int a = Load(file);
    ASSERT_GE(a, 0);
    const auto whole = Render(a, 100000);
    EXPECT_EQ(whole.size(), 200000u);
    const int b = Load(file);
    auto first = Render(b, 50000);
    const auto second = Render(b, 50000);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, whole);
}

TEST_F(ModTest, TracksGoToTheAmigaSides) {
    // Tracks 0 and 3 of every four on the left, 1 and 2 on the right, in both layouts.
    for (bool old : {false, true}) {
        for (int track = 0; track < 4; ++track) {
            Module m;
            m.old = old;
            m.samples = {Constant(2000, 60)};
            m.at(0, 0, track) = {kC2, 1};
            const int slot = Load(m);
            ASSERT_GE(slot, 0);
            const auto pcm = Render(slot, 20);
            const bool left = track == 0 || track == 3;
            EXPECT_EQ(pcm[20], left ? 60 * 64 : 0) << "track " << track << (old ? " (15 samples)" : "");
            EXPECT_EQ(pcm[21], left ? 0 : 60 * 64) << "track " << track << (old ? " (15 samples)" : "");
            MOD_Destroy();
        }
    }
}

// Passes measured in rows: speed 1 at 25,000 Hz and tempo 125 makes a row 500 frames.
uint64_t PassRows(int slot) {
    EXPECT_TRUE(MOD_SetFormat(uint8_t(slot), 2, 25000, 16));
    return MOD_PassFrames(uint8_t(slot)) / 500;
}

TEST_F(ModTest, FlowControlFollowsTheEffectDefinitions) {
    struct Case {
        const char* what;
        std::vector<std::tuple<int, int, int, int, int>> cells;  // pattern, row, track, effect, param
        std::vector<uint8_t> orders;
        uint64_t rows;
    };
    const Case cases[] = {
        // EE2 holds row 0 for two more rows: 6 row times, where skipping rows would give 4.
        {"pattern delay", {{0, 0, 1, 0xE, 0xE2}, {0, 3, 1, 0xD, 0}}, {0}, 6},
        // E60 on row 2, E62 on row 4: rows 2-4 three times (row 2 included), then row 5.
        {"pattern loop", {{0, 2, 1, 0xE, 0x60}, {0, 4, 1, 0xE, 0x62}, {0, 5, 1, 0xD, 0}}, {0}, 12},
        // A break on row 63 goes to the next order position, not the one after.
        {"break on the last row", {{0, 63, 1, 0xD, 0}}, {0, 1, 2}, 192},
        // Jump and break on one row: order 2, row 5; its rows 5-63, then back at order 0.
        {"jump and break", {{0, 0, 1, 0xB, 2}, {0, 0, 2, 0xD, 5}}, {0, 1, 2}, 60},
        // A jump back to order 0 ends the pass after the orders played once.
        {"jump back", {{1, 10, 1, 0xB, 0}}, {0, 1}, 75},
        // A break to row 10 of the next order position.
        {"break to a row", {{0, 3, 1, 0xD, 0x10}}, {0, 1}, 4 + 54},
    };
    for (const Case& c : cases) {
        Module m;
        m.orders = c.orders;
        m.at(0, 0, 0) = {0, 0, 0xF, 1};
        for (const auto& [p, r, t, e, x] : c.cells) m.at(p, r, t) = {0, 0, e, x};
        const int slot = Load(m);
        ASSERT_GE(slot, 0) << c.what;
        EXPECT_EQ(PassRows(slot), c.rows) << c.what;
        MOD_Destroy();
    }
}

TEST_F(ModTest, NextPassCarriesOnWhereTheSongGoes) {
    // Orders 0, 1 with a jump back to order 1 at the end of pattern 1: the first pass plays both
    // orders, every later pass only order 1.
    Module m;
    m.orders = {0, 1};
    m.at(0, 0, 0) = {0, 0, 0xF, 1};
    m.at(1, 63, 1) = {0, 0, 0xB, 1};
    const int slot = Load(m);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(PassRows(slot), 128u);
    auto frames = [&] {
        uint64_t n = 0;
        for (auto pcm = Render(slot, 20000); !pcm.empty(); pcm = Render(slot, 20000)) n += pcm.size() / 2;
        return n;
    };
    EXPECT_EQ(frames(), 128u * 500);
    MOD_Rewind(uint8_t(slot));
    EXPECT_EQ(frames(), 64u * 500);
}

TEST_F(ModTest, SampleOffsetZeroRepeatsTheLastOffset) {
    Module m;
    m.samples = {Constant(20000, 10)};
    m.at(0, 0, 0) = {kC2, 1, 0x9, 0x20};
    m.at(0, 1, 0) = {kC2, 1, 0x9, 0x00};
    const int slot = Load(m);
    ASSERT_GE(slot, 0);
    Render(slot, 882 * 6 + 1);  // into row 1's first tick
    const int32_t pos = MOD_Channel[slot][0].SamplePos;
    EXPECT_GE(pos, 0x20 << 18);
    EXPECT_LT(pos, (0x20 << 18) + (2 << 10) * 1024);
}

// ---- Loader ----

TEST_F(ModTest, NotesFromPeriodsAndThePeriodTable) {
    // Worked cases: 856, 428 and 113 give notes 8, 104 and 288; 808 gives 15.
    Module m;
    const int periods[] = {856, 428, 113, 808};
    for (int i = 0; i < 4; ++i) m.at(0, 0, i) = {periods[i], 0};
    const int slot = Load(m);
    ASSERT_GE(slot, 0);
    const int expected[] = {8, 104, 288, 15};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MOD_Pattern[slot][i].Note, expected[i]) << periods[i];
    EXPECT_EQ(MOD_Pattern[slot][4].Note, -1);
    // Every entry is 856 x 2^(-(i-8)/96) rounded, or one below it.
    for (int i = 0; i < MOD_PERIODS; ++i) {
        const long rounded = std::lround(856.0 * std::pow(2.0, -(i - 8) / 96.0));
        EXPECT_TRUE(MOD_PeriodTable[i] == rounded || MOD_PeriodTable[i] == rounded - 1) << i;
    }
    EXPECT_EQ(MOD_PeriodTable[8], 856);
    EXPECT_EQ(MOD_SinTable[16], 255);
}

TEST_F(ModTest, LayoutsAndSignatures) {
    struct Case {
        std::string sig;
        int tracks;
    };
    for (const Case& c : {Case{"M.K.", 4}, Case{"FLT8", 8}, Case{"6CHN", 6}, Case{"TDZ3", 3}, Case{"32CH", 32},
                          Case{"OCTA", 8}, Case{"XYZW", 4}}) {
        Module m;
        m.tracks = c.tracks;
        Bytes b = m.Build();
        std::memcpy(b.data() + 1080, c.sig.data(), 4);
        const int slot = Load(b);
        ASSERT_GE(slot, 0) << c.sig;
        EXPECT_EQ(MOD_Header[slot]->Tracks, c.tracks) << c.sig;
        EXPECT_EQ(MOD_Header[slot]->SampleSlots, 32) << c.sig;
        MOD_Destroy();
    }
    Module old;
    old.old = true;
    const int slot = Load(old);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(MOD_Header[slot]->SampleSlots, 16);
    EXPECT_STREQ(MOD_LayoutName(MOD_Header[slot]), "15 samples");
}

TEST_F(ModTest, TruncatedAndInconsistentFiles) {
    Module m;
    m.samples = {Constant(1000, 20), Constant(500, 30)};
    m.at(0, 0, 0) = {kC2, 2};
    const Bytes whole = m.Build();
    const size_t patternsEnd = 1084 + 1024;
    // Header or patterns cut: refused.
    for (size_t size : {size_t(0), size_t(599), size_t(1083), patternsEnd - 1})
        EXPECT_EQ(Load(Bytes(whole.begin(), whole.begin() + long(size))), -1) << size;
    // Sample data cut: the samples keep what the file holds.
    const int cut = Load(Bytes(whole.begin(), whole.begin() + long(patternsEnd + 1200)));
    ASSERT_GE(cut, 0);
    EXPECT_EQ(MOD_Header[cut]->Samples[1].Length, 1000);
    EXPECT_EQ(MOD_Header[cut]->Samples[2].Length, 200);
    EXPECT_LE(MOD_Header[cut]->Samples[2].LoopEnd, 200);
    EXPECT_FALSE(Render(cut, 5000).empty());

    // An order entry of 255 past the song length, in a file with one pattern: dropped.
    Module unused = m;
    unused.orders = {0, 0, 255};
    unused.songLength = 2;
    unused.patterns = 1;
    const int u = Load(unused);
    ASSERT_GE(u, 0);
    EXPECT_EQ(MOD_Header[u]->Patterns, 1);
    // Inside the song, the 256th pattern must be there: refused when it is not.
    Module played = unused;
    played.songLength = 3;
    EXPECT_EQ(Load(played), -1);

    // Sample numbers past the 15-sample layout's slots name no sample.
    Module old;
    old.old = true;
    old.samples = {Constant(1000, 20)};
    old.at(0, 0, 0) = {kC2, 20};
    const int o = Load(old);
    ASSERT_GE(o, 0);
    EXPECT_EQ(MOD_Pattern[o][0].Sample, 0);
    const auto pcm = Render(o, 100);
    for (int16_t v : pcm) ASSERT_EQ(v, 0);
}

TEST_F(ModTest, LoopPointsPastTheSampleArePulledIn) {
    struct Case {
        int length, start, loopLength, wantStart, wantLength, wantEnd;
    };
    for (const Case c :
         {Case{100, 80, 40, 60, 40, 100}, Case{100, 20, 200, 0, 100, 100}, Case{100, 10, 20, 10, 20, 30}}) {
        Module m;
        Sample s = Constant(c.length, 5);
        s.loopStart = c.start;
        s.loopLength = c.loopLength;
        m.samples = {s};
        const int slot = Load(m);
        ASSERT_GE(slot, 0);
        const ModSample& got = MOD_Header[slot]->Samples[1];
        EXPECT_EQ(got.LoopStart, c.wantStart);
        EXPECT_EQ(got.LoopLength, c.wantLength);
        EXPECT_EQ(got.LoopEnd, c.wantEnd);
        MOD_Destroy();
    }
}

// ---- Effects ----

TEST_F(ModTest, VolumeEffects) {
    struct Case {
        int effect, param, tick, volume;  // the track's volume on that tick of row 0
    };
    // Sample volume 32; C sets, A slides per tick, EA/EB on the row, EC cuts at its tick.
    for (const Case c : {Case{0xC, 50, 0, 50}, Case{0xC, 80, 0, 64}, Case{0xA, 0x30, 2, 38}, Case{0xA, 0x05, 5, 7},
                         Case{0xA, 0x0F, 5, 0}, Case{0xE, 0xA4, 0, 36}, Case{0xE, 0xB4, 3, 28}, Case{0xE, 0xC2, 1, 32},
                         Case{0xE, 0xC2, 2, 0}}) {
        Module m;
        m.samples = {Constant(4000, 100, 32)};
        m.at(0, 0, 0) = {kC2, 1, c.effect, c.param};
        const int slot = Load(m);
        ASSERT_GE(slot, 0);
        const auto pcm = Render(slot, 882 * 6);
        EXPECT_EQ(pcm[size_t(c.tick * 882 + 5) * 2], 100 * c.volume) << std::hex << c.effect << " " << c.param;
        MOD_Destroy();
    }
}

TEST_F(ModTest, SpeedZeroMakesEveryTickARowTick) {
    Module m;
    m.at(0, 0, 0) = {0, 0, 0xF, 0};
    const int slot = Load(m);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(PassRows(slot), 64u);
}

TEST_F(ModTest, OutputFormatsAndRefusals) {
    Module m;
    m.samples = {Constant(4000, 100, 64)};
    m.at(0, 0, 0) = {kC2, 1};
    m.at(0, 0, 1) = {kC2, 1, 0xC, 32};
    const int slot = Load(m);
    ASSERT_GE(slot, 0);
    EXPECT_FALSE(MOD_SetFormat(uint8_t(slot), 3, 44100, 16));
    EXPECT_FALSE(MOD_SetFormat(uint8_t(slot), 2, 44100, 24));
    EXPECT_FALSE(MOD_SetFormat(uint8_t(slot), 2, 10, 16));
    ASSERT_TRUE(MOD_SetFormat(uint8_t(slot), 1, 44100, 16));
    const auto mono = Render(slot, 10, 1);
    ASSERT_EQ(mono.size(), 10u);
    EXPECT_EQ(mono[5], 100 * 64 + 100 * 32);
    // Room for less than a frame: nothing written.
    uint8_t byte = 0;
    uint32_t size = 1;
    MOD_Decoding(&byte, &size, uint8_t(slot));
    EXPECT_EQ(size, 0u);
    size = 100;
    MOD_Decoding(nullptr, &size, 31);
    EXPECT_EQ(size, 0u);
}

}  // namespace
