// The decoder corpus made by scripts/make-picture-fixtures: files written by ImageMagick and netpbm,
// each beside the RGBA pixels the tools decode from it, and the comparison of our decoding with them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "support/scratch.h"

namespace pictest {

struct FixtureCase {
    std::string format;  // detection name: "BMP", "PNM", ...
    std::string file;    // name in the corpus directory; the reference is file + ".rgba"
    uint32_t width = 0, height = 0;
    std::string tool;  // what made it
};

// The tools the script needs.
inline bool HaveFixtureTools() {
    for (const char* tool : {"convert", "identify", "python3", "pamtopam", "ppmtobmp", "tgatoppm", "pamdepth"}) {
        if (!vtqtest::HaveTool(tool)) return false;
    }
    return true;
}

// Runs the script for the given groups into dir and reads its manifest. Empty when it failed.
inline std::vector<FixtureCase> MakeFixtures(const std::string& dir, const std::string& groups) {
    const std::string command = "'" + vtqtest::SourcePath("scripts/make-picture-fixtures") + "' '" + dir + "' " +
                                groups + " >'" + dir + "/script.log' 2>&1";
    std::vector<FixtureCase> cases;
    if (std::system(command.c_str()) != 0) return cases;
    std::ifstream manifest(dir + "/manifest");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        FixtureCase c;
        fields >> c.format >> c.file >> c.width >> c.height;
        std::getline(fields, c.tool);
        if (!c.file.empty()) cases.push_back(c);
    }
    return cases;
}

// Decodes a corpus file through detection and compares it with its reference pixels. Empty when
// they agree, else what differs first.
inline std::string CompareWithReference(const std::string& dir, const FixtureCase& c) {
    const std::string path = dir + "/" + c.file;
    const std::string where = c.file + " (" + c.tool + "): ";
    const uint8_t format = Picture_Check(path.c_str(), 0);
    if (Picture_FormatName(format) != c.format) return where + "detected as " + Picture_FormatName(format);
    Picture p = Picture_Load(path.c_str(), 0, 0);
    std::string fault;
    const vtqtest::Bytes reference = vtqtest::ReadFile(path + ".rgba");
    if (p.Data == nullptr) {
        fault = "not decoded";
    } else if (p.Width != c.width || p.Height != c.height || p.BufferWidth != c.width) {
        fault = "size " + std::to_string(p.Width) + "x" + std::to_string(p.Height) + ", expected " +
                std::to_string(c.width) + "x" + std::to_string(c.height);
    } else if (reference.size() != size_t(c.width) * c.height * 4) {
        fault = "reference has " + std::to_string(reference.size()) + " bytes";
    } else {
        for (size_t i = 0; i < reference.size(); i += 4) {
            bool same = true;
            for (size_t k = 0; k < 4; ++k) same = same && p.Data[i + k] == reference[i + k];
            if (!same) {
                std::ostringstream text;
                const size_t pixel = i / 4;
                text << "pixel (" << pixel % c.width << ", " << pixel / c.width << ") is";
                for (size_t k = 0; k < 4; ++k) text << ' ' << int(p.Data[i + k]);
                text << ", expected";
                for (size_t k = 0; k < 4; ++k) text << ' ' << int(reference[i + k]);
                fault = text.str();
                break;
            }
        }
    }
    Picture_UnLoad(p);
    return fault.empty() ? fault : where + fault;
}

// Decodes a corpus file and writes it as HAM8 (what `vtq convert` does), then reads the HAM8 file
// back: it holds the picture's rows, each cut to whole bytes of 8 pixels. Empty when all holds.
inline std::string ConvertsToHam8(const std::string& dir, const FixtureCase& c) {
    const std::string path = dir + "/" + c.file, ham = dir + "/converted.ham8";
    Picture p = Picture_Load(path.c_str(), 0, 0);
    std::remove(ham.c_str());
    Picture_Converter(2, ham.c_str(), p);
    Picture_UnLoad(p);
    Picture back = Picture_Load(ham.c_str(), 0, 0);
    std::string fault;
    if (back.Format != PICTURE_HAM || back.Bits != 8) {
        fault = "not read back as HAM8";
    } else if (back.Width != c.width / 8 * 8 || back.Height != c.height) {
        fault = "HAM8 size " + std::to_string(back.Width) + "x" + std::to_string(back.Height);
    } else if (c.width >= 8 && back.Data == nullptr) {
        fault = "HAM8 not decoded";
    }
    Picture_UnLoad(back);
    return fault.empty() ? fault : c.file + " (" + c.tool + "): " + fault;
}

}  // namespace pictest
