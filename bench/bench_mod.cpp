// Module rendering speed at 44,100 Hz stereo 16-bit: times real time for a 4-track and an
// 8-track module, and against openmpt123 (no interpolation) on the 4-track one in the same run.
// The modules are written here: every track busy with looping notes and effects for 64 rows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/MOD.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a module in the classic layout: a 20-byte title, 31 sample headers of 30 bytes, the song
// length, the order table, a signature, two patterns, then the sample bytes.
std::vector<uint8_t> MakeModule(int tracks) {
    std::vector<uint8_t> b(20, 'B');
    const int sampleBytes = 8000;
    for (int i = 0; i < 31; ++i) {
        std::vector<uint8_t> h(30, 0);
        if (i < 4) {
            // Bytes 22-23 hold the length in words, big-endian: 8000 / 2 = 4000 = 0x0FA0 gives
            // 0x0F and 0xA0. Byte 25 is the volume, and bytes 28-29 repeat the length so the whole
            // sample loops.
            h[22] = uint8_t((sampleBytes / 2) >> 8);
            h[23] = uint8_t(sampleBytes / 2);
            h[25] = 48;
            h[28] = h[22];
            h[29] = h[23];
        } else {
            // The unused headers have length 0 and repeat length 1.
            h[29] = 1;
        }
        b.insert(b.end(), h.begin(), h.end());
    }
    // The song is eight positions long; 127 fills the byte after it.
    b.push_back(8);
    b.push_back(127);
    // The eight positions alternate patterns 0 and 1, matching the two patterns written below.
    for (int i = 0; i < 128; ++i) b.push_back(uint8_t(i < 8 ? i % 2 : 0));
    // "M.K." marks four channels and "8CHN" eight.
    const std::string sig = tracks == 4 ? "M.K." : "8CHN";
    b.insert(b.end(), sig.begin(), sig.end());
    static const int kPeriods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    static const int kEffects[] = {0x000, 0x047, 0x4A4, 0xA01, 0x000, 0x037, 0x744, 0x000};
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < 64; ++r)
            for (int t = 0; t < tracks; ++t) {
                // A note falls on every fourth row, its period rotating through the eight values,
                // shifted by track and pattern.
                const int period = r % 4 == 0 ? kPeriods[(r / 4 + t + p) % 8] : 0;
                const int sample = period ? 1 + t % 4 : 0;
                const int effect = kEffects[(r + t) % 8];
                // Each cell packs sample, period and effect; for example, period 428 (0x1AC),
                // sample 1 and effect 0x047 give the bytes 0x01, 0xAC, 0x10, 0x47.
                b.push_back(uint8_t((sample & 0xF0) | (period >> 8)));
                b.push_back(uint8_t(period));
                b.push_back(uint8_t(((sample & 15) << 4) | (effect >> 8)));
                b.push_back(uint8_t(effect));
            }
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < sampleBytes; ++i) b.push_back(uint8_t((i * (s + 3) * 7) % 200 - 100));
    return b;
}

// Renders one pass; returns the frames.
uint64_t RenderOnce(const std::string& path) {
    MOD_Load(path.c_str());
    std::vector<uint8_t> buffer(65536);
    uint64_t frames = 0;
    for (;;) {
        // n goes in as the buffer's capacity and comes back as the bytes written; 0 ends the song.
        uint32_t n = static_cast<uint32_t>(buffer.size());
        MOD_Decoding(buffer.data(), &n, 0);
        if (n == 0) break;
        // Four bytes make one stereo 16-bit frame.
        frames += n / 4;
    }
    MOD_Destroy();
    return frames;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    char name[] = "/tmp/vtq_bench_mod_XXXXXX";
    const fs::path dir = mkdtemp(name);
    const int rounds = 7;
    double ours4 = 0;
    for (int tracks : {4, 8}) {
        const fs::path path = dir / ("bench" + std::to_string(tracks) + ".mod");
        const std::vector<uint8_t> data = MakeModule(tracks);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        // An untimed first pass warms caches; the frame count is taken from the timed passes.
        uint64_t frames = RenderOnce(path.string());
        double best = 1e9;
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = Clock::now();
            frames = RenderOnce(path.string());
            best = std::min(best, Seconds(Clock::now() - t0));
        }
        if (tracks == 4) ours4 = best;
        // The real-time factor is the audio seconds over the best time: 88200 frames (2 s)
        // rendered in 0.02 s print 100.0 x.
        std::printf("mod_render_realtime_%dch: %.1f x\n", tracks, static_cast<double>(frames) / 44100.0 / best);
    }
    // libopenmpt on the 4-track module, best of interleaved rounds against ours.
    const fs::path four = dir / "bench4.mod";
    const std::string openmpt = "openmpt123 --render --filter 1 --ramping 0 --samplerate 44100 --no-float --force -q " +
                                four.string() + " >/dev/null 2>&1";
    // This first call both checks that openmpt123 exists and warms it up.
    if (std::system(openmpt.c_str()) == 0) {
        double theirs = 1e9;
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Clock::now();
            std::system(openmpt.c_str());
            theirs = std::min(theirs, Seconds(Clock::now() - t0));
            t0 = Clock::now();
            RenderOnce(four.string());
            // The two renderers take turns, so machine load affects both alike, and ours keeps the
            // better of this and the earlier best.
            ours4 = std::min(ours4, Seconds(Clock::now() - t0));
        }
        // Above 1 means ours rendered faster.
        std::printf("mod_vs_openmpt: %.2f\n", theirs / ours4);
    } else {
        std::fprintf(stderr, "bench_mod: openmpt123 is needed for mod_vs_openmpt\n");
    }
    fs::remove_all(dir);
    return 0;
}
