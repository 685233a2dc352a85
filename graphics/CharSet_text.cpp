// Glyph tables by set number, and glyphs drawn pixel by pixel through the 2D layer.
#include <cstddef>

#include "graphics/CharSet.h"
#include "graphics/graphics.h"

namespace {

// Each instance is one row of the table in Find. In every row, glyphs times bytes per glyph (the
// height, or 32 for the 16-wide font) equals size, so a code below glyphs never reads past the
// table.
struct FontSet {
    const uint8_t* table;
    uint16_t size;    // bytes
    uint16_t glyphs;  // codes from here on are outside the font
    uint8_t width, height, blank;
};

// Sets 6 to 13 are eight identical rows over the language font. A set from 15 on gets nullptr,
// which every caller treats as nothing to read or draw.
const FontSet* Find(uint8_t set) {
    static const FontSet kSets[15] = {
        {CHARSET_ROM_CPLUS4, 2048, 256, 8, 8, 32},    {CHARSET_ROM_CBM, 2048, 256, 8, 8, 32},
        {CHARSET_ROM_PC8, 2048, 256, 8, 8, 32},       {CHARSET_ROM_PC16, 4096, 256, 8, 16, 32},
        {CHARSET_ROM_COMPUTER, 1024, 128, 8, 8, 32},  {CHARSET_ROM_CIRILL, 1024, 128, 8, 8, 203},
        {CHARSET_ROM_LANGUAGE, 1632, 204, 8, 8, 203}, {CHARSET_ROM_LANGUAGE, 1632, 204, 8, 8, 203},
        {CHARSET_ROM_LANGUAGE, 1632, 204, 8, 8, 203}, {CHARSET_ROM_LANGUAGE, 1632, 204, 8, 8, 203},
        {CHARSET_ROM_LANGUAGE, 1632, 204, 8, 8, 203}, {CHARSET_ROM_LANGUAGE, 1632, 204, 8, 8, 203},
        {CHARSET_ROM_LANGUAGE, 1632, 204, 8, 8, 203}, {CHARSET_ROM_LANGUAGE, 1632, 204, 8, 8, 203},
        {CHARSET_ROM_BLITTER, 4096, 128, 16, 16, 64},
    };
    return set < 15 ? &kSets[set] : nullptr;
}

}  // namespace

uint8_t CharSet_ROM_GetByte(uint8_t set, uint16_t index) {
    const FontSet* font = Find(set);
    return font != nullptr && index < font->size ? font->table[index] : 0;
}

void CharSet_PutChar(uint16_t x, uint16_t y, uint8_t code, uint8_t set, uint8_t scaleX, uint8_t scaleY) {
    const FontSet* font = Find(set);
    // Blank and out-of-range codes return before any pixel is drawn, so they never reach
    // Graphics_PutPixel and a watcher hears nothing for them.
    if (font == nullptr || code == font->blank || code >= font->glyphs) return;
    const int w = font->width, h = font->height;
    for (int r = 0; r < h; ++r) {
        unsigned bits;
        if (w == 16) {
            // Example: set 14, code 33, row 0 reads bytes (33 × 16 + 0) × 2 = 1056 and 1057, high
            // byte first.
            const size_t at = (size_t(code) * 16 + size_t(r)) * 2;
            bits = unsigned(font->table[at]) << 8 | font->table[at + 1];
        } else {
            // Example: set 3, code 65, row 3 reads byte 65 × 16 + 3 = 1043.
            bits = font->table[size_t(code) * size_t(h) + size_t(r)];
        }
        if (bits == 0) continue;
        for (int k = 0; k < w; ++k) {
            // k = 0 tests bit w - 1, so bit 7 (or bit 15) lands in the leftmost column. A scale of
            // 0 draws nothing.
            if (((bits >> (w - 1 - k)) & 1) == 0) continue;
            for (int i = 0; i < scaleX; ++i) {
                for (int j = 0; j < scaleY; ++j) {
                    // The sum is computed in int and cast to int16_t, so a start coordinate that
                    // came in as a wrapped negative value lands back at its negative position.
                    Graphics_PutPixel(int16_t(x + k * scaleX + i), int16_t(y + r * scaleY + j));
                }
            }
        }
    }
}

void CharSet_PutText(uint16_t x, uint16_t y, const char* text, uint8_t set, uint8_t scaleX, uint8_t scaleY) {
    uint8_t codes[8192];  // Decode writes at most 256 of them
    CharSet_Decode(text, set, codes);
    // The advance comes from the set number, not the font's width field. Example: set 3 at scaleX
    // 2 moves 8 × 2 + 2 = 18 pixels per character.
    const int advance = set == 14 ? 16 : 8;
    for (const uint8_t* code = codes; *code != 0; ++code) {
        CharSet_PutChar(x, y, *code, set, scaleX, scaleY);
        // x is uint16_t, so a long line wraps past 65535 instead of stopping.
        x = uint16_t(x + advance * scaleX + 2);
    }
}
