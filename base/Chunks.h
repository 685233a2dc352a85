// Chunk walking for RIFF and IFF containers, shared by the WAV, AIFF, 8SVX and ILBM/PBM decoders.
//
// Both layouts are a sequence of chunks: a four-character id, a 32-bit body size (little-endian
// in RIFF, big-endian in IFF and RIFX), the body, and one pad byte after a body of odd size.
// A group chunk ("RIFF", "RIFX", "FORM", "LIST", "CAT ", "PROP") starts its body with a
// four-character type and holds chunks after it.
//
// No size is trusted: a chunk that claims more than its parent holds is cut to what remains and
// marked truncated, and the decoder decides whether the part is usable. A walker may look at
// only the first part of its container (a window onto a file too large to read whole); it then
// stops at the first chunk header outside the window and says where to continue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/ByteReader.h"

namespace valtorinque {

enum class ByteOrder : uint8_t { Little, Big };

struct Chunk {
    std::array<char, 4> id{};
    uint64_t offset = 0;     // where the body starts, counted from the start of the file
    uint32_t declared = 0;   // body size written in the chunk header
    uint32_t size = 0;       // body bytes the parent holds: the declared size, or what remains of the parent
    bool truncated = false;  // the header declared more than the parent holds
    // The body bytes in view: all `size` of them, unless the walker sees only a window of the file.
    std::span<const uint8_t> body;

    std::string_view Id() const { return {id.data(), id.size()}; }
    bool Is(std::string_view tag) const { return Id() == tag; }
    // The type of a group chunk (the first four body bytes, "WAVE", "INFO", "ILBM"...); empty
    // when the body is shorter.
    std::string_view Type() const {
        return body.size() < 4 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(body.data()), 4);
    }
    ByteReader Reader() const { return ByteReader(body); }
};

class ChunkWalker {
public:
    ChunkWalker() = default;
    // `chunks` are the bytes holding a container's chunks (its body after the type), found at
    // file offset `offset`. `extent` is how many bytes the container holds from there when
    // `chunks` is only the first part of them; by default they are all there.
    ChunkWalker(std::span<const uint8_t> chunks, ByteOrder order, uint64_t offset = 0,
                std::optional<uint64_t> extent = std::nullopt);

    // The next chunk, or nothing when the container has no further chunk header (Done()) or the
    // next header lies beyond the bytes in view (OutOfView()).
    std::optional<Chunk> Next();
    // The next chunk with this id, skipping the others.
    std::optional<Chunk> Find(std::string_view id);
    // A walker over the chunks of a group chunk this walker returned ("LIST", "FORM", "CAT "...).
    ChunkWalker Enter(const Chunk& group) const;

    ByteOrder Order() const { return order_; }
    // File offset of the next chunk header.
    uint64_t Position() const { return offset_ + position_; }
    bool Done() const { return position_ >= extent_ || extent_ - position_ < kHeaderSize; }
    bool OutOfView() const { return !Done() && position_ + kHeaderSize > view_.size(); }

    static constexpr uint64_t kHeaderSize = 8;

private:
    std::span<const uint8_t> view_;
    ByteOrder order_ = ByteOrder::Little;
    uint64_t offset_ = 0;    // file offset of view_[0]
    uint64_t extent_ = 0;    // bytes of the container from offset_ on
    uint64_t position_ = 0;  // of the next chunk header, from offset_
};

// The outer group chunk of a RIFF ("RIFF"), RIFX ("RIFX") or IFF ("FORM", "LIST", "CAT ") file.
struct Form {
    Chunk chunk;  // the outer chunk itself, cut to the file when it claims more
    ByteOrder order = ByteOrder::Little;
    std::array<char, 4> type{};  // "WAVE", "AIFF", "8SVX", "ILBM"...
    ChunkWalker chunks;          // over the chunks after the type

    std::string_view Type() const { return {type.data(), type.size()}; }
};

// Reads the file header from `head`, the file's first bytes (the whole file, or its start when
// `fileSize` says the file is longer). Nothing when fewer than 12 bytes are there or the magic is
// not one of the group ids above. A form whose size cannot even hold its type walks no chunk.
std::optional<Form> OpenForm(std::span<const uint8_t> head, std::optional<uint64_t> fileSize = std::nullopt);

// Walks the chunks found in the file between offsets `start` and `end` (a container's body after
// its type) without reading the file whole: the bytes come `window` at a time and long chunks are
// stepped over. Each chunk reaches `visit` with at least the first min(size, window - 8) bytes of
// its body in view (fewer only when the file is shorter than `end`), valid during the call;
// `visit` returns false to stop the walk.
void WalkFileChunks(std::FILE* file, ByteOrder order, uint64_t start, uint64_t end,
                    const std::function<bool(const Chunk&)>& visit, size_t window = 64 * 1024);

}  // namespace valtorinque
