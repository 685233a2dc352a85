// HAM6 / HAM8 reading and writing.
//
// File: 100-byte big-endian header ("HAM6"/"HAM8", bytes per row, height, planes, compression,
// 90 bytes of description), the base palette (HAM6: 16 x 2 bytes ARGB4444, HAM8: 64 x RGB),
// then rows of bitplanes, optionally run-length coded. Every read goes through a bounds-checked
// reader: bytes a truncated file does not supply decode as zero.
#include "picture/HAM68.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/ByteReader.h"
#include "picture/picture.h"

uint8_t* HAM68_File = nullptr;
uint32_t HAM68_FileSize = 0;
HAM68Header HAM68_Header{};

const uint16_t HAM68_Colors16[16] = {0x000, 0x111, 0x222, 0x333, 0x444, 0x555, 0x666, 0x777,
                                     0x888, 0x999, 0xAAA, 0xBBB, 0xCCC, 0xDDD, 0xEEE, 0xFFF};

namespace {

// Size of the fixed header: 4 magic bytes, bytes per row, height, planes, compression and the
// 90-byte description.
constexpr uint16_t kHeaderSize = 100;
constexpr uint32_t kDefaultWidth = 320;

// Bytes of the base palette that follows the header: 16 entries of 2 bytes for HAM6, 64 entries of
// 3 bytes for HAM8, and 0 for any other plane count.
uint16_t PaletteSize(uint8_t planes) { return planes == 6 ? 32 : planes == 8 ? 192 : 0; }

bool ValidPlanes(uint8_t planes) { return planes == 6 || planes == 8; }

}  // namespace

// The HAM8 base palette written by the encoder is a 64-step grey ramp (entry i is 4*i in each
// channel), so a base code of r >> 2 gives back r rounded down to a multiple of 4.
const std::array<std::array<uint8_t, 4>, 64> HAM68_Colors64 = [] {
    std::array<std::array<uint8_t, 4>, 64> ramp{};
    for (int i = 0; i < 64; ++i) ramp[i] = {uint8_t(4 * i), uint8_t(4 * i), uint8_t(4 * i), 0};
    return ramp;
}();

// Each written file carries these 90 bytes as its description, with the bytes after the listed
// characters left zero.
const uint8_t HAM68_Description[90] = {'V', 'a', 'l', 't', 'o', 'r', 'i', 'n', 'q', 'u', 'e', ' ',
                                       'H', 'A', 'M', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};

// Decodes the escape-coded stream and stops at whichever end comes first. A 0x01 escape followed
// by 0xFF gives one literal 0x01; followed by hi, lo, v it gives (hi << 8 | lo) copies of v. For
// example, 01 00 05 07 writes five 0x07 bytes. The return value is the bytes written, and consumed
// receives the input bytes used.
uint32_t HAM68_Expand(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize, uint32_t* consumed) {
    uint32_t in = 0;
    uint32_t out = 0;
    while (in < srcSize && out < dstSize) {
        const uint8_t b = src[in];
        if (b != 0x01) {
            dst[out++] = b;
            ++in;
            continue;
        }
        // An escape whose operands the stream does not hold ends the data.
        if (srcSize - in < 2) break;
        if (src[in + 1] == 0xFF) {
            dst[out++] = 0x01;
            in += 2;
            continue;
        }
        if (srcSize - in < 4) break;
        // A count of 0 consumes the four bytes and writes nothing; a run longer than the room left
        // is cut to fit.
        const uint32_t count = uint32_t(src[in + 1]) << 8 | src[in + 2];
        const uint32_t n = std::min(count, dstSize - out);
        std::memset(dst + out, src[in + 3], n);
        out += n;
        in += 4;
    }
    if (consumed != nullptr) *consumed = in;
    return out;
}

// A nonzero planes argument selects a headerless file whose layout is given by width and planes.
// Otherwise the 100-byte header is read; its magic bytes are skipped and not checked.
void HAM68_Load(const char* path, uint16_t width, uint8_t planes) {
    HAM68_UnLoad();
    HAM68_Header = HAM68Header{};
    HAM68Header& h = HAM68_Header;
    HAM68_File = valtorinque::ReadWholeFile(path, &HAM68_FileSize);
    valtorinque::ByteReader reader({HAM68_File, HAM68_FileSize});

    if (planes != 0) {
        // Headerless: palette at offset 0, then as many whole rows as the file holds.
        // Only whole bytes of a row carry pixels, so the width is rounded down to them.
        h.BytesPerRow = uint16_t((width == 0 ? kDefaultWidth : width) / 8);
        // For example, a width of 100 gives 12 bytes per row and a width of 96.
        h.Width = uint16_t(h.BytesPerRow * 8);
        h.Planes = planes;
        const uint32_t rowSize = uint32_t(planes) * h.BytesPerRow;
        const uint32_t palette = PaletteSize(planes);
        if (rowSize != 0 && HAM68_FileSize > palette) {
            // Any partial last row is dropped by the division. For example, a HAM6 file of 32 + 3
            // * 240 + 100 bytes at 40 bytes per row (rowSize 240) gets a height of 3.
            h.Height = uint16_t(std::min<uint32_t>((HAM68_FileSize - palette) / rowSize, 65535));
        }
        h.Compression = 0;
        h.Offset = 0;
        return;
    }

    reader.Skip(4);
    h.BytesPerRow = reader.U16BE();
    h.Width = uint16_t(h.BytesPerRow * 8);
    h.Height = reader.U16BE();
    h.Planes = reader.U8();
    h.Compression = reader.U8();
    reader.Read(h.Description, sizeof h.Description);
    h.Offset = kHeaderSize;

    // The compressed data is expanded into a new buffer laid out as an uncompressed file, so
    // HAM68_Decoding reads both kinds alike.
    if (h.Compression == 1 && ValidPlanes(h.Planes) && HAM68_File != nullptr) {
        const uint32_t prefix = kHeaderSize + PaletteSize(h.Planes);
        const uint64_t pixels = uint64_t(h.BytesPerRow) * 8 * h.Height;
        // A header claiming more than any decodable picture is left unexpanded; decoding refuses it.
        if (pixels == 0 || pixels > PICTURE_MAX_PIXELS) return;
        const uint32_t dataSize = uint32_t(h.Height) * h.Planes * h.BytesPerRow;
        // The buffer is zero-filled, so rows the run-length data does not reach decode as zero
        // bits.
        auto* expanded = static_cast<uint8_t*>(std::calloc(size_t(prefix) + dataSize, 1));
        if (expanded == nullptr) return;
        // The header and palette are copied unchanged, or as much of them as the file holds.
        std::memcpy(expanded, HAM68_File, std::min(prefix, HAM68_FileSize));
        if (HAM68_FileSize > prefix) {
            HAM68_Expand(HAM68_File + prefix, HAM68_FileSize - prefix, expanded + prefix, dataSize);
        }
        std::free(HAM68_File);
        HAM68_File = expanded;
        HAM68_FileSize = prefix + dataSize;
    }
}

// Returns null unless planes is 6 or 8 and equals the header's plane count, so the caller has to
// pass the same plane count the load used.
uint8_t* HAM68_Decoding(uint8_t planes) {
    HAM68Header& h = HAM68_Header;
    if (!ValidPlanes(planes) || planes != h.Planes) return nullptr;
    // Width is 16 bits: a header whose bytes per row do not fit it cannot be decoded faithfully.
    if (uint32_t(h.BytesPerRow) * 8 != h.Width) return nullptr;
    uint8_t* pixels = valtorinque::AllocatePixels(h.Width, h.Height);
    if (pixels == nullptr) return nullptr;

    const valtorinque::ByteReader file({HAM68_File, HAM68_FileSize});
    const bool ham6 = planes == 6;
    const size_t paletteAt = h.Offset;
    if (ham6) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t b0 = file.At(paletteAt + 2 * i);
            const uint8_t b1 = file.At(paletteAt + 2 * i + 1);
            // Each palette entry is two big-endian bytes 0xARGB. Red is the low nibble of the
            // first byte, green and blue are the nibbles of the second, and each is scaled by 16,
            // so 0x0ABC gives A0 B0 C0.
            h.Palette[i][0] = uint8_t((b0 & 0x0F) * 16);
            h.Palette[i][1] = uint8_t(b1 & 0xF0);
            h.Palette[i][2] = uint8_t((b1 & 0x0F) * 16);
            h.Palette[i][3] = uint8_t(b0 & 0xF0);
        }
    } else {
        for (int i = 0; i < 64; ++i) {
            for (int c = 0; c < 3; ++c) h.Palette[i][c] = file.At(paletteAt + 3 * i + c);
            h.Palette[i][3] = 255;
        }
    }
    // From here Offset points at the first pixel row instead of the palette.
    h.Offset = uint16_t(h.Offset + PaletteSize(planes));

    // Each row stores its planes one after another, each plane taking BytesPerRow bytes; bit 7 of
    // a byte is the leftmost of its 8 pixels.
    const size_t rowSize = size_t(planes) * h.BytesPerRow;
    uint8_t* out = pixels;
    for (size_t y = 0; y < h.Height; ++y) {
        const size_t rowAt = h.Offset + y * rowSize;
        // The held colour starts black on every row.
        uint8_t held[3] = {0, 0, 0};
        for (size_t c = 0; c < h.BytesPerRow; ++c) {
            uint8_t planeByte[8];
            for (size_t p = 0; p < planes; ++p) planeByte[p] = file.At(rowAt + p * h.BytesPerRow + c);
            for (int k = 0; k < 8; ++k) {
                unsigned code = 0;
                // Plane p supplies bit p of the pixel's code.
                for (size_t p = 0; p < planes; ++p) code |= ((planeByte[p] >> (7 - k)) & 1u) << p;
                unsigned control, value;
                if (ham6) {
                    // HAM6 keeps the control in the top 2 bits and the value in the low 4. A
                    // nonzero control scales the value to a channel level, so 0x2A becomes control
                    // 2 and value 0xA0. With control 0 the raw 4-bit field is passed instead.
                    value = code & 0x0F;
                    control = code >> 4;
                    if (control != 0) value *= 16;
                } else {
                    // HAM8 keeps the control in the low 2 bits and the value in the high 6, and a
                    // nonzero control scales the value by 4.
                    control = code & 0x03;
                    value = code >> 2;
                    if (control != 0) value *= 4;
                }
                HAM68_HoldAndModify(held, control, value, h.Palette);
                out[0] = held[0];
                out[1] = held[1];
                out[2] = held[2];
                out[3] = 255;
                out += 4;
            }
        }
    }
    return pixels;
}

void HAM68_UnLoad() {
    std::free(HAM68_File);
    HAM68_File = nullptr;
    HAM68_FileSize = 0;
}

HAM68Header HAM68_GetHeader() { return HAM68_Header; }

// For this format the index argument carries the width and the low byte of mode carries the plane
// count, which is 0 for files with a header. The file buffer is freed after decoding, but
// HAM68_Header stays readable.
void HAM68_LoadPicture(const char* path, uint16_t index, uint16_t mode, Picture* picture) {
    HAM68_Load(path, index, uint8_t(mode & 255));
    const HAM68Header& header = HAM68_Header;
    picture->Width = header.Width;
    picture->Height = header.Height;
    picture->BufferWidth = header.Width;
    picture->BufferHeight = header.Height;
    picture->Bits = header.Planes;
    picture->Data = HAM68_Decoding(header.Planes);
    HAM68_UnLoad();
}

void HAM68_Describe(std::FILE* out) {
    const HAM68Header& h = HAM68_Header;
    std::fprintf(out, "planes: %u\ncompression: %s\n", h.Planes, h.Compression == 1 ? "run-length" : "stored");
    // The description is free text of up to 90 bytes: control bytes would break the line format.
    const auto* text = reinterpret_cast<const char*>(h.Description);
    // strnlen stops at 90 bytes, because a full description has no terminating zero.
    std::string description(text, strnlen(text, sizeof h.Description));
    for (char& c : description) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    std::fprintf(out, "description: %s\n", description.c_str());
}

namespace {

// Hold-And-Modify codes of one row: each pixel either picks a grey base colour or changes the
// one channel of the held colour that is furthest from the wanted colour.
void EncodeRow(const uint8_t* row, uint16_t width, bool ham6, std::vector<uint8_t>& code) {
    // These are the control fields, placed where the decoder looks for them: the top two bits of a
    // HAM6 code, the low two bits of a HAM8 code.
    const unsigned redCode = ham6 ? 0x20 : 2;
    const unsigned greenCode = ham6 ? 0x30 : 3;
    const unsigned blueCode = ham6 ? 0x10 : 1;
    // HAM6 puts the channel's top 4 bits in the low nibble. HAM8 keeps the channel's top 6 bits in
    // place above the control bits.
    auto field = [ham6](uint8_t channel) { return ham6 ? unsigned(channel >> 4) : unsigned(channel & 0xFC); };
    // The held colour keeps the exact source values, not their quantised form.
    int hR = 0, hG = 0, hB = 0;
    for (size_t x = 0; x < width; ++x) {
        const int r = row[x * 4], g = row[x * 4 + 1], b = row[x * 4 + 2];
        const bool grey = r == g && g == b;
        // At x = 0 the held colour is black, which is grey, so this branch never reads code[-1].
        if (r == hR && g == hG && b == hB && !grey) {
            code[x] = code[x - 1];
            continue;
        }
        const int dR = std::abs(r - hR), dG = std::abs(g - hG), dB = std::abs(b - hB);
        const int m = std::max({dR, dG, dB});
        // A grey base code is only emitted when the held colour already equals the pixel. A grey
        // that differs from the held colour is reached through the channel branches below.
        if (m == 0 && grey) {
            code[x] = uint8_t(field(uint8_t(r)));
        } else if (m == dR) {
            code[x] = uint8_t(redCode + field(uint8_t(r)));
            hR = r;
        } else if (m == dG) {
            code[x] = uint8_t(greenCode + field(uint8_t(g)));
            hG = g;
        } else {
            code[x] = uint8_t(blueCode + field(uint8_t(b)));
            hB = b;
        }
    }
}

}  // namespace

// Runs of up to 4 bytes are written literally, because an escape would take 4 bytes; each 0x01
// among them is doubled into 01 FF. Longer runs become 01 hi lo v, so eight zeros become 01 00 08
// 00.
std::vector<uint8_t> HAM68_RunLengthEncode(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2 + 16);
    // With a count of 0xFF00 the decoder would read 01 FF as a literal 0x01.
    constexpr size_t kMaxRun = 0xFEFF;  // keeps the count's high byte from reading as 0xFF
    size_t i = 0;
    while (i < data.size()) {
        const uint8_t v = data[i];
        size_t n = 1;
        while (i + n < data.size() && n < kMaxRun && data[i + n] == v) ++n;
        if (n <= 4) {
            for (size_t k = 0; k < n; ++k) {
                out.push_back(v);
                if (v == 0x01) out.push_back(0xFF);
            }
        } else {
            out.push_back(0x01);
            out.push_back(uint8_t(n >> 8));
            out.push_back(uint8_t(n & 0xFF));
            out.push_back(v);
        }
        i += n;
    }
    return out;
}

void HAM68_Encoding(const uint8_t* pixels, uint16_t width, uint16_t height, const char* path, uint16_t encodingMode) {
    // A mode above 256 selects run-length compression with the plane count in the high byte, so
    // 0x0601 means HAM6 compressed. Otherwise the low byte is the plane count, so 8 means HAM8
    // stored, and 256 gives 0 planes and writes nothing.
    const bool compressed = encodingMode > 256;
    const uint8_t planes = compressed ? uint8_t(encodingMode / 256) : uint8_t(encodingMode & 255);
    if (!ValidPlanes(planes) || path == nullptr) return;
    // With fewer than 8 columns or no rows, only the header and palette are written, so no pixels
    // are needed.
    if (pixels == nullptr && width >= 8 && height > 0) return;
    const bool ham6 = planes == 6;
    const uint16_t bytesPerRow = width / 8;

    std::vector<uint8_t> file;
    file.reserve(kHeaderSize + 192);
    // The magic, sizes and 90-byte description add up to exactly kHeaderSize bytes, in the order
    // HAM68_Load reads them.
    file.insert(file.end(), {'H', 'A', 'M', uint8_t(ham6 ? '6' : '8')});
    file.insert(file.end(), {uint8_t(bytesPerRow >> 8), uint8_t(bytesPerRow & 0xFF), uint8_t(height >> 8),
                             uint8_t(height & 0xFF), planes, uint8_t(compressed ? 1 : 0)});
    file.insert(file.end(), HAM68_Description, HAM68_Description + sizeof HAM68_Description);
    if (ham6) {
        // Each grey level c is written as the big-endian pair 0x0c, 0xcc, which the decoder reads
        // back as c * 16 in every channel.
        for (uint16_t c : HAM68_Colors16) file.insert(file.end(), {uint8_t(c >> 8), uint8_t(c & 0xFF)});
    } else {
        for (const auto& c : HAM68_Colors64) file.insert(file.end(), {c[0], c[1], c[2]});
    }

    std::vector<uint8_t> data(size_t(bytesPerRow) * planes * height);
    std::vector<uint8_t> code(width);
    uint8_t* out = data.data();
    // Only the first bytesPerRow * 8 pixels of each row reach the bitplanes.
    for (size_t y = 0; y < height && bytesPerRow > 0; ++y) {
        EncodeRow(pixels + y * size_t(width) * 4, width, ham6, code);
        for (unsigned p = 0; p < planes; ++p) {
            for (size_t c = 0; c < bytesPerRow; ++c) {
                uint8_t byte = 0;
                // This is the inverse of the decoder's bit gathering: bit p of pixel k's code goes
                // to bit 7 - k of plane p's byte.
                for (int k = 0; k < 8; ++k) byte |= uint8_t(((code[c * 8 + k] >> p) & 1) << (7 - k));
                *out++ = byte;
            }
        }
    }
    if (compressed) {
        const std::vector<uint8_t> packed = HAM68_RunLengthEncode(data);
        file.insert(file.end(), packed.begin(), packed.end());
    } else {
        file.insert(file.end(), data.begin(), data.end());
    }

    // If the file cannot be opened, the function returns without writing anything.
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}
