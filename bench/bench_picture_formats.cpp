// Decoding speed of BMP (24-bit), TGA (run-length) and PNM (P6) pictures of 2048 x 2048 pixels,
// against stb_image reading the same files in the same run: lines "FORMAT_vs_stb: ratio" (its time
// over ours, above 1 when we are faster) and our rate in Mpixel/s. Both go from the file path to
// RGBA pixels; each figure is the best of several interleaved rounds, as the machine is shared.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "picture/picture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kSize = 2048;
constexpr int kRounds = 41;

// A photo-like picture: smooth gradients with grain, and flat bands that run-length coding packs.
Bytes Source() {
    Bytes rgb(size_t(kSize) * kSize * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29) - 4;
            uint8_t* p = &rgb[(size_t(y) * kSize + x) * 3];
            if ((y / 64) % 3 == 0) {  // flat band
                p[0] = uint8_t(40 + y / 16), p[1] = 90, p[2] = uint8_t(200 - y / 16);
                continue;
            }
            p[0] = uint8_t(std::clamp(x / 8 + grain, 0, 255));
            p[1] = uint8_t(std::clamp(y / 8 + grain, 0, 255));
            p[2] = uint8_t(std::clamp((x + y) / 16 + grain, 0, 255));
        }
    }
    return rgb;
}

void Le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes Bmp24(const Bytes& rgb) {
    const uint32_t stride = (kSize * 3 + 3) / 4 * 4;
    Bytes f = {'B', 'M'};
    Le(f, 54 + stride * kSize, 4);
    Le(f, 0, 4);
    Le(f, 54, 4);
    Le(f, 40, 4);
    Le(f, kSize, 4);
    Le(f, kSize, 4);
    Le(f, 1, 2);
    Le(f, 24, 2);
    for (int i = 0; i < 6; ++i) Le(f, 0, 4);
    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * kSize + x) * 3];
            f.insert(f.end(), {p[2], p[1], p[0]});
        }
        f.resize(f.size() + (stride - kSize * 3), 0);
    }
    return f;
}

// Run packets for repeated pixels, raw packets otherwise; packets run on across rows.
Bytes TgaRle(const Bytes& rgb) {
    Bytes f = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Le(f, kSize, 2);
    Le(f, kSize, 2);
    f.insert(f.end(), {24, 0x20});
    const size_t count = size_t(kSize) * kSize;
    auto same = [&](size_t a, size_t b) { return std::memcmp(&rgb[a * 3], &rgb[b * 3], 3) == 0; };
    auto bgr = [&](size_t i) { f.insert(f.end(), {rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3]}); };
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            f.push_back(uint8_t(0x80 | (run - 1)));
            bgr(i);
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
        f.push_back(uint8_t(raw - 1));
        for (size_t k = 0; k < raw; ++k) bgr(i + k);
        i += raw;
    }
    return f;
}

Bytes Ppm(const Bytes& rgb) {
    const std::string head = "P6\n" + std::to_string(kSize) + " " + std::to_string(kSize) + "\n255\n";
    Bytes f(head.begin(), head.end());
    f.insert(f.end(), rgb.begin(), rgb.end());
    return f;
}

bool Write(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Result {
    double ours = 1e9, theirs = 1e9;
    bool same = true;
};

Result Measure(const std::string& path) {
    Result r;
    // Both must decode the same picture for the comparison to mean anything.
    {
        Picture p = Picture_Load(path.c_str(), 0, 0);
        int w = 0, h = 0, n = 0;
        stbi_uc* s = stbi_load(path.c_str(), &w, &h, &n, 4);
        r.same = p.Data != nullptr && s != nullptr && w == p.Width && h == p.Height &&
                 std::memcmp(p.Data, s, size_t(w) * h * 4) == 0;
        Picture_UnLoad(p);
        stbi_image_free(s);
    }
    // Each decode releases its pixels at once, so both start every round from the same heap.
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        Picture p = Picture_Load(path.c_str(), 0, 0);
        auto t1 = Clock::now();
        Picture_UnLoad(p);
        int w = 0, h = 0, n = 0;
        auto t2 = Clock::now();
        stbi_uc* s = stbi_load(path.c_str(), &w, &h, &n, 4);
        auto t3 = Clock::now();
        stbi_image_free(s);
        r.ours = std::min(r.ours, Seconds(t0, t1));
        r.theirs = std::min(r.theirs, Seconds(t2, t3));
    }
    return r;
}

}  // namespace

int main() {
    char dir[] = "/tmp/bench_picture_formatsXXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const struct {
        const char* name;
        std::string file;
        Bytes (*make)(const Bytes&);
    } formats[] = {
        {"bmp", std::string(dir) + "/p.bmp", Bmp24},
        {"tga", std::string(dir) + "/p.tga", TgaRle},
        {"pnm", std::string(dir) + "/p.ppm", Ppm},
    };
    // The files are written first and their bytes released, so that the decoders meet a heap
    // holding nothing large.
    bool written[std::size(formats)] = {};
    {
        const Bytes rgb = Source();
        for (size_t i = 0; i < std::size(formats); ++i) written[i] = Write(formats[i].file, formats[i].make(rgb));
    }
    int status = 0;
    for (size_t i = 0; i < std::size(formats); ++i) {
        const auto& f = formats[i];
        const Result r = written[i] ? Measure(f.file) : Result{};
        std::remove(f.file.c_str());
        if (!written[i] || !r.same) {
            std::printf("%s_vs_stb: failed (%s)\n", f.name, written[i] ? "pictures differ" : "not written");
            status = 1;
            continue;
        }
        std::printf("%s_vs_stb: %.2f\n", f.name, r.theirs / r.ours);
        std::printf("%s_decode_2048: %.1f Mpixel/s\n", f.name, double(kSize) * kSize / r.ours / 1e6);
        std::printf("%s_stb_decode_2048: %.1f Mpixel/s\n", f.name, double(kSize) * kSize / r.theirs / 1e6);
    }
    rmdir(dir);
    return status;
}
