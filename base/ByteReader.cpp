// Whole-file reading shared by the decoders.
#include "base/ByteReader.h"

#include <cstdio>

namespace valtorinque {

uint8_t* ReadWholeFile(const char* path, uint32_t* size, uint64_t maxSize) {
    *size = 0;
    if (path == nullptr) return nullptr;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    uint8_t* buffer = nullptr;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long length = std::ftell(file);
        if (length > 0 && uint64_t(length) <= maxSize && uint64_t(length) <= UINT32_MAX &&
            std::fseek(file, 0, SEEK_SET) == 0) {
            buffer = static_cast<uint8_t*>(std::malloc(size_t(length)));
            if (buffer != nullptr) {
                // A file that shrank since it was measured keeps only what could be read.
                const size_t got = std::fread(buffer, 1, size_t(length), file);
                if (got == 0) {
                    std::free(buffer);
                    buffer = nullptr;
                } else {
                    *size = uint32_t(got);
                }
            }
        }
    }
    std::fclose(file);
    return buffer;
}

}  // namespace valtorinque
