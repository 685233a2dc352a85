// Latin-2 text to font codes, and code conversions between the Commodore and PC font families.
#include "graphics/CharSet.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace {

// A character-to-code table with room for every byte; -1 where the table has no entry.
using Map = std::array<int16_t, 256>;

// Builds a table at compile time. Every slot starts at -1, then each pair sets map[from] = to, and
// a key listed twice keeps its last value. The -1 marker lets 0 be a real target, and the int16_t
// element has room for both.
constexpr Map MakeMap(std::initializer_list<std::pair<uint8_t, uint8_t>> entries) {
    Map map{};
    for (auto& m : map) m = -1;
    for (const auto& [from, to] : entries) map[from] = to;
    return map;
}

// Punctuation, digits and letters of the language font (sets 6 to 12). '^', '_' and '`' have
// no entry: they keep their own value.
constexpr Map kLanguage = MakeMap({
    {32, 203}, {33, 3},   {34, 8},   {35, 28},  {36, 9},   {37, 10},  {38, 11},  {39, 7},   {40, 13},  {41, 14},
    {42, 19},  {43, 20},  {44, 5},   {45, 21},  {46, 1},   {47, 22},  {48, 29},  {49, 30},  {50, 31},  {51, 32},
    {52, 33},  {53, 34},  {54, 35},  {55, 36},  {56, 37},  {57, 38},  {58, 2},   {59, 6},   {60, 25},  {61, 27},
    {62, 26},  {63, 4},   {64, 12},  {65, 74},  {66, 76},  {67, 77},  {68, 78},  {69, 79},  {70, 81},  {71, 82},
    {72, 83},  {73, 84},  {74, 86},  {75, 87},  {76, 88},  {77, 89},  {78, 90},  {79, 91},  {80, 95},  {81, 96},
    {82, 97},  {83, 98},  {84, 99},  {85, 100}, {86, 104}, {87, 105}, {88, 106}, {89, 107}, {90, 108}, {91, 15},
    {92, 23},  {93, 16},  {97, 39},  {98, 41},  {99, 42},  {100, 43}, {101, 44}, {102, 46}, {103, 47}, {104, 48},
    {105, 49}, {106, 51}, {107, 52}, {108, 53}, {109, 54}, {110, 55}, {111, 56}, {112, 60}, {113, 61}, {114, 62},
    {115, 63}, {116, 64}, {117, 65}, {118, 69}, {119, 70}, {120, 71}, {121, 72}, {122, 73}, {123, 17}, {124, 24},
    {125, 18},
});

// The eighteen Hungarian accented letters in the Commodore fonts, the PC fonts and set 14.
constexpr Map kCommodoreAccents = MakeMap({
    {193, 235},
    {201, 241},
    {205, 226},
    {211, 249},
    {213, 227},
    {214, 247},
    {218, 248},
    {219, 251},
    {220, 243},
    {225, 240},
    {233, 236},
    {237, 225},
    {243, 246},
    {245, 229},
    {246, 244},
    {250, 245},
    {251, 242},
    {252, 238},
});
// This table lists the same eighteen keys as kCommodoreAccents, so Char_Code can test this table
// alone to know that a character is an accented letter for either family.
constexpr Map kPcAccents = MakeMap({
    {193, 143},
    {201, 144},
    {205, 152},
    {211, 149},
    {213, 141},
    {214, 153},
    {218, 151},
    {219, 150},
    {220, 154},
    {225, 160},
    {233, 130},
    {237, 161},
    {243, 162},
    {245, 147},
    {246, 148},
    {250, 163},
    {251, 139},
    {252, 129},
});
// DecodeOne looks this table up for set 14 only. Its keys all lie above 122, outside the range
// that the shift by 32 moves, so the two steps never touch the same byte.
constexpr Map kBlitterAccents = MakeMap({
    {193, 98},
    {201, 100},
    {205, 102},
    {211, 104},
    {213, 108},
    {214, 106},
    {218, 110},
    {219, 114},
    {220, 112},
    {225, 97},
    {233, 99},
    {237, 101},
    {243, 103},
    {245, 107},
    {246, 105},
    {250, 109},
    {251, 113},
    {252, 111},
});

// Accented letters of the language font, one table per text mapping (set 8 has two entries).
constexpr Map kSet7 = MakeMap({
    {193, 75},
    {201, 80},
    {205, 85},
    {211, 92},
    {213, 94},
    {214, 93},
    {218, 101},
    {219, 103},
    {220, 102},
    {225, 40},
    {233, 45},
    {237, 50},
    {243, 57},
    {245, 59},
    {246, 58},
    {250, 66},
    {251, 68},
    {252, 67},
});
// Sets 8 to 12 list only the letters they draw, and DecodeOne applies kLanguage first for bytes
// 32..125. An accented byte missing from the set's table keeps its own value. Example: set 8 maps
// 'é' (233) to 45, while 'á' (225) stays 225, which is past the language font's 204 glyphs and so
// draws nothing.
constexpr Map kSet8 = MakeMap({{201, 80}, {233, 45}});
constexpr Map kSet9 =
    MakeMap({{140, 178}, {196, 176}, {214, 93}, {220, 102}, {223, 177}, {228, 175}, {246, 58}, {252, 67}});
constexpr Map kSet10 = MakeMap({
    {194, 184}, {195, 182}, {197, 194}, {198, 188}, {199, 186}, {200, 200}, {201, 80},  {204, 190},
    {206, 192}, {212, 196}, {217, 198}, {221, 202}, {226, 183}, {227, 181}, {229, 193}, {230, 187},
    {231, 185}, {232, 199}, {233, 45},  {236, 189}, {238, 191}, {244, 195}, {249, 197}, {253, 201},
});
constexpr Map kSet11 =
    MakeMap({{194, 184}, {195, 182}, {201, 80}, {211, 92}, {226, 183}, {227, 181}, {233, 45}, {243, 57}});
constexpr Map kSet12 = MakeMap({
    {193, 75},
    {201, 80},
    {205, 85},
    {210, 180},
    {211, 92},
    {218, 101},
    {220, 102},
    {225, 40},
    {233, 45},
    {237, 50},
    {242, 179},
    {243, 57},
    {250, 66},
    {252, 67},
});

// Set 13: the language font's punctuation and digits, and a second alphabet from code 109 on.
constexpr Map MakeSet13() {
    // Set 13 takes its letters from this table, not from kLanguage, because DecodeOne applies
    // kLanguage only to sets 6 to 12. Example: 'A' (65) gives 139 in set 13 but 74 in sets 6 to
    // 12.
    Map map = MakeMap({
        {65, 139},  {66, 140},  {67, 141},  {68, 143},  {69, 144},  {70, 146},  {71, 147},  {72, 148},  {73, 149},
        {74, 150},  {75, 151},  {76, 152},  {77, 153},  {78, 154},  {79, 155},  {80, 156},  {81, 157},  {82, 158},
        {83, 159},  {84, 160},  {85, 161},  {86, 162},  {87, 163},  {88, 164},  {89, 165},  {90, 168},  {97, 109},
        {98, 110},  {99, 111},  {100, 113}, {101, 114}, {102, 116}, {103, 117}, {104, 118}, {105, 119}, {106, 120},
        {107, 121}, {108, 122}, {109, 123}, {110, 124}, {111, 125}, {112, 126}, {113, 127}, {114, 128}, {115, 129},
        {116, 130}, {117, 131}, {118, 132}, {119, 133}, {120, 134}, {121, 135}, {122, 138}, {123, 17},  {124, 24},
        {125, 18},  {193, 75},  {196, 174}, {199, 142}, {201, 80},  {203, 145}, {204, 170}, {208, 167}, {211, 92},
        {217, 166}, {221, 172}, {225, 40},  {228, 173}, {231, 112}, {233, 45},  {235, 115}, {236, 169}, {240, 137},
        {243, 57},  {249, 136}, {253, 171},
    });
    // These loops copy kLanguage's codes for 32..64 and 91..93 over the table. kLanguage has an
    // entry for each of these bytes, so no -1 is copied in. Bytes 94 to 96 have no entry here and
    // keep their own values.
    for (int c = 32; c <= 64; ++c) map[c] = kLanguage[c];
    for (int c = 91; c <= 93; ++c) map[c] = kLanguage[c];
    return map;
}
// The table is built once at compile time, since MakeSet13 is constexpr and its loops only read
// kLanguage.
constexpr Map kSet13 = MakeSet13();

// Latin-2 characters that Char_Code sends to Commodore graphics codes, and the way back.
constexpr Map kToCommodore = MakeMap({
    {91, 27},   {92, 77},  {93, 29},   {94, 30},   {96, 254},  {124, 81}, {125, 29},  {126, 125},
    {128, 230}, {155, 27}, {161, 250}, {162, 122}, {163, 28},  {164, 77}, {168, 231}, {176, 252},
    {178, 253}, {179, 28}, {180, 237}, {184, 234}, {189, 239}, {196, 90}, {208, 88},  {215, 86},
    {223, 87},  {228, 65}, {240, 83},  {247, 37},  {254, 255},
});
// Char_CBM2PC uses this table for the codes its range rules leave over; a code with no entry comes
// back unchanged.
constexpr Map kCommodoreToPc = MakeMap({
    {29, 93},   {30, 94},   {77, 92},   {81, 124},  {83, 240},  {86, 215},  {87, 223},
    {88, 208},  {90, 196},  {122, 162}, {125, 126}, {230, 128}, {231, 168}, {234, 184},
    {237, 180}, {239, 189}, {250, 161}, {252, 176}, {253, 178}, {254, 96},  {255, 254},
});
// This is the last step of Char_PC2CBM, after the accent and letter ranges; a code with no entry
// passes through unchanged.
constexpr Map kPcToCommodore = MakeMap({
    {91, 27},  {92, 77},   {93, 29},   {94, 30},   {96, 254},  {124, 81},  {125, 29},  {126, 125}, {155, 27},
    {164, 77}, {168, 231}, {176, 252}, {178, 253}, {179, 28},  {180, 237}, {184, 234}, {189, 239}, {196, 90},
    {208, 88}, {215, 86},  {223, 87},  {228, 65},  {230, 128}, {240, 83},  {247, 37},  {254, 255},
});

// One accent table mapped through another: Commodore accent codes to PC accent codes and back.
constexpr Map Compose(const Map& from, const Map& to) {
    // For every character c that both tables list, this sets map[from[c]] = to[c], turning two
    // character-to-code tables into one code-to-code table. Example: 'Á' (193) is 235 in
    // kCommodoreAccents and 143 in kPcAccents, so the Commodore-to-PC table gets [235] = 143. The
    // eighteen Commodore codes are distinct, and so are the eighteen PC codes, so no entry
    // overwrites another.
    Map map{};
    for (auto& m : map) m = -1;
    for (int c = 0; c < 256; ++c) {
        if (from[c] >= 0 && to[c] >= 0) map[from[c]] = to[c];
    }
    return map;
}
constexpr Map kCommodoreAccentToPc = Compose(kCommodoreAccents, kPcAccents);
constexpr Map kPcAccentToCommodore = Compose(kPcAccents, kCommodoreAccents);

// The index must be 0..255, and every caller passes a uint8_t value. The fallback is returned
// wherever the table holds -1.
int Lookup(const Map& map, int c, int otherwise) { return map[c] >= 0 ? map[c] : otherwise; }

// A byte passes through up to two steps: kLanguage for sets 6 to 12, then the set's own rule. A
// later step overrides an earlier one only where its table has an entry.
uint8_t DecodeOne(uint8_t c, uint8_t set) {
    int code = c;
    // Example: set 7 maps 'a' (97) to 39 here and 'á' (225) to 40 in the switch, while '^' (94)
    // has no entry in either and stays 94. Set 6 has no case below, so it gets kLanguage alone.
    if (set >= 6 && set <= 12 && c >= 32 && c <= 125) code = Lookup(kLanguage, c, code);
    switch (set) {
        case 0:
        case 1:
            // Sets 0 and 1 shift letters into screen codes: 'A' (65) becomes 1, 'a' (97) becomes
            // 129 and '{' (123) becomes 155. The accent lookup then handles bytes 193 and up,
            // which neither range touches.
            if (c >= 65 && c <= 96) code = c - 64;
            if (c >= 97 && c <= 123) code = c + 32;
            code = Lookup(kCommodoreAccents, c, code);
            break;
        case 2:
        // The PC fonts take Latin-2 bytes as they are, apart from the eighteen accented letters.
        case 3: code = Lookup(kPcAccents, c, code); break;
        case 7: code = Lookup(kSet7, c, code); break;
        case 8: code = Lookup(kSet8, c, code); break;
        case 9: code = Lookup(kSet9, c, code); break;
        case 10: code = Lookup(kSet10, c, code); break;
        case 11: code = Lookup(kSet11, c, code); break;
        case 12: code = Lookup(kSet12, c, code); break;
        case 13: code = Lookup(kSet13, c, code); break;
        case 14:
            // Example: 'A' (65) becomes 33 and 'z' (122) becomes 90. Space becomes 64, set 14's
            // blank code, so CharSet_PutChar skips it.
            if (c >= 33 && c <= 122) code = c - 32;
            if (c == 32) code = 64;
            code = Lookup(kBlitterAccents, c, code);
            break;
        // This branch covers sets 4, 5, 6 and 15 upward. Set 6 has already been through kLanguage,
        // while the others keep every byte as it is.
        default: break;
    }
    // Every table value and every shifted result lies in 0..255, so the narrowing loses nothing.
    return uint8_t(code);
}

}  // namespace

// text must not be null, and an empty text yields just the terminator at codes[0]. No rule in
// DecodeOne turns a nonzero byte into 0, so the terminator is the only 0 that CharSet_PutText can
// meet.
void CharSet_Decode(const char* text, uint8_t set, uint8_t* codes) {
    int n = 0;
    for (; n < 255 && text[n] != 0; ++n) codes[n] = DecodeOne(uint8_t(text[n]), set);
    codes[n] = 0;
}

// This agrees with DecodeOne for the eighteen accented letters. Other characters change only for
// the Commodore sets 0 and 1; sets 2 and above, the language sets included, get the byte back.
// Example: 'é' (233) gives 236 for set 0 and 130 for set 2.
uint8_t Char_Code(uint8_t ch, uint8_t set) {
    const bool commodore = set <= 1;
    if (kPcAccents[ch] >= 0) return uint8_t(commodore ? kCommodoreAccents[ch] : kPcAccents[ch]);
    if (!commodore) return ch;
    // Capitals shift as in DecodeOne, but only 65..90 here. Bytes 91..96 and other punctuation go
    // through kToCommodore, and a byte found in neither place is returned as it is.
    if (ch >= 65 && ch <= 90) return uint8_t(ch - 64);
    if (ch >= 97 && ch <= 123) return uint8_t(ch + 32);
    return uint8_t(Lookup(kToCommodore, ch, ch));
}

// The rules are tried in order: accent codes, then lower-case screen codes 129..155 (129 becomes
// 97, 'a'), then codes 0..28 (1 becomes 65, 'A'), then kCommodoreToPc. Round trip: Char_PC2CBM(97)
// is 129, and Char_CBM2PC(129) is 97.
uint8_t Char_CBM2PC(uint8_t code) {
    if (kCommodoreAccentToPc[code] >= 0) return uint8_t(kCommodoreAccentToPc[code]);
    if (code >= 129 && code <= 155) return uint8_t(code - 32);
    if (code <= 28) return uint8_t(code + 64);
    return uint8_t(Lookup(kCommodoreToPc, code, code));
}

// PC accent codes are tried first: 130 becomes 236, and Char_CBM2PC(236) gives 130 back. The
// letter ranges come next, and then kPcToCommodore.
uint8_t Char_PC2CBM(uint8_t code) {
    if (kPcAccentToCommodore[code] >= 0) return uint8_t(kPcAccentToCommodore[code]);
    if (code >= 97 && code <= 123) return uint8_t(code + 32);
    if (code >= 65 && code <= 90) return uint8_t(code - 64);
    return uint8_t(Lookup(kPcToCommodore, code, code));
}
