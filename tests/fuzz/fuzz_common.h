// Shared by the fuzz harnesses: the decoders take file paths, so every input goes through a
// private temporary file that is rewritten for each run.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Path of this process's input file (one per process, so parallel jobs do not share it).
// The file is removed when the process ends normally.
inline const std::string& InputPath(const char* suffix) {
    struct Owned {
        std::string path;
        ~Owned() { std::remove(path.c_str()); }
    };
    static const Owned file{[suffix] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/vtq-fuzz-" + std::to_string(getpid()) + suffix;
    }()};
    return file.path;
}

// Writes the input; false when the file could not be written (the run is then skipped).
inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz
