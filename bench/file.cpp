// File reading: a 1 GB text file line by line through a file object against getline, and
// byte by byte through a fill buffer against fgetc, on the same warm file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <unistd.h>

#include <zrcore/zrcore.h>

namespace {

// Four benchmarks read one generated file. The first call of Path() builds it and later calls
// return the same name, so the cost of making it falls outside the timed loops. An iteration opens
// the file afresh, reads it to the end and closes it, so the setup and teardown of each reader are
// timed too. The sums handed to DoNotOptimize keep the compiler from dropping the reads.
constexpr int64_t kBytes = int64_t(1) << 30;

// Lines of 0 to 160 characters; made once in /tmp and removed at exit.
struct TextFile {
  std::string path;
  TextFile() {
    char name[] = "/tmp/zrbench-file.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    path = name;
    FILE* out = std::fopen(name, "w");
    std::mt19937 random(11);
    std::string line;
    // written counts the newline as well. The last line starts below kBytes and adds at most 161
    // bytes, so the file ends at most 160 bytes past kBytes, while SetBytes reports exactly
    // kBytes.
    for (int64_t written = 0; written < kBytes; written += int64_t(line.size())) {
      line.assign(random() % 161, 'a');
      for (char& c : line) c = char('a' + random() % 26);
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
    // Warm the cache before anything is timed.
    FILE* in = std::fopen(name, "r");
    static char block[1 << 16];
    while (std::fread(block, 1, sizeof block, in) > 0) {
    }
    std::fclose(in);
  }
  ~TextFile() { unlink(path.c_str()); }
};

const std::string& Path() {
  // Built on the first call and destroyed at normal exit, which unlinks the file.
  static TextFile file;
  return file.path;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void ReadLinesZr(benchmark::State& state) {
  const char* path = Path().c_str();
  for (auto _ : state) {
    FileObj* file = FILE_New(path);
    FILE_Open(file, FILE_MODE_READ, FILE_FORMAT_TEXT);
    int64_t sum = 0;
    while (const char* line = FILE_ReadLine(file)) sum += line[0];
    benchmark::DoNotOptimize(sum += FILE_CurLineNumber(file));
    FILE_Dispose(file);
  }
  SetBytes(state);
}

void ReadLinesGetline(benchmark::State& state) {
  const char* path = Path().c_str();
  for (auto _ : state) {
    FILE* in = std::fopen(path, "r");
    char* line = nullptr;
    // getline allocates the buffer and grows it as needed, so one buffer serves all lines and is
    // freed once after the loop.
    size_t room = 0;
    int64_t sum = 0;
    int lines = 0;
    for (ssize_t n; (n = getline(&line, &room, in)) >= 0; ++lines) {
      // An empty line arrives as a lone newline with n = 1; cutting it makes line[0] zero, so it
      // adds nothing to the sum.
      if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
      sum += line[0];
    }
    benchmark::DoNotOptimize(sum += lines);
    std::free(line);
    std::fclose(in);
  }
  SetBytes(state);
}

void ReadBytesZr(benchmark::State& state) {
  const char* path = Path().c_str();
  for (auto _ : state) {
    NFile* nf = NFILE_New(path);
    nf->binary = 1;
    NFILE_Open(nf);
    FBuf* fb = FBUF_New(reinterpret_cast<intptr_t>(nf), 1 << 16);
    int64_t sum = 0;
    char* at = FBUF_NFill(fb, nullptr);
    // The inner loop consumes everything up to end before at goes back for a refill. end is
    // computed again after each fill because the length may have changed, and a fill that leaves
    // nothing after at ends the loop.
    for (char* end = fb->buffer + fb->length; at < end; end = fb->buffer + fb->length) {
      while (at < end) sum += static_cast<unsigned char>(*at++);
      at = FBUF_NFill(fb, at);
    }
    benchmark::DoNotOptimize(sum);
    FBUF_Dispose(fb);
    NFILE_Dispose(nf);
  }
  SetBytes(state);
}

void ReadBytesFgetc(benchmark::State& state) {
  const char* path = Path().c_str();
  for (auto _ : state) {
    FILE* in = std::fopen(path, "rb");
    int64_t sum = 0;
    // c is an int so that EOF stays distinct from the byte 255.
    for (int c; (c = std::fgetc(in)) != EOF;) sum += c;
    benchmark::DoNotOptimize(sum);
    std::fclose(in);
  }
  SetBytes(state);
}

BENCHMARK(ReadLinesZr)->Name("ReadLines/zr")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadLinesGetline)
    ->Name("ReadLines/getline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReadBytesZr)->Name("ReadBytes/zr")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadBytesFgetc)->Name("ReadBytes/fgetc")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
