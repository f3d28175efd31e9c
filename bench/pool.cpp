// Fragment pools of 24-byte elements against malloc/free and boost::pool.
//   PoolFill: five million allocations, all freed in random order, five million again.
//   PoolChurn: a live set of N elements (made untimed), then five million steps that each
//   free a random member and allocate its replacement.
// Every allocated element gets one word written into it, as a user would. Our pool runs with
// 4096 elements per fragment and never releases empty fragments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include <boost/pool/pool.hpp>

#include <zrcore/zrcore.h>

namespace {

constexpr int kElt = 24;
constexpr int kCount = 5000000;
constexpr int kSteps = 5000000;

struct Zr {
  Pool* pool;
  Zr() {
    PoolInfo info = {kElt, 4096, 4096, -1};
    pool = POOL_New(&info);
  }
  ~Zr() { POOL_Dispose(pool); }
  void* New() { return POOL_NewPtr(pool); }
  void Free(void* p) { POOL_DisposePtr(pool, p); }
};

struct Malloc {
  void* New() { return std::malloc(kElt); }
  void Free(void* p) { std::free(p); }
};

struct Boost {
  boost::pool<> pool{kElt};
  void* New() { return pool.malloc(); }
  void Free(void* p) { pool.free(p); }
};

const std::vector<int>& FreeOrder() {
  static std::vector<int> order = [] {
    std::vector<int> v(kCount);
    std::iota(v.begin(), v.end(), 0);
    std::shuffle(v.begin(), v.end(), std::mt19937(99));
    return v;
  }();
  return order;
}

// Random members of a live set of n, one per churn step.
const std::vector<int>& Victims(int n) {
  static std::vector<int> v;
  static int made = 0;
  if (made != n) {
    std::mt19937 rng(n);
    v.resize(kSteps);
    for (int& x : v) x = int(rng() % unsigned(n));
    made = n;
  }
  return v;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

inline void* Touch(void* p, intptr_t i) {
  *static_cast<intptr_t*>(p) = i;
  return p;
}

template <class T>
void Fill(benchmark::State& state) {
  const std::vector<int>& order = FreeOrder();
  std::vector<void*> elts(kCount);
  for (auto _ : state) {
    auto* impl = new T;
    auto t0 = Clock::now();
    for (int i = 0; i < kCount; ++i) elts[i] = Touch(impl->New(), i);
    for (int i : order) impl->Free(elts[i]);
    for (int i = 0; i < kCount; ++i) elts[i] = Touch(impl->New(), i);
    state.SetIterationTime(Since(t0));
    for (void* p : elts) impl->Free(p);
    delete impl;
  }
  state.SetItemsProcessed(state.iterations() * 3 * kCount);
}

template <class T>
void Churn(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<int>& victims = Victims(n);
  std::vector<void*> live(n);
  for (auto _ : state) {
    auto* impl = new T;
    for (int i = 0; i < n; ++i) live[i] = Touch(impl->New(), i);
    auto t0 = Clock::now();
    for (int s = 0; s < kSteps; ++s) {
      int j = victims[s];
      impl->Free(live[j]);
      live[j] = Touch(impl->New(), s);
    }
    state.SetIterationTime(Since(t0));
    for (void* p : live) impl->Free(p);
    delete impl;
  }
  state.SetItemsProcessed(state.iterations() * 2 * kSteps);
}

void Common(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(Fill<Zr>)->Name("PoolFill/zr")->Apply(Common);
BENCHMARK(Fill<Malloc>)->Name("PoolFill/malloc")->Apply(Common);
BENCHMARK(Fill<Boost>)->Name("PoolFill/boost")->Apply(Common);
BENCHMARK(Churn<Zr>)->Name("PoolChurn/zr")->Arg(1000)->Arg(100000)->Apply(Common);
BENCHMARK(Churn<Malloc>)->Name("PoolChurn/malloc")->Arg(1000)->Arg(100000)->Apply(Common);
BENCHMARK(Churn<Boost>)->Name("PoolChurn/boost")->Arg(1000)->Arg(100000)->Apply(Common);

}  // namespace
