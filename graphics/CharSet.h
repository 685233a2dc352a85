// Bitmap fonts in the layout of character ROMs, and text output through the 2D layer.
//
// Fifteen font sets share eight tables; a glyph row is one byte with bit 7 the leftmost pixel,
// except in the 16-pixel-wide set 14, whose rows are two bytes, high byte first:
//   set  table                 glyphs  cell     blank code
//   0    CHARSET_ROM_CPLUS4    256     8 x 8    32    Commodore screen codes (A = 1, a = 129)
//   1    CHARSET_ROM_CBM       256     8 x 8    32    the same codes
//   2    CHARSET_ROM_PC8       256     8 x 8    32    Latin-2, Hungarian letters where a PC has them
//   3    CHARSET_ROM_PC16      256     8 x 16   32    the same codes
//   4    CHARSET_ROM_COMPUTER  128     8 x 8    32    ASCII
//   5    CHARSET_ROM_CIRILL    128     8 x 8    203   Cyrillic on the ASCII letters (KOI-7 order)
//   6-13 CHARSET_ROM_LANGUAGE  204     8 x 8    203   one alphabet font, eight text mappings
//   14   CHARSET_ROM_BLITTER   128     16 x 16  64    large letters, ' ' .. 'z' at 0 .. 90
// Glyph g starts at byte g x (bytes per glyph). The blank code is the font's space: it is
// skipped without drawing. Codes at or beyond a font's glyph count draw nothing, and so does
// any set number from 15 on.
//
// Texts are ISO 8859-2 (Latin-2) bytes. The glyph images are drawn from the public-domain X11
// "misc-fixed" fonts (see CharSet_fonts.COPYING); tools/make_fonts lays them out.
#pragma once

#include <cstdint>

extern const uint8_t CHARSET_ROM_CPLUS4[2048];
extern const uint8_t CHARSET_ROM_CBM[2048];
extern const uint8_t CHARSET_ROM_PC8[2048];
extern const uint8_t CHARSET_ROM_PC16[4096];
extern const uint8_t CHARSET_ROM_COMPUTER[1024];
extern const uint8_t CHARSET_ROM_CIRILL[1024];
extern const uint8_t CHARSET_ROM_LANGUAGE[1632];
extern const uint8_t CHARSET_ROM_BLITTER[4096];

// Byte `index` of the table of font `set` (0-14); 0 past the table's end or for another set.
uint8_t CharSet_ROM_GetByte(uint8_t set, uint16_t index);

// Maps the zero-terminated Latin-2 `text` to glyph codes of font `set`, written to `codes` and
// terminated by 0. At most 255 characters are mapped (a longer text is cut there), so `codes`
// needs room for 256 bytes.
void CharSet_Decode(const char* text, uint8_t set, uint8_t* codes);

// Draws glyph `code` of font `set` with its top-left corner at (x, y), every font pixel as a
// scaleX x scaleY block, through Graphics_PutPixel in the current colour. Clear bits draw
// nothing.
void CharSet_PutChar(uint16_t x, uint16_t y, uint8_t code, uint8_t set, uint8_t scaleX, uint8_t scaleY);

// Decodes `text` and draws its glyphs left to right; each character advances by the cell
// width times scaleX plus two unscaled pixels.
void CharSet_PutText(uint16_t x, uint16_t y, const char* text, uint8_t set, uint8_t scaleX, uint8_t scaleY);

// The font code of one Latin-2 character: Commodore screen codes for sets 0 and 1, PC codes
// for set 2 and above.
uint8_t Char_Code(uint8_t ch, uint8_t set);

// Converts a code between the Commodore and the PC font families.
uint8_t Char_CBM2PC(uint8_t code);
uint8_t Char_PC2CBM(uint8_t code);
