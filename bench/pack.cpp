// Compression throughput against the codecs a user would call in process: giflib's and
// libtiff's LZW, libtiff's PackBits, and zlib at level 1 for scale. Three 8 MB buffers built at
// start: text gathered from the machine's licences and headers, shared libraries, and a
// run-heavy synthetic buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

#include "pack_peers.h"

namespace {

namespace fs = std::filesystem;
using packpeers::Bytes;

// Times encoding and decoding with each codec over the same three buffers. Register asks Corpora
// for the buffers, which are built on that first call, and hands each benchmark a reference to one
// of them. Encoders pack repeatedly into storage sized ahead of the loop and report packed size
// over plain size as the ratio. Decoders pack once untimed, unpack in the loop, and compare the
// final output with the plain bytes afterwards.
constexpr size_t kCorpusSize = 8 << 20;
// GIF images are at most 65535 pixels wide: the buffers become 4096 x 2048 images.
constexpr int kGifWidth = 4096;
// 8388608 / 4096 = 2048 rows, with no remainder, so one byte per pixel covers the whole buffer.
constexpr int kGifHeight = int(kCorpusSize / kGifWidth);

// Appends the files (sorted by path) until the buffer is full, repeating them if need be.
Bytes Gather(std::vector<fs::path> files) {
  // Directory iteration has no defined order; sorting makes the bytes repeatable on an unchanged
  // machine.
  std::sort(files.begin(), files.end());
  Bytes out;
  while (out.size() < kCorpusSize && !files.empty()) {
    const size_t before = out.size();
    for (const fs::path& p : files) {
      std::ifstream f(p, std::ios::binary);
      Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      out.insert(out.end(), data.begin(), data.end());
      if (out.size() >= kCorpusSize) break;
    }
    // A full pass that added nothing (all files empty or unreadable) would otherwise repeat
    // forever.
    if (out.size() == before) break;
  }
  // Cuts the overshoot of the last file, or fills with zeros when too little was gathered; an
  // empty list gives a buffer of zeros.
  out.resize(kCorpusSize);
  return out;
}

// Walks the tree under root and keeps the regular files that take accepts. A root that cannot be
// opened sets ec, so the loop never starts and the list is empty.
std::vector<fs::path> Files(const char* root, bool (*take)(const fs::path&)) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_regular_file follows links, hence the separate symlink test: a library reached through
    // several linked names is taken once. An error left in ec here is overwritten by the
    // increment.
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && take(it->path()))
      files.push_back(it->path());
  }
  return files;
}

Bytes TextCorpus() {
  std::vector<fs::path> files =
      Files("/usr/share/common-licenses", [](const fs::path&) { return true; });
  std::vector<fs::path> headers =
      Files("/usr/include", [](const fs::path& p) { return p.extension() == ".h"; });
  std::sort(headers.begin(), headers.end());
  std::sort(files.begin(), files.end());
  files.insert(files.end(), headers.begin(), headers.end());
  return Gather(files);
}

Bytes BinaryCorpus() {
  // Searches for ".so" anywhere in the name, since versioned libraries end in something like
  // ".so.6" and an extension test would miss them.
  return Gather(Files("/usr/lib/x86_64-linux-gnu", [](const fs::path& p) {
    return p.filename().string().find(".so") != std::string::npos;
  }));
}

// Runs of 2 to 300 equal bytes between short stretches of noise.
Bytes RunCorpus() {
  // The fixed seed gives the same buffer on every run of a given build.
  std::mt19937 rng(42);
  Bytes out;
  while (out.size() < kCorpusSize) {
    out.insert(out.end(), 2 + rng() % 299, static_cast<unsigned char>(rng()));
    // 0 to 11 noise bytes, so two runs can also touch.
    for (unsigned n = rng() % 12; n > 0; --n) out.push_back(static_cast<unsigned char>(rng()));
  }
  out.resize(kCorpusSize);
  return out;
}

struct Corpus {
  const char* name;
  Bytes plain;
};

// The vector is static because registered benchmarks hold references to its buffers and run after
// Register has returned.
const std::vector<Corpus>& Corpora() {
  static const std::vector<Corpus> corpora = {
      {"text", TextCorpus()}, {"binary", BinaryCorpus()}, {"runs", RunCorpus()}};
  return corpora;
}

// --- ours --------------------------------------------------------------------------------------

size_t Bound(int method, size_t n) {
  return method == PACK_METHOD_RLE        ? 2 * n
         : method == PACK_METHOD_PACKBITS ? n + (n + 127) / 128
                                          : n * 3 / 2 + 4;
}

Bytes ZrEncode(int method, const Bytes& plain) {
  Bytes out(Bound(method, plain.size()));
  // The cast is needed because the same field is the output when decoding. Lengths are int, which
  // the 8 MB buffers and their bounds fit.
  PackRec r = {const_cast<unsigned char*>(plain.data()), out.data(), int(plain.size()), 0};
  PACK_Encode(&r, method);
  out.resize(size_t(r.packedLen));
  return out;
}

void ZrEncodeBench(benchmark::State& state, int method, const Bytes& plain) {
  Bytes out(Bound(method, plain.size()));
  size_t packed = 0;
  for (auto _ : state) {
    // The record is rebuilt each pass, as packedLen is both a field set here and the encoder's
    // result.
    PackRec r = {const_cast<unsigned char*>(plain.data()), out.data(), int(plain.size()), 0};
    PACK_Encode(&r, method);
    packed = size_t(r.packedLen);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts plain bytes in both directions, so encoders and decoders of differing ratios
  // stay comparable.
  state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
  state.counters["ratio"] = double(packed) / double(plain.size());
}

void ZrDecodeBench(benchmark::State& state, int method, const Bytes& plain) {
  Bytes packed = ZrEncode(method, plain);
  Bytes out(plain.size());
  for (auto _ : state) {
    PackRec r = {out.data(), packed.data(), int(out.size()), int(packed.size())};
    if (PACK_DecodeBounded(&r, method) != PACK_DONE) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Compared once, outside the timed loop, so only the last pass's output is checked.
  if (out != plain) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
}

// --- libtiff -------------------------------------------------------------------------------

void TiffEncodeBench(benchmark::State& state, uint16_t compression, const Bytes& plain) {
  Bytes file;
  // Reserved up front so that growing the buffer does not weigh on the timed passes.
  file.reserve(plain.size() * 3 / 2 + 65536);
  for (auto _ : state) {
    packpeers::TiffWriteInto(&file, plain.data(), plain.size(), compression);
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
  // Based on the size of the whole TIFF, whereas the zr ratio counts packed data alone.
  state.counters["ratio"] = double(file.size()) / double(plain.size());
}

void TiffDecodeBench(benchmark::State& state, uint16_t compression, const Bytes& plain) {
  const Bytes file = packpeers::TiffWrite(plain.data(), plain.size(), compression);
  Bytes out(plain.size());
  for (auto _ : state) {
    // The result must equal the full plain size; a short decode counts as a failure.
    if (packpeers::TiffDecodeInto(file, out.data(), out.size()) != long(out.size()))
      state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != plain) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
}

// --- giflib --------------------------------------------------------------------------------

void GifEncodeBench(benchmark::State& state, const Bytes& plain) {
  // Works from a private copy, so the shared corpus stays intact whatever the encoder does with
  // its pixels.
  Bytes pixels = plain, file;
  file.reserve(plain.size() * 3 / 2 + 65536);
  for (auto _ : state) {
    packpeers::GifEncodeInto(&file, pixels.data(), kGifWidth, kGifHeight);
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
  state.counters["ratio"] = double(file.size()) / double(plain.size());
}

void GifDecodeBench(benchmark::State& state, const Bytes& plain) {
  const Bytes file = packpeers::GifEncode(plain.data(), kGifWidth, kGifHeight);
  Bytes out(plain.size());
  for (auto _ : state) {
    if (!packpeers::GifDecodeInto(file, out.data(), out.size()))
      state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != plain) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
}

// --- zlib ----------------------------------------------------------------------------------

void ZlibEncodeBench(benchmark::State& state, const Bytes& plain) {
  Bytes out(compressBound(uLong(plain.size())));
  uLongf n = 0;
  for (auto _ : state) {
    // compress2 reads n as the capacity and overwrites it with the packed length, so it must be
    // reset before each pass.
    n = uLongf(out.size());
    compress2(out.data(), &n, plain.data(), uLong(plain.size()), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
  state.counters["ratio"] = double(n) / double(plain.size());
}

void ZlibDecodeBench(benchmark::State& state, const Bytes& plain) {
  Bytes packed(compressBound(uLong(plain.size())));
  uLongf n = uLongf(packed.size());
  compress2(packed.data(), &n, plain.data(), uLong(plain.size()), 1);
  Bytes out(plain.size());
  for (auto _ : state) {
    // m is likewise capacity in and length out, while n keeps the packed length, because the
    // packed buffer is never shrunk to it.
    uLongf m = uLongf(out.size());
    if (uncompress(out.data(), &m, packed.data(), n) != Z_OK)
      state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != plain) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
}

// A template, so that each lambda reaches the library with its own type; every benchmark runs for
// at least 0.3 seconds.
template <class F>
void Add(const std::string& name, F f) {
  benchmark::RegisterBenchmark(name.c_str(), f)->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

void Register() {
  for (const Corpus& c : Corpora()) {
    // Refers to the element inside the static vector, so the lambdas may capture it by reference
    // and outlive this loop.
    const Bytes& p = c.plain;
    const std::string arg = std::string("/") + c.name;
    Add("LzwEncode/zr" + arg, [&p](benchmark::State& s) { ZrEncodeBench(s, PACK_METHOD_LZW, p); });
    Add("LzwEncode/gif" + arg, [&p](benchmark::State& s) { GifEncodeBench(s, p); });
    Add("LzwEncode/tiff" + arg,
        [&p](benchmark::State& s) { TiffEncodeBench(s, COMPRESSION_LZW, p); });
    // zlib uses DEFLATE, not LZW; it sits in this group so its figures appear beside the others.
    Add("LzwEncode/zlib1" + arg, [&p](benchmark::State& s) { ZlibEncodeBench(s, p); });
    Add("LzwDecode/zr" + arg, [&p](benchmark::State& s) { ZrDecodeBench(s, PACK_METHOD_LZW, p); });
    Add("LzwDecode/gif" + arg, [&p](benchmark::State& s) { GifDecodeBench(s, p); });
    Add("LzwDecode/tiff" + arg,
        [&p](benchmark::State& s) { TiffDecodeBench(s, COMPRESSION_LZW, p); });
    Add("LzwDecode/zlib1" + arg, [&p](benchmark::State& s) { ZlibDecodeBench(s, p); });
    // Both methods are set against libtiff's PackBits, so the tiff entries under Rle and PackBits
    // do the same work. The lambdas copy method because the loop variable is gone when they run.
    for (int method : {PACK_METHOD_PACKBITS, PACK_METHOD_RLE}) {
      const std::string group = method == PACK_METHOD_RLE ? "Rle" : "PackBits";
      Add(group + "Encode/zr" + arg,
          [&p, method](benchmark::State& s) { ZrEncodeBench(s, method, p); });
      Add(group + "Encode/tiff" + arg,
          [&p](benchmark::State& s) { TiffEncodeBench(s, COMPRESSION_PACKBITS, p); });
      Add(group + "Decode/zr" + arg,
          [&p, method](benchmark::State& s) { ZrDecodeBench(s, method, p); });
      Add(group + "Decode/tiff" + arg,
          [&p](benchmark::State& s) { TiffDecodeBench(s, COMPRESSION_PACKBITS, p); });
    }
  }
}

}  // namespace

// Outside the unnamed namespace because main finds it through a weak declaration. It must run
// before the benchmarks do, and it builds the corpora on the way.
void ZrBenchRegister() {
  Register();
}
