// Decoding speed of GIF: a 2048 x 2048 picture of one frame and a 100-frame animation (frames of
// their own sizes and places, transparent pixels, each kept under the next: stb_image of this
// system crashes on frames that restore the previous picture and restores cleared frames to the
// first one instead of clearing them, so the pictures would differ), against stb_image
// reading the same files in the same run. Lines "gif_vs_stb" and "gif_anim_vs_stb": its time over
// ours (above 1 when we are faster), and our rates. Both go from the file to RGBA pixels of every
// composed frame; each figure is the best of several interleaved rounds, as the machine is shared.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "picture/GIF.h"
#include "picture/picture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kRounds = 15;
constexpr int kAnimFrames = 100;

void Le16(Bytes& b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }

// The variable-length LZW of GIF: a table of up to 4096 strings found through a hash of (prefix,
// byte), cleared when full.
Bytes Lzw(const Bytes& indices) {
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    int width = 9;
    auto put = [&](uint32_t code) {
        bits |= code << count;
        count += width;
        while (count >= 8) {
            out.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    constexpr uint32_t kClear = 256, kEnd = 257, kSlots = 1 << 14;
    std::vector<uint32_t> keys(kSlots), codes(kSlots), stamp(kSlots, 0);
    uint32_t generation = 1, next = 258;
    put(kClear);
    uint32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const uint32_t key = prefix << 8 | indices[i];
        uint32_t slot = (key * 2654435761u) >> 18;
        while (stamp[slot] == generation && keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
        if (stamp[slot] == generation) {
            prefix = codes[slot];
            continue;
        }
        put(prefix);
        if (next < 4096) {
            stamp[slot] = generation;
            keys[slot] = key;
            codes[slot] = next++;
            if (next > (1u << width) && width < 12) ++width;
        } else {
            put(kClear);
            width = 9;
            next = 258;
            ++generation;
        }
        prefix = indices[i];
    }
    put(prefix);
    put(kEnd);
    if (count > 0) out.push_back(uint8_t(bits));
    return out;
}

// The 256-colour palette of 3 bits red, 3 green, 2 blue.
Bytes Palette332() {
    Bytes p;
    for (unsigned i = 0; i < 256; ++i) {
        p.insert(p.end(), {uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i & 3) * 85)});
    }
    return p;
}

// A photo-like picture in that palette: gradients with grain, and flat bands.
Bytes Photo(int width, int height, uint32_t seed) {
    Bytes indices(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 30);
            uint8_t& p = indices[size_t(y) * width + x];
            if ((y / 64) % 3 == 0) {
                p = uint8_t(0x49 + (y / 256));
                continue;
            }
            const int r = std::min(7, x * 8 / width + (grain & 1)), g = std::min(7, y * 8 / height + (grain >> 1));
            p = uint8_t(r << 5 | g << 2 | ((x + y) / 97 + grain) % 4);
        }
    }
    return indices;
}

struct Frame {
    unsigned left, top, width, height;
    int disposal;
    int transparent;  // index, or -1
    Bytes indices;
};

Bytes GifFile(unsigned width, unsigned height, const std::vector<Frame>& frames) {
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(f, width);
    Le16(f, height);
    f.insert(f.end(), {0xF7, 0, 0});
    const Bytes palette = Palette332();
    f.insert(f.end(), palette.begin(), palette.end());
    if (frames.size() > 1) {
        const char* loop = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
        f.insert(f.end(), loop, loop + 19);
    }
    for (const Frame& fr : frames) {
        f.insert(f.end(), {0x21, 0xF9, 4, uint8_t(fr.disposal << 2 | (fr.transparent >= 0 ? 1 : 0)), 4, 0,
                           uint8_t(fr.transparent >= 0 ? fr.transparent : 0), 0});
        f.push_back(0x2C);
        Le16(f, fr.left);
        Le16(f, fr.top);
        Le16(f, fr.width);
        Le16(f, fr.height);
        f.insert(f.end(), {0x00, 8});
        const Bytes data = Lzw(fr.indices);
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            f.push_back(uint8_t(n));
            f.insert(f.end(), data.begin() + long(at), data.begin() + long(at + n));
        }
        f.push_back(0);
    }
    f.push_back(0x3B);
    return f;
}

// 100 frames on a 480 x 360 screen: a full background, then sprites of changing sizes moving over
// it, every fourth with transparent pixels.
Bytes Animation() {
    std::vector<Frame> frames;
    frames.push_back({0, 0, 480, 360, 1, -1, Photo(480, 360, 99)});
    for (int i = 1; i < kAnimFrames; ++i) {
        const unsigned w = 80 + (i * 37) % 200, h = 60 + (i * 53) % 150;
        const unsigned left = (i * 71) % (480 - w), top = (i * 29) % (360 - h);
        Bytes indices = Photo(int(w), int(h), uint32_t(i));
        const int transparent = i % 4 == 0 ? 0x49 : -1;
        frames.push_back({left, top, w, h, 1, transparent, std::move(indices)});
    }
    return GifFile(480, 360, frames);
}

bool Write(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// stb's frames of a GIF file, read from the file as ours are; the count in *frames.
stbi_uc* StbFrames(const std::string& path, int* width, int* height, int* frames) {
    const Bytes file = bench::ReadAll(path);
    int* delays = nullptr;
    int comp = 0;
    stbi_uc* pixels =
        stbi_load_gif_from_memory(file.data(), int(file.size()), &delays, width, height, frames, &comp, 4);
    stbi_image_free(delays);
    return pixels;
}

// Equal where both are visible, both transparent elsewhere.
bool SameFrame(const uint8_t* a, const uint8_t* b, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, a += 4, b += 4) {
        if (a[3] == 0 && b[3] == 0) continue;
        if (std::memcmp(a, b, 4) != 0) return false;
    }
    return true;
}

struct Result {
    double ours = 1e9, theirs = 1e9;
    bool same = true;
    size_t pixels = 0;
};

Result Measure(const std::string& path) {
    Result r;
    {
        Picture p = Picture_Load(path.c_str(), GIF_COMPOSE_COALESCE, 0);
        int w = 0, h = 0, n = 0;
        stbi_uc* s = StbFrames(path, &w, &h, &n);
        const uint16_t frames = GIF_GetHeader().FrameCount;
        r.same = p.Data != nullptr && s != nullptr && w == p.Width && h == p.Height && n == frames;
        r.pixels = size_t(p.Width) * p.Height * frames;
        for (uint16_t i = 0; r.same && i < frames; ++i) {
            r.same = SameFrame(GIF_HEADER_GetFrameData(i), s + size_t(i) * w * h * 4, size_t(w) * h);
        }
        Picture_UnLoad(p);
        stbi_image_free(s);
    }
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        Picture p = Picture_Load(path.c_str(), GIF_COMPOSE_COALESCE, 0);
        auto t1 = Clock::now();
        Picture_UnLoad(p);
        int w = 0, h = 0, n = 0;
        auto t2 = Clock::now();
        stbi_uc* s = StbFrames(path, &w, &h, &n);
        auto t3 = Clock::now();
        stbi_image_free(s);
        r.ours = std::min(r.ours, Seconds(t0, t1));
        r.theirs = std::min(r.theirs, Seconds(t2, t3));
    }
    return r;
}

}  // namespace

int main() {
    char dir[] = "/tmp/bench_picture_gifXXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string still = std::string(dir) + "/still.gif", anim = std::string(dir) + "/anim.gif";
    const bool written = Write(still, GifFile(2048, 2048, {{0, 0, 2048, 2048, 0, -1, Photo(2048, 2048, 12345)}})) &&
                         Write(anim, Animation());
    int status = 0;
    const struct {
        const char* name;
        const std::string& file;
    } cases[] = {{"gif", still}, {"gif_anim", anim}};
    for (const auto& c : cases) {
        const Result r = written ? Measure(c.file) : Result{};
        if (!written || !r.same) {
            std::printf("%s_vs_stb: failed (%s)\n", c.name, written ? "pictures differ" : "not written");
            status = 1;
            continue;
        }
        std::printf("%s_vs_stb: %.2f\n", c.name, r.theirs / r.ours);
        std::printf("%s_decode: %.1f Mpixel/s\n", c.name, double(r.pixels) / r.ours / 1e6);
        std::printf("%s_stb_decode: %.1f Mpixel/s\n", c.name, double(r.pixels) / r.theirs / 1e6);
    }
    std::remove(still.c_str());
    std::remove(anim.c_str());
    rmdir(dir);
    return status;
}
