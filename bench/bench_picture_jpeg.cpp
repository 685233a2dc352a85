// Decoding speed of JPEG: a 4000 x 3000 photo-like picture coded 4:2:0 baseline and the same
// progressive (cjpeg, made at run time in a temporary directory), against stb_image and
// libjpeg-turbo's TurboJPEG reading the same files in the same run. Lines "jpeg_vs_stb",
// "jpeg_vs_turbo" and "jpeg_progressive_vs_turbo" (and stb for the progressive file): their time
// over ours (above 1 when we are faster), and our rates. Each goes from the file to RGBA pixels;
// each figure is the best of several interleaved rounds, as the machine is shared. Our picture
// is checked against TurboJPEG's first (PSNR), so a fast wrong decoder shows as a failure.
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "picture/picture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kRounds = 7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// TurboJPEG from the file to RGBA; null on failure (freed with tjFree... here free()).
uint8_t* Turbo(const std::string& path, int* width, int* height) {
    const Bytes file = bench::ReadAll(path);
    tjhandle h = tjInitDecompress();
    int sub = 0, space = 0;
    uint8_t* out = nullptr;
    if (tjDecompressHeader3(h, file.data(), file.size(), width, height, &sub, &space) == 0) {
        out = static_cast<uint8_t*>(std::malloc(size_t(*width) * *height * 4));
        if (tjDecompress2(h, file.data(), file.size(), out, *width, 0, *height, TJPF_RGBA, 0) != 0) {
            std::free(out);
            out = nullptr;
        }
    }
    tjDestroy(h);
    return out;
}

uint8_t* Stb(const std::string& path) {
    const Bytes file = bench::ReadAll(path);
    int w = 0, h = 0, c = 0;
    return stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &c, 4);
}

struct Result {
    double ours = 1e9, stb = 1e9, turbo = 1e9;
    double psnr = 0;
    size_t pixels = 0;
};

Result Measure(const std::string& path) {
    Result r;
    {
        Picture p = Picture_Load(path.c_str(), 0, 0);
        int w = 0, h = 0;
        uint8_t* t = Turbo(path, &w, &h);
        if (p.Data != nullptr && t != nullptr && w == p.Width && h == p.Height) {
            double sum = 0;
            for (size_t y = 0; y < size_t(h); ++y)
                for (size_t x = 0; x < size_t(w); ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double d = double(p.Data[(y * p.BufferWidth + x) * 4 + c]) - t[(y * w + x) * 4 + c];
                        sum += d * d;
                    }
            const double mse = sum / (double(w) * h * 3);
            r.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
            r.pixels = size_t(w) * h;
        }
        Picture_UnLoad(p);
        std::free(t);
    }
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        Picture p = Picture_Load(path.c_str(), 0, 0);
        auto t1 = Clock::now();
        Picture_UnLoad(p);
        uint8_t* s = Stb(path);
        auto t2 = Clock::now();
        stbi_image_free(s);
        int w = 0, h = 0;
        auto t3 = Clock::now();
        uint8_t* t = Turbo(path, &w, &h);
        auto t4 = Clock::now();
        std::free(t);
        r.ours = std::min(r.ours, Seconds(t0, t1));
        r.stb = std::min(r.stb, Seconds(t1, t2));
        r.turbo = std::min(r.turbo, Seconds(t3, t4));
    }
    return r;
}

}  // namespace

int main() {
    char dir[] = "/tmp/bench_picture_jpegXXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string d = dir;
    // Plasma with grain: smooth areas, edges and noise, coded at quality 90.
    const std::string make =
        "convert -size 4000x3000 -seed 5 plasma:darkgreen-skyblue -attenuate 0.4 +noise Gaussian "
        "-depth 8 '" +
        d + "/photo.ppm' && cjpeg -quality 90 -sample 2x2 '" + d + "/photo.ppm' >'" + d +
        "/base.jpg' && cjpeg -quality 90 -sample 2x2 -progressive '" + d + "/photo.ppm' >'" + d + "/prog.jpg'";
    const bool made = std::system(make.c_str()) == 0;
    int status = 0;
    const struct {
        const char* name;
        std::string file;
    } cases[] = {{"jpeg", d + "/base.jpg"}, {"jpeg_progressive", d + "/prog.jpg"}};
    for (const auto& c : cases) {
        const Result r = made ? Measure(c.file) : Result{};
        if (!made || r.psnr < 40) {
            std::printf("%s_vs_turbo: failed (%s)\n", c.name, made ? "pictures differ" : "not made");
            status = 1;
            continue;
        }
        std::printf("%s_vs_stb: %.2f\n", c.name, r.stb / r.ours);
        std::printf("%s_vs_turbo: %.2f\n", c.name, r.turbo / r.ours);
        std::printf("%s_decode: %.1f Mpixel/s\n", c.name, double(r.pixels) / r.ours / 1e6);
        std::printf("%s_psnr_vs_turbo: %.1f dB\n", c.name, r.psnr);
    }
    for (const char* f : {"/photo.ppm", "/base.jpg", "/prog.jpg"}) std::remove((d + f).c_str());
    rmdir(dir);
    return status;
}
