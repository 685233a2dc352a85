// Numbered byte heaps: up to 256 buffers used as stacks or queues of bytes, words and
// double words. Every operation checks its heap's bounds so that a caller that pushes
// too much, pulls too much or uses a heap it never created gets a no-op (and 0 from a
// pull) instead of a write or read outside the buffer.
#include "extra/extra.h"

#include <cstdlib>

uint8_t* Extra_Heap[EXTRA_HEAPS];
uint32_t Extra_Head[EXTRA_HEAPS];
uint32_t Extra_Tail[EXTRA_HEAPS];
uint32_t Extra_HeapSize[EXTRA_HEAPS];
uint8_t Extra_Pointer = 0;
uint8_t Extra_LIFOorFIFO = 0;

namespace {

// Pushes the low `count` bytes of v, lowest first; all or nothing.
void Push(uint32_t v, uint32_t count) {
    const uint8_t h = Extra_Pointer;
    uint8_t* buf = Extra_Heap[h];
    if (buf == nullptr || Extra_Head[h] > Extra_HeapSize[h] || Extra_HeapSize[h] - Extra_Head[h] < count) return;
    for (uint32_t i = 0; i < count; ++i) buf[Extra_Head[h]++] = static_cast<uint8_t>(v >> (8 * i));
}

// Pulls a `count`-byte little-endian value in the current order; all or nothing.
uint32_t Pull(uint32_t count) {
    const uint8_t h = Extra_Pointer;
    const uint8_t* buf = Extra_Heap[h];
    if (buf == nullptr || Extra_Head[h] > Extra_HeapSize[h] || Extra_Tail[h] > Extra_Head[h] ||
        Extra_Head[h] - Extra_Tail[h] < count)
        return 0;
    uint32_t v = 0;
    if (Extra_LIFOorFIFO == 0) {
        // Stack: the highest byte was pushed last, so it comes off first.
        for (uint32_t i = count; i-- > 0;) v |= static_cast<uint32_t>(buf[--Extra_Head[h]]) << (8 * i);
    } else {
        for (uint32_t i = 0; i < count; ++i) v |= static_cast<uint32_t>(buf[Extra_Tail[h]++]) << (8 * i);
    }
    return v;
}

}  // namespace

void Extra_InitHeap() {
    // The slots start out null, so freeing here only matters for a second call, which
    // would otherwise lose every live buffer.
    for (int i = 0; i < EXTRA_HEAPS; ++i) {
        Extra_DestroyHeap(static_cast<uint8_t>(i));
        Extra_Head[i] = 0;
        Extra_Tail[i] = 0;
    }
}

void Extra_CreateHeap(uint8_t number, uint32_t size) {
    // Re-creating a live heap would otherwise lose its buffer for good.
    Extra_DestroyHeap(number);
    Extra_Pointer = number;
    // At least one byte, so that a heap of size 0 still exists (and is simply full).
    Extra_Heap[number] = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    Extra_HeapSize[number] = Extra_Heap[number] != nullptr ? size : 0;
    Extra_Head[number] = 0;
    Extra_Tail[number] = 0;
}

void Extra_SetHeap(uint8_t number, uint8_t order) {
    Extra_Pointer = number;
    Extra_LIFOorFIFO = order;
}

void Extra_DestroyHeap(uint8_t number) {
    if (Extra_Heap[number] != nullptr) {
        std::free(Extra_Heap[number]);
        Extra_Heap[number] = nullptr;
    }
    Extra_HeapSize[number] = 0;
}

// A heap that does not exist counts as empty, so a drain loop over it ends at once.
uint8_t Extra_EmptyHeap() {
    const uint8_t h = Extra_Pointer;
    if (Extra_Heap[h] == nullptr) return 1;
    return Extra_Tail[h] >= Extra_Head[h] ? 1 : 0;
}

void Extra_PushByte(uint32_t b) { Push(b, 1); }
uint8_t Extra_PullByte() { return static_cast<uint8_t>(Pull(1)); }
void Extra_PushWord(uint32_t w) { Push(w, 2); }
uint16_t Extra_PullWord() { return static_cast<uint16_t>(Pull(2)); }
void Extra_PushDWord(uint32_t d) { Push(d, 4); }
uint32_t Extra_PullDWord() { return Pull(4); }
