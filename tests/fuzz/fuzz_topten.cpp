// Fuzz target: the game's top-ten reader on any file, then placing a score and printing-free
// checks that every entry stays a terminated string within its field.
#include <cstdint>
#include <cstring>

#include "game/Quorvex.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::InputPath(".txt");
    if (!fuzz::WriteInput(path, data, size)) return 0;
    if (!ReadTopTen(path.c_str())) return 0;
    for (const auto& e : HiScore) {
        if (memchr(e.name, 0, sizeof e.name) == nullptr || memchr(e.score, 0, sizeof e.score) == nullptr)
            __builtin_trap();
    }
    PlaceInTopTen("00:00:01:0100, 00001");
    return 0;
}
