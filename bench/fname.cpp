// File names: parsing and rendering a million Unix names against std::filesystem::path with
// lexically_normal(), and the cost of a Unix to DOS to Unix conversion.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

constexpr int kCount = 1000000;

// Names packed in one buffer, so that both sides read the same memory.
struct Names {
  std::string bytes;
  std::vector<size_t> offsets;
  const char* operator[](size_t i) const { return bytes.data() + offsets[i]; }
};

// Absolute and relative names, some with '.', '..' and a trailing '/'.
const Names& UnixNames() {
  static const Names names = [] {
    static const char* const kWords[] = {"usr",
                                         "lib",
                                         "src",
                                         "home",
                                         "me",
                                         "include",
                                         "zrcore",
                                         "files",
                                         "tmp",
                                         "build",
                                         "x86_64-linux-gnu",
                                         "doc"};
    static const char* const kFiles[] = {"main.c", "fname.cpp", "libc.so.6", "README",
                                         "a.out",  "notes.txt", ".profile",  "data.tar.gz"};
    std::mt19937 random(5);
    Names n;
    for (int i = 0; i < kCount; ++i) {
      std::string s = random() % 2 ? "/" : "";
      int depth = 1 + int(random() % 6);
      for (int d = 0; d < depth; ++d) {
        switch (random() % 8) {
          case 0:
            s += "./";
            break;
          case 1:
            s += "../";
            break;
          default:
            s += kWords[random() % 12];
            s += '/';
        }
      }
      if (random() % 4) s += kFiles[random() % 8];  // else a directory path ending with '/'
      n.offsets.push_back(n.bytes.size());
      n.bytes += s;
      n.bytes += '\0';
    }
    return n;
  }();
  return names;
}

void SwitchesOff() {
  FNameParams p;
  FNAME_ResetCurParams(0);
  FNAME_QueryCurParams(&p);
  p.evaluate = p.makeValid = 0;
  FNAME_SetCurParams(&p);
}

// Parse and render back into Unix syntax.
void Render(const char* name, char* out) {
  FNAME_QueryComps(name, FNAME_CLASS_ALL, out);
}
// Parse, fold '.' and '..' where a directory allows, render.
void Normal(const char* name, char* out) {
  FNAME_MergeFile("", name, out);
}

template <void (*Op)(const char*, char*)>
void Zr(benchmark::State& state) {
  const Names& names = UnixNames();
  SwitchesOff();
  char out[FNAME_SIZE];
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < kCount; ++i) {
      Op(names[i], out);
      total += size_t(out[0]);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void Filesystem(benchmark::State& state) {
  const Names& names = UnixNames();
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < kCount; ++i) {
      std::filesystem::path p(names[i]);
      total += size_t(p.lexically_normal().native()[0]);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Unix to DOS and back, with evaluation and making valid on (the initial parameters).
void UnixDosUnixZr(benchmark::State& state) {
  const Names& names = UnixNames();
  FNAME_ResetCurParams(0);
  char dos[FNAME_SIZE], unix[FNAME_SIZE];
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < kCount; ++i) {
      FNAME_ConvertFromTo(names[i], dos, FNAME_STX_UNIX, FNAME_STX_DOS);
      FNAME_ConvertFromTo(dos, unix, FNAME_STX_DOS, FNAME_STX_UNIX);
      total += size_t(unix[0]);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(Zr<Render>)->Name("UnixRender/zr")->Unit(benchmark::kMillisecond);
BENCHMARK(Filesystem)->Name("UnixRender/filesystem")->Unit(benchmark::kMillisecond);
BENCHMARK(Zr<Normal>)->Name("UnixNormal/zr")->Unit(benchmark::kMillisecond);
BENCHMARK(Filesystem)->Name("UnixNormal/filesystem")->Unit(benchmark::kMillisecond);
BENCHMARK(UnixDosUnixZr)->Name("UnixDosUnix/zr")->Unit(benchmark::kMillisecond);

}  // namespace
