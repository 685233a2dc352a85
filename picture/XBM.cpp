// XBM reading.
//
// The file is C text: "#define NAME_width W", "#define NAME_height H", optionally "_hot_x" and
// "_hot_y", then "static char NAME_bits[] = { 0x.., ... };" (X11, one byte per 8 pixels) or
// "static short NAME_bits[] = { 0x...., ... };" (X10, one 16-bit word per 16 pixels, every row a
// whole number of words). Bit 0 is the leftmost pixel; a set bit is black. Every search and read
// is bounded by the file's size; names match in either case.
#include "picture/XBM.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/ByteReader.h"
#include "picture/picture.h"

uint8_t* XBM_File = nullptr;
uint32_t XBM_FileSize = 0;
XBMHeader XBM_Header{};
uint32_t XBM_Position = 0;

namespace {

std::string_view Text() { return {reinterpret_cast<const char*>(XBM_File), XBM_FileSize}; }

// Position of pattern (lower case) in the text from `from` on, upper-case text matching as well;
// npos when absent.
size_t Find(std::string_view pattern, size_t from) {
    const std::string_view text = Text();
    for (size_t start = from; start < text.size() && text.size() - start >= pattern.size(); ++start) {
        size_t k = 0;
        while (k < pattern.size() && (text[start + k] == pattern[k] || text[start + k] == char(pattern[k] - 32))) ++k;
        if (k == pattern.size()) return start;
    }
    return std::string_view::npos;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decimal number after the first occurrence of name, past blanks and tabs; 0 when there is
// none or it does not fit 16 bits.
uint16_t NumberAfter(std::string_view name) {
    const std::string_view text = Text();
    size_t at = Find(name, 0);
    if (at == std::string_view::npos) return 0;
    at += name.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    uint32_t value = 0;
    bool any = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + uint32_t(text[at] - '0');
        any = true;
        if (value > 65535) return 0;
    }
    return any ? uint16_t(value) : 0;
}

// The next "0x" value from XBM_Position on, its digits up to `digits` of them; false when the
// text holds no further value. XBM_Position moves past the value.
bool NextValue(unsigned digits, uint32_t* value) {
    const std::string_view text = Text();
    const size_t at = Find("0x", XBM_Position);
    if (at == std::string_view::npos) {
        XBM_Position = XBM_FileSize;
        return false;
    }
    size_t p = at + 2;
    uint32_t v = 0;
    for (unsigned n = 0; n < digits && p < text.size() && HexDigit(text[p]) >= 0; ++n, ++p) {
        v = v * 16 + uint32_t(HexDigit(text[p]));
    }
    XBM_Position = uint32_t(p);
    *value = v;
    return true;
}

}  // namespace

void XBM_Load(const char* path) {
    XBM_UnLoad();
    XBM_Header = XBMHeader{};
    XBM_Position = 0;
    XBMHeader& h = XBM_Header;
    XBM_File = valtorinque::ReadWholeFile(path, &XBM_FileSize);
    h.Bits = 1;
    h.Form = 11;
    if (XBM_File == nullptr) return;
    h.Width = NumberAfter("_width");
    h.Height = NumberAfter("_height");
    h.HotX = NumberAfter("_hot_x");
    h.HotY = NumberAfter("_hot_y");

    const size_t bits = Find("_bits", 0);
    const size_t data = bits == std::string_view::npos ? bits : Find("0x", bits + 5);
    if (data != std::string_view::npos) {
        h.DataPosition = uint32_t(data);
        // X10 values have more than two digits.
        const std::string_view text = Text();
        unsigned digits = 0;
        for (size_t p = data + 2; p < text.size() && HexDigit(text[p]) >= 0; ++p) ++digits;
        if (digits > 2) h.Form = 10;
    }
    const uint32_t bytesPerRow = h.Form == 10 ? (uint32_t(h.Width) + 15) / 16 * 2 : (uint32_t(h.Width) + 7) / 8;
    // A row whose buffer width would not fit 16 bits cannot be shown.
    h.BytesPerRow = bytesPerRow * 8 <= 65535 ? uint16_t(bytesPerRow) : 0;
    h.Size = uint32_t(h.Height) * h.BytesPerRow * 32;
}

uint8_t* XBM_Decoding() {
    const XBMHeader& h = XBM_Header;
    if (XBM_File == nullptr) return nullptr;
    const uint32_t bufferWidth = uint32_t(h.BytesPerRow) * 8;
    uint8_t* pixels = valtorinque::AllocatePixels(bufferWidth, h.Height);
    if (pixels == nullptr) return nullptr;
    // Pixels the file has no value for stay white.
    std::memset(pixels, 255, size_t(bufferWidth) * h.Height * 4);
    if (h.DataPosition == 0) return pixels;

    XBM_Position = h.DataPosition;
    const unsigned valueBits = h.Form == 10 ? 16 : 8;
    const uint32_t valuesPerRow = bufferWidth / valueBits;
    uint8_t* out = pixels;
    for (uint32_t y = 0; y < h.Height; ++y) {
        for (uint32_t v = 0; v < valuesPerRow; ++v) {
            uint32_t value = 0;
            if (!NextValue(valueBits / 4, &value)) return pixels;
            for (unsigned b = 0; b < valueBits; ++b, out += 4) {
                if ((value >> b) & 1u) out[0] = out[1] = out[2] = 0;
            }
        }
    }
    return pixels;
}

void XBM_UnLoad() {
    std::free(XBM_File);
    XBM_File = nullptr;
    XBM_FileSize = 0;
}

XBMHeader XBM_GetHeader() { return XBM_Header; }

void XBM_LoadPicture(const char* path, uint16_t, uint16_t, Picture* picture) {
    XBM_Load(path);
    const XBMHeader& h = XBM_Header;
    picture->Width = h.Width;
    picture->Height = h.Height;
    picture->BufferWidth = uint16_t(h.BytesPerRow * 8);
    picture->BufferHeight = h.Height;
    picture->Bits = 1;
    picture->Data = XBM_Decoding();
    XBM_UnLoad();
}

void XBM_Describe(std::FILE* out) {
    const XBMHeader& h = XBM_Header;
    std::fprintf(out, "form: X%u\nhot_x: %u\nhot_y: %u\n", h.Form, h.HotX, h.HotY);
}
