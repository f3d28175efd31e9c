// The main of every benchmark program: the library installed as a host would, and the system
// allocator's adaptive mmap threshold settled, so that no contender's figures depend on which
// one ran before it.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <zrcore/zrcore.h>

// A program that registers its benchmarks at run time defines this.
void ZrBenchRegister() __attribute__((weak));

int main(int argc, char** argv) {
  CORE_LibInstall();
  void* volatile settle = std::malloc(30 << 20);
  std::free(settle);
  benchmark::Initialize(&argc, argv);
  if (ZrBenchRegister) ZrBenchRegister();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
