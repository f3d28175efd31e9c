// The checked allocator against calloc/free, block by block.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <zrcore/zrcore.h>

namespace {

// Times allocating 256 blocks of one size and then freeing them in allocation order, so a whole
// batch is live at once.
constexpr int kBatch = 256;

void NewDispose_zr(benchmark::State& state) {
  unsigned size = unsigned(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& b : blocks) b = PTR_New(size);
    // Makes the pointers count as used, so the compiler cannot drop the allocations.
    benchmark::DoNotOptimize(blocks);
    for (void* b : blocks) PTR_Dispose(b);
  }
  // One item is an allocation together with its release.
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void NewDispose_calloc(benchmark::State& state) {
  size_t size = size_t(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& b : blocks) b = std::calloc(1, size);
    benchmark::DoNotOptimize(blocks);
    for (void* b : blocks) std::free(b);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Sizes run 16, 64, 256, 1024 and 4096 bytes.
BENCHMARK(NewDispose_zr)->Name("NewDispose/zr")->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(NewDispose_calloc)->Name("NewDispose/calloc")->RangeMultiplier(4)->Range(16, 4096);

}  // namespace
