// Numbered byte heaps: stack and queue order, value widths, lifecycle, and the bounds
// guard (overflow, underflow and unknown heaps are no-ops, pulls give 0).
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <vector>

#include "extra/extra.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes currently allocated through malloc, so that a lost buffer shows up as a
// difference even when leak checking at exit is switched off.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;  // large blocks are mapped apart
#endif
}

constexpr uint32_t kBig = 1u << 20;

class ExtraHeap : public testing::Test {
protected:
    void SetUp() override { Extra_InitHeap(); }
    void TearDown() override {
        for (int n = 0; n < EXTRA_HEAPS; ++n) Extra_DestroyHeap(static_cast<uint8_t>(n));
    }
};

TEST_F(ExtraHeap, InitLeavesEveryHeapUnallocated) {
    const size_t before = AllocatedBytes();
    Extra_CreateHeap(7, kBig);
    Extra_CreateHeap(200, kBig);
    EXPECT_GE(AllocatedBytes(), before + 2 * kBig);
    Extra_InitHeap();  // releases what exists
    for (int n = 0; n < EXTRA_HEAPS; ++n) EXPECT_EQ(Extra_Heap[n], nullptr) << n;
    EXPECT_LT(AllocatedBytes(), before + kBig / 2);
}

TEST_F(ExtraHeap, StackOrderBytes) {
    Extra_CreateHeap(3, 8);
    Extra_SetHeap(3, 0);
    for (uint32_t b : {1u, 2u, 3u}) Extra_PushByte(b);
    EXPECT_EQ(Extra_EmptyHeap(), 0);
    EXPECT_EQ(Extra_PullByte(), 3);
    EXPECT_EQ(Extra_PullByte(), 2);
    EXPECT_EQ(Extra_PullByte(), 1);
    EXPECT_EQ(Extra_EmptyHeap(), 1);
    EXPECT_EQ(Extra_Head[3], 0u);
}

TEST_F(ExtraHeap, QueueOrderBytes) {
    Extra_CreateHeap(4, 8);
    Extra_SetHeap(4, 1);
    for (uint32_t b : {1u, 2u, 3u}) Extra_PushByte(b);
    EXPECT_EQ(Extra_PullByte(), 1);
    EXPECT_EQ(Extra_PullByte(), 2);
    EXPECT_EQ(Extra_PullByte(), 3);
    EXPECT_EQ(Extra_EmptyHeap(), 1);
    EXPECT_EQ(Extra_Head[4], 3u);
    EXPECT_EQ(Extra_Tail[4], 3u);
}

TEST_F(ExtraHeap, PushByteKeepsLowEightBits) {
    Extra_CreateHeap(0, 4);
    Extra_SetHeap(0, 0);
    Extra_PushByte(0x1FF);
    EXPECT_EQ(Extra_Heap[0][0], 0xFF);
    EXPECT_EQ(Extra_PullByte(), 0xFF);
}

TEST_F(ExtraHeap, WordsAndDoubleWordsAreLittleEndianInEitherOrder) {
    for (uint8_t order : {0, 1}) {
        SCOPED_TRACE(order ? "queue" : "stack");
        Extra_CreateHeap(9, 16);
        Extra_SetHeap(9, order);
        Extra_PushWord(0x1234);
        EXPECT_EQ(Extra_Heap[9][0], 0x34);
        EXPECT_EQ(Extra_Heap[9][1], 0x12);
        EXPECT_EQ(Extra_PullWord(), 0x1234);
        EXPECT_EQ(Extra_EmptyHeap(), 1);

        Extra_PushDWord(305419896u);  // 0x12345678
        const uint32_t at = Extra_Head[9] - 4;
        EXPECT_EQ(Extra_Heap[9][at + 0], 0x78);
        EXPECT_EQ(Extra_Heap[9][at + 1], 0x56);
        EXPECT_EQ(Extra_Heap[9][at + 2], 0x34);
        EXPECT_EQ(Extra_Heap[9][at + 3], 0x12);
        EXPECT_EQ(Extra_PullDWord(), 305419896u);
        EXPECT_EQ(Extra_EmptyHeap(), 1);
        Extra_DestroyHeap(9);
    }
}

TEST_F(ExtraHeap, MixedWidths) {
    // Stack: each value comes back when pulled with its own width, last first.
    Extra_CreateHeap(1, 32);
    Extra_SetHeap(1, 0);
    Extra_PushByte(0xAB);
    Extra_PushWord(0xBEEF);
    Extra_PushDWord(0xDEADC0DE);
    Extra_PushWord(0x10000 + 7);  // only the low 16 bits are kept
    EXPECT_EQ(Extra_PullWord(), 7);
    EXPECT_EQ(Extra_PullDWord(), 0xDEADC0DEu);
    EXPECT_EQ(Extra_PullWord(), 0xBEEF);
    EXPECT_EQ(Extra_PullByte(), 0xAB);
    EXPECT_EQ(Extra_EmptyHeap(), 1);

    // Queue: values come back in push order.
    Extra_SetHeap(1, 1);
    Extra_PushDWord(0xCAFEF00D);
    Extra_PushByte(5);
    Extra_PushWord(0x8001);
    EXPECT_EQ(Extra_PullDWord(), 0xCAFEF00Du);
    EXPECT_EQ(Extra_PullByte(), 5);
    EXPECT_EQ(Extra_PullWord(), 0x8001);
    EXPECT_EQ(Extra_EmptyHeap(), 1);
}

TEST_F(ExtraHeap, HeapsAreIndependentAndSelectionIsGlobal) {
    Extra_CreateHeap(10, 8);
    Extra_CreateHeap(11, 8);
    EXPECT_EQ(Extra_Pointer, 11);  // creation selects the heap
    Extra_SetHeap(10, 0);
    Extra_PushByte(42);
    Extra_SetHeap(11, 0);
    EXPECT_EQ(Extra_EmptyHeap(), 1);
    Extra_PushByte(43);
    Extra_SetHeap(10, 0);
    EXPECT_EQ(Extra_PullByte(), 42);
    Extra_SetHeap(11, 0);
    EXPECT_EQ(Extra_PullByte(), 43);
}

TEST_F(ExtraHeap, CreateKeepsPullOrder) {
    Extra_SetHeap(0, 1);
    Extra_CreateHeap(5, 4);
    EXPECT_EQ(Extra_LIFOorFIFO, 1);
    EXPECT_EQ(Extra_Pointer, 5);
    Extra_SetHeap(5, 0);
    EXPECT_EQ(Extra_LIFOorFIFO, 0);
}

TEST_F(ExtraHeap, DestroyFreesAndKeepsHeadAndTail) {
    Extra_DestroyHeap(123);  // never created: nothing happens
    EXPECT_EQ(Extra_Heap[123], nullptr);
    Extra_CreateHeap(6, 8);
    Extra_SetHeap(6, 1);
    Extra_PushByte(1);
    Extra_PushByte(2);
    Extra_PullByte();
    Extra_DestroyHeap(6);
    EXPECT_EQ(Extra_Heap[6], nullptr);
    EXPECT_EQ(Extra_Head[6], 2u);
    EXPECT_EQ(Extra_Tail[6], 1u);
    Extra_DestroyHeap(6);  // a second time is harmless
    const size_t before = AllocatedBytes();
    Extra_CreateHeap(6, kBig);
    Extra_DestroyHeap(6);
    EXPECT_LT(AllocatedBytes(), before + kBig / 2);
}

TEST_F(ExtraHeap, FloodFillStyleTriples) {
    // Three bytes per cell, sized for the worst case, drained until empty.
    const int cells = 64 * 64;
    Extra_CreateHeap(0, 3 * cells);
    Extra_SetHeap(0, 0);
    for (int i = 0; i < cells; ++i) {
        Extra_PushByte(i % 64);
        Extra_PushByte(i / 64);
        Extra_PushByte(i % 7);
    }
    EXPECT_EQ(Extra_Head[0], 3u * cells);
    int seen = 0;
    while (!Extra_EmptyHeap()) {
        const int k = Extra_PullByte(), y = Extra_PullByte(), x = Extra_PullByte();
        const int i = cells - 1 - seen;
        ASSERT_EQ(x, i % 64);
        ASSERT_EQ(y, i / 64);
        ASSERT_EQ(k, i % 7);
        ++seen;
    }
    EXPECT_EQ(seen, cells);
}

// ---- Guard: operations outside a heap's bounds do nothing ----

TEST_F(ExtraHeap, OverflowIsDropped) {
    Extra_CreateHeap(20, 3);
    Extra_SetHeap(20, 0);
    for (uint32_t b : {1u, 2u, 3u, 4u}) Extra_PushByte(b);
    EXPECT_EQ(Extra_Head[20], 3u);
    EXPECT_EQ(Extra_PullByte(), 3);  // the fourth byte was never stored
    // A value that does not fit whole is not stored in part either.
    Extra_PushWord(0xAAAA);
    EXPECT_EQ(Extra_Head[20], 2u);
    Extra_PushDWord(0xBBBBBBBB);
    EXPECT_EQ(Extra_Head[20], 2u);
    EXPECT_EQ(Extra_PullWord(), 0x0201);
}

TEST_F(ExtraHeap, UnderflowReturnsZeroAndKeepsState) {
    for (uint8_t order : {0, 1}) {
        SCOPED_TRACE(order ? "queue" : "stack");
        Extra_CreateHeap(21, 8);
        Extra_SetHeap(21, order);
        EXPECT_EQ(Extra_PullByte(), 0);
        EXPECT_EQ(Extra_PullDWord(), 0u);
        EXPECT_EQ(Extra_Head[21], 0u);
        EXPECT_EQ(Extra_Tail[21], 0u);
        Extra_PushByte(9);
        EXPECT_EQ(Extra_PullWord(), 0);  // one byte held, two asked: nothing is taken
        EXPECT_EQ(Extra_PullByte(), 9);
        EXPECT_EQ(Extra_EmptyHeap(), 1);
        Extra_DestroyHeap(21);
    }
}

TEST_F(ExtraHeap, UnknownHeapIsInert) {
    Extra_SetHeap(77, 0);
    Extra_PushByte(1);
    Extra_PushDWord(2);
    EXPECT_EQ(Extra_Head[77], 0u);
    EXPECT_EQ(Extra_PullByte(), 0);
    EXPECT_EQ(Extra_EmptyHeap(), 1);
    // A destroyed heap whose head and tail were left apart still counts as empty, so a
    // drain loop over it ends.
    Extra_CreateHeap(78, 4);
    Extra_PushByte(1);
    Extra_DestroyHeap(78);
    Extra_SetHeap(78, 0);
    EXPECT_EQ(Extra_EmptyHeap(), 1);
    EXPECT_EQ(Extra_PullByte(), 0);
}

TEST_F(ExtraHeap, RecreatingReplacesTheBufferWithoutLeaking) {
    const size_t before = AllocatedBytes();
    Extra_CreateHeap(30, kBig);
    Extra_PushByte(5);
    Extra_CreateHeap(30, 64);  // the old buffer is released
    EXPECT_LT(AllocatedBytes(), before + kBig / 2);
    EXPECT_EQ(Extra_Head[30], 0u);
    EXPECT_EQ(Extra_HeapSize[30], 64u);
    Extra_SetHeap(30, 0);
    for (int i = 0; i < 64; ++i) Extra_PushByte(i);
    EXPECT_EQ(Extra_Head[30], 64u);
}

TEST_F(ExtraHeap, ZeroSizedHeapExistsButHoldsNothing) {
    Extra_CreateHeap(31, 0);
    EXPECT_NE(Extra_Heap[31], nullptr);
    Extra_SetHeap(31, 0);
    Extra_PushByte(1);
    EXPECT_EQ(Extra_EmptyHeap(), 1);
}

}  // namespace
