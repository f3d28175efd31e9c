// Hash tables against std::unordered_map, absl::flat_hash_map and GHashTable, in four phases:
// insert all keys, look up all of them (in another random order), look up as many absent
// keys, extract all (in a third order); and the four together. Int keys: one million random
// distinct ints; string keys: 200 thousand random distinct strings of 8 to 24 characters;
// numbered keys: the 200 thousand strings "key%08d", looked up and extracted through another
// copy of each text (group HashKey, default info only).
// Our table runs with the default info ("def") and with a maximum load of 1 ("load1"); the
// peers run the same work under both names so that every group has its ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <glib.h>

#include <zrcore/zrcore.h>

namespace {

// ---- data ----

template <class K>
struct Data {
  std::vector<K> keys;    // insertion order
  std::vector<K> absent;  // none of them is in keys
  std::vector<int> hit;   // lookup order, as indexes into keys
  std::vector<int> out;   // extraction order
  std::vector<K> probe;   // what lookups and extractions pass for keys[i]; empty: keys itself
  K Probe(int i) const { return probe.empty() ? keys[i] : probe[i]; }
};

void Orders(std::mt19937& rng, std::vector<int>& hit, std::vector<int>& out, int n) {
  hit.resize(n);
  for (int i = 0; i < n; ++i) hit[i] = i;
  out = hit;
  std::shuffle(hit.begin(), hit.end(), rng);
  std::shuffle(out.begin(), out.end(), rng);
}

constexpr int kInts = 1000000;
constexpr int kStrs = 200000;

const Data<int>& Ints() {
  static Data<int> d = [] {
    Data<int> d;
    std::mt19937 rng(1234);
    std::unordered_set<int> seen;
    auto draw = [&](std::vector<int>& v) {
      while (int(v.size()) < kInts) {
        int k = int(rng());
        if (k != 0 && seen.insert(k).second) v.push_back(k);
      }
    };
    draw(d.keys);
    draw(d.absent);
    Orders(rng, d.hit, d.out, kInts);
    return d;
  }();
  return d;
}

struct StrData : Data<const char*> {
  std::vector<std::string> store;
};

const StrData& Strs() {
  static StrData d = [] {
    StrData d;
    std::mt19937 rng(5678);
    std::unordered_set<std::string> seen;
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    d.store.reserve(2 * kStrs);
    while (int(d.store.size()) < 2 * kStrs) {
      std::string s(8 + rng() % 17, ' ');
      for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
      if (seen.insert(s).second) d.store.push_back(s);
    }
    for (int i = 0; i < kStrs; ++i) d.keys.push_back(d.store[i].c_str());
    for (int i = kStrs; i < 2 * kStrs; ++i) d.absent.push_back(d.store[i].c_str());
    Orders(rng, d.hit, d.out, kStrs);
    return d;
  }();
  return d;
}

// "key%08d" for 0 to n - 1 in order, a second copy of each for the probes, and as many absent
// numbers after them.
const StrData& Numbered() {
  static StrData d = [] {
    StrData d;
    d.store.reserve(3 * kStrs);
    char text[16];
    for (int i = 0; i < 2 * kStrs; ++i) {
      std::snprintf(text, sizeof text, "key%08d", i);
      d.store.push_back(text);
    }
    for (int i = 0; i < kStrs; ++i) d.store.push_back(d.store[i]);
    for (int i = 0; i < kStrs; ++i) d.keys.push_back(d.store[i].c_str());
    for (int i = kStrs; i < 2 * kStrs; ++i) d.absent.push_back(d.store[i].c_str());
    for (int i = 2 * kStrs; i < 3 * kStrs; ++i) d.probe.push_back(d.store[i].c_str());
    std::mt19937 rng(91011);
    Orders(rng, d.hit, d.out, kStrs);
    return d;
  }();
  return d;
}

// ---- the tables; each takes key type K and offers Insert, Find, Extract ----

intptr_t Word(int k) {
  return k;
}
intptr_t Word(const char* k) {
  return reinterpret_cast<intptr_t>(k);
}

template <class K, bool kLoad1>
struct Zr {
  HashTable* t;
  Zr() {
    HashInfo info;
    HASH_QueryDefInfo(&info);
    if constexpr (std::is_same_v<K, int>) {
      info.hashProc = HASH_DefHashInt;
      info.compareProc = HASH_DefCompareInt;
    } else {
      info.hashProc = HASH_DefHashStr;
      info.compareProc = HASH_DefCompareStr;
    }
    if (kLoad1) info.maxLoad = 1;
    t = HASH_New(&info);
  }
  ~Zr() { HASH_Dispose(t); }
  void Insert(K k, intptr_t v) { HASH_Insert(t, Word(k), v); }
  intptr_t Find(K k) {
    intptr_t v;
    return HASH_Lookup(t, Word(k), &v) ? v : -1;
  }
  intptr_t Extract(K k) {
    intptr_t v;
    return HASH_Extract(t, Word(k), &v) ? v : -1;
  }
};

template <class K>
using StdKey = std::conditional_t<std::is_same_v<K, int>, int, std::string_view>;

template <class Map, class K>
struct Peer {
  Map m;
  void Insert(K k, intptr_t v) { m.try_emplace(k, v); }
  intptr_t Find(K k) {
    auto it = m.find(k);
    return it == m.end() ? -1 : it->second;
  }
  intptr_t Extract(K k) {
    auto it = m.find(k);
    if (it == m.end()) return -1;
    intptr_t v = it->second;
    m.erase(it);
    return v;
  }
};

template <class K>
using Std = Peer<std::unordered_map<StdKey<K>, intptr_t>, K>;
template <class K>
using Absl = Peer<absl::flat_hash_map<StdKey<K>, intptr_t>, K>;

// Int keys as pointers with the direct hash; strings with GLib's string procedures. Values
// are stored plus one so that a found value is never null.
template <class K>
struct Glib {
  GHashTable* t;
  Glib() {
    if constexpr (std::is_same_v<K, int>)
      t = g_hash_table_new(g_direct_hash, g_direct_equal);
    else
      t = g_hash_table_new(g_str_hash, g_str_equal);
  }
  ~Glib() { g_hash_table_destroy(t); }
  static gpointer P(K k) { return reinterpret_cast<gpointer>(Word(k)); }
  void Insert(K k, intptr_t v) { g_hash_table_insert(t, P(k), reinterpret_cast<gpointer>(v + 1)); }
  intptr_t Find(K k) { return reinterpret_cast<intptr_t>(g_hash_table_lookup(t, P(k))) - 1; }
  intptr_t Extract(K k) {
    gpointer key, value;
    if (!g_hash_table_steal_extended(t, P(k), &key, &value)) return -1;
    return reinterpret_cast<intptr_t>(value) - 1;
  }
};

// ---- phases ----

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class T, class K>
void Fill(T& t, const Data<K>& d) {
  for (size_t i = 0; i < d.keys.size(); ++i) t.Insert(d.keys[i], intptr_t(i));
}
template <class T, class K>
intptr_t Hits(T& t, const Data<K>& d) {
  intptr_t sum = 0;
  for (int i : d.hit) sum += t.Find(d.Probe(i));
  return sum;
}
template <class T, class K>
intptr_t Misses(T& t, const Data<K>& d) {
  intptr_t sum = 0;
  for (K k : d.absent) sum += t.Find(k);
  return sum;
}
template <class T, class K>
intptr_t Extracts(T& t, const Data<K>& d) {
  intptr_t sum = 0;
  for (int i : d.out) sum += t.Extract(d.Probe(i));
  return sum;
}

enum Phase { kInsert, kHit, kMiss, kExtract, kAll };

template <class T, class K, Phase P>
void Run(benchmark::State& state, const Data<K>& d) {
  const intptr_t n = intptr_t(d.keys.size());
  const intptr_t all = n * (n - 1) / 2;  // sum of the values
  for (auto _ : state) {
    double seconds = 0;
    if (P == kHit || P == kMiss) {
      // One table per data set serves every lookup iteration.
      static std::map<const void*, T*> tables;
      T*& built = tables[&d];
      if (!built) {
        built = new T;
        Fill(*built, d);
      }
      auto t0 = Clock::now();
      intptr_t sum = P == kHit ? Hits(*built, d) : Misses(*built, d);
      seconds = Since(t0);
      if (sum != (P == kHit ? all : -n)) state.SkipWithError("wrong lookup result");
    } else {
      auto* t = new T;
      if (P == kExtract) Fill(*t, d);
      auto t0 = Clock::now();
      intptr_t sum = 0;
      if (P != kExtract) Fill(*t, d);
      if (P == kAll) sum += Hits(*t, d) + Misses(*t, d) + n;
      if (P != kInsert) sum += Extracts(*t, d);
      if (P == kAll) delete t;
      seconds = Since(t0);
      if (P != kAll) delete t;
      if (P != kInsert && sum != (P == kAll ? 2 * all : all)) state.SkipWithError("wrong result");
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * (P == kMiss ? d.absent.size() : d.keys.size()));
}

template <class T, Phase P>
void IntRun(benchmark::State& s) {
  Run<T, int, P>(s, Ints());
}
template <class T, Phase P>
void StrRun(benchmark::State& s) {
  Run<T, const char*, P>(s, Strs());
}
template <class T, Phase P>
void KeyRun(benchmark::State& s) {
  Run<T, const char*, P>(s, Numbered());
}

const char* const kPhase[] = {"Insert", "Hit", "Miss", "Extract", "All"};

template <Phase P>
void RegisterPhase() {
  auto reg = [](std::string name, auto fn, int iterations) {
    benchmark::RegisterBenchmark(name.c_str(), fn)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
  };
  std::string p = kPhase[P];
  for (const char* cfg : {"load1", "def"}) {
    bool load1 = std::string(cfg) == "load1";
    std::string suffix = std::string("/") + cfg;
    reg("HashInt" + p + "/zr" + suffix,
        load1 ? IntRun<Zr<int, true>, P> : IntRun<Zr<int, false>, P>, 4);
    reg("HashInt" + p + "/std" + suffix, IntRun<Std<int>, P>, 4);
    reg("HashInt" + p + "/absl" + suffix, IntRun<Absl<int>, P>, 4);
    reg("HashInt" + p + "/glib" + suffix, IntRun<Glib<int>, P>, 4);
    reg("HashStr" + p + "/zr" + suffix,
        load1 ? StrRun<Zr<const char*, true>, P> : StrRun<Zr<const char*, false>, P>, 10);
    reg("HashStr" + p + "/std" + suffix, StrRun<Std<const char*>, P>, 10);
    reg("HashStr" + p + "/absl" + suffix, StrRun<Absl<const char*>, P>, 10);
    reg("HashStr" + p + "/glib" + suffix, StrRun<Glib<const char*>, P>, 10);
  }
  reg("HashKey" + p + "/zr", KeyRun<Zr<const char*, false>, P>, 10);
  reg("HashKey" + p + "/std", KeyRun<Std<const char*>, P>, 10);
}

const bool registered = [] {
  RegisterPhase<kInsert>();
  RegisterPhase<kHit>();
  RegisterPhase<kMiss>();
  RegisterPhase<kExtract>();
  RegisterPhase<kAll>();
  return true;
}();

}  // namespace
