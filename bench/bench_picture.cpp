// Picture module figures: loading the thirteen board textures, HAM8 decoding and encoding
// speed, and the size of the run-length form. Prints "name: value unit" lines.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture/HAM68.h"
#include "picture/picture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts the span from a to b into seconds as a double.
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Each name is read from datas/NAME.ham8.
const char* const kTextures[] = {"Base",  "Mine", "Empty", "Question", "Flag",  "One",  "Two",
                                 "Three", "Four", "Five",  "Six",      "Seven", "Eight"};

long FileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

}  // namespace

int main() {
    const std::string datas = std::string(VTQ_SOURCE_DIR) + "/datas/";

    // The game's start-up texture loads.
    constexpr int kRounds = 10;
    // The pixels are summed over all rounds, so the rate below divides by the whole timed span.
    uint64_t pixels = 0;
    long bytes = 0;
    const auto t0 = Clock::now();
    for (int round = 0; round < kRounds; ++round) {
        for (const char* name : kTextures) {
            Picture p = Picture_Load((datas + name + ".ham8").c_str(), 0, 0);
            // A missing texture ends the run with status 1, before any figure is printed.
            if (p.Data == nullptr) {
                std::printf("picture_textures: missing %s\n", name);
                return 1;
            }
            pixels += uint64_t(p.Width) * p.Height;
            Picture_UnLoad(p);
        }
    }
    const auto t1 = Clock::now();
    // File sizes are read after t1, outside the timed span.
    for (const char* name : kTextures) bytes += FileSize(datas + name + ".ham8");
    std::printf("picture_load_13_textures: %.2f ms\n", Seconds(t0, t1) * 1000.0 / kRounds);
    std::printf("picture_ham8_rle_decode: %.1f Mpixel/s\n", double(pixels) / Seconds(t0, t1) / 1e6);
    std::printf("picture_textures_on_disk: %.1f KiB\n", double(bytes) / 1024.0);
    // The on-disk total is given as a percentage of thirteen times 292 + 65536 bytes; a total of
    // half that product prints 50.0 %.
    std::printf("picture_textures_rle_ratio: %.1f %%\n", 100.0 * double(bytes) / (13.0 * (292 + 256 * 256)));

    // Encoding: one texture re-encoded stored and run-length.
    Picture p = Picture_Load((datas + "Mine.ham8").c_str(), 0, 0);
    if (p.Data == nullptr) return 1;
    char dir[] = "/tmp/vtq-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string out = std::string(dir) + "/out.ham8";
    // The two modes, 8 and 2048, go to the encoder as its mode argument; the names only label the
    // output lines.
    for (const auto& [name, mode] : {std::pair<const char*, uint16_t>{"stored", 8}, {"rle", 2048}}) {
        const auto e0 = Clock::now();
        // Every round overwrites the same output file.
        for (int round = 0; round < kRounds; ++round) HAM68_Encoding(p.Data, p.Width, p.Height, out.c_str(), mode);
        const auto e1 = Clock::now();
        std::printf("picture_ham8_encode_%s: %.1f Mpixel/s\n", name,
                    double(p.Width) * p.Height * kRounds / Seconds(e0, e1) / 1e6);
    }
    // Removes the output file, then the now-empty temporary directory.
    std::remove(out.c_str());
    rmdir(dir);
    Picture_UnLoad(p);
    return 0;
}
