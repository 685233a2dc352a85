// Utility module figures: the per-object matrix chain of the board scene, the sorts and
// the byte heaps. Prints "name: value unit" lines.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "extra/extra.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts the span from a to b into seconds as a double.
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Volatile sinks: the timed loops store their results here so the compiler cannot drop the work as
// unused.
volatile float g_floatSink;
volatile uint32_t g_intSink;

// The transforms the scene applies to every face each frame: three rotations, two
// translations, then model, view and projection products.
void MatrixChain() {
    // 64 * 64 cells with six faces each gives 24576 objects per frame.
    constexpr int kObjects = 64 * 64 * 6;  // 24576 faces on the largest board
    constexpr int kFrames = 40;
    float view[16], proj[16], world[16];
    float eye[4] = {0, 0, -40, 0}, centre[4] = {0, 0, 0, 0}, up[4] = {0, 1, 0, 0};
    Extra_LookAt(view, eye, centre, up);
    Extra_Perspective(proj, 45.0f, 1.0f, 0.1f, 256.0f);
    Extra_Identity(world);
    Extra_RotateX(world, world, 10.0f);
    struct Obj {
        float model[16], mvp[16];
    };
    std::vector<Obj> objs(kObjects);
    float acc = 0;
    const auto t0 = Clock::now();
    for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < kObjects; ++i) {
            Obj& o = objs[i];
            Extra_Identity(o.model);
            // The X angle cycles through 0..359 by object index, while the Y angle advances once
            // per frame, so no two frames repeat.
            Extra_RotateX(o.model, o.model, float(i % 360));
            Extra_RotateY(o.model, o.model, float(f));
            Extra_RotateZ(o.model, o.model, 90.0f);
            Extra_TranslateX(o.model, o.model, float(i % 64));
            // 384 is 64 * 6, so i / 384 runs 0..63 like a row index, and i % 64 above gives the
            // column; object 24575 lands at column 63, row 63.
            Extra_TranslateY(o.model, o.model, float(i / 384));
            // The products go world, then view, then projection, each into the object's own
            // matrices.
            Extra_Multiply(o.model, world, o.model);
            Extra_Multiply(o.mvp, view, o.model);
            Extra_Multiply(o.mvp, proj, o.mvp);
            // Summing one element of every result keeps the products in use.
            acc += o.mvp[3];
        }
    }
    const double s = Seconds(t0, Clock::now());
    g_floatSink = acc;
    // Dividing by frames times objects gives the cost of one chain; for example, 1 s over 40 *
    // 24576 = 983040 chains prints about 1017.3 ns.
    std::printf("extra_matrix_chain_per_object: %.1f ns\n", s / (double(kFrames) * kObjects) * 1e9);
    std::printf("extra_matrix_chain_24576_objects: %.3f ms\n", s / kFrames * 1e3);

    float a[16], b[16], d[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = float(i) * 0.25f;
        b[i] = float(16 - i) * 0.5f;
    }
    constexpr int kProducts = 2000000;
    const auto t1 = Clock::now();
    for (int i = 0; i < kProducts; ++i) {
        Extra_Multiply(d, a, b);
        // Feeding one product element back into a makes each product depend on the last one, and
        // the 1e-3 factor keeps the fed-back values small.
        a[i & 15] = d[(i + 5) & 15] * 1e-3f;
    }
    g_floatSink = d[0];
    std::printf("extra_multiply: %.1f ns\n", Seconds(t1, Clock::now()) / kProducts * 1e9);
}

void Sorts() {
    struct Sorter {
        const char* name;
        void (*fn)(int32_t*, uint16_t);
        uint16_t n;
    };
    // The quadratic sorts get 4096 values and the n log n ones 65535, the most a uint16_t count
    // can hold.
    const Sorter sorters[] = {
        {"selection", Extra_SelectionSort, 4096}, {"insert", Extra_InsertSort, 4096},
        {"bubble", Extra_BubbleSort, 4096},       {"heap", Extra_HeapSort, 65535},
        {"merge", Extra_MergeSort, 65535},        {"quick", Extra_QuickSort, 65535},
        {"cruiser", Extra_CruiserSort, 1000},
    };
    // A fixed seed means every run sorts the same values.
    std::mt19937 rng(1);
    for (const Sorter& s : sorters) {
        std::vector<int32_t> v(s.n);
        // The conversion from the 32-bit draw gives negative values as well as positive ones.
        for (auto& x : v) x = int32_t(rng());
        const auto t0 = Clock::now();
        s.fn(v.data(), s.n);
        const double sec = Seconds(t0, Clock::now());
        g_intSink = uint32_t(v[s.n / 2]);
        // A failed sort still prints its time on the next line, so the failure line must be looked
        // for.
        if (!std::is_sorted(v.begin(), v.end())) std::printf("extra_sort_%s_random_%u: failed\n", s.name, s.n);
        std::printf("extra_sort_%s_random_%u: %.3f ms\n", s.name, unsigned(s.n), sec * 1e3);
    }
    // Already ascending input 0..65534 is timed on its own, apart from the random cases.
    std::vector<int32_t> v(65535);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int32_t(i);
    const auto t0 = Clock::now();
    Extra_QuickSort(v.data(), uint16_t(v.size()));
    std::printf("extra_sort_quick_sorted_65535: %.3f ms\n", Seconds(t0, Clock::now()) * 1e3);
}

void Heaps() {
    // 16777216 bytes, pushed and then pulled.
    constexpr uint32_t kBytes = 1u << 24;
    Extra_InitHeap();
    Extra_CreateHeap(0, kBytes);
    // Heap 0 is set up by these three calls before the first push.
    Extra_SetHeap(0, 0);
    uint32_t acc = 0;
    const auto t0 = Clock::now();
    for (uint32_t i = 0; i < kBytes; ++i) Extra_PushByte(i);
    while (!Extra_EmptyHeap()) acc += Extra_PullByte();
    const double s = Seconds(t0, Clock::now());
    g_intSink = acc;
    // The time covers one push plus one pull per byte.
    std::printf("extra_heap_byte_push_pull: %.2f ns\n", s / kBytes * 1e9);
    Extra_DestroyHeap(0);
}

}  // namespace

int main() {
    MatrixChain();
    Sorts();
    Heaps();
    return 0;
}
