// Character-ROM fonts: Latin-2 text to glyph codes, code conversions between the Commodore and
// PC families, the glyph tables and the tool that lays them out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics/CharSet.h"
#include "graphics/graphics.h"
#include "support/scratch.h"

namespace {

using Pairs = std::map<int, int>;

// The mapping tables as written in the font documentation, character -> code.
const Pairs kL = {{32, 203}, {33, 3},   {34, 8},   {35, 28},  {36, 9},   {37, 10},  {38, 11},  {39, 7},   {40, 13},
                  {41, 14},  {42, 19},  {43, 20},  {44, 5},   {45, 21},  {46, 1},   {47, 22},  {48, 29},  {49, 30},
                  {50, 31},  {51, 32},  {52, 33},  {53, 34},  {54, 35},  {55, 36},  {56, 37},  {57, 38},  {58, 2},
                  {59, 6},   {60, 25},  {61, 27},  {62, 26},  {63, 4},   {64, 12},  {65, 74},  {66, 76},  {67, 77},
                  {68, 78},  {69, 79},  {70, 81},  {71, 82},  {72, 83},  {73, 84},  {74, 86},  {75, 87},  {76, 88},
                  {77, 89},  {78, 90},  {79, 91},  {80, 95},  {81, 96},  {82, 97},  {83, 98},  {84, 99},  {85, 100},
                  {86, 104}, {87, 105}, {88, 106}, {89, 107}, {90, 108}, {91, 15},  {92, 23},  {93, 16},  {97, 39},
                  {98, 41},  {99, 42},  {100, 43}, {101, 44}, {102, 46}, {103, 47}, {104, 48}, {105, 49}, {106, 51},
                  {107, 52}, {108, 53}, {109, 54}, {110, 55}, {111, 56}, {112, 60}, {113, 61}, {114, 62}, {115, 63},
                  {116, 64}, {117, 65}, {118, 69}, {119, 70}, {120, 71}, {121, 72}, {122, 73}, {123, 17}, {124, 24},
                  {125, 18}};
// Commodore-family codes for accented characters, used by sets 0 and 1. It has the same 18 keys as
// kP, which CharCode relies on when it calls kP.at for every key of kK.
const Pairs kK = {{193, 235}, {201, 241}, {205, 226}, {211, 249}, {213, 227}, {214, 247},
                  {218, 248}, {219, 251}, {220, 243}, {225, 240}, {233, 236}, {237, 225},
                  {243, 246}, {245, 229}, {246, 244}, {250, 245}, {251, 242}, {252, 238}};
// PC-family codes for the same accented characters, used by sets 2 and 3.
const Pairs kP = {{193, 143}, {201, 144}, {205, 152}, {211, 149}, {213, 141}, {214, 153},
                  {218, 151}, {219, 150}, {220, 154}, {225, 160}, {233, 130}, {237, 161},
                  {243, 162}, {245, 147}, {246, 148}, {250, 163}, {251, 139}, {252, 129}};
// Per-set accent tables for sets 7 to 12, applied after kL; every key is 140 or above, so none
// undoes a kL entry.
const Pairs kH7 = {{193, 75}, {201, 80}, {205, 85}, {211, 92}, {213, 94}, {214, 93}, {218, 101}, {219, 103}, {220, 102},
                   {225, 40}, {233, 45}, {237, 50}, {243, 57}, {245, 59}, {246, 58}, {250, 66},  {251, 68},  {252, 67}};
const Pairs kH8 = {{201, 80}, {233, 45}};
const Pairs kH9 = {{140, 178}, {196, 176}, {214, 93}, {220, 102}, {223, 177}, {228, 175}, {246, 58}, {252, 67}};
const Pairs kH10 = {{194, 184}, {195, 182}, {197, 194}, {198, 188}, {199, 186}, {200, 200}, {201, 80},  {204, 190},
                    {206, 192}, {212, 196}, {217, 198}, {221, 202}, {226, 183}, {227, 181}, {229, 193}, {230, 187},
                    {231, 185}, {232, 199}, {233, 45},  {236, 189}, {238, 191}, {244, 195}, {249, 197}, {253, 201}};
const Pairs kH11 = {{194, 184}, {195, 182}, {201, 80}, {211, 92}, {226, 183}, {227, 181}, {233, 45}, {243, 57}};
const Pairs kH12 = {{193, 75}, {201, 80}, {205, 85}, {210, 180}, {211, 92}, {218, 101}, {220, 102},
                    {225, 40}, {233, 45}, {237, 50}, {242, 179}, {243, 57}, {250, 66},  {252, 67}};
// H13 beyond the entries it shares with L (32-64 and 91-93).
const Pairs kH13Own = {{65, 139},  {66, 140},  {67, 141},  {68, 143},  {69, 144},  {70, 146},  {71, 147},  {72, 148},
                       {73, 149},  {74, 150},  {75, 151},  {76, 152},  {77, 153},  {78, 154},  {79, 155},  {80, 156},
                       {81, 157},  {82, 158},  {83, 159},  {84, 160},  {85, 161},  {86, 162},  {87, 163},  {88, 164},
                       {89, 165},  {90, 168},  {97, 109},  {98, 110},  {99, 111},  {100, 113}, {101, 114}, {102, 116},
                       {103, 117}, {104, 118}, {105, 119}, {106, 120}, {107, 121}, {108, 122}, {109, 123}, {110, 124},
                       {111, 125}, {112, 126}, {113, 127}, {114, 128}, {115, 129}, {116, 130}, {117, 131}, {118, 132},
                       {119, 133}, {120, 134}, {121, 135}, {122, 138}, {123, 17},  {124, 24},  {125, 18},  {193, 75},
                       {196, 174}, {199, 142}, {201, 80},  {203, 145}, {204, 170}, {208, 167}, {211, 92},  {217, 166},
                       {221, 172}, {225, 40},  {228, 173}, {231, 112}, {233, 45},  {235, 115}, {236, 169}, {240, 137},
                       {243, 57},  {249, 136}, {253, 171}};
// Accent codes of set 14, applied after its letter shift.
const Pairs kB = {{193, 98},  {201, 100}, {205, 102}, {211, 104}, {213, 108}, {214, 106},
                  {218, 110}, {219, 114}, {220, 112}, {225, 97},  {233, 99},  {237, 101},
                  {243, 103}, {245, 107}, {246, 105}, {250, 109}, {251, 113}, {252, 111}};
// Char_Code fallbacks for sets 0 and 1, for characters outside both letter ranges and not in kK;
// any other character keeps its value.
const Pairs kCodeCommodore = {{91, 27},   {92, 77},   {93, 29},   {94, 30},   {96, 254},  {124, 81},
                              {125, 29},  {126, 125}, {128, 230}, {155, 27},  {161, 250}, {162, 122},
                              {163, 28},  {164, 77},  {168, 231}, {176, 252}, {178, 253}, {179, 28},
                              {180, 237}, {184, 234}, {189, 239}, {196, 90},  {208, 88},  {215, 86},
                              {223, 87},  {228, 65},  {240, 83},  {247, 37},  {254, 255}};
// Commodore to PC codes for the accented letters; kPc2Cbm holds the same pairs reversed, which
// makes the round trip in CharCode hold.
const Pairs kCbm2Pc = {{235, 143}, {241, 144}, {226, 152}, {249, 149}, {227, 141}, {247, 153},
                       {248, 151}, {251, 150}, {243, 154}, {240, 160}, {236, 130}, {225, 161},
                       {246, 162}, {229, 147}, {244, 148}, {245, 163}, {242, 139}, {238, 129}};
// Remaining Commodore to PC pairs, looked up only after the accent table and the two shifted
// ranges.
const Pairs kCbm2PcOther = {{29, 93},   {30, 94},   {77, 92},   {81, 124},  {83, 240},  {86, 215},  {87, 223},
                            {88, 208},  {90, 196},  {122, 162}, {125, 126}, {230, 128}, {231, 168}, {234, 184},
                            {237, 180}, {239, 189}, {250, 161}, {252, 176}, {253, 178}, {254, 96},  {255, 254}};
const Pairs kPc2Cbm = {{143, 235}, {144, 241}, {152, 226}, {149, 249}, {141, 227}, {153, 247},
                       {151, 248}, {150, 251}, {154, 243}, {160, 240}, {130, 236}, {161, 225},
                       {162, 246}, {147, 229}, {148, 244}, {163, 245}, {139, 242}, {129, 238}};
const Pairs kPc2CbmOther = {{91, 27},   {92, 77},   {93, 29},   {94, 30},   {96, 254},  {124, 81},  {125, 29},
                            {126, 125}, {155, 27},  {164, 77},  {168, 231}, {176, 252}, {178, 253}, {179, 28},
                            {180, 237}, {184, 234}, {189, 239}, {196, 90},  {208, 88},  {215, 86},  {223, 87},
                            {228, 65},  {230, 128}, {240, 83},  {247, 37},  {254, 255}};

// Returns the table's code for c, or otherwise when c has no entry.
int Find(const Pairs& table, int c, int otherwise) {
    const auto it = table.find(c);
    return it == table.end() ? otherwise : it->second;
}

// The code of one character, step by step as the documentation puts it.
int Expected(int c, int set) {
    int code = c;
    // Sets 6 to 12 start from kL for 32 to 125, except 94 to 96, which keep their value; kL has
    // every other key in that range, so at() cannot throw. Set 6 has no table after this, and sets
    // 4, 5 and 15 keep every character as it is.
    if (set >= 6 && set <= 12 && c >= 32 && c <= 125 && c != 94 && c != 95 && c != 96) code = kL.at(c);
    if (set == 0 || set == 1) {
        // Worked: 'A' (65) becomes 1 and 96 becomes 32; 'a' (97) becomes 129 and 123 becomes 155;
        // then kK replaces the accented ones.
        if (c >= 65 && c <= 96) code = c - 64;
        if (c >= 97 && c <= 123) code = c + 32;
        code = Find(kK, c, code);
    } else if (set == 2 || set == 3) {
        code = Find(kP, c, code);
    } else if (set == 7) {
        code = Find(kH7, c, code);
    } else if (set == 8) {
        code = Find(kH8, c, code);
    } else if (set == 9) {
        code = Find(kH9, c, code);
    } else if (set == 10) {
        code = Find(kH10, c, code);
    } else if (set == 11) {
        code = Find(kH11, c, code);
    } else if (set == 12) {
        code = Find(kH12, c, code);
    } else if (set == 13) {
        // Set 13 takes kL only for punctuation, digits and 91 to 93, then its own table, which
        // also covers the letters.
        if ((c >= 32 && c <= 64) || (c >= 91 && c <= 93)) code = kL.at(c);
        code = Find(kH13Own, c, code);
    } else if (set == 14) {
        // Worked: 'a' (97) becomes 65 and a space becomes 64, the blank glyph of the large font.
        if (c >= 33 && c <= 122) code = c - 32;
        if (c == 32) code = 64;
        code = Find(kB, c, code);
    }
    return code;
}

int DecodeOne(int c, int set) {
    // A one-character string, so the decoder must write the code and then a terminating zero.
    const char text[2] = {char(c), 0};
    uint8_t codes[256];
    // A marker that is not zero proves the terminator is actually written.
    codes[1] = 0xEE;
    CharSet_Decode(text, uint8_t(set), codes);
    EXPECT_EQ(codes[1], 0) << "no terminating zero after character " << c;
    return codes[0];
}

TEST(CharSetDecode, EveryCharacterOfEverySet) {
    // Character 0 is skipped since it would end the string; set 15 has no mapping and must keep
    // every character.
    for (int set = 0; set <= 15; ++set) {
        for (int c = 1; c < 256; ++c) EXPECT_EQ(DecodeOne(c, set), Expected(c, set)) << "set " << set << " char " << c;
    }
}

TEST(CharSetDecode, EveryTableEntryReachesItsCode) {
    // The tables alone, without the character ranges: each entry through the sets that use it.
    const std::vector<std::pair<const Pairs*, std::vector<int>>> uses = {
        {&kK, {0, 1}}, {&kP, {2, 3}}, {&kH7, {7}},   {&kH8, {8}},      {&kH9, {9}},
        {&kH10, {10}}, {&kH11, {11}}, {&kH12, {12}}, {&kH13Own, {13}}, {&kB, {14}},
    };
    for (const auto& [table, sets] : uses) {
        for (int set : sets) {
            for (const auto& [c, code] : *table) EXPECT_EQ(DecodeOne(c, set), code) << "set " << set << " char " << c;
        }
    }
    for (int set = 6; set <= 12; ++set) {
        for (const auto& [c, code] : kL) {
            // The accent tables of sets 7-12 only touch characters from 140 up.
            EXPECT_EQ(DecodeOne(c, set), code) << "set " << set << " char " << c;
        }
    }
    // Set 13 keeps kL codes only in its shared ranges, as kH13Own replaces the letters.
    for (const auto& [c, code] : kL) {
        if ((c >= 32 && c <= 64) || (c >= 91 && c <= 93)) {
            EXPECT_EQ(DecodeOne(c, 13), code) << "set 13 char " << c;
        }
    }
}

TEST(CharSetDecode, DocumentedCases) {
    uint8_t codes[256];
    // Set 14 gives 65 for 'a', 64 for the space, then the terminator.
    CharSet_Decode("a ", 14, codes);
    EXPECT_EQ(codes[0], 65);
    EXPECT_EQ(codes[1], 64);
    EXPECT_EQ(codes[2], 0);
    // The same '.' decodes to 1 in the language set and keeps 46 in set 0.
    CharSet_Decode(".", 6, codes);
    EXPECT_EQ(codes[0], 1);
    CharSet_Decode(".", 0, codes);
    EXPECT_EQ(codes[0], 46);
    CharSet_Decode("A B", 0, codes);
    // In set 0 'A' and 'B' become 1 and 2 and the space keeps 32.
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{1, 32, 2, 0}));
    // '^', '_' and '`' keep their value in the language sets.
    CharSet_Decode("^_`", 6, codes);
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{94, 95, 96, 0}));
}

TEST(CharSetDecode, MapsAtMost255Characters) {
    // With 300 'A's in set 0, the first 255 codes are 1, index 255 holds the terminator and index
    // 256 keeps its marker, so a 256-byte output buffer is enough.
    const std::string text(300, 'A');
    std::vector<uint8_t> codes(300, 0xEE);
    CharSet_Decode(text.c_str(), 0, codes.data());
    for (int i = 0; i < 255; ++i) ASSERT_EQ(codes[size_t(i)], 1) << i;
    EXPECT_EQ(codes[255], 0);
    EXPECT_EQ(codes[256], 0xEE) << "wrote past the 256 codes";
}

TEST(CharCode, EveryCharacterOfBothFamilies) {
    // Here sets 2, 3, 9 and 14 all act as the PC family: accented characters take kP codes and
    // everything else keeps its value.
    for (int set : {0, 1, 2, 3, 9, 14}) {
        for (int ch = 0; ch < 256; ++ch) {
            int want;
            if (kK.count(ch)) {
                want = set <= 1 ? kK.at(ch) : kP.at(ch);
            } else if (set >= 2) {
                want = ch;
            } else if (ch >= 65 && ch <= 90) {
                want = ch - 64;
            } else if (ch >= 97 && ch <= 123) {
                want = ch + 32;
            } else {
                want = Find(kCodeCommodore, ch, ch);
            }
            EXPECT_EQ(Char_Code(uint8_t(ch), uint8_t(set)), want) << "set " << set << " char " << ch;
        }
    }
}

TEST(CharCode, Conversions) {
    for (int code = 0; code < 256; ++code) {
        // Worked: Commodore 240 is in the accent table and gives 160; 129 to 155 give 97 to 123 by
        // subtracting 32; 1 to 28 give 65 to 92 by adding 64; anything else goes through the other
        // table or stays.
        int want = Find(kCbm2Pc, code, -1);
        if (want < 0) {
            if (code >= 129 && code <= 155) {
                want = code - 32;
            } else if (code <= 28) {
                want = code + 64;
            } else {
                want = Find(kCbm2PcOther, code, code);
            }
        }
        EXPECT_EQ(Char_CBM2PC(uint8_t(code)), want) << "CBM " << code;
        want = Find(kPc2Cbm, code, -1);
        // The PC to Commodore direction applies the letter shifts in reverse: 97 to 123 add 32 and
        // 65 to 90 subtract 64.
        if (want < 0) {
            if (code >= 97 && code <= 123) {
                want = code + 32;
            } else if (code >= 65 && code <= 90) {
                want = code - 64;
            } else {
                want = Find(kPc2CbmOther, code, code);
            }
        }
        EXPECT_EQ(Char_PC2CBM(uint8_t(code)), want) << "PC " << code;
    }
}

TEST(CharCode, DocumentedCases) {
    // Character 225 gives 240 in a Commodore set and 160 in a PC set, and the two conversions
    // carry each code to the other.
    EXPECT_EQ(Char_Code(225, 0), 240);
    EXPECT_EQ(Char_Code(225, 2), 160);
    EXPECT_EQ(Char_CBM2PC(240), 160);
    EXPECT_EQ(Char_PC2CBM(160), 240);
    // The accented letters survive a round trip between the families.
    for (const auto& [ch, cbm] : kK) EXPECT_EQ(Char_PC2CBM(Char_CBM2PC(uint8_t(cbm))), cbm) << ch;
}

// Glyph tables: their sizes, and one image per character that text can reach.
struct Font {
    // Set number, glyph table and its size in bytes, glyph count, cell width and height in pixels,
    // and the code of the font's empty glyph.
    int set;
    const uint8_t* table;
    size_t size;
    int glyphs, width, height, blank;
};

// Sets 7 to 13 use the language table of set 6, which is why the loops below run set 6's entry
// from 6 to 13.
const Font kFonts[] = {
    {0, CHARSET_ROM_CPLUS4, sizeof CHARSET_ROM_CPLUS4, 256, 8, 8, 32},
    {1, CHARSET_ROM_CBM, sizeof CHARSET_ROM_CBM, 256, 8, 8, 32},
    {2, CHARSET_ROM_PC8, sizeof CHARSET_ROM_PC8, 256, 8, 8, 32},
    {3, CHARSET_ROM_PC16, sizeof CHARSET_ROM_PC16, 256, 8, 16, 32},
    {4, CHARSET_ROM_COMPUTER, sizeof CHARSET_ROM_COMPUTER, 128, 8, 8, 32},
    {5, CHARSET_ROM_CIRILL, sizeof CHARSET_ROM_CIRILL, 128, 8, 8, 203},
    {6, CHARSET_ROM_LANGUAGE, sizeof CHARSET_ROM_LANGUAGE, 204, 8, 8, 203},
    {14, CHARSET_ROM_BLITTER, sizeof CHARSET_ROM_BLITTER, 128, 16, 16, 64},
};

std::vector<uint8_t> GlyphBytes(const Font& f, int code) {
    // Bytes per glyph are width * height / 8: 8 for 8x8, 16 for 8x16 and 32 for 16x16; code must
    // be below glyphs for the slice to lie inside the table.
    const size_t n = size_t(f.width * f.height / 8);
    return std::vector<uint8_t>(f.table + size_t(code) * n, f.table + size_t(code + 1) * n);
}

bool Empty(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

TEST(CharSetFonts, TableSizes) {
    // For example the language table holds 204 * 8 * 8 / 8 = 1632 bytes.
    for (const Font& f : kFonts) EXPECT_EQ(f.size, size_t(f.glyphs * f.width * f.height / 8)) << "set " << f.set;
}

// The characters a set is made to show: every printable Latin-2 character whose code is not
// taken by another character mapped there on purpose. Outside the PC sets, a character above
// 127 that no table maps, and in the language sets any character no table maps, lands on some
// other glyph and is not part of the set.
bool Shown(int c, int set, int glyphs, int blank) {
    // Control characters, the space, 127 and 128 to 160 are never counted.
    if (c < 33 || (c > 126 && c < 161)) return false;
    const int code = DecodeOne(c, set);
    // A code past the font's last glyph or on its blank glyph shows nothing.
    if (code >= glyphs || code == blank) return false;
    // A character the decoder moved to another code was mapped there on purpose.
    if (code != c) return true;
    if (set == 5 && c >= 64) return false;  // Cyrillic letters there
    if (set >= 6 && set <= 13) return false;
    // Above 127, a character that keeps its own value counts only in the PC sets.
    if (c > 127 && set != 2 && set != 3) return false;
    // A character that keeps its value must also not share its code with any other decoded
    // character.
    for (int d = 33; d < 256; ++d) {
        if (d != c && DecodeOne(d, set) == code) return false;
    }
    return true;
}

// Every character a set shows has ink, and two such characters on different codes look
// different (so no glyph is lost or doubled by the layout).
TEST(CharSetFonts, ShownCharactersHaveGlyphsOfTheirOwn) {
    for (const Font& f : kFonts) {
        for (int set = f.set; set <= (f.set == 6 ? 13 : f.set); ++set) {
            // Maps each glyph image to the first character seen with it.
            std::map<std::vector<uint8_t>, int> seen;  // image -> character
            int shown = 0;
            for (int c = 33; c < 256; ++c) {
                if (!Shown(c, set, f.glyphs, f.blank)) continue;
                ++shown;
                const int code = DecodeOne(c, set);
                const std::vector<uint8_t> image = GlyphBytes(f, code);
                EXPECT_FALSE(Empty(image)) << "set " << set << " char " << c << " code " << code;
                const auto [it, fresh] = seen.emplace(image, c);
                // A repeated image is accepted only when both characters decode to the same code.
                EXPECT_TRUE(fresh || DecodeOne(it->second, set) == code)
                    << "set " << set << ": char " << c << " (code " << code << ") looks like char " << it->second;
            }
            // Every set but the Cyrillic one must show at least 62 characters.
            EXPECT_GE(shown, set == 5 ? 31 : 62) << "set " << set;
        }
    }
}

// The rows of the letter H in every font: two full-height stems joined by a bar, as a check
// that rows and columns are laid out as documented (bit 7 leftmost, high byte first).
TEST(CharSetFonts, LetterHStandsUpright) {
    for (const Font& f : kFonts) {
        if (f.set == 5) continue;  // no Latin letters
        const int code = DecodeOne('H', f.set);
        const std::vector<uint8_t> image = GlyphBytes(f, code);
        std::vector<uint32_t> rows;
        for (int r = 0; r < f.height; ++r) {
            // Rows of a 16-wide font join two bytes, high byte first.
            rows.push_back(f.width == 16 ? uint32_t(image[size_t(2 * r)] << 8 | image[size_t(2 * r + 1)])
                                         : image[size_t(r)]);
        }
        // Stems: the outer columns set on every inked row, in two runs; one row fully joined.
        uint32_t inked = 0, common = ~0u;
        bool bar = false;
        int first = -1, last = -1;
        for (int r = 0; r < f.height; ++r) {
            if (rows[size_t(r)] == 0) continue;
            inked |= rows[size_t(r)];
            common &= rows[size_t(r)];
            if (first < 0) first = r;
            last = r;
        }
        // left is the highest set bit of all inked rows together and right is the lowest, since x
        // & -x keeps only the lowest set bit.
        const uint32_t left = 1u << (31 - __builtin_clz(inked)), right = inked & -inked;
        // Both outer columns must be set on every inked row.
        EXPECT_EQ(common & (left | right), left | right) << "set " << f.set;
        // Each run of set bits has two edges, so two runs give four changes: for 0x66, 0x66 ^ 0xCC
        // = 0xAA, which has four bits.
        EXPECT_EQ(__builtin_popcount((common << 1) ^ common), 4) << "set " << f.set << ": stems are not two runs";
        // The bar is a row that covers every inked column.
        for (int r = first; r <= last; ++r) bar = bar || rows[size_t(r)] == inked;
        EXPECT_TRUE(bar) << "set " << f.set;
        // The inked rows must span at least half the cell height.
        EXPECT_GE(last - first + 1, f.height / 2) << "set " << f.set;
    }
}

TEST(CharSetFonts, ReadByteBySetNumber) {
    for (const Font& f : kFonts) {
        for (int set = f.set; set <= (f.set == 6 ? 13 : f.set); ++set) {
            for (size_t i = 0; i < f.size; ++i) {
                // Sets 7 to 13 must read the language table byte for byte.
                ASSERT_EQ(CharSet_ROM_GetByte(uint8_t(set), uint16_t(i)), f.table[i]) << "set " << set << " byte " << i;
            }
            // Reading at the table's size, one past its end, gives 0, and so does any read from
            // set 15, which has no font.
            EXPECT_EQ(CharSet_ROM_GetByte(uint8_t(set), uint16_t(f.size)), 0) << "set " << set;
        }
    }
    EXPECT_EQ(CharSet_ROM_GetByte(15, 0), 0);
}

// Drawing: a canvas to draw on and a trace of every plot.
class CharSetDraw : public ::testing::Test {
protected:
    void SetUp() override {
        // A canvas large enough for three characters at scale 3x2.
        canvas_ = Graphics_CreateCanvas(400, 120);
        ASSERT_NE(canvas_, nullptr);
        Graphics_SetCanvas(canvas_);
        Graphics_SetColor(255, 255, 255, 255);
        // The watcher counts every plot into plots_ through its user pointer.
        Graphics_SetWatcher(
            [](uint8_t event, int16_t, int16_t, void* user) {
                if (event == GRAPHICS_EVENT_PLOT) ++*static_cast<int*>(user);
            },
            &plots_);
    }
    void TearDown() override {
        // The watcher is detached first, since its user pointer is this fixture's plots_ and would
        // be left pointing at a destroyed member.
        Graphics_SetWatcher(nullptr, nullptr);
        Graphics_DestroyCanvas(canvas_);
        Graphics_Destroy();
    }
    // A pixel counts as lit when its low byte is not zero.
    bool Lit(int x, int y) const { return (Graphics_GetPixel(int16_t(x), int16_t(y)) & 0xFF) != 0; }
    int LitCount() const {
        int n = 0;
        for (int y = 0; y < canvas_->Height; ++y) {
            for (int x = 0; x < canvas_->Width; ++x) n += Lit(x, y);
        }
        return n;
    }
    // The glyph's bit at column k, row r, from the table as documented.
    static bool Bit(const Font& f, int code, int k, int r) {
        const std::vector<uint8_t> g = GlyphBytes(f, code);
        const unsigned row = f.width == 16 ? unsigned(g[size_t(2 * r)] << 8 | g[size_t(2 * r + 1)]) : g[size_t(r)];
        // Column 0 is the top bit of the row: for an 8-wide font column k is bit 7 - k.
        return (row >> (f.width - 1 - k)) & 1;
    }
    // Every pixel of the block a glyph covers at (x, y) matches its bit, scaled.
    void ExpectGlyphAt(const Font& f, int code, int x, int y, int sx, int sy) {
        int mismatches = 0;
        for (int r = 0; r < f.height * sy; ++r) {
            // k / sx and r / sy map each screen pixel back to its glyph bit, so a bit covers an sx
            // by sy block.
            for (int k = 0; k < f.width * sx; ++k) mismatches += Lit(x + k, y + r) != Bit(f, code, k / sx, r / sy);
        }
        EXPECT_EQ(mismatches, 0) << "set " << f.set << " code " << code << " at (" << x << ", " << y << ")";
    }
    static int Bits(const Font& f, int code) {
        int n = 0;
        for (uint8_t b : GlyphBytes(f, code)) n += __builtin_popcount(b);
        return n;
    }

    GraphicsCanvas* canvas_ = nullptr;
    int plots_ = 0;
};

TEST_F(CharSetDraw, TextAdvancesByCellWidthTimesScalePlusTwo) {
    // Each character advances 8 * sx + 2 pixels: at scale 2x3, 'B', the third character, starts at
    // 5 + 2 * 18 = 41.
    for (auto [sx, sy] : {std::pair{1, 1}, {2, 3}, {3, 2}}) {
        Graphics_Clear(0, 0, 0, 0);
        CharSet_PutText(5, 7, "A B", 0, uint8_t(sx), uint8_t(sy));
        ExpectGlyphAt(kFonts[0], 1, 5, 7, sx, sy);
        ExpectGlyphAt(kFonts[0], 2, 5 + 2 * (8 * sx + 2), 7, sx, sy);
        // The space's code 32 is the blank glyph, so the lit count is the two letters' bits times
        // sx * sy.
        EXPECT_EQ(LitCount(), (Bits(kFonts[0], 1) + Bits(kFonts[0], 2)) * sx * sy) << "the space drew something";
    }
}

TEST_F(CharSetDraw, SixPointsPerBitAtScaleTwoByThree) {
    for (const Font& f : kFonts) {
        const int code = DecodeOne('W', f.set);
        plots_ = 0;
        // Each set bit at scale 2x3 is plotted as a 2 by 3 block, six points.
        CharSet_PutChar(0, 0, uint8_t(code), uint8_t(f.set), 2, 3);
        EXPECT_EQ(plots_, 6 * Bits(f, code)) << "set " << f.set;
        EXPECT_GT(plots_, 0) << "set " << f.set;
    }
}

TEST_F(CharSetDraw, LargeSetDrawsLowerCaseA) {
    const Font& blitter = kFonts[7];
    // In the large set 'a' decodes to 65, a 16x16 glyph.
    CharSet_PutText(10, 20, "a", 14, 1, 1);
    ExpectGlyphAt(blitter, 65, 10, 20, 1, 1);
    EXPECT_EQ(LitCount(), Bits(blitter, 65));
    EXPECT_GT(LitCount(), 0);
}

TEST_F(CharSetDraw, BlankCodesAndCodesOutsideTheFontDrawNothing) {
    struct Case {
        int set, code;
    };
    // Blank glyphs, codes at or past a font's glyph count (128 for the 128-glyph fonts, 204 and
    // 255 for the language font) and sets 15 and 200, which have no font, must plot nothing.
    for (const Case c : {Case{0, 32},
                         {2, 32},
                         {3, 32},
                         {4, 32},
                         {5, 203},
                         {6, 203},
                         {13, 203},
                         {14, 64},
                         {4, 128},
                         {4, 255},
                         {5, 128},
                         {6, 204},
                         {9, 255},
                         {14, 128},
                         {15, 65},
                         {200, 1}}) {
        plots_ = 0;
        CharSet_PutChar(0, 0, uint8_t(c.code), uint8_t(c.set), 1, 1);
        EXPECT_EQ(plots_, 0) << "set " << c.set << " code " << c.code;
    }
    plots_ = 0;
    // Spaces in set 14 decode to the blank code 64 and draw nothing.
    CharSet_PutText(0, 0, "   ", 14, 1, 1);
    EXPECT_EQ(plots_, 0);
    EXPECT_EQ(LitCount(), 0);
}

TEST_F(CharSetDraw, LongTextDrawsItsFirst255Characters) {
    const Font& pc = kFonts[2];
    const std::string text(400, 'I');
    // 'I' keeps code 73 in the PC set, and only the first 255 of the 400 characters are drawn.
    CharSet_PutText(0, 0, text.c_str(), 2, 1, 1);
    EXPECT_EQ(plots_, 255 * Bits(pc, 'I'));
}

// Laying the tables out again from the font sources gives the same file, byte for byte.
TEST(CharSetFonts, GeneratorReproducesTheTables) {
    const std::string tool = vtqtest::BinaryPath("make_fonts");
    ASSERT_TRUE(vtqtest::FileExists(tool)) << tool;
    vtqtest::ScratchDir dir;
    const std::string out = dir / "CharSet_fonts.cpp";
    // The tool reads the font sources and writes the table source; its stderr is discarded and
    // only the exit status is checked.
    const std::string command = "'" + tool + "' '" + vtqtest::SourcePath("tools/fonts") + "' '" + out + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string generated = vtqtest::ReadText(out);
    ASSERT_FALSE(generated.empty());
    // The generated file must match the checked-in table source byte for byte.
    EXPECT_TRUE(generated == vtqtest::ReadText(vtqtest::SourcePath("graphics/CharSet_fonts.cpp")))
        << "graphics/CharSet_fonts.cpp differs from what tools/make_fonts lays out";
}

}  // namespace
