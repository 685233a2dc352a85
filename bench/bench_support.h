// Shared by the benchmarks: whole files read through the framework's own reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ByteReader.h"

namespace bench {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
    uint32_t size = 0;
    uint8_t* data = valtorinque::ReadWholeFile(path.c_str(), &size);
    std::vector<uint8_t> bytes(data, data + (data ? size : 0));
    std::free(data);
    return bytes;
}

}  // namespace bench
