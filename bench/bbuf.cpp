// Buffered page streams against the standard streams, on the same 8 MB file.
//   BBufScan: every byte read in order; ours reads the window directly and refills it through
//   the read procedure, stdio's getc.
//   BBufPatch: 200 000 writes of 8 bytes at random offsets, then a flush; ours through a cache
//   of 64 pages of 4 KB, stdio through fseek and fwrite.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <zrcore/zrcore.h>

namespace {

constexpr int kSize = 8 << 20;
constexpr int kPatches = 200000;

const std::string& Path() {
  static std::string path = [] {
    std::string p = "/tmp/zrbench-bbuf-" + std::to_string(getpid());
    FILE* f = std::fopen(p.c_str(), "wb");
    std::vector<unsigned char> data(kSize);
    std::mt19937 rng(3);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    std::atexit([] { std::remove(Path().c_str()); });
    return p;
  }();
  return path;
}

const std::vector<int>& Offsets() {
  static std::vector<int> offsets = [] {
    std::vector<int> v(kPatches);
    std::mt19937 rng(5);
    for (int& o : v) o = int(rng() % unsigned(kSize - 8));
    return v;
  }();
  return offsets;
}

void Scan_zr(benchmark::State& state) {
  FileObj* file = FILE_New(Path().c_str());
  FILE_Open(file, FILE_MODE_READ, FILE_FORMAT_BINARY);
  for (auto _ : state) {
    BBuf s;
    BBUF_InitSetFile(&s, file, 4, 1 << 16);
    unsigned sum = 0;
    for (int left = kSize; left > 0;) {
      if (s.current == s.end) s.seekProc(&s, BBUF_Tell(&s));
      while (s.current < s.end && left > 0) {
        sum += *s.current++;
        --left;
      }
    }
    benchmark::DoNotOptimize(sum);
    s.endProc(&s);
  }
  FILE_Dispose(file);
}

void Scan_stdio(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = std::fopen(Path().c_str(), "rb");
    unsigned sum = 0;
    for (int c; (c = getc(f)) != EOF;) sum += unsigned(c);
    benchmark::DoNotOptimize(sum);
    std::fclose(f);
  }
}

void Patch_zr(benchmark::State& state) {
  FileObj* file = FILE_New(Path().c_str());
  for (auto _ : state) {
    BBuf s;
    BBUF_InitSetFile(&s, file, 64, 4096);
    for (int o : Offsets()) {
      s.seekProc(&s, o);
      BBUF_WriteNBytes(&s, "patched!", 8);
    }
    s.endProc(&s);
    FILE_Close(file);
  }
  FILE_Dispose(file);
}

void Patch_stdio(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = std::fopen(Path().c_str(), "r+b");
    for (int o : Offsets()) {
      std::fseek(f, o, SEEK_SET);
      std::fwrite("patched!", 1, 8, f);
    }
    std::fclose(f);
  }
}

BENCHMARK(Scan_zr)->Name("BBufScan/zr")->Unit(benchmark::kMillisecond);
BENCHMARK(Scan_stdio)->Name("BBufScan/stdio")->Unit(benchmark::kMillisecond);
BENCHMARK(Patch_zr)->Name("BBufPatch/zr")->Unit(benchmark::kMillisecond);
BENCHMARK(Patch_stdio)->Name("BBufPatch/stdio")->Unit(benchmark::kMillisecond);

}  // namespace
