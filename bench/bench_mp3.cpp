// MP3 decoding speed: seconds of audio decoded per second, and our speed against mpg123 on the
// same file in the same run. The file (60 s, 44.1 kHz stereo, 128 kbit/s) is made by sox and lame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/MP3.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Decodes the whole file through the codec interface; returns the PCM bytes produced.
uint64_t DecodeOnce(const std::string& path, int& channels, int& rate) {
    MP3_Load(path.c_str());
    MP3HeaderRecord* h = MP3_GetHeader(0);
    if (!h) return 0;
    channels = h->Channels;
    rate = static_cast<int>(h->SampleRate);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> buffer(65536);
    uint64_t total = 0;
    for (;;) {
        uint32_t n = static_cast<uint32_t>(buffer.size());
        MP3_Decoding(f, buffer.data(), &n, 0);
        if (n == 0) break;
        total += n;
    }
    std::fclose(f);
    MP3_Destroy();
    return total;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    char name[] = "/tmp/vtq_bench_mp3_XXXXXX";
    fs::path dir = mkdtemp(name);
    fs::path wav = dir / "music.wav", mp3 = dir / "music.mp3";
    std::string make = "sox -n -r 44100 -c 2 -b 16 " + wav.string() +
                       " synth 60 pluck C3 sine 100-8000 vol 0.5 >/dev/null 2>&1 && lame --quiet -b 128 " +
                       wav.string() + " " + mp3.string() + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "bench_mp3: sox and lame are needed to make the test file\n");
        fs::remove_all(dir);
        return 1;
    }
    int channels = 0, rate = 0;
    DecodeOnce(mp3.string(), channels, rate);  // warm the file cache and the tables

    // Best of several rounds for each decoder, taken in turn, so that other load on the machine
    // disturbs both alike.
    const int rounds = 7;
    std::string mpg123 = "mpg123 -q -s " + mp3.string() + " > /dev/null 2>&1";
    bool haveMpg123 = std::system(mpg123.c_str()) == 0;
    uint64_t bytes = 0;
    double ours = 1e9, theirs = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        bytes = DecodeOnce(mp3.string(), channels, rate);
        ours = std::min(ours, Seconds(Clock::now() - t0));
        if (haveMpg123) {
            t0 = Clock::now();
            std::system(mpg123.c_str());
            theirs = std::min(theirs, Seconds(Clock::now() - t0));
        }
    }
    double audioSeconds = static_cast<double>(bytes) / (2.0 * channels * rate);
    std::printf("mp3_decode_seconds: %.4f s\n", ours);
    std::printf("mp3_decode_realtime: %.1f x\n", audioSeconds / ours);
    if (haveMpg123) {
        std::printf("mpg123_decode_seconds: %.4f s\n", theirs);
        std::printf("mp3_vs_mpg123: %.2f\n", theirs / ours);
    }
    fs::remove_all(dir);
    return 0;
}
