// Case-insensitive comparison against strcasecmp (mixed lengths, and each length from 1 to 64)
// and wildcard matching against fnmatch, over a million short strings.
#include <benchmark/benchmark.h>

#include <fnmatch.h>
#include <strings.h>

#include <random>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

constexpr int kCount = 1000000;

// Strings packed in one buffer, so that both sides see the same memory layout.
struct Texts {
  std::string bytes;
  std::vector<size_t> offsets;
  const char* operator[](size_t i) const { return bytes.data() + offsets[i]; }
  void Add(const std::string& s) {
    offsets.push_back(bytes.size());
    bytes += s;
    bytes += '\0';
  }
};

std::string Identifier(std::mt19937& random) {
  static const char kBytes[] = "abcdefghijklmnopqrstuvwxyz_0123456789";
  std::string s(4 + random() % 17, ' ');
  for (char& c : s) c = kBytes[random() % 26];
  for (size_t i = 1; i < s.size(); ++i)
    if (random() % 5 == 0) s[i] = kBytes[random() % (sizeof kBytes - 1)];
  return s;
}

std::string Recase(std::string s, std::mt19937& random) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z' && random() % 2) c = char(c - 32);
  return s;
}

// Pairs of texts: arg 0, the same identifier in different case (compared to the end);
// arg 1, unrelated identifiers (usually decided in the first bytes).
struct Pairs {
  Texts a, b;
  explicit Pairs(int kind) {
    std::mt19937 random(7 + kind);
    for (int i = 0; i < kCount; ++i) {
      std::string x = Identifier(random);
      a.Add(kind == 0 ? Recase(x, random) : x);
      b.Add(kind == 0 ? Recase(x, random) : Recase(Identifier(random), random));
    }
  }
};

const Pairs& PairsFor(int kind) {
  static const Pairs same(0), other(1);
  return kind == 0 ? same : other;
}

// Pairs of texts of one length: a quarter the same identifier in different case, the rest
// unrelated identifiers of that length.
// Fewer than the other sets, since each length makes its own.
constexpr int kLengthCount = kCount / 10;

struct LengthPairs {
  Texts a, b;
  explicit LengthPairs(int length) {
    std::mt19937 random(100 + length);
    auto word = [&] {
      std::string s = Identifier(random);
      while (int(s.size()) < length) s += Identifier(random);
      s.resize(size_t(length));
      return s;
    };
    for (int i = 0; i < kLengthCount; ++i) {
      std::string x = word();
      a.Add(Recase(x, random));
      b.Add(Recase(i % 4 == 0 ? x : word(), random));
    }
  }
};

template <int (*Compare)(const char*, const char*)>
void ICmpLength(benchmark::State& state) {
  const LengthPairs pairs(int(state.range(0)));
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kLengthCount; ++i) sum += Compare(pairs.a[i], pairs.b[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLengthCount);
}

template <int (*Compare)(const char*, const char*)>
void ICmp(benchmark::State& state) {
  const Pairs& pairs = PairsFor(int(state.range(0)));
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kCount; ++i) sum += Compare(pairs.a[i], pairs.b[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// File-like names: stem, an optional year, an extension.
const Texts& Names() {
  static const Texts names = [] {
    static const char* const kExtensions[] = {"txt", "c", "cpp", "h", "dat", "tar.gz"};
    std::mt19937 random(11);
    Texts t;
    for (int i = 0; i < kCount; ++i) {
      std::string s = Identifier(random);
      if (random() % 3 == 0) s += "_20" + std::to_string(10 + random() % 90);
      s += '.';
      s += kExtensions[random() % 6];
      t.Add(s);
    }
    return t;
  }();
  return names;
}

const char* const kPatterns[] = {"*.txt", "*_20??.*", "a*b*c*", "*a*a*a*a*b", "report.dat"};

int ZrMatch(const char* subject, const char* pattern) {
  return STR_PatMatch(subject, pattern);
}
int LibcMatch(const char* subject, const char* pattern) {
  return fnmatch(pattern, subject, 0) == 0;
}

template <int (*Matches)(const char*, const char*)>
void PatMatch(benchmark::State& state) {
  const Texts& names = Names();
  const char* pattern = kPatterns[state.range(0)];
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < kCount; ++i) hits += Matches(names[i], pattern);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetLabel(pattern);
}

int ZrICmp(const char* a, const char* b) {
  return STR_ICmp(a, b);
}
int LibcICmp(const char* a, const char* b) {
  return strcasecmp(a, b);
}

BENCHMARK(ICmp<ZrICmp>)->Name("ICmp/zr")->Arg(0)->Arg(1);
BENCHMARK(ICmp<LibcICmp>)->Name("ICmp/strcasecmp")->Arg(0)->Arg(1);
BENCHMARK(ICmpLength<ZrICmp>)->Name("ICmpLength/zr")->DenseRange(1, 64);
BENCHMARK(ICmpLength<LibcICmp>)->Name("ICmpLength/strcasecmp")->DenseRange(1, 64);
BENCHMARK(PatMatch<ZrMatch>)->Name("PatMatch/zr")->DenseRange(0, 4);
BENCHMARK(PatMatch<LibcMatch>)->Name("PatMatch/fnmatch")->DenseRange(0, 4);

}  // namespace
