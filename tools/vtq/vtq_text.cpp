// vtq text: draws a text in one of the character-ROM fonts onto a canvas and writes it as PPM.
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/CharSet.h"
#include "graphics/graphics.h"
#include "vtq.h"

namespace {

constexpr int kMargin = 4;

int Fail(const char* what, const char* detail) {
    std::fprintf(stderr, "vtq: %s: %s\n", what, detail);
    return 1;
}

bool ParseNumber(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < low || value > high) return false;
    *out = int(value);
    return true;
}

// A UTF-8 argument whose characters all exist in Latin-2 is converted to Latin-2; any other
// argument is taken as Latin-2 bytes already.
std::string ToLatin2(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; })) return text;
    iconv_t cd = iconv_open("ISO-8859-2", "UTF-8");
    if (cd == iconv_t(-1)) return text;
    std::string in = text, out(text.size() + 1, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    const bool whole = iconv(cd, &src, &left, &dst, &room) != size_t(-1) && left == 0;
    iconv_close(cd);
    if (!whole) return text;
    out.resize(size_t(dst - out.data()));
    return out;
}

// Lines of the text, split at line feeds; each is cut to the 255 characters a line can show.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        lines.push_back(
            text.substr(start, std::min<size_t>(255, (end == std::string::npos ? text.size() : end) - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

bool WritePpm(const GraphicsCanvas& canvas, const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%u %u\n255\n", canvas.Width, canvas.Height);
    std::vector<uint8_t> row(size_t(canvas.Width) * 3);
    for (size_t y = 0; y < canvas.Height; ++y) {
        const uint8_t* src = canvas.Data + y * canvas.Width * 4;
        for (size_t x = 0; x < canvas.Width; ++x) {
            row[x * 3] = src[x * 4];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// vtq text TEXT OUT.ppm [--font N] [--scale X Y] [--colour R,G,B]
// The first line's first glyph has its top-left corner at (4, 4) on a black canvas with a
// 4-pixel border; lines are one cell height times the vertical scale plus 2 pixels apart.
int Vtq_TextCommand(int argc, char** argv) {
    if (argc < 4) return Fail("text", "needs a text and an output file (.ppm)");
    const std::string out = argv[3];
    if (out.size() < 4 || out.compare(out.size() - 4, 4, ".ppm") != 0) return Fail(argv[3], "output must end in .ppm");
    int set = 2, scaleX = 1, scaleY = 1, rgb[3] = {255, 255, 255};
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--font" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 0, 14, &set)) return Fail(argv[i], "a font is a set number from 0 to 14");
        } else if (option == "--scale" && i + 2 < argc) {
            if (!ParseNumber(argv[i + 1], 1, 16, &scaleX) || !ParseNumber(argv[i + 2], 1, 16, &scaleY)) {
                return Fail("--scale", "two whole factors from 1 to 16");
            }
            i += 2;
        } else if (option == "--colour" && i + 1 < argc) {
            int n = 0;
            const int got = std::sscanf(argv[++i], "%d,%d,%d%n", &rgb[0], &rgb[1], &rgb[2], &n);
            const bool ok =
                got == 3 && argv[i][n] == 0 && std::all_of(rgb, rgb + 3, [](int c) { return c >= 0 && c <= 255; });
            if (!ok) return Fail(argv[i], "a colour is R,G,B with each from 0 to 255");
        } else {
            return Fail(argv[i], "unknown option (--font N, --scale X Y, --colour R,G,B)");
        }
    }
    const std::vector<std::string> lines = Lines(ToLatin2(argv[2]));
    const int cellW = set == 14 ? 16 : 8, cellH = set == 14 || set == 3 ? 16 : 8;
    size_t longest = 1;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const int lineHeight = cellH * scaleY + 2;
    const long width = 2L * kMargin + long(longest) * (cellW * scaleX + 2) - 2;
    const long height = 2L * kMargin + long(lines.size()) * lineHeight - 2;
    if (width > 32767 || height > 32767) return Fail("text", "too large to draw");

    GraphicsCanvas* canvas = Graphics_CreateCanvas(uint16_t(width), uint16_t(height));
    if (canvas == nullptr) return Fail("text", "no memory for the canvas");
    Graphics_SetCanvas(canvas);
    Graphics_Clear(0, 0, 0, 255);
    Graphics_SetColor(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]), 255);
    for (size_t i = 0; i < lines.size(); ++i) {
        CharSet_PutText(kMargin, uint16_t(kMargin + long(i) * lineHeight), lines[i].c_str(), uint8_t(set),
                        uint8_t(scaleX), uint8_t(scaleY));
    }
    const bool written = WritePpm(*canvas, argv[3]);
    Graphics_DestroyCanvas(canvas);
    Graphics_Destroy();
    return written ? 0 : Fail(argv[3], "cannot be written");
}
