// RIFF and IFF chunk walking over bytes in memory or windows of a file.
#include "base/Chunks.h"

#include <algorithm>
#include <vector>

namespace valtorinque {

ChunkWalker::ChunkWalker(std::span<const uint8_t> chunks, ByteOrder order, uint64_t offset,
                         std::optional<uint64_t> extent)
    : view_(chunks), order_(order), offset_(offset), extent_(extent.value_or(chunks.size())) {
    // A view longer than the container would show bytes that belong to its neighbours.
    if (view_.size() > extent_) view_ = view_.first(static_cast<size_t>(extent_));
}

std::optional<Chunk> ChunkWalker::Next() {
    if (Done() || OutOfView()) return std::nullopt;
    ByteReader header(view_, static_cast<size_t>(position_));
    Chunk chunk;
    for (char& c : chunk.id) c = static_cast<char>(header.U8());
    chunk.declared = order_ == ByteOrder::Big ? header.U32BE() : header.U32LE();
    const uint64_t body = position_ + kHeaderSize;
    const uint64_t room = extent_ - body;
    chunk.truncated = chunk.declared > room;
    chunk.size = static_cast<uint32_t>(std::min<uint64_t>(chunk.declared, room));
    chunk.offset = offset_ + body;
    // The header is in view, so the body starts inside the view or right at its end.
    const size_t first = static_cast<size_t>(body);
    chunk.body = view_.subspan(first, std::min<size_t>(chunk.size, view_.size() - first));
    // The pad byte of an odd body may lie past the parent's end when a writer did not count it;
    // Done() then holds all the same.
    position_ = body + chunk.size + (chunk.size & 1u);
    return chunk;
}

std::optional<Chunk> ChunkWalker::Find(std::string_view id) {
    while (auto chunk = Next())
        if (chunk->Is(id)) return chunk;
    return std::nullopt;
}

ChunkWalker ChunkWalker::Enter(const Chunk& group) const {
    if (group.size < 4) return ChunkWalker(std::span<const uint8_t>(), order_, group.offset + group.size, 0);
    // A group whose type is outside the view walks nothing in view but still knows its extent.
    const auto chunks = group.body.size() >= 4 ? group.body.subspan(4) : std::span<const uint8_t>();
    return ChunkWalker(chunks, order_, group.offset + 4, uint64_t{group.size} - 4);
}

std::optional<Form> OpenForm(std::span<const uint8_t> head, std::optional<uint64_t> fileSize) {
    if (head.size() < 12) return std::nullopt;
    const std::string_view magic(reinterpret_cast<const char*>(head.data()), 4);
    Form form;
    if (magic == "RIFF")
        form.order = ByteOrder::Little;
    else if (magic == "RIFX" || magic == "FORM" || magic == "LIST" || magic == "CAT ")
        form.order = ByteOrder::Big;
    else
        return std::nullopt;
    const uint64_t length = std::max<uint64_t>(fileSize.value_or(head.size()), head.size());
    ChunkWalker file(head, form.order, 0, length);
    form.chunk = *file.Next();  // 12 bytes are there: the header is in view
    std::copy_n(head.begin() + 8, 4, reinterpret_cast<uint8_t*>(form.type.data()));
    form.chunks = file.Enter(form.chunk);
    return form;
}

void WalkFileChunks(std::FILE* file, ByteOrder order, uint64_t start, uint64_t end,
                    const std::function<bool(const Chunk&)>& visit, size_t window) {
    window = std::max<size_t>(window, 2 * ChunkWalker::kHeaderSize);
    std::vector<uint8_t> buffer(window);
    uint64_t at = start;
    while (at < end && end - at >= ChunkWalker::kHeaderSize) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(window, end - at));
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) return;
        const size_t got = std::fread(buffer.data(), 1, want, file);
        if (got < ChunkWalker::kHeaderSize) return;
        ChunkWalker walker(std::span<const uint8_t>(buffer.data(), got), order, at, end - at);
        bool reread = false;
        while (auto chunk = walker.Next()) {
            // A body cut by the window's edge is read again from its header, which then comes first.
            const uint64_t header = chunk->offset - ChunkWalker::kHeaderSize;
            if (chunk->body.size() < std::min<uint64_t>(chunk->size, window - ChunkWalker::kHeaderSize) &&
                header > at && got == want) {
                at = header;
                reread = true;
                break;
            }
            if (!visit(*chunk)) return;
        }
        if (reread) continue;
        if (!walker.OutOfView()) return;
        at = walker.Position();
    }
}

}  // namespace valtorinque
