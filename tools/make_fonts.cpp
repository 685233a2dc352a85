// Lays out the glyph tables of the character-ROM fonts from bitmap fonts in BDF form:
//   make_fonts FONTDIR OUT.cpp          writes the tables (graphics/CharSet_fonts.cpp)
//   make_fonts --subset IN.bdf OUT.bdf  keeps only the glyphs the tables use
// FONTDIR holds misc-fixed-5x8.bdf (the 8 x 8 sets), misc-fixed-8x13.bdf (the 8 x 16 set) and
// misc-fixed-9x15B.bdf (the 16 x 16 set). Every glyph lands at the code that the text mapping
// (CharSet_Decode) gives its Latin-2 character, so text shows the letters it spells; codes that
// no text reaches take the characters the code conversions name, or stay empty. The output
// depends only on the input files: running the tool again writes the same bytes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/CharSet.h"

namespace {

// ISO 8859-2 bytes 0xA0..0xFF as Unicode.
constexpr uint16_t kLatin2High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD,
    0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
    0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9,
    0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A,
    0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// The PC fonts' codes 0x80..0x9F that no text mapping uses show what a PC shows there (code page 437).
constexpr uint16_t kPcHigh[32] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
};

// The Cyrillic font in KOI-7 order: lower case on 0x40..0x5F, upper case on 0x60..0x7F.
constexpr uint16_t kCyrillic[64] = {
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B,
    0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A, 0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424,
    0x0413, 0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421,
    0x0422, 0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

bool Printable(int c) { return (c >= 32 && c <= 126) || c >= 160; }

int Unicode(int latin2) { return latin2 < 0xA0 ? latin2 : kLatin2High[latin2 - 0xA0]; }

struct Glyph {
    int width = 0, height = 0, xOffset = 0, yOffset = 0;
    std::vector<uint32_t> rows;  // bit (width - 1) is the leftmost pixel
};

struct Bdf {
    int ascent = 0, descent = 0;
    std::vector<std::string> header;    // up to the CHARS line, without it
    std::map<int, Glyph> glyphs;        // by Unicode code point
    std::map<int, std::string> blocks;  // STARTCHAR .. ENDCHAR text, by code point
};

std::optional<Bdf> ReadBdf(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Bdf bdf;
    std::string line;
    bool inHeader = true;
    while (std::getline(in, line)) {
        if (inHeader) {
            if (line.rfind("CHARS ", 0) == 0) {
                inHeader = false;
                continue;
            }
            bdf.header.push_back(line);
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "FONT_ASCENT") words >> bdf.ascent;
            if (key == "FONT_DESCENT") words >> bdf.descent;
            continue;
        }
        if (line.rfind("STARTCHAR", 0) != 0) continue;
        std::string block = line + "\n";
        Glyph glyph;
        int encoding = -1;
        bool bitmap = false;
        while (std::getline(in, line)) {
            block += line + "\n";
            if (line == "ENDCHAR") break;
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (bitmap) {
                glyph.rows.push_back(uint32_t(std::stoul(key, nullptr, 16)) >> ((key.size() * 4) - glyph.width));
            } else if (key == "ENCODING") {
                words >> encoding;
            } else if (key == "BBX") {
                words >> glyph.width >> glyph.height >> glyph.xOffset >> glyph.yOffset;
            } else if (key == "BITMAP") {
                bitmap = true;
            }
        }
        if (encoding >= 0) {
            bdf.glyphs[encoding] = glyph;
            bdf.blocks[encoding] = block;
        }
    }
    return bdf;
}

// One glyph table: its size, the sets that read it, and how its source glyphs sit in the cell.
struct Table {
    const char* name;
    int glyphs, width, height;
    std::vector<int> sets;
    const char* font;
    int top, left;                // cell rows above the source font's ascent, columns left of its origin
    int blank;                    // the space: never drawn, so it holds no glyph
    std::vector<int> slots = {};  // code point of each glyph, -1 for none
};

enum class Pass { Mapped, Unchanged };

// Places the Latin-2 characters that the text mapping of `set` sends to a code of their own
// (Mapped) or leaves on their own value (Unchanged), where the slot is still free.
void PlaceText(Table& table, int set, Pass pass) {
    for (int c = 1; c < 256; ++c) {
        if (!Printable(c)) continue;
        const char text[2] = {char(c), 0};
        uint8_t codes[256];
        CharSet_Decode(text, uint8_t(set), codes);
        const int code = codes[0];
        if ((code != c) != (pass == Pass::Mapped) || code >= table.glyphs) continue;
        const int wanted = Unicode(c);
        int& slot = table.slots[code];
        if (slot < 0) {
            slot = wanted;
        } else if (slot != wanted && pass == Pass::Mapped) {
            std::fprintf(stderr, "make_fonts: %s code %d: U+%04X kept, U+%04X (set %d) not placed\n", table.name, code,
                         slot, wanted, set);
        }
    }
}

void Layout(Table& table) {
    table.slots.assign(size_t(table.glyphs), -1);
    const bool cyrillic = table.sets[0] == 5;
    if (cyrillic) {
        for (int i = 0; i < 64; ++i) table.slots[size_t(64 + i)] = kCyrillic[i];
    }
    for (int set : table.sets) PlaceText(table, set, Pass::Mapped);
    for (int set : table.sets) PlaceText(table, set, Pass::Unchanged);
    const int first = table.sets[0];
    if (first <= 1) {
        // Codes that only the Commodore conversions reach show the character they convert from.
        for (int c = 1; c < 256; ++c) {
            const int code = Char_Code(uint8_t(c), 0);
            if (Printable(c) && table.slots[size_t(code)] < 0) table.slots[size_t(code)] = Unicode(c);
        }
    }
    if (first == 2 || first == 3) {
        for (int i = 0; i < 32; ++i) {
            if (table.slots[size_t(0x80 + i)] < 0) table.slots[size_t(0x80 + i)] = kPcHigh[i];
        }
    }
    if (table.blank < table.glyphs) table.slots[size_t(table.blank)] = -1;
}

// The rows of one cell, each as `width` bits with the leftmost pixel in the highest bit.
std::vector<uint32_t> Cell(const Table& table, const Bdf& font, int codePoint) {
    std::vector<uint32_t> rows(size_t(table.height), 0);
    const auto found = font.glyphs.find(codePoint);
    if (found == font.glyphs.end()) return rows;
    const Glyph& g = found->second;
    for (int i = 0; i < g.height; ++i) {
        const int row = table.top + font.ascent - (g.yOffset + g.height) + i;
        if (row < 0 || row >= table.height) continue;
        for (int k = 0; k < g.width; ++k) {
            if (((g.rows[size_t(i)] >> (g.width - 1 - k)) & 1) == 0) continue;
            const int column = table.left + g.xOffset + k;
            if (column >= 0 && column < table.width) rows[size_t(row)] |= 1u << (table.width - 1 - column);
        }
    }
    return rows;
}

std::string Utf8(int cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

std::vector<Table> Tables() {
    std::vector<Table> tables = {
        {"CHARSET_ROM_CPLUS4", 256, 8, 8, {0}, "5x8", 0, 1, 32},
        {"CHARSET_ROM_CBM", 256, 8, 8, {1}, "5x8", 0, 1, 32},
        {"CHARSET_ROM_PC8", 256, 8, 8, {2}, "5x8", 0, 1, 32},
        {"CHARSET_ROM_PC16", 256, 8, 16, {3}, "8x13", 2, 0, 32},
        {"CHARSET_ROM_COMPUTER", 128, 8, 8, {4}, "5x8", 0, 1, 32},
        {"CHARSET_ROM_CIRILL", 128, 8, 8, {5}, "5x8", 0, 1, 203},
        {"CHARSET_ROM_LANGUAGE", 204, 8, 8, {6, 7, 8, 9, 10, 11, 12, 13}, "5x8", 0, 1, 203},
        {"CHARSET_ROM_BLITTER", 128, 16, 16, {14}, "9x15B", 1, 3, 64},
    };
    for (Table& t : tables) Layout(t);
    return tables;
}

int Subset(const char* in, const char* out) {
    const std::optional<Bdf> bdf = ReadBdf(in);
    if (!bdf) {
        std::fprintf(stderr, "make_fonts: %s cannot be read\n", in);
        return 1;
    }
    std::set<int> wanted;
    for (const Table& t : Tables()) wanted.insert(t.slots.begin(), t.slots.end());
    std::string text;
    for (const std::string& line : bdf->header) text += line + "\n";
    int kept = 0;
    std::string blocks;
    for (const auto& [cp, block] : bdf->blocks) {
        if (!wanted.count(cp)) continue;
        blocks += block;
        ++kept;
    }
    text += "CHARS " + std::to_string(kept) + "\n" + blocks + "ENDFONT\n";
    std::ofstream(out, std::ios::binary) << text;
    return 0;
}

int Generate(const std::string& directory, const char* out) {
    std::map<std::string, Bdf> fonts;
    for (const char* name : {"5x8", "8x13", "9x15B"}) {
        const std::string path = directory + "/misc-fixed-" + name + ".bdf";
        std::optional<Bdf> bdf = ReadBdf(path);
        if (!bdf) {
            std::fprintf(stderr, "make_fonts: %s cannot be read\n", path.c_str());
            return 1;
        }
        fonts[name] = *bdf;
    }
    std::string text =
        "// Generated by tools/make_fonts from tools/fonts/*.bdf (scripts/make-fonts): do not edit.\n"
        "// Glyph images from the X11 misc-fixed fonts 5x8, 8x13 and 9x15B:\n"
        "// \"Public domain font.  Share and enjoy.\" (see CharSet_fonts.COPYING).\n"
        "// Each line is one glyph: its code, then the character drawn there.\n"
        "// clang-format off\n"
        "#include \"graphics/CharSet.h\"\n";
    for (const Table& t : Tables()) {
        const int bytesPerGlyph = t.height * t.width / 8;
        char line[64];
        std::snprintf(line, sizeof line, "\nconst uint8_t %s[%d] = {\n", t.name, t.glyphs * bytesPerGlyph);
        text += line;
        for (int code = 0; code < t.glyphs; ++code) {
            const int cp = t.slots[size_t(code)];
            const std::vector<uint32_t> rows = Cell(t, fonts[t.font], cp);
            text += "   ";
            for (uint32_t row : rows) {
                if (t.width == 16) {
                    std::snprintf(line, sizeof line, " 0x%02X, 0x%02X,", row >> 8, row & 0xFF);
                } else {
                    std::snprintf(line, sizeof line, " 0x%02X,", row);
                }
                text += line;
            }
            std::snprintf(line, sizeof line, "  // %3d", code);
            text += line;
            if (cp >= 0) {
                std::snprintf(line, sizeof line, " U+%04X", cp);
                text += line;
                // A backslash at the end of a comment would join the next line to it.
                if (cp > 32 && cp != '\\' && cp != 0xA0 && cp != 0xAD) text += " " + Utf8(cp);
                if (fonts[t.font].glyphs.count(cp) == 0) {
                    std::fprintf(stderr, "make_fonts: %s code %d: U+%04X is not in %s\n", t.name, code, cp, t.font);
                }
            }
            text += "\n";
        }
        text += "};\n";
    }
    std::ofstream file(out, std::ios::binary);
    file << text;
    return file.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--subset") return Subset(argv[2], argv[3]);
    if (argc == 3) return Generate(argv[1], argv[2]);
    std::fputs("usage: make_fonts FONTDIR OUT.cpp\n       make_fonts --subset IN.bdf OUT.bdf\n", stderr);
    return 2;
}
