// Dynamic arrays against std::vector (appends) and std::sort / qsort (sorting).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

// ---- appends ----

void ArrayAddZr(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    // Creation and disposal sit inside the timed loop, so an iteration pays for all the growth
    // from a new array; the vector below is scoped to its iteration to the same effect.
    Array* a = ARRAY_New();
    for (int i = 0; i < n; i++) ARRAY_AddElt(a, i);
    benchmark::DoNotOptimize(a->buf);
    ARRAY_Dispose(a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ArrayAddStd(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    std::vector<intptr_t> v;
    for (int i = 0; i < n; i++) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

#define ADD_SIZES \
  Arg(10000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(ArrayAddZr)->Name("ArrayAdd/zr")->ADD_SIZES;
BENCHMARK(ArrayAddStd)->Name("ArrayAdd/std")->ADD_SIZES;

// ---- sorting ----

enum Pattern { kRandom, kSorted, kReverse, kFew };
constexpr int kSortLen = 1000000;

// Builds a pattern's input on first use and keeps it for the whole run; an empty vector marks one
// not built yet. The seed is fixed, so the contenders sort the same values. Callers copy the
// result, since they sort in place.
const std::vector<intptr_t>& Input(Pattern p) {
  static std::vector<intptr_t> inputs[4];
  std::vector<intptr_t>& v = inputs[p];
  if (v.empty()) {
    std::mt19937_64 rng(42);
    v.resize(kSortLen);
    for (int i = 0; i < kSortLen; i++) {
      switch (p) {
        case kRandom:
          // The shift clears the top bit, so the value fits a signed 64-bit integer without
          // turning negative.
          v[i] = intptr_t(rng() >> 1);
          break;
        case kSorted:
          v[i] = i;
          break;
        case kReverse:
          v[i] = kSortLen - i;
          break;
        case kFew:
          // Sixteen distinct values over a million elements, so about 62500 equal ones per value.
          v[i] = intptr_t(rng() % 16);
          break;
      }
    }
  }
  return v;
}

// The one comparison every contender calls through a pointer.
int Compare(intptr_t a, intptr_t b) {
  // Two comparisons instead of a subtraction, which could overflow or lose its sign when narrowed
  // to int: 3 and 7 give 0 - 1 = -1.
  return (a > b) - (a < b);
}
int QsortCompare(const void* a, const void* b) {
  return Compare(*static_cast<const intptr_t*>(a), *static_cast<const intptr_t*>(b));
}
// Read through a volatile so that no contender gets it inlined.
ArrayCmpProc volatile compareProc = Compare;

void SortZr(benchmark::State& state, Pattern p) {
  const std::vector<intptr_t>& in = Input(p);
  Array* a = ARRAY_NewSetLen(kSortLen);
  ArrayCmpProc cmp = compareProc;
  for (auto _ : state) {
    // Without this untimed refill the second iteration would sort what the first left sorted. The
    // array and the input both hold kSortLen elements, so the copy fits.
    state.PauseTiming();
    std::memcpy(a->buf, in.data(), in.size() * sizeof(intptr_t));
    state.ResumeTiming();
    ARRAY_SortDS(a, cmp, nullptr);
    benchmark::ClobberMemory();
  }
  ARRAY_Dispose(a);
}

void SortStd(benchmark::State& state, Pattern p) {
  std::vector<intptr_t> v;
  ArrayCmpProc cmp = compareProc;
  for (auto _ : state) {
    state.PauseTiming();
    v = Input(p);
    state.ResumeTiming();
    // std::sort needs a strict "less than", so equal elements, where cmp gives 0, must yield
    // false.
    std::sort(v.begin(), v.end(), [cmp](intptr_t a, intptr_t b) { return cmp(a, b) < 0; });
    benchmark::ClobberMemory();
  }
}

void SortStdPlain(benchmark::State& state, Pattern p) {
  std::vector<intptr_t> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = Input(p);
    state.ResumeTiming();
    // The built-in comparison can be inlined here, so the gap to SortStd is the cost of calling
    // through a pointer.
    std::sort(v.begin(), v.end());
    benchmark::ClobberMemory();
  }
}

void SortQsort(benchmark::State& state, Pattern p) {
  std::vector<intptr_t> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = Input(p);
    state.ResumeTiming();
    std::qsort(v.data(), v.size(), sizeof(intptr_t), QsortCompare);
    benchmark::ClobberMemory();
  }
}

// The pattern is both the capture's name and the argument passed. The last statement has no
// semicolon; the line using the macro supplies it.
#define SORT_BENCH(pattern, name)                   \
  BENCHMARK_CAPTURE(SortZr, pattern, pattern)       \
      ->Name("ArraySort/zr/" name)                  \
      ->Unit(benchmark::kMillisecond);              \
  BENCHMARK_CAPTURE(SortStd, pattern, pattern)      \
      ->Name("ArraySort/std/" name)                 \
      ->Unit(benchmark::kMillisecond);              \
  BENCHMARK_CAPTURE(SortStdPlain, pattern, pattern) \
      ->Name("ArraySort/stdplain/" name)            \
      ->Unit(benchmark::kMillisecond);              \
  BENCHMARK_CAPTURE(SortQsort, pattern, pattern)    \
      ->Name("ArraySort/qsort/" name)               \
      ->Unit(benchmark::kMillisecond)

SORT_BENCH(kRandom, "random");
SORT_BENCH(kSorted, "sorted");
SORT_BENCH(kReverse, "reverse");
SORT_BENCH(kFew, "few");

}  // namespace
