// The checksum of zr's packed files against zlib's CRC-32, what a user would reach for, over
// 256 KiB (one chunk) of random bytes; Crc/zr_tables is the fallback for processors without
// the instruction.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "crc32c.h"

namespace {

const std::vector<unsigned char>& Chunk() {
  static const std::vector<unsigned char> data = [] {
    std::mt19937 rng(1);
    std::vector<unsigned char> d(256 * 1024);
    for (auto& b : d) b = static_cast<unsigned char>(rng());
    return d;
  }();
  return data;
}

void Zr(benchmark::State& state) {
  const auto& d = Chunk();
  for (auto _ : state) benchmark::DoNotOptimize(ZrCrc32c(0, d.data(), d.size()));
  state.SetBytesProcessed(int64_t(state.iterations() * d.size()));
}

void ZrTables(benchmark::State& state) {
  const auto& d = Chunk();
  for (auto _ : state) benchmark::DoNotOptimize(ZrCrc32cByTables(~0u, d.data(), d.size()));
  state.SetBytesProcessed(int64_t(state.iterations() * d.size()));
}

void Zlib(benchmark::State& state) {
  const auto& d = Chunk();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, d.data(), uInt(d.size())));
  state.SetBytesProcessed(int64_t(state.iterations() * d.size()));
}

BENCHMARK(Zr)->Name("Crc/zr");
BENCHMARK(ZrTables)->Name("Crc/zr_tables");
BENCHMARK(Zlib)->Name("Crc/zlib");

}  // namespace
