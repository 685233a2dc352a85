// Helpers of the sound tests: reference tools and WAV builders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace audiotest {

using vtqtest::Bytes;

inline int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void PutLE(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutText(Bytes& out, const char* text) {
    for (const char* c = text; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
}

// A RIFF chunk: id, size, body, pad byte for odd sizes.
inline Bytes Chunk(const char* id, const Bytes& body, uint32_t declaredSize = 0xFFFFFFFF) {
    Bytes out;
    PutText(out, id);
    PutLE(out, declaredSize == 0xFFFFFFFF ? static_cast<uint32_t>(body.size()) : declaredSize, 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
    return out;
}

inline Bytes Riff(std::initializer_list<Bytes> chunks) {
    Bytes body;
    PutText(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    PutText(out, "RIFF");
    PutLE(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0,
                     const Bytes& extra = {}) {
    if (!blockAlign) blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    Bytes b;
    PutLE(b, tag, 2);
    PutLE(b, channels, 2);
    PutLE(b, rate, 4);
    PutLE(b, rate * blockAlign, 4);
    PutLE(b, blockAlign, 2);
    PutLE(b, bits, 2);
    if (!extra.empty()) {
        PutLE(b, static_cast<uint32_t>(extra.size()), 2);
        b.insert(b.end(), extra.begin(), extra.end());
    }
    return b;
}

// Bytes of a file after its 44-byte canonical WAV header.
inline Bytes PcmOf(const Bytes& wav) { return wav.size() > 44 ? Bytes(wav.begin() + 44, wav.end()) : Bytes(); }

inline std::string VtqPath() { return vtqtest::BinaryPath("vtq"); }

// An .asoundrc entry that makes the PCM `name` ("!default" to replace the default) write the raw
// samples it is given to `file`, so tests read what a device would have played.
inline std::string AlsaFileSinkEntry(const std::string& name, const std::string& file) {
    return "pcm." + name + " {\n  type file\n  slave.pcm \"null\"\n  file \"" + file + "\"\n  format \"raw\"\n}\n";
}

// Polls `done` every 2 ms for up to two minutes; false when it never came true.
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace audiotest
