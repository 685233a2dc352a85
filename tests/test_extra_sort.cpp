// labels: threads
// The seven sorts against std::sort on a table of inputs, their public step functions,
// the merge sort's use of heap 255, and the stack depth of the recursive sorts (run on a
// thread with a deliberately small stack).
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "extra/extra.h"

namespace {

struct Sorter {
    const char* name;
    void (*fn)(int32_t*, uint16_t);
    uint16_t maxN;  // sorts that are quadratic or worse on some inputs get smaller ones
                    // (quicksort at full size is covered by the stack-depth test below)
};

const Sorter kSorters[] = {
    {"Selection", Extra_SelectionSort, 2000}, {"Insert", Extra_InsertSort, 2000}, {"Bubble", Extra_BubbleSort, 2000},
    {"Heap", Extra_HeapSort, 65535},          {"Merge", Extra_MergeSort, 65535},  {"Quick", Extra_QuickSort, 4095},
    {"Cruiser", Extra_CruiserSort, 300},
};

std::vector<int32_t> Random(size_t n, uint32_t seed, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(lo, hi);
    std::vector<int32_t> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

struct Input {
    std::string name;
    std::vector<int32_t> values;
};

std::vector<Input> InputsUpTo(size_t maxN) {
    std::vector<Input> in;
    in.push_back({"worked", {5, -3, 9, -3, 0}});
    in.push_back({"one", {42}});
    in.push_back({"two_swapped", {2, 1}});
    in.push_back({"extremes", {INT32_MAX, INT32_MIN, 0, -1, INT32_MAX, INT32_MIN}});
    for (size_t n : {size_t(3), size_t(17), size_t(255), maxN}) {
        if (n > maxN) continue;
        const std::string s = std::to_string(n);
        std::vector<int32_t> sorted(n);
        for (size_t i = 0; i < n; ++i) sorted[i] = int32_t(i) * 3 - 100;
        in.push_back({"sorted" + s, sorted});
        in.push_back({"reversed" + s, std::vector<int32_t>(sorted.rbegin(), sorted.rend())});
        in.push_back({"equal" + s, std::vector<int32_t>(n, 7)});
        in.push_back({"dups" + s, Random(n, uint32_t(n), -3, 3)});
        in.push_back({"random" + s, Random(n, uint32_t(n) + 99)});
    }
    return in;
}

TEST(ExtraSort, MatchesStdSortOnEveryInput) {
    for (const Sorter& s : kSorters) {
        for (const Input& in : InputsUpTo(s.maxN)) {
            SCOPED_TRACE(std::string(s.name) + " " + in.name);
            // Exactly n elements on the heap: AddressSanitizer reports any access to a[n].
            auto a = std::make_unique<int32_t[]>(in.values.size());
            std::copy(in.values.begin(), in.values.end(), a.get());
            s.fn(a.get(), uint16_t(in.values.size()));
            std::vector<int32_t> want = in.values;
            std::sort(want.begin(), want.end());
            ASSERT_TRUE(std::equal(want.begin(), want.end(), a.get()));
        }
    }
}

TEST(ExtraSort, WorkedExample) {
    for (const Sorter& s : kSorters) {
        int32_t a[5] = {5, -3, 9, -3, 0};
        s.fn(a, 5);
        EXPECT_EQ(std::vector<int32_t>(a, a + 5), (std::vector<int32_t>{-3, -3, 0, 5, 9})) << s.name;
    }
}

TEST(ExtraSort, CountZeroTouchesNothing) {
    // A count of 0 must not turn into 65535 elements through n - 1: the sort gets a
    // one-element allocation (any access past it is reported) and must leave it alone.
    for (const Sorter& s : kSorters) {
        auto a = std::make_unique<int32_t[]>(1);
        a[0] = 12345;
        Extra_SetHeap(17, 1);
        s.fn(a.get(), 0);
        EXPECT_EQ(a[0], 12345) << s.name;
        EXPECT_EQ(Extra_Pointer, 17) << s.name;  // not even the heap selection changes
        s.fn(nullptr, 0);
    }
}

TEST(ExtraSort, NeighboursOfTheRangeAreUntouched) {
    for (const Sorter& s : kSorters) {
        std::vector<int32_t> buf = {INT32_MIN, 4, 1, 3, 2, INT32_MIN};
        s.fn(buf.data() + 1, 4);
        EXPECT_EQ(buf, (std::vector<int32_t>{INT32_MIN, 1, 2, 3, 4, INT32_MIN})) << s.name;
    }
}

// ---- Step functions ----

TEST(ExtraSort, MakeHeapSiftsDownThroughTheOddRoot) {
    // Node 0's children are 1 and 2; node 1's are 2 and 3.
    int32_t a[4] = {1, 5, 3, 4};
    Extra_MakeHeap(a, 0, 3);  // 5 moves up, then 1 sinks below node 1 towards the larger 4
    EXPECT_EQ(std::vector<int32_t>(a, a + 4), (std::vector<int32_t>{5, 4, 3, 1}));
    int32_t b[3] = {2, 2, 9};
    Extra_MakeHeap(b, 0, 1);  // 9 is past `last` and stays out; equal children keep the parent
    EXPECT_EQ(std::vector<int32_t>(b, b + 3), (std::vector<int32_t>{2, 2, 9}));
}

TEST(ExtraSort, MakeDivideAndMakeCruiserSortOnlyTheirRange) {
    for (auto fn : {Extra_MakeDivide, Extra_MakeCruiser}) {
        std::vector<int32_t> v = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        fn(v.data(), 2, 6);
        EXPECT_EQ(v, (std::vector<int32_t>{9, 8, 3, 4, 5, 6, 7, 2, 1, 0}));
        fn(v.data(), 4, 4);  // a single element
        EXPECT_EQ(v[4], 5);
    }
}

class ExtraMergeHeap : public testing::Test {
protected:
    void SetUp() override { Extra_InitHeap(); }
    void TearDown() override {
        for (int n = 0; n < EXTRA_HEAPS; ++n) Extra_DestroyHeap(uint8_t(n));
    }
};

TEST_F(ExtraMergeHeap, MakeMergePushesRangesInPreOrder) {
    Extra_CreateHeap(50, 64);
    Extra_SetHeap(50, 1);  // read back in push order
    Extra_MakeMerge(0, 5);
    std::vector<uint16_t> got;
    while (!Extra_EmptyHeap()) got.push_back(Extra_PullWord());
    // [0,5) splits at 2: [0,2) at 1; [2,5) at 3: [3,5) at 4.
    EXPECT_EQ(got, (std::vector<uint16_t>{0, 2, 5, 0, 1, 2, 2, 3, 5, 3, 4, 5}));
}

TEST_F(ExtraMergeHeap, CreatesAndDestroysHeap255) {
    std::vector<int32_t> v = Random(1000, 5);
    Extra_SetHeap(3, 1);
    Extra_MergeSort(v.data(), uint16_t(v.size()));
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(Extra_Heap[255], nullptr);
    EXPECT_EQ(Extra_Pointer, 255);
    EXPECT_EQ(Extra_LIFOorFIFO, 0);
}

TEST_F(ExtraMergeHeap, UsesAnExistingHeap255AndLeavesWhatItHeldAlone) {
    // Heap 255 already holds six unrelated bytes that look like a huge range; the sort
    // must not take them for work and must not create the heap again.
    Extra_CreateHeap(255, 6 + 6 * 100);
    Extra_SetHeap(255, 0);
    Extra_PushWord(0);
    Extra_PushWord(30000);
    Extra_PushWord(60000);
    std::vector<int32_t> v = Random(100, 6);
    Extra_MergeSort(v.data(), uint16_t(v.size()));
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(Extra_Heap[255], nullptr);
    EXPECT_EQ(Extra_Head[255], 6u);  // the head it started from: the same heap was used
}

TEST_F(ExtraMergeHeap, ReplacesAnExistingHeap255ThatIsTooSmall) {
    Extra_CreateHeap(255, 10);
    std::vector<int32_t> v = Random(500, 7);
    Extra_MergeSort(v.data(), uint16_t(v.size()));
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(Extra_Heap[255], nullptr);
}

// ---- Stack depth ----

// Runs fn on a thread whose stack is far too small for recursion as deep as the input
// is long; an unbounded recursion crashes the test process.
void OnSmallStack(void (*fn)(void*), void* arg) {
    struct Call {
        void (*fn)(void*);
        void* arg;
    } call{fn, arg};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, &attr,
                  [](void* p) -> void* {
                      auto* c = static_cast<Call*>(p);
                      c->fn(c->arg);
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

struct Job {
    void (*sort)(int32_t*, uint16_t);
    std::vector<int32_t>* v;
};

void RunJob(void* p) {
    auto* j = static_cast<Job*>(p);
    j->sort(j->v->data(), uint16_t(j->v->size()));
}

TEST(ExtraSortDepth, QuickSortOnLargestLopsidedInputs) {
    // With the first element as pivot, sorted and reversed input split every range into
    // one element and the rest: 65534 levels if the larger part were recursed into.
    const size_t n = 65535;
    std::vector<Input> inputs;
    std::vector<int32_t> asc(n);
    for (size_t i = 0; i < n; ++i) asc[i] = int32_t(i);
    inputs.push_back({"sorted", asc});
    inputs.push_back({"reversed", std::vector<int32_t>(asc.rbegin(), asc.rend())});
    inputs.push_back({"equal", std::vector<int32_t>(n, 1)});
    for (Input& in : inputs) {
        SCOPED_TRACE(in.name);
        std::vector<int32_t> want = in.values;
        std::sort(want.begin(), want.end());
        Job job{Extra_QuickSort, &in.values};
        OnSmallStack(RunJob, &job);
        EXPECT_EQ(in.values, want);
    }
}

TEST(ExtraSortDepth, RecursiveSortsOnSmallStack) {
    // Stooge sort's depth is log base 1.5 of n whatever the input; merge and heap sort
    // recurse log2(n) deep. Sizes are chosen to finish fast.
    struct Case {
        void (*sort)(int32_t*, uint16_t);
        size_t n;
    };
    const Case cases[] = {{Extra_CruiserSort, 400}, {Extra_MergeSort, 65535}, {Extra_HeapSort, 65535}};
    for (const Case& c : cases) {
        for (bool reversed : {false, true}) {
            std::vector<int32_t> v(c.n);
            for (size_t i = 0; i < c.n; ++i) v[i] = reversed ? int32_t(c.n - i) : int32_t(i);
            std::vector<int32_t> want = v;
            std::sort(want.begin(), want.end());
            Job job{c.sort, &v};
            OnSmallStack(RunJob, &job);
            EXPECT_EQ(v, want) << c.n;
            Extra_DestroyHeap(255);
        }
    }
}

}  // namespace
