// Fuzz targets of the JPEG module: the whole decoder through Picture_Load (markers, scans,
// thumbnails), or with FUZZ_JPEG_EXIF the Exif parser alone on the bytes of a TIFF structure.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/JPG.h"
#include "picture/picture.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Frames claiming many pixels decode through the same loops as small ones, only slower: left out
// so that the fuzzer keeps its pace.
bool Huge(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 8 < size; ++i) {
        if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xC2) {
            const uint64_t h = data[i + 5] << 8 | data[i + 6], w = data[i + 7] << 8 | data[i + 8];
            if (w * h > (uint64_t(1) << 18)) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef FUZZ_JPEG_EXIF
    JPG_Exif = JpgExif{};
    JPG_LoadExif({data, size}, 100);
    const JpgExif& e = JPG_Exif;
    if (e.ThumbnailLength != 0 && (e.ThumbnailOffset < 100 || e.ThumbnailOffset - 100 + e.ThumbnailLength > size))
        std::abort();  // a thumbnail outside the segment
    if (std::strlen(e.Make) >= sizeof e.Make || std::strlen(e.Model) >= sizeof e.Model ||
        std::strlen(e.ImageDescription) >= sizeof e.ImageDescription)
        std::abort();
#else
    if (Huge(data, size)) return 0;
    JPG_Messages = false;
    const std::string& path = fuzz::InputPath(".jpg");
    if (!fuzz::WriteInput(path, data, size)) return 0;
    Picture picture = Picture_Load(path.c_str(), 0, 0);
    volatile uint8_t sink = 0;
    if (picture.Data != nullptr) {
        const size_t bytes = size_t(picture.BufferWidth) * picture.BufferHeight * 4;
        for (size_t i = 0; i < bytes; ++i) sink = sink ^ picture.Data[i];
    }
    if (picture.ThumbData != nullptr) {
        const size_t bytes = size_t(picture.ThumbBufferWidth) * picture.ThumbBufferHeight * 4;
        for (size_t i = 0; i < bytes; ++i) sink = sink ^ picture.ThumbData[i];
    }
    (void)sink;
    Picture_UnLoad(picture);
#endif
    return 0;
}
