// Decoding speed of PNG: a 2048 x 2048 photo-like RGB picture and a 2048 x 2048 palette picture,
// written by libpng (its default compression and filter choice), read from the file to RGBA by
// us, by stb_image and by libpng in the same run. Lines "png_vs_stb" and "png_vs_libpng" (and
// the same for the palette picture): their time over ours (above 1 when we are faster), each the
// best of interleaved rounds as the machine is shared; the pixels are compared once.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/PNG.h"
#include "picture/picture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
// Measure assumes every decoder returns a packed kSize x kSize RGBA buffer, so this one size also
// sets how many bytes it compares.
constexpr unsigned kSize = 2048;

// Smooth colour fields with fine noise, as a photograph has.
std::vector<uint8_t> PhotoPixels() {
    std::vector<uint8_t> p(size_t(kSize) * kSize * 3);
    uint32_t seed = 12345;
    for (unsigned y = 0; y < kSize; ++y) {
        for (unsigned x = 0; x < kSize; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // seed >> 29 leaves the top three bits, 0..7, so the noise runs from -4 to 3; the
            // generator is reseeded on each call, so every run writes the same picture.
            const int noise = int(seed >> 29) - 4;
            const double fx = x / 300.0, fy = y / 250.0;
            const int r = int(128 + 90 * std::sin(fx + 0.5 * std::cos(fy)) + noise);
            const int g = int(120 + 80 * std::sin(fy * 1.3 + fx * 0.4) + noise);
            const int b = int(110 + 70 * std::cos(fx * 0.7 - fy) + noise);
            uint8_t* px = &p[(size_t(y) * kSize + x) * 3];
            px[0] = uint8_t(std::clamp(r, 0, 255));
            px[1] = uint8_t(std::clamp(g, 0, 255));
            px[2] = uint8_t(std::clamp(b, 0, 255));
        }
    }
    return p;
}

bool WritePhoto(const std::string& path) {
    const std::vector<uint8_t> p = PhotoPixels();
    // The simplified libpng API needs the struct zeroed, its opaque pointer null, before use.
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = kSize;
    im.height = kSize;
    im.format = PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng take packed rows of width times three bytes; no colour map is
    // passed for RGB.
    return png_image_write_to_file(&im, path.c_str(), 0, p.data(), 0, nullptr) != 0;
}

// 256 colours; indices follow bands and blobs with a little noise, as a quantised picture's do.
bool WritePalette(const std::string& path) {
    std::vector<uint8_t> idx(size_t(kSize) * kSize);
    uint32_t seed = 777;
    for (unsigned y = 0; y < kSize; ++y) {
        for (unsigned x = 0; x < kSize; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // v runs from 8 to 248. About one pixel in sixteen (top four seed bits zero) gets 0..7
            // added, so the largest index is 248 + 7 = 255 and never wraps.
            const double v = 128 + 60 * std::sin(x / 90.0) + 60 * std::cos(y / 70.0 + x / 200.0);
            idx[size_t(y) * kSize + x] = uint8_t(int(v) + ((seed >> 28) == 0 ? int(seed >> 20 & 7) : 0));
        }
    }
    std::vector<uint8_t> colours(256 * 3);
    for (int i = 0; i < 256; ++i) {
        colours[i * 3] = uint8_t(i);
        // Green steps by 7 modulo 256, e.g. entry 40 gives 280 & 255 = 24, so neighbouring indices
        // differ sharply in green.
        colours[i * 3 + 1] = uint8_t((i * 7) & 255);
        colours[i * 3 + 2] = uint8_t(255 - i);
    }
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = kSize;
    im.height = kSize;
    // With a colour-map format the buffer holds one index byte per pixel and colours holds three
    // bytes for each of the 256 entries.
    im.format = PNG_FORMAT_RGB_COLORMAP;
    im.colormap_entries = 256;
    return png_image_write_to_file(&im, path.c_str(), 0, idx.data(), 0, colours.data()) != 0;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

uint8_t* Ours(const std::string& path) {
    PNG_Load(path.c_str());
    // Load, decode, unload in that order; the caller releases the returned pixels with std::free.
    uint8_t* p = PNG_Decoding();
    PNG_UnLoad();
    return p;
}

uint8_t* Libpng(const std::string& path) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) return nullptr;
    // The format must be set to RGBA before PNG_IMAGE_SIZE, which sizes the buffer from width,
    // height and format: 2048 x 2048 x 4 bytes here.
    im.format = PNG_FORMAT_RGBA;
    auto* p = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(im)));
    if (!png_image_finish_read(&im, nullptr, p, 0, nullptr)) {
        std::free(p);
        return nullptr;
    }
    return p;
}

uint8_t* Stb(const std::string& path) {
    int w, h, n;
    // Asking for 4 channels makes stb expand every file to RGBA; the reported size and channel
    // count go unused.
    return stbi_load(path.c_str(), &w, &h, &n, 4);
}

bool Measure(const char* name, const std::string& path) {
    const size_t bytes = size_t(kSize) * kSize * 4;
    uint8_t* a = Ours(path);
    uint8_t* b = Libpng(path);
    uint8_t* c = Stb(path);
    // The null checks come first so memcmp never reads a failed buffer; PNG is lossless, so all
    // three must match byte for byte.
    const bool same = a && b && c && std::memcmp(a, b, bytes) == 0 && std::memcmp(a, c, bytes) == 0;
    std::free(a);
    std::free(b);
    stbi_image_free(c);
    if (!same) {
        std::fprintf(stderr, "%s: the three decoders disagree\n", name);
        return false;
    }
    double ours = 1e9, libpng = 1e9, stb = 1e9;
    // Each round times the three decoders back to back, their frees included, and keeps each one's
    // minimum, so a round slowed by other load on the machine does not count.
    for (int r = 0; r < kRounds; ++r) {
        auto t0 = Clock::now();
        std::free(Ours(path));
        auto t1 = Clock::now();
        std::free(Libpng(path));
        auto t2 = Clock::now();
        stbi_image_free(Stb(path));
        auto t3 = Clock::now();
        ours = std::min(ours, Seconds(t0, t1));
        libpng = std::min(libpng, Seconds(t1, t2));
        stb = std::min(stb, Seconds(t2, t3));
    }
    std::printf("%s_vs_stb: %.2f ratio\n", name, stb / ours);
    std::printf("%s_vs_libpng: %.2f ratio\n", name, libpng / ours);
    // The best single decode of ours, in milliseconds.
    std::printf("%s_ms: %.1f ms\n", name, ours * 1000);
    return true;
}

}  // namespace

int main() {
    char dir[] = "/tmp/vtq-bench-png-XXXXXX";
    // mkdtemp fills in the Xs in place, so dir then holds the real directory name.
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string photo = std::string(dir) + "/photo.png";
    const std::string palette = std::string(dir) + "/palette.png";
    // Each step runs only if the previous ones succeeded; the files are removed either way, and
    // removing one never written just fails quietly.
    bool ok = WritePhoto(photo) && WritePalette(palette);
    ok = ok && Measure("png", photo);
    ok = ok && Measure("png_palette", palette);
    std::remove(photo.c_str());
    std::remove(palette.c_str());
    rmdir(dir);
    return ok ? 0 : 1;
}
