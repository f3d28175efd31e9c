// What arming a catching frame costs, against the alternatives a C or C++ program has.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <csignal>
#include <stdexcept>

#include <zrcore/zrcore.h>

namespace {

__attribute__((noinline)) int Work(int x) {
  benchmark::DoNotOptimize(x);
  return x + 1;
}

// A function with a catching frame around a call that does not raise.
__attribute__((noinline)) int Guarded_zr(int x) {
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Bench");
  volatile int r = 0;
  ERR_TRY(fr) {
    r = Work(x);
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return r;
}

// The same with the signal mask saved at every arming (a system call each time).
__attribute__((noinline)) int Guarded_masksave(int x) {
  sigjmp_buf buf;
  volatile int r = 0;
  if (sigsetjmp(buf, 1) == 0) r = Work(x);
  return r;
}

__attribute__((noinline)) int Guarded_setjmp(int x) {
  jmp_buf buf;
  volatile int r = 0;
  if (setjmp(buf) == 0) r = Work(x);
  return r;
}

__attribute__((noinline)) int Guarded_cxxtry(int x) {
  try {
    return Work(x);
  } catch (const std::exception&) {
    return -1;
  }
}

// A trace-only frame: push and pop.
__attribute__((noinline)) int Traced_zr(int x) {
  ErrFrame fr;
  ERR_TRACEIN(fr, "Bench");
  int r = Work(x);
  ERR_TRACERET(fr, r);
}

template <int (*F)(int)>
void Run(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) x = F(x);
  benchmark::DoNotOptimize(x);
}

BENCHMARK(Run<Guarded_zr>)->Name("Arm/zr");
BENCHMARK(Run<Guarded_masksave>)->Name("Arm/sigsetjmp_mask");
BENCHMARK(Run<Guarded_setjmp>)->Name("Arm/setjmp");
BENCHMARK(Run<Guarded_cxxtry>)->Name("Arm/cxx_try");
BENCHMARK(Run<Work>)->Name("Arm/plain_call");
BENCHMARK(Run<Traced_zr>)->Name("Trace/zr");
BENCHMARK(Run<Work>)->Name("Trace/plain_call");

}  // namespace
