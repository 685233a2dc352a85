// Seven in-place ascending sorts of 32-bit signed integers. Counts are 16-bit; indexes
// are computed in 32 bits internally so that lo - 1, hi + 1 and 2k never wrap.
#include "extra/extra.h"

#include <cstdlib>
#include <utility>

void Extra_SelectionSort(int32_t* a, uint16_t n) {
    for (int32_t i = 0; i < n; ++i) {
        int32_t best = i;
        for (int32_t k = i + 1; k < n; ++k)
            if (a[k] < a[best]) best = k;
        std::swap(a[i], a[best]);
    }
}

void Extra_InsertSort(int32_t* a, uint16_t n) {
    for (int32_t i = 1; i < n; ++i) {
        const int32_t v = a[i];
        int32_t k = i;
        for (; k > 0 && a[k - 1] > v; --k) a[k] = a[k - 1];
        a[k] = v;
    }
}

void Extra_BubbleSort(int32_t* a, uint16_t n) {
    // Every pass runs, even when the previous one exchanged nothing.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j + 1 < n - i; ++j)
            if (a[j] > a[j + 1]) std::swap(a[j], a[j + 1]);
}

// ---- Heap sort ----
// Node 0 has children 1 and 2; every other node k has children 2k and 2k + 1, so the
// nodes from 1 up form an ordinary one-based heap under node 0.

void Extra_MakeHeap(int32_t* a, uint16_t i, uint16_t last) {
    int32_t k = i;
    for (;;) {
        const int32_t l = (k == 0) ? 1 : 2 * k;
        const int32_t r = l + 1;
        int32_t top = k;
        if (l <= last && a[l] > a[top]) top = l;
        if (r <= last && a[r] > a[top]) top = r;
        if (top == k) return;
        std::swap(a[k], a[top]);
        k = top;
    }
}

void Extra_HeapSort(int32_t* a, uint16_t n) {
    if (n == 0) return;  // n - 1 would wrap to 65535
    const uint16_t last = static_cast<uint16_t>(n - 1);
    for (int32_t i = last / 2; i >= 0; --i) Extra_MakeHeap(a, static_cast<uint16_t>(i), last);
    for (int32_t k = last; k >= 1; --k) {
        std::swap(a[0], a[k]);
        Extra_MakeHeap(a, 0, static_cast<uint16_t>(k - 1));
    }
}

// ---- Merge sort over a work list on heap 255 ----

void Extra_MakeMerge(uint16_t lo, uint16_t hi) {
    if (hi <= lo || hi - lo <= 1) return;
    const uint16_t mid = static_cast<uint16_t>((static_cast<uint32_t>(lo) + hi) / 2);
    Extra_PushWord(lo);
    Extra_PushWord(mid);
    Extra_PushWord(hi);
    Extra_MakeMerge(lo, mid);
    Extra_MakeMerge(mid, hi);
}

void Extra_MergeSort(int32_t* a, uint16_t n) {
    if (n == 0) return;
    int32_t* work = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * n));
    if (work == nullptr) return;

    // The work list holds n - 1 triples of words. An existing heap 255 is used when it has
    // that much room above what it already holds; otherwise a fresh one is made (it is
    // destroyed at the end either way).
    constexpr uint8_t kHeap = 255;
    const uint32_t need = 6u * (n - 1u);
    if (Extra_Heap[kHeap] == nullptr || Extra_Head[kHeap] > Extra_HeapSize[kHeap] ||
        Extra_HeapSize[kHeap] - Extra_Head[kHeap] < need)
        Extra_CreateHeap(kHeap, 6u * n);
    Extra_SetHeap(kHeap, 0);

    // Only our own triples are taken off: whatever the heap held below them is not
    // mistaken for ranges of this array.
    const uint32_t base = Extra_Head[kHeap];
    Extra_MakeMerge(0, n);
    while (Extra_Heap[kHeap] != nullptr && Extra_Head[kHeap] >= base + 6) {
        const uint32_t hi = Extra_PullWord();
        const uint32_t mid = Extra_PullWord();
        const uint32_t lo = Extra_PullWord();
        if (!(lo < mid && mid < hi && hi <= n)) continue;
        uint32_t i = lo, j = mid;
        for (uint32_t k = lo; k < hi; ++k) {
            if (i < mid && (j >= hi || a[i] <= a[j]))
                work[k] = a[i++];
            else
                work[k] = a[j++];
        }
        for (uint32_t k = lo; k < hi; ++k) a[k] = work[k];
    }

    std::free(work);
    Extra_DestroyHeap(kHeap);
}

// ---- Quicksort ----

namespace {
// Hoare partition around p = a[lo]; returns j with a[lo..j] <= p <= a[j+1..hi].
int32_t Divide(int32_t* a, int32_t lo, int32_t hi) {
    const int32_t p = a[lo];
    int32_t i = lo - 1;
    int32_t j = hi + 1;
    for (;;) {
        do --j;
        while (a[j] > p);
        do ++i;
        while (a[i] < p);
        if (i >= j) return j;
        std::swap(a[i], a[j]);
    }
}
}  // namespace

void Extra_MakeDivide(int32_t* a, uint16_t lo16, uint16_t hi16) {
    int32_t lo = lo16, hi = hi16;
    // Recurse into the smaller part and loop on the larger one: the recursion depth stays
    // below log2(n) even when every partition is as lopsided as can be (sorted input).
    while (lo < hi) {
        const int32_t j = Divide(a, lo, hi);
        if (j - lo < hi - (j + 1)) {
            Extra_MakeDivide(a, static_cast<uint16_t>(lo), static_cast<uint16_t>(j));
            lo = j + 1;
        } else {
            Extra_MakeDivide(a, static_cast<uint16_t>(j + 1), static_cast<uint16_t>(hi));
            hi = j;
        }
    }
}

void Extra_QuickSort(int32_t* a, uint16_t n) {
    if (n == 0) return;  // n - 1 would wrap to 65535
    Extra_MakeDivide(a, 0, static_cast<uint16_t>(n - 1));
}

// ---- Stooge sort ----
// Each level works on two thirds of its range, so the depth is log base 1.5 of n:
// about 27 levels for 65535 elements. Plain recursion is therefore safe; it is the
// running time (n to the power 2.71) that limits this sort to small arrays.

void Extra_MakeCruiser(int32_t* a, uint16_t lo16, uint16_t hi16) {
    const int32_t i = lo16, j = hi16;
    if (j < i) return;
    if (a[i] > a[j]) std::swap(a[i], a[j]);
    if (i + 1 < j) {
        const int32_t t = (j - i + 1) / 3;
        Extra_MakeCruiser(a, static_cast<uint16_t>(i), static_cast<uint16_t>(j - t));
        Extra_MakeCruiser(a, static_cast<uint16_t>(i + t), static_cast<uint16_t>(j));
        Extra_MakeCruiser(a, static_cast<uint16_t>(i), static_cast<uint16_t>(j - t));
    }
}

void Extra_CruiserSort(int32_t* a, uint16_t n) {
    if (n == 0) return;  // n - 1 would wrap to 65535
    Extra_MakeCruiser(a, 0, static_cast<uint16_t>(n - 1));
}
