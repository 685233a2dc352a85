// The decoder corpus of scripts/make-picture-fixtures: files made by ImageMagick and netpbm, each
// beside the RGBA pixels the reference tools decode from it, and the checks every case goes through.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "support/scratch.h"

namespace pictest {

struct CorpusCase {
    std::string format;  // detection name, as Picture_FormatName gives it
    std::string file;    // path of the picture file
    unsigned width = 0, height = 0;
    std::string tool;          // what made the file, as the script's manifest says
    vtqtest::Bytes reference;  // width x height RGBA pixels
};

// Runs the fixture script for the groups into dir and reads its manifest. Fails the test (and
// returns nothing) when the script or its tools are missing.
inline std::vector<CorpusCase> MakeCorpus(const vtqtest::ScratchDir& dir, const std::string& groups) {
    for (const char* tool : {"convert", "identify", "python3", "pnmquant"}) {
        EXPECT_TRUE(vtqtest::HaveTool(tool)) << tool << " is needed for the picture corpus";
    }
    const std::string command = "'" + vtqtest::SourcePath("scripts/make-picture-fixtures") + "' '" + dir.Path() + "' " +
                                groups + " >'" + dir.File("make.log") + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command << "\n" << vtqtest::ReadText(dir.File("make.log"));
    std::vector<CorpusCase> cases;
    std::istringstream manifest(vtqtest::ReadText(dir.File("manifest")));
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        CorpusCase c;
        fields >> c.format >> c.file >> c.width >> c.height;
        std::getline(fields, c.tool);
        c.reference = vtqtest::ReadFile(dir.File(c.file + ".rgba"));
        c.file = dir.File(c.file);
        cases.push_back(std::move(c));
    }
    EXPECT_FALSE(cases.empty()) << "the fixture script made no case for " << groups;
    return cases;
}

// A loaded picture, released when the object goes (also when an assertion leaves early).
struct LoadedPicture {
    Picture p;
    explicit LoadedPicture(const std::string& path) : p(Picture_Load(path.c_str(), 0, 0)) {}
    ~LoadedPicture() { Picture_UnLoad(p); }
    LoadedPicture(const LoadedPicture&) = delete;
    LoadedPicture& operator=(const LoadedPicture&) = delete;
};

// A picture decoded from bytes written to a scratch file: ok when it was detected as `format`
// and decoded; pixels holds the visible rows, top first.
struct Decoded {
    bool ok = false;
    uint16_t width = 0, height = 0;
    vtqtest::Bytes pixels;
};

inline Decoded DecodeAs(const vtqtest::Bytes& file, uint8_t format) {
    vtqtest::ScratchDir dir;
    const std::string path = dir / "picture";
    vtqtest::WriteFile(path, file);
    LoadedPicture loaded(path);
    const Picture& p = loaded.p;
    Decoded d;
    d.ok = p.Format == format && p.Data != nullptr;
    d.width = p.Width;
    d.height = p.Height;
    if (d.ok) {
        for (size_t y = 0; y < p.Height; ++y) {
            const uint8_t* row = p.Data + y * size_t(p.BufferWidth) * 4;
            d.pixels.insert(d.pixels.end(), row, row + size_t(p.Width) * 4);
        }
    }
    return d;
}

// One byte string of pixels (or any parts) in the given order.
inline vtqtest::Bytes Pixels(std::initializer_list<vtqtest::Bytes> list) {
    vtqtest::Bytes all;
    for (const vtqtest::Bytes& p : list) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One case: detected as its format, loaded at the reference size, the visible pixels equal to the
// reference tool's byte for byte; then written as HAM8 through the converter, which must give a
// HAM file of the whole-byte width.
inline void CheckCorpusCase(const CorpusCase& c, const vtqtest::ScratchDir& dir) {
    SCOPED_TRACE(c.file + " (" + c.tool + ")");
    EXPECT_EQ(Picture_FormatName(Picture_Check(c.file.c_str(), 0)), c.format);
    LoadedPicture loaded(c.file);
    const Picture& p = loaded.p;
    EXPECT_EQ(Picture_FormatName(p.Format), c.format);
    ASSERT_NE(p.Data, nullptr);
    ASSERT_EQ(p.Width, c.width);
    ASSERT_EQ(p.Height, c.height);
    ASSERT_GE(p.BufferWidth, p.Width);
    ASSERT_GE(p.BufferHeight, p.Height);
    ASSERT_EQ(c.reference.size(), size_t(c.width) * c.height * 4);
    size_t wrong = 0, first = 0;
    for (size_t y = 0; y < c.height; ++y) {
        for (size_t x = 0; x < c.width; ++x) {
            const uint8_t* got = p.Data + (y * p.BufferWidth + x) * 4;
            const uint8_t* want = c.reference.data() + (y * c.width + x) * 4;
            if (std::equal(got, got + 4, want)) continue;
            if (wrong++ == 0) first = y * c.width + x;
        }
    }
    EXPECT_EQ(wrong, 0u) << "first differing pixel (" << first % c.width << ", " << first / c.width << ")";

    if (p.Width < 8) return;
    const std::string ham = dir.File("converted.ham8");
    std::remove(ham.c_str());
    Picture_Converter(2, ham.c_str(), p);
    LoadedPicture back(ham);
    EXPECT_EQ(back.p.Format, PICTURE_HAM);
    EXPECT_EQ(back.p.Width, p.Width / 8 * 8);
    EXPECT_EQ(back.p.Height, p.Height);
    EXPECT_NE(back.p.Data, nullptr);
}

// Checks every case of `format`; returns how many there were.
inline size_t CheckCorpus(const std::vector<CorpusCase>& cases, const std::string& format,
                          const vtqtest::ScratchDir& dir) {
    size_t checked = 0;
    for (const CorpusCase& c : cases) {
        if (c.format != format) continue;
        ++checked;
        CheckCorpusCase(c, dir);
    }
    return checked;
}

// The RGBA pixel (x, y) of a loaded picture.
inline std::vector<int> PixelAt(const Picture& p, unsigned x, unsigned y) {
    const uint8_t* px = p.Data + (size_t(y) * p.BufferWidth + x) * 4;
    return {px[0], px[1], px[2], px[3]};
}

}  // namespace pictest
