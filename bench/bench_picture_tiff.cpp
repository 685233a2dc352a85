// Decoding speed of TIFF against libtiff reading the same files in the same run: 2048 x 2048
// photo-like RGB pictures written by libtiff itself, LZW with the horizontal predictor and
// Deflate with it, in strips of 16 rows. libtiff goes through TIFFReadRGBAImageOriented, its own
// path from the file to top-down RGBA pixels, as ours goes from the file to RGBA. Lines
// "tiff_lzw_vs_libtiff" and "tiff_zip_vs_libtiff": libtiff's time over ours (above 1 when we are
// faster), and our rates. Each figure is the best of interleaved rounds, as the machine is shared.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSize = 2048;
constexpr int kRounds = 7;

// Smooth gradients with a little noise, as a photograph has.
std::vector<uint8_t> PhotoLike() {
    std::vector<uint8_t> rgb(size_t(kSize) * kSize * 3);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 9) - 4;
            const double fx = x / double(kSize), fy = y / double(kSize);
            const int r = int(128 + 100 * std::sin(fx * 7 + fy * 3)) + noise;
            const int g = int(128 + 90 * std::cos(fx * 4 - fy * 5)) + noise;
            const int b = int(100 + 80 * std::sin((fx + fy) * 9)) + noise;
            uint8_t* p = &rgb[(size_t(y) * kSize + x) * 3];
            p[0] = uint8_t(std::clamp(r, 0, 255));
            p[1] = uint8_t(std::clamp(g, 0, 255));
            p[2] = uint8_t(std::clamp(b, 0, 255));
        }
    }
    return rgb;
}

bool WriteTiff(const std::string& path, const std::vector<uint8_t>& rgb, uint16_t compression) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSize);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSize);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    bool ok = true;
    for (uint32_t y = 0; y < kSize && ok; ++y) {
        ok = TIFFWriteScanline(t, const_cast<uint8_t*>(&rgb[size_t(y) * kSize * 3]), y, 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Best times of ours and libtiff's over interleaved rounds; false when a decoder failed or they
// disagree on a pixel.
bool Measure(const std::string& path, double* ours, double* theirs) {
    *ours = *theirs = 1e9;
    std::vector<uint32_t> raster(size_t(kSize) * kSize);
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        Picture p = Picture_Load(path.c_str(), 0, 0);
        auto t1 = Clock::now();
        if (p.Data == nullptr) return false;
        *ours = std::min(*ours, Seconds(t0, t1));

        t0 = Clock::now();
        TIFF* t = TIFFOpen(path.c_str(), "r");
        const bool read =
            t != nullptr && TIFFReadRGBAImageOriented(t, kSize, kSize, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
        if (t != nullptr) TIFFClose(t);
        t1 = Clock::now();
        *theirs = std::min(*theirs, Seconds(t0, t1));
        // libtiff's raster words hold red in the low byte: the same bytes as ours on this host.
        const bool same = read && std::memcmp(raster.data(), p.Data, raster.size() * 4) == 0;
        Picture_UnLoad(p);
        if (!same) return false;
    }
    return true;
}

}  // namespace

int main() {
    TIFFSetWarningHandler(nullptr);
    char dir[] = "/tmp/vtq-bench-tiff-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::vector<uint8_t> rgb = PhotoLike();
    const struct {
        const char* name;
        uint16_t compression;
    } cases[] = {{"tiff_lzw", COMPRESSION_LZW}, {"tiff_zip", COMPRESSION_ADOBE_DEFLATE}};
    int status = 0;
    for (const auto& c : cases) {
        const std::string path = std::string(dir) + "/" + c.name + ".tif";
        double ours = 0, theirs = 0;
        if (!WriteTiff(path, rgb, c.compression) || !Measure(path, &ours, &theirs)) {
            std::printf("%s_vs_libtiff: failed\n", c.name);
            status = 1;
        } else {
            const double mpix = double(kSize) * kSize / 1e6;
            std::printf("%s_vs_libtiff: %.2f ratio\n", c.name, theirs / ours);
            std::printf("%s_rate: %.1f Mpixel/s\n", c.name, mpix / ours);
            std::printf("%s_libtiff_rate: %.1f Mpixel/s\n", c.name, mpix / theirs);
        }
        std::remove(path.c_str());
    }
    rmdir(dir);
    return status;
}
