// GIF reading: the block walk, the LZW decoder and the composition of the frames.
//
// The decoder needs no stack for its strings: every dictionary entry knows its length, so a
// string is written straight into place from its last byte back to its first. Nothing here
// touches the numbered byte heaps, which belong to the application (the game's flood fill runs
// on heap 0).
#include "picture/GIF.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/ByteReader.h"
#include "picture/picture.h"

uint8_t* GIF_File = nullptr;
uint32_t GIF_FileSize = 0;
uint32_t GIF_Position = 0;
GifHeader GIF_Header{};
GifFrame* GIF_Frames = nullptr;
GifDecoderState GIF_Decoder{};
GifDictionaryEntry GIF_DictionaryTree[4096];
const uint8_t GIF_Interlace[4][2] = {{8, 0}, {8, 4}, {4, 2}, {2, 1}};

namespace {

using valtorinque::ByteReader;

constexpr uint16_t kNoPrefix = 4096;
constexpr uint32_t kMaxCodes = 4096;
constexpr uint32_t kMaxCodeSize = 12;
constexpr uint32_t kWindow = 65536;  // rows gathered before they are copied into a clipped plane

// Set once GIF_Decoding has turned the index planes into RGBA frames.
bool gDecoded = false;

uint32_t VisibleWidth(const GifFrame& f) {
    const uint32_t room = GIF_Header.Width > f.Left ? GIF_Header.Width - f.Left : 0;
    return std::min<uint32_t>(f.Width, room);
}
uint32_t VisibleHeight(const GifFrame& f) {
    const uint32_t room = GIF_Header.Height > f.Top ? GIF_Header.Height - f.Top : 0;
    return std::min<uint32_t>(f.Height, room);
}

// Rows of an image of height h in interlace pass p.
uint32_t PassRows(uint32_t h, int p) {
    const uint32_t step = GIF_Interlace[p][0], first = GIF_Interlace[p][1];
    return h > first ? (h - first + step - 1) / step : 0;
}

// The image row that the s-th stored row fills (h or more when there is none).
uint32_t ImageRow(uint32_t s, uint32_t h, bool interlaced) {
    if (!interlaced) return s;
    for (int p = 0; p < 4; ++p) {
        const uint32_t rows = PassRows(h, p);
        if (s < rows) return GIF_Interlace[p][1] + s * GIF_Interlace[p][0];
        s -= rows;
    }
    return h;
}

// The place in stored order of image row y.
uint32_t StoredRow(uint32_t y, uint32_t h, bool interlaced) {
    if (!interlaced) return y;
    uint32_t before = 0;
    for (int p = 0; p < 4; ++p) {
        const uint32_t step = GIF_Interlace[p][0], first = GIF_Interlace[p][1];
        if (y >= first && (y - first) % step == 0) return before + (y - first) / step;
        before += PassRows(h, p);
    }
    return before;
}

// Starts a new code table after a clear code; the single-byte entries never change.
inline void Restart(GifDecoderState& d) {
    d.CodeSize = uint8_t(d.MinCodeSize + 1);
    d.NextCode = uint16_t(d.ClearCode + 2);
    d.PrevCode = -1;
}

// Writes the first `count` bytes of the string of `code` (of `length` bytes) at out, walking the
// prefixes from the string's end.
inline void WriteString(const GifDictionaryEntry* dict, uint32_t code, uint32_t length, uint32_t count, uint8_t* out) {
    for (uint32_t skip = length - count; skip > 0; --skip) code = dict[code].Prefix;
    for (uint32_t k = count; k-- > 0;) {
        out[k] = dict[code].Char;
        code = dict[code].Prefix;
    }
}

// Where the decoded strings go. An image inside the screen and not interlaced is decoded
// straight into its index plane. Any other passes through a window of whole rows that are then
// copied, each to its image row, into the plane of the image's visible part.
class IndexSink {
public:
    IndexSink(const GifFrame& f, uint8_t* plane)
        : plane_(plane),
          width_(f.Width),
          height_(f.Height),
          visibleWidth_(VisibleWidth(f)),
          visibleHeight_(VisibleHeight(f)),
          interlaced_(f.Interlaced != 0),
          total_(uint64_t(f.Width) * f.Height) {
        direct_ = !interlaced_ && visibleWidth_ == width_ && visibleHeight_ == height_;
        if (direct_) {
            buffer_ = plane_;
            capacity_ = size_t(total_);
        } else {
            // After a flush less than a row is left, and a string is at most kMaxCodes bytes.
            window_.resize(std::max<size_t>(width_, kWindow) + kMaxCodes);
            buffer_ = window_.data();
            capacity_ = window_.size();
        }
        limit_ = Limit();
    }

    uint8_t* Buffer() const { return buffer_; }
    size_t LimitValue() const { return limit_; }

    // Called when a string does not fit below the limit: copies the whole rows out of the window
    // and keeps the partial one. False when no further byte can be used.
    bool Flush(size_t& pos) {
        if (direct_) return false;
        const size_t rows = pos / width_;
        for (size_t r = 0; r < rows; ++r) CopyRow(buffer_ + r * width_, width_);
        const size_t used = rows * width_;
        std::memmove(buffer_, buffer_ + used, pos - used);
        pos -= used;
        base_ += used;
        limit_ = Limit();
        // Rows in stored order run downwards when not interlaced: below the screen nothing shows.
        if (!interlaced_ && storedRow_ >= visibleHeight_) return false;
        return limit_ > pos;
    }

    // Ends the image with pos bytes in the buffer; returns the count of pixels drawn.
    uint32_t Finish(size_t pos) {
        if (direct_) return uint32_t(pos);
        Flush(pos);
        if (pos > 0) CopyRow(buffer_, pos);
        return uint32_t(base_ + pos);
    }

private:
    size_t Limit() const { return size_t(std::min<uint64_t>(capacity_, total_ - base_)); }

    // Stored row storedRow_, of which count bytes are there, into its place in the plane.
    void CopyRow(const uint8_t* row, size_t count) {
        const uint32_t y = ImageRow(storedRow_++, height_, interlaced_);
        if (y >= visibleHeight_) return;
        std::memcpy(plane_ + size_t(y) * visibleWidth_, row, std::min<size_t>(count, visibleWidth_));
    }

    uint8_t* plane_;
    uint32_t width_, height_, visibleWidth_, visibleHeight_;
    bool interlaced_;
    uint64_t total_;
    bool direct_ = false;
    std::vector<uint8_t> window_;
    uint8_t* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t limit_ = 0;
    uint64_t base_ = 0;  // pixels before buffer_[0]
    uint32_t storedRow_ = 0;
};

// Decodes the codes of GIF_Decoder.Input into sink; returns the count of bytes left in its buffer.
size_t DecodeCodes(IndexSink& sink) {
    GifDecoderState& d = GIF_Decoder;
    GifDictionaryEntry* const dict = GIF_DictionaryTree;
    valtorinque::LsbBitReader& in = d.Input;
    uint8_t* out = sink.Buffer();
    size_t pos = 0;
    size_t limit = sink.LimitValue();
    const uint32_t clear = d.ClearCode, end = d.EndCode;
    uint32_t next = d.NextCode, width = d.CodeSize;
    int32_t prev = d.PrevCode;
    // Codes that are surely whole in the data before its end must be checked again.
    size_t sureCodes = 0;
    for (;;) {
        if (sureCodes == 0) {
            const size_t bits = in.BitsLeft();
            if (bits < width) break;  // the data ends inside a code (or at its end)
            sureCodes = std::max<size_t>(1, bits / kMaxCodeSize);
        }
        --sureCodes;
        const uint32_t code = in.Get(int(width));
        if (code == clear) {
            width = d.MinCodeSize + 1u;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) break;
        if (prev < 0) {
            // The first code of a table must be one of its single bytes.
            if (code >= clear) break;
            if (pos >= limit) {
                if (!sink.Flush(pos)) break;
                limit = sink.LimitValue();
            }
            out[pos++] = uint8_t(code);
            prev = int32_t(code);
            // A minimum code size of 1 starts with a full 2-bit table.
            if (next >= (1u << width) && width < kMaxCodeSize) ++width;
            continue;
        }
        if (next < kMaxCodes) {
            // The new entry is the previous string and the first byte of this one, which for the
            // code being defined right now (KwKwK) is the first byte of the previous string.
            if (code > next) break;  // refers to an entry not yet defined
            const GifDictionaryEntry& p = dict[prev];
            GifDictionaryEntry& e = dict[next];
            e.Prefix = uint16_t(prev);
            e.Length = uint16_t(p.Length + 1);
            e.First = p.First;
            e.Char = code == next ? p.First : dict[code].First;
            ++next;
            if (next >= (1u << width) && width < kMaxCodeSize) ++width;
        }
        const uint32_t length = dict[code].Length;
        prev = int32_t(code);
        if (pos + length > limit) {
            const bool more = sink.Flush(pos);
            limit = sink.LimitValue();
            if (!more || pos + length > limit) {
                // The image is full (or the rest lies below the screen): what does not fit, and
                // the rest of the data, has no place.
                const size_t count = std::min<size_t>(length, limit > pos ? limit - pos : 0);
                WriteString(dict, code, length, uint32_t(count), out + pos);
                pos += count;
                break;
            }
        }
        WriteString(dict, code, length, length, out + pos);
        pos += length;
    }
    d.NextCode = uint16_t(next);
    d.CodeSize = uint8_t(width);
    d.PrevCode = prev;
    if (prev >= 0) d.FirstChar = dict[prev].First;
    return pos;
}

// Reads the data sub-blocks that follow, appending their bytes to data (null: skipping them);
// the part of a block the file cuts off is kept. Returns the byte count.
uint32_t ReadSubBlocks(ByteReader& r, std::vector<uint8_t>* data) {
    uint32_t total = 0;
    while (!r.AtEnd()) {
        const uint8_t size = r.U8();
        if (size == 0) break;
        const auto bytes = r.Bytes(std::min<size_t>(size, r.Remaining()));
        if (data != nullptr) data->insert(data->end(), bytes.begin(), bytes.end());
        total += uint32_t(bytes.size());
    }
    return total;
}

// The next sub-block's bytes (as many as the file holds); empty at the terminator.
std::span<const uint8_t> NextSubBlock(ByteReader& r) {
    const uint8_t size = r.U8();
    return r.Bytes(std::min<size_t>(size, r.Remaining()));
}

bool Named(std::span<const uint8_t> id, const char* name) {
    return id.size() == 11 && std::memcmp(id.data(), name, 11) == 0;
}

struct Control {
    bool present = false;
    uint8_t flags = 0;
    uint16_t delay = 0;
    uint8_t transparentIndex = 0;
};

// The extension after its introducer: the graphic control into control, the comment and the
// looping count into the header (second pass only). Every extension ends by its sub-blocks.
void ReadExtension(ByteReader& r, bool second, Control& control) {
    GifHeader& h = GIF_Header;
    const uint8_t label = r.U8();
    if (label == 0xF9) {
        const auto fields = NextSubBlock(r);
        if (fields.size() >= 4) {
            control.present = true;
            control.flags = fields[0];
            control.delay = uint16_t(fields[1] | fields[2] << 8);
            control.transparentIndex = fields[3];
        }
        if (fields.empty()) return;  // that was the terminator
    } else if (label == 0xFE && second) {
        // Kept as the file has it: each sub-block's size byte, then its text, up to a zero byte.
        size_t n = 0;
        for (const size_t start = r.Position(); n + 1 < sizeof(h.Comment) && r.At(start + n) != 0; ++n) {
            h.Comment[n] = char(r.At(start + n));
        }
        h.Comment[n] = '\0';
    } else if (label == 0xFF) {
        const auto id = NextSubBlock(r);
        if (id.empty()) return;
        if (Named(id, "NETSCAPE2.0") || Named(id, "ANIMEXTS1.0")) {
            const auto loop = NextSubBlock(r);
            if (loop.empty()) return;
            if (second && loop.size() >= 3 && (loop[0] & 7) == 1) {
                h.HasLoop = 1;
                h.LoopCount = uint16_t(loop[1] | loop[2] << 8);
            }
        }
    } else if (label == 0x01) {
        control = Control{};  // the control belonged to this text, which is not drawn
    }
    ReadSubBlocks(r, nullptr);
}

}  // namespace

void GIF_ReleasePixels() {
    if (GIF_Frames != nullptr) {
        for (uint32_t i = 0; i < GIF_Header.FrameCount; ++i) std::free(GIF_Frames[i].Data);
        std::free(GIF_Frames);
        GIF_Frames = nullptr;
    }
    gDecoded = false;
}

uint8_t GIF_GetByte() {
    ByteReader r({GIF_File, GIF_FileSize}, GIF_Position);
    const uint8_t v = r.U8();
    GIF_Position = uint32_t(std::min<size_t>(r.Position() + (r.Overrun() ? 1 : 0), UINT32_MAX));
    return v;
}

uint16_t GIF_GetWord() {
    const uint16_t low = GIF_GetByte();
    return uint16_t(low | GIF_GetByte() << 8);
}

void GIF_Init() {
    GifDecoderState& d = GIF_Decoder;
    d.ClearCode = uint16_t(1u << d.MinCodeSize);
    d.EndCode = uint16_t(d.ClearCode + 1);
    for (uint32_t c = 0; c < d.ClearCode && c < kMaxCodes; ++c) {
        GIF_DictionaryTree[c] = GifDictionaryEntry{kNoPrefix, 1, uint8_t(c), uint8_t(c)};
    }
    Restart(d);
}

uint32_t GIF_ReadBits(int n) { return GIF_Decoder.Input.Get(n); }

uint32_t GIF_OutPut(uint16_t code) {
    GifDecoderState& d = GIF_Decoder;
    if (code >= kMaxCodes || d.Output == nullptr || d.OutputPos >= d.OutputSize) return 0;
    const GifDictionaryEntry& e = GIF_DictionaryTree[code];
    const uint32_t count = std::min<uint32_t>(e.Length, d.OutputSize - d.OutputPos);
    WriteString(GIF_DictionaryTree, code, e.Length, count, d.Output + d.OutputPos);
    d.OutputPos += count;
    d.FirstChar = e.First;
    return count;
}

void GIF_LZW_Decompress(uint16_t i) {
    GifFrame& f = GIF_Frames[i];
    f.Drawn = 0;
    const uint32_t visibleWidth = VisibleWidth(f), visibleHeight = VisibleHeight(f);
    // Minimum code sizes above 8 would give colour indices beyond a byte, 0 has no room for the
    // clear and end codes: such data decodes to nothing.
    if (visibleWidth == 0 || visibleHeight == 0 || f.CodeSize < 1 || f.CodeSize > 8) return;
    f.Data = static_cast<uint8_t*>(std::malloc(size_t(visibleWidth) * visibleHeight));
    if (f.Data == nullptr) return;
    GifDecoderState& d = GIF_Decoder;
    d.MinCodeSize = f.CodeSize;
    GIF_Init();
    IndexSink sink(f, f.Data);
    d.Output = sink.Buffer();
    d.OutputPos = 0;
    d.OutputSize = uint32_t(sink.LimitValue());
    f.Drawn = sink.Finish(DecodeCodes(sink));
    d.Output = nullptr;
}

void GIF_LoadFrames() {
    GifHeader& h = GIF_Header;
    const ByteReader file({GIF_File, GIF_FileSize});
    // First pass: count the images and their data, find the first one's extent and the trailer.
    uint32_t count = 0, firstRight = 0, firstBottom = 0, largest = 0;
    {
        ByteReader r = file;
        r.Seek(h.FirstBlock);
        Control control;
        while (!r.AtEnd()) {
            const uint8_t introducer = r.U8();
            if (introducer == 0x3B) {
                h.Trailer = 1;
                break;
            }
            if (introducer == 0x21) {
                ReadExtension(r, false, control);
            } else if (introducer == 0x2C) {
                const uint16_t left = r.U16LE(), top = r.U16LE(), width = r.U16LE(), height = r.U16LE();
                const uint8_t flags = r.U8();
                if (flags & 0x80) r.Skip(3u << ((flags & 7) + 1));
                r.U8();
                const uint32_t size = ReadSubBlocks(r, nullptr);
                if (h.ImagesInFile++ == 0) {
                    firstRight = uint32_t(left) + width;
                    firstBottom = uint32_t(top) + height;
                }
                if (count < GIF_MAX_FRAMES) {
                    h.FrameSizes[count++] = size;
                    largest = std::max(largest, size);
                }
            }
        }
    }
    // A screen of no width or height takes the first image's extent.
    if (h.Width == 0) h.Width = uint16_t(std::min<uint32_t>(firstRight, 65535));
    if (h.Height == 0) h.Height = uint16_t(std::min<uint32_t>(firstBottom, 65535));
    h.ImageSize = uint32_t(h.Width) * h.Height * 4;
    const uint64_t screen = uint64_t(h.Width) * h.Height;
    if (screen == 0 || screen > PICTURE_MAX_PIXELS) count = 0;
    count = uint32_t(std::min<uint64_t>(count, screen == 0 ? 0 : GIF_MAX_ANIMATION_PIXELS / screen));
    h.FrameCount = uint16_t(count);
    if (count == 0) return;
    GIF_Frames = static_cast<GifFrame*>(std::calloc(count, sizeof(GifFrame)));
    if (GIF_Frames == nullptr) {
        h.FrameCount = 0;
        return;
    }

    // Second pass: read the images and decode their data.
    ByteReader r = file;
    r.Seek(h.FirstBlock);
    std::vector<uint8_t> data;
    data.reserve(largest);
    Control control;
    uint32_t i = 0;
    while (!r.AtEnd() && i < count) {
        const uint8_t introducer = r.U8();
        if (introducer == 0x3B) break;
        if (introducer == 0x21) {
            ReadExtension(r, true, control);
            continue;
        }
        if (introducer != 0x2C) continue;  // any other byte is passed over
        GifFrame& f = GIF_Frames[i];
        f.Left = r.U16LE();
        f.Top = r.U16LE();
        f.Width = r.U16LE();
        f.Height = r.U16LE();
        const uint8_t flags = r.U8();
        f.PaletteSize = uint16_t(2u << (flags & 7));
        f.Sorted = (flags >> 5) & 1;
        f.Interlaced = (flags >> 6) & 1;
        f.HasPalette = flags >> 7;
        if (f.HasPalette) {
            for (uint32_t c = 0; c < 256; ++c) {
                uint8_t* entry = f.Palette[c];
                if (c < f.PaletteSize) r.Read(entry, 3);
                entry[3] = 255;
            }
        }
        f.CodeSize = r.U8();
        if (control.present) {
            f.HasControl = 1;
            f.Transparent = control.flags & 1;
            f.UserInput = (control.flags >> 1) & 1;
            f.Disposal = (control.flags >> 2) & 7;
            f.Delay = control.delay;
            f.TransparentIndex = control.transparentIndex;
        }
        control = Control{};
        data.clear();
        ReadSubBlocks(r, &data);
        GIF_Decoder.Input = valtorinque::LsbBitReader(data);
        GIF_LZW_Decompress(uint16_t(i));
        ++i;
    }
    GIF_Position = uint32_t(r.Position());
}

void GIF_Load(const char* path) {
    GIF_UnLoad();
    GIF_ReleasePixels();
    GIF_Header = GifHeader{};
    GifHeader& h = GIF_Header;
    GIF_File = valtorinque::ReadWholeFile(path, &GIF_FileSize);
    ByteReader r({GIF_File, GIF_FileSize});
    r.Skip(4);
    h.Version = r.U8();
    r.Skip(1);
    h.FileWidth = r.U16LE();
    h.FileHeight = r.U16LE();
    const uint8_t packed = r.U8();
    h.Background = r.U8();
    h.AspectRatio = r.U8();
    // A file too short for the screen descriptor holds no picture.
    if (r.Overrun()) return;
    h.Width = h.FileWidth;
    h.Height = h.FileHeight;
    const uint8_t resolution = (packed >> 4) & 7;
    h.Bits = h.ColorResolution = uint8_t(resolution > 0 ? resolution - 1 : 0);
    h.PaletteSize = uint16_t(2u << (packed & 7));
    h.Sorted = (packed >> 3) & 1;
    h.HasPalette = packed >> 7;
    for (uint32_t c = 0; c < 256; ++c) {
        uint8_t* entry = h.Palette[c];
        if (h.HasPalette && c < h.PaletteSize) r.Read(entry, 3);
        entry[3] = 255;
    }
    h.FirstBlock = uint32_t(r.Position());
    GIF_Position = h.FirstBlock;
    GIF_LoadFrames();
}

namespace {

// Canvas pixels as 32-bit words in memory order.
inline uint32_t Word(const uint8_t* rgba) {
    uint32_t w;
    std::memcpy(&w, rgba, 4);
    return w;
}

uint32_t BackgroundWord() {
    const GifHeader& h = GIF_Header;
    uint8_t rgba[4] = {0, 0, 0, 0};
    if (h.HasPalette) std::memcpy(rgba, h.Palette[h.Background], 3);
    return Word(rgba);
}

void FillRect(uint8_t* canvas, uint32_t left, uint32_t top, uint32_t width, uint32_t height, uint32_t value) {
    const size_t stride = GIF_Header.Width;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = canvas + ((top + y) * stride + left) * 4;
        for (uint32_t x = 0; x < width; ++x) std::memcpy(row + 4 * x, &value, 4);
    }
}

// Copies the frame's visible rectangle between a canvas and a tight buffer.
void CopyRect(const GifFrame& f, uint8_t* canvas, std::vector<uint8_t>& saved, bool save) {
    const uint32_t width = VisibleWidth(f), height = VisibleHeight(f);
    const size_t stride = GIF_Header.Width, rowBytes = size_t(width) * 4;
    if (save) saved.resize(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = canvas + ((f.Top + y) * stride + f.Left) * 4;
        if (save) {
            std::memcpy(saved.data() + y * rowBytes, row, rowBytes);
        } else {
            std::memcpy(row, saved.data() + y * rowBytes, rowBytes);
        }
    }
}

// Disposal 3 (the undefined 4 to 7 keep the frame, as ImageMagick reads them). The first frame
// has nothing before it to restore: it stays, as ImageMagick's -coalesce keeps it.
bool RestoresPrevious(const GifFrame& f, uint32_t index) { return f.Disposal == GIF_DISPOSE_PREVIOUS && index > 0; }

// Draws the image's pixels that its data filled. alone: transparent pixels are written with
// alpha 0; otherwise they leave the canvas as it is.
void DrawFrame(const GifFrame& f, uint8_t* canvas, bool alone) {
    if (f.Data == nullptr) return;
    const GifHeader& h = GIF_Header;
    uint32_t colours[256];
    const uint8_t(*palette)[4] = f.HasPalette ? f.Palette : h.Palette;
    for (int c = 0; c < 256; ++c) colours[c] = Word(palette[c]);
    const bool transparent = f.Transparent != 0;
    const uint8_t key = f.TransparentIndex;
    if (transparent && alone) reinterpret_cast<uint8_t*>(&colours[key])[3] = 0;
    const uint32_t width = VisibleWidth(f), height = VisibleHeight(f);
    const size_t stride = h.Width;
    for (uint32_t y = 0; y < height; ++y) {
        // Pixels past the end of the data are not drawn.
        const uint64_t start = uint64_t(StoredRow(y, f.Height, f.Interlaced != 0)) * f.Width;
        const uint32_t drawn = f.Drawn > start ? uint32_t(std::min<uint64_t>(f.Drawn - start, width)) : 0;
        const uint8_t* src = f.Data + size_t(y) * width;
        uint8_t* dst = canvas + ((f.Top + y) * stride + f.Left) * 4;
        if (!transparent || alone) {
            for (uint32_t x = 0; x < drawn; ++x) std::memcpy(dst + 4 * x, &colours[src[x]], 4);
        } else {
            for (uint32_t x = 0; x < drawn; ++x) {
                if (src[x] != key) std::memcpy(dst + 4 * x, &colours[src[x]], 4);
            }
        }
    }
}

}  // namespace

uint8_t* GIF_Decoding(uint16_t compose) {
    GifHeader& h = GIF_Header;
    if (GIF_Frames == nullptr || h.FrameCount == 0) return nullptr;
    if (gDecoded) return GIF_Frames[0].Data;
    gDecoded = true;
    if (compose > GIF_COMPOSE_COALESCE) compose = GIF_COMPOSE_ALONE;
    const uint32_t background = BackgroundWord();
    const size_t bytes = size_t(h.Width) * h.Height * 4;
    std::vector<uint8_t> saved;  // what a frame disposed of as "previous" covered
    const uint8_t* previous = nullptr;
    for (uint32_t i = 0; i < h.FrameCount; ++i) {
        GifFrame& f = GIF_Frames[i];
        uint8_t* canvas = valtorinque::AllocatePixels(h.Width, h.Height);
        if (canvas == nullptr) {
            // Out of memory: the frames composed so far are kept.
            for (uint32_t k = i; k < h.FrameCount; ++k) {
                std::free(GIF_Frames[k].Data);
                GIF_Frames[k].Data = nullptr;
            }
            h.FrameCount = uint16_t(i);
            break;
        }
        if (previous == nullptr || compose == GIF_COMPOSE_ALONE) {
            FillRect(canvas, 0, 0, h.Width, h.Height, background);
        } else {
            std::memcpy(canvas, previous, bytes);
            const GifFrame& last = GIF_Frames[i - 1];
            if (compose == GIF_COMPOSE_COALESCE && last.Disposal == GIF_DISPOSE_BACKGROUND) {
                FillRect(canvas, last.Left, last.Top, VisibleWidth(last), VisibleHeight(last), background);
            } else if (compose == GIF_COMPOSE_COALESCE && RestoresPrevious(last, i - 1)) {
                CopyRect(last, canvas, saved, false);
            }
        }
        if (compose == GIF_COMPOSE_COALESCE && RestoresPrevious(f, i)) CopyRect(f, canvas, saved, true);
        DrawFrame(f, canvas, previous == nullptr || compose == GIF_COMPOSE_ALONE);
        std::free(f.Data);
        f.Data = canvas;
        previous = canvas;
    }
    return h.FrameCount > 0 ? GIF_Frames[0].Data : nullptr;
}

void GIF_UnLoad() {
    std::free(GIF_File);
    GIF_File = nullptr;
    GIF_FileSize = 0;
}

GifHeader GIF_GetHeader() { return GIF_Header; }

GifFrame* GIF_GetFrames() { return GIF_Frames; }

uint8_t* GIF_HEADER_GetFrameData(uint16_t i) {
    return GIF_Frames != nullptr && i < GIF_Header.FrameCount ? GIF_Frames[i].Data : nullptr;
}

void GIF_LoadPicture(const char* path, uint16_t index, uint16_t, Picture* picture) {
    GIF_Load(path);
    const GifHeader& h = GIF_Header;
    picture->Data = GIF_Decoding(index);
    picture->Width = picture->BufferWidth = h.Width;
    picture->Height = picture->BufferHeight = h.Height;
    picture->Bits = h.Bits;
    GIF_UnLoad();
}

void GIF_Describe(std::FILE* out) {
    const GifHeader& h = GIF_Header;
    std::fprintf(out, "version: 8%ca\n", h.Version);
    if (h.FileWidth != h.Width || h.FileHeight != h.Height) {
        std::fprintf(out, "declared_screen: %ux%u\n", h.FileWidth, h.FileHeight);
    }
    std::fprintf(out, "global_palette: %u\n", h.HasPalette ? h.PaletteSize : 0);
    std::fprintf(out, "frames: %u\n", h.FrameCount);
    if (h.ImagesInFile != h.FrameCount) std::fprintf(out, "images_in_file: %u\n", h.ImagesInFile);
    // The looping extension counts repetitions after the first play.
    if (!h.HasLoop) {
        std::fprintf(out, "loop: none (plays once)\n");
    } else if (h.LoopCount == 0) {
        std::fprintf(out, "loop: forever\n");
    } else {
        std::fprintf(out, "loop: %u (plays %u times)\n", h.LoopCount, h.LoopCount + 1u);
    }
    if (h.Comment[0] != '\0') {
        // The text without its sub-block size bytes; bytes that are no printable ASCII as '.'.
        std::string text;
        for (size_t at = 0; at < sizeof(h.Comment) && h.Comment[at] != '\0';) {
            const size_t size = uint8_t(h.Comment[at++]);
            for (size_t k = 0; k < size && at < sizeof(h.Comment) && h.Comment[at] != '\0'; ++k, ++at) {
                const char c = h.Comment[at];
                text += (c >= 32 && c < 127) ? c : '.';
            }
        }
        std::fprintf(out, "comment: %s\n", text.c_str());
    }
    if (!h.Trailer) std::fprintf(out, "trailer: missing\n");
    static const char* const kDisposal[] = {"unspecified", "keep", "background", "previous"};
    for (uint32_t i = 0; i < h.FrameCount && GIF_Frames != nullptr; ++i) {
        const GifFrame& f = GIF_Frames[i];
        std::fprintf(out, "frame: %u at %u,%u size %ux%u delay %ums disposal %s", i, f.Left, f.Top, f.Width, f.Height,
                     f.Delay * 10u, f.Disposal < 4 ? kDisposal[f.Disposal] : "undefined");
        if (f.Transparent) {
            std::fprintf(out, " transparent %u", f.TransparentIndex);
        } else {
            std::fprintf(out, " opaque");
        }
        if (f.Interlaced) std::fprintf(out, " interlaced");
        if (f.HasPalette) std::fprintf(out, " local_palette %u", f.PaletteSize);
        std::fprintf(out, "\n");
    }
}
