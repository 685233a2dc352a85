// Pixel conversion between RGB and YCbCr (full-range BT.601 as used by JFIF) and whole
// numbers written in positional bases 2..36 or as Roman numerals.
#include "extra/extra.h"

#include <cmath>
#include <cstring>

static_assert(sizeof(ExtraRomanEntry) == 10, "a Roman table entry is a word and eight characters");

uint8_t Extra_Red, Extra_Green, Extra_Blue;
uint8_t Extra_Yluma, Extra_ChromaBlue, Extra_ChromaRed;

const ExtraRomanEntry Extra_Rome[30] = {
    {1, "I"},     {2, "II"},     {3, "III"},  {4, "IV"},   {5, "V"},     {6, "VI"},     {7, "VII"}, {8, "VIII"},
    {9, "IX"},    {10, "X"},     {20, "XX"},  {30, "XXX"}, {40, "XL"},   {50, "L"},     {60, "LX"}, {70, "LXX"},
    {80, "LXXX"}, {90, "XC"},    {100, "C"},  {200, "CC"}, {300, "CCC"}, {400, "CD"},   {500, "D"}, {600, "DC"},
    {700, "DCC"}, {800, "DCCC"}, {900, "CM"}, {1000, "M"}, {2000, "MM"}, {3000, "MMM"},
};

namespace {

// Truncates toward zero. The colour formulas stay far inside the 32-bit range for any
// 8-bit inputs, so the cast is always defined.
int32_t Trunc(double v) { return static_cast<int32_t>(v); }

uint8_t Low8(int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFFu); }

// Reduces a double to 32 bits the way an unsigned accumulator wraps: modulo 2^32, so
// that texts too long for 32 bits give a defined value instead of an undefined cast.
uint32_t Wrap32(double v) {
    if (!std::isfinite(v)) return 0;
    double m = std::fmod(std::trunc(v), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

uint32_t DigitOf(unsigned char code) {
    uint32_t d = code;
    if (d >= 97) d -= 87;
    if (d >= 65) d -= 55;
    if (d >= 48) d -= 48;
    return d;
}

uint32_t ParsePositional(const char* src, size_t len, uint8_t base) {
    uint32_t value = 0;
    for (size_t i = 0; i < len; ++i) {
        const double place = std::pow(static_cast<double>(base), static_cast<double>(len - 1 - i));
        value = Wrap32(static_cast<double>(value) +
                       static_cast<double>(DigitOf(static_cast<unsigned char>(src[i]))) * place);
    }
    return value;
}

// Reads table texts left to right, the largest matching one first; reading stops
// advancing at a character that starts no table text.
uint32_t ParseRoman(const char* src, size_t len) {
    uint32_t value = 0;
    size_t p = 0;
    for (size_t step = 0; step < len; ++step) {
        for (int e = 29; e >= 0; --e) {
            const char* text = Extra_Rome[e].Text;
            const size_t tl = std::strlen(text);
            if (tl <= len - p && std::strncmp(src + p, text, tl) == 0) {
                value += Extra_Rome[e].Value;
                p += tl;
                break;
            }
        }
    }
    return value;
}

const char* RomanText(uint32_t v) {
    for (const ExtraRomanEntry& e : Extra_Rome)
        if (e.Value == v) return e.Text;
    return "";
}

void WritePositional(uint32_t value, uint8_t base, char* dst) {
    char digits[33];
    int n = 0;
    do {
        const uint32_t r = value % base;
        digits[n++] = static_cast<char>(r < 10 ? '0' + r : 'A' + (r - 10));
        value /= base;
    } while (value != 0);
    for (int i = 0; i < n; ++i) dst[i] = digits[n - 1 - i];
    dst[n] = '\0';
}

void WriteRoman(uint32_t value, char* dst) {
    char dec[11];
    int n = 0;
    do {
        dec[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // dec holds the digits least significant first; place 0 is the units.
    static const uint32_t kScale[4] = {1, 10, 100, 1000};
    dst[0] = '\0';
    size_t out = 0;
    for (int place = n - 1; place >= 0; --place) {
        const uint32_t digit = static_cast<uint32_t>(dec[place] - '0');
        // Digits above the thousands are not scaled: they write the text of the digit itself.
        const uint32_t v = digit * (place < 4 ? kScale[place] : 1);
        const char* text = RomanText(v);
        const size_t tl = std::strlen(text);
        std::memcpy(dst + out, text, tl);
        out += tl;
        dst[out] = '\0';
    }
}

}  // namespace

int32_t Extra_RGBtoYCbCr(uint32_t r8, uint32_t g8, uint32_t b8) {
    const double r = r8 & 0xFFu, g = g8 & 0xFFu, b = b8 & 0xFFu;
    const int32_t y = Trunc(0.114 * b + (0.299 * r + 0.587 * g));
    const int32_t cb = Trunc(0.5 * b + (128.0 - 0.168736 * r - 0.331264 * g));
    const int32_t cr = Trunc(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b);
    Extra_Yluma = Low8(y);
    Extra_ChromaBlue = Low8(cb);
    Extra_ChromaRed = Low8(cr);
    return cr;
}

int32_t Extra_YCbCrtoRGB(uint32_t y8, uint32_t cb8, uint32_t cr8) {
    const double y = y8 & 0xFFu, cb = cb8 & 0xFFu, cr = cr8 & 0xFFu;
    const int32_t r = Trunc(1.402 * (cr - 128.0) + y);
    const int32_t g = Trunc(y - 0.34414 * (cb - 128.0) - 0.71414 * (cr - 128.0));
    const int32_t b = Trunc(1.772 * (cb - 128.0) + y);
    Extra_Red = Low8(r);
    Extra_Green = Low8(g);
    Extra_Blue = Low8(b);
    return b;
}

uint8_t Extra_GetYluma() { return Extra_Yluma; }
uint8_t Extra_GetChromaBlue() { return Extra_ChromaBlue; }
uint8_t Extra_GetChromaRed() { return Extra_ChromaRed; }

void Extra_Convert(uint8_t fromBase, uint8_t toBase, const char* src, char* dst) {
    // Lengths are 16-bit throughout the framework's string routines.
    const size_t len = strnlen(src, 65535);
    if (len == 0) {
        dst[0] = '\0';
        return;
    }
    const uint32_t value = fromBase == 0 ? ParseRoman(src, len) : ParsePositional(src, len, fromBase);
    if (toBase == 0) {
        WriteRoman(value, dst);
    } else if (toBase < 2 || toBase > 36) {
        // Base 1 would never reach a zero quotient, and digits of bases above 36 have no
        // letter; such a target gives an empty text.
        dst[0] = '\0';
    } else {
        WritePositional(value, toBase, dst);
    }
}
