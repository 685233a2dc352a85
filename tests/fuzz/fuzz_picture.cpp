// Fuzz target: picture detection and loading by content, and headerless HAM6/HAM8 data.
// The first input byte picks the mode (detection, headerless HAM6, headerless HAM8) and the
// width of headerless data; the rest is the file.
#include <cstdint>
#include <cstring>

#include "picture/TIF.h"
#include "picture/picture.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const std::string& path = fuzz::InputPath(".pic");
    if (!fuzz::WriteInput(path, data + 1, size - 1)) return 0;
    static const uint16_t kModes[] = {0, 0, 6, 8};
    const uint16_t mode = kModes[selector & 3];
    const uint16_t width = uint16_t((selector >> 2) * 8);  // 0 = the default 320
    // Headers that claim huge pictures decode through the same loops as small ones, only for
    // seconds instead of microseconds: leave them out so the fuzzer keeps its pace.
    if (mode == 0 && size >= 9 && std::memcmp(data + 1, "HAM", 3) == 0) {
        const uint64_t pixels = uint64_t(data[5] << 8 | data[6]) * 8 * (data[7] << 8 | data[8]);
        if (pixels > (uint64_t(1) << 20)) return 0;
    }
    if (mode == 0 && size >= 3 && data[1] == data[2] && (data[1] == 'I' || data[1] == 'M')) {
        TIF_Load(path.c_str());
        TIF_UnLoad();
        const TifHeader h = TIF_GetHeader();
        if (uint64_t(h.Width) * h.Height > (uint64_t(1) << 20)) return 0;
    }
    const uint8_t format = Picture_Check(path.c_str(), mode);
    Picture picture = Picture_Load(path.c_str(), width, mode);
    if (picture.Format != format) std::abort();
    if (picture.Data != nullptr) {
        // Touch every pixel the record claims so the sanitizer sees a short buffer.
        volatile uint8_t sink = 0;
        const size_t bytes = size_t(picture.BufferWidth) * picture.BufferHeight * 4;
        for (size_t i = 0; i < bytes; ++i) sink = sink ^ picture.Data[i];
        (void)sink;
    }
    Picture_UnLoad(picture);
    return 0;
}
