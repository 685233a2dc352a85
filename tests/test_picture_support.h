// Helpers shared by the picture tests: an independent HAM bitplane packer and HAM file builder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace pictest {

using vtqtest::Bytes;

// Packs one row of pixel codes into bitplanes, bit 7 of each byte being the leftmost pixel.
inline void PackRow(const std::vector<unsigned>& codes, unsigned planes, Bytes& out) {
    const size_t bytesPerRow = codes.size() / 8;
    for (unsigned p = 0; p < planes; ++p) {
        for (size_t c = 0; c < bytesPerRow; ++c) {
            uint8_t byte = 0;
            for (unsigned k = 0; k < 8; ++k) {
                if ((codes[c * 8 + k] >> p) & 1u) byte |= uint8_t(0x80u >> k);
            }
            out.push_back(byte);
        }
    }
}

// Reads the pixel codes back out of a row of bitplanes.
inline std::vector<unsigned> UnpackRow(const uint8_t* row, size_t bytesPerRow, unsigned planes) {
    std::vector<unsigned> codes(bytesPerRow * 8, 0);
    for (unsigned p = 0; p < planes; ++p) {
        for (size_t x = 0; x < codes.size(); ++x) {
            const uint8_t byte = row[p * bytesPerRow + x / 8];
            if ((byte >> (7 - x % 8)) & 1u) codes[x] |= 1u << p;
        }
    }
    return codes;
}

// Grey palettes as a HAM file carries them.
inline Bytes GreyPalette(unsigned planes) {
    Bytes palette;
    if (planes == 6) {
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned word = i * 0x111;
            palette.push_back(uint8_t(word >> 8));
            palette.push_back(uint8_t(word & 0xFF));
        }
    } else {
        for (unsigned i = 0; i < 64; ++i)
            palette.insert(palette.end(), {uint8_t(4 * i), uint8_t(4 * i), uint8_t(4 * i)});
    }
    return palette;
}

// A complete HAM file: header, palette and the (already packed, possibly run-length coded) data.
inline Bytes HamFile(unsigned planes, uint16_t bytesPerRow, uint16_t height, uint8_t compression, const Bytes& palette,
                     const Bytes& data) {
    Bytes file = {'H',
                  'A',
                  'M',
                  uint8_t(planes == 6 ? '6' : '8'),
                  uint8_t(bytesPerRow >> 8),
                  uint8_t(bytesPerRow & 0xFF),
                  uint8_t(height >> 8),
                  uint8_t(height & 0xFF),
                  uint8_t(planes),
                  compression};
    file.resize(100, 0);
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Runs a shell command, true when it exits 0.
inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline bool HaveImageMagick() { return vtqtest::HaveTool("convert"); }

}  // namespace pictest
