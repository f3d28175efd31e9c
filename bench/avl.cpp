// AVL trees with a key-key procedure against an intrusive AVL set and std::map: one million
// random distinct int keys in preallocated records, in four phases (insert by find then insert
// at the cursor, look up all, walk in order, extract all) and all four together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <boost/intrusive/avl_set.hpp>

#include <zrcore/zrcore.h>

namespace {

constexpr int kCount = 1000000;

// Distinct random keys in insertion order, and two other random orders (as indexes) for the
// lookups and the extractions.
struct Data {
  std::vector<int> keys;
  std::vector<int> lookupOrder;
  std::vector<int> extractOrder;
};

const Data& TheData() {
  // Built once, on the first call. The benchmarks call TheData() before they start a clock, so the
  // build stays out of the times.
  static Data d = [] {
    Data d;
    std::mt19937 rng(20240607);
    std::vector<int> keys;
    // Draws 1100000 numbers for 1000000 keys. Dropping the repeats, about 140 expected, leaves
    // more than enough for the resize to cut; with too few left it would pad with zeros and the
    // keys would no longer be distinct.
    keys.reserve(kCount * 11 / 10);
    while (keys.size() < size_t(kCount) * 11 / 10) keys.push_back(int(rng()));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys.resize(kCount);
    std::shuffle(keys.begin(), keys.end(), rng);
    d.keys = keys;
    d.lookupOrder.resize(kCount);
    for (int i = 0; i < kCount; i++) d.lookupOrder[i] = i;
    d.extractOrder = d.lookupOrder;
    std::shuffle(d.lookupOrder.begin(), d.lookupOrder.end(), rng);
    std::shuffle(d.extractOrder.begin(), d.extractOrder.end(), rng);
    return d;
  }();
  return d;
}

// ---- ours ----

int IntCmp(intptr_t nodeKey, intptr_t key) {
  // The sign tells where the node's key lies relative to the one searched for: node 5 against key
  // 9 gives 0 - 1 = -1.
  return (nodeKey > key) - (nodeKey < key);
}

// The tree links the nodes by address, so the vector gets its size in the constructor and keeps
// it. Reset() must come before the other phases, as it creates the tree.
struct Zr {
  std::vector<AvlNode> nodes;
  AvlTree* tree = nullptr;
  Zr() : nodes(kCount) {}
  ~Zr() {
    if (tree) AVL_TreeDispose(tree);
  }
  void Reset() {
    if (tree) AVL_TreeDispose(tree);
    tree = AVL_TreeNewSetCmpProc(IntCmp);
    const Data& d = TheData();
    for (int i = 0; i < kCount; i++) AVL_NodeInitSetKey(&nodes[i], d.keys[i]);
  }
  void Insert() {
    const Data& d = TheData();
    // The failed find leaves the cursor at the place for the new node, so nothing may move the
    // cursor between the two calls. The keys are distinct, so after a Reset() no find succeeds.
    for (int i = 0; i < kCount; i++)
      if (!AVL_TreeCurFindKey(tree, d.keys[i])) AVL_TreeCurInsertNode(tree, &nodes[i]);
  }
  int64_t Lookup() {
    const Data& d = TheData();
    int64_t sum = 0;
    // The result is used unchecked, which holds only while all the keys are in the tree.
    for (int i : d.lookupOrder) sum += AVL_TreeCurFindKey(tree, d.keys[i])->key;
    return sum;
  }
  int64_t Walk() {
    int64_t sum = 0;
    for (AvlNode* n = AVL_TreeGetFirstNode(tree); n; n = AVL_NodeGetNext(n)) sum += n->key;
    return sum;
  }
  void Extract() {
    for (int i : TheData().extractOrder) AVL_TreeExtractNode(tree, &nodes[i]);
  }
};

// ---- intrusive AVL set ----

struct BRec : boost::intrusive::avl_set_base_hook<> {
  int key;
};
// Lets find() take a plain int, with no record built for the search.
struct BKey {
  using type = int;
  const int& operator()(const BRec& r) const { return r.key; }
};
using BSet = boost::intrusive::avl_set<BRec, boost::intrusive::key_of_value<BKey>>;

struct Boost {
  std::vector<BRec> recs;
  BSet set;
  Boost() : recs(kCount) {}
  // Unlinks the records while they still exist; the hook's default safe mode asserts that a record
  // is not linked when it is destroyed.
  ~Boost() { set.clear(); }
  void Reset() {
    // Must precede the new keys, because changing the key of a linked record could break the set's
    // order.
    set.clear();
    const Data& d = TheData();
    for (int i = 0; i < kCount; i++) recs[i].key = d.keys[i];
  }
  void Insert() {
    for (auto& r : recs) set.insert(r);
  }
  int64_t Lookup() {
    const Data& d = TheData();
    int64_t sum = 0;
    for (int i : d.lookupOrder) sum += set.find(d.keys[i])->key;
    return sum;
  }
  int64_t Walk() {
    int64_t sum = 0;
    for (const BRec& r : set) sum += r.key;
    return sum;
  }
  void Extract() {
    for (int i : TheData().extractOrder) set.erase(set.iterator_to(recs[i]));
  }
};

// ---- std::map (allocates its nodes) ----

struct Std {
  std::map<int, int> map;
  std::vector<std::map<int, int>::iterator> its;
  // Clearing the map invalidates the stored iterators, so they go with it.
  void Reset() {
    map.clear();
    its.clear();
  }
  void Insert() {
    const Data& d = TheData();
    for (int i = 0; i < kCount; i++) map.try_emplace(d.keys[i], i);
  }
  int64_t Lookup() {
    const Data& d = TheData();
    int64_t sum = 0;
    for (int i : d.lookupOrder) sum += map.find(d.keys[i])->first;
    return sum;
  }
  int64_t Walk() {
    int64_t sum = 0;
    for (const auto& [k, v] : map) sum += k;
    return sum;
  }
  // Extraction by position, as for the intrusive trees; the positions are taken untimed.
  void PrepareExtract() {
    const Data& d = TheData();
    its.resize(kCount);
    for (int i = 0; i < kCount; i++) its[i] = map.find(d.keys[i]);
  }
  void Extract() {
    // Erasing from a map invalidates just the iterator erased, so the other stored positions stay
    // good.
    for (int i : TheData().extractOrder) map.erase(its[i]);
  }
};

template <class T>
void PrepareExtract(T&) {}
// Overload resolution prefers this plain function for Std; the other two types get the empty
// template.
void PrepareExtract(Std& s) {
  s.PrepareExtract();
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class T>
void Insert(benchmark::State& state) {
  TheData();
  T impl;
  for (auto _ : state) {
    impl.Reset();
    auto t0 = Clock::now();
    impl.Insert();
    state.SetIterationTime(Since(t0));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// A read-only phase over a filled tree.
template <class T, auto Phase>
void Query(benchmark::State& state) {
  TheData();
  T impl;
  // Filled once, since the phase leaves the tree unchanged and can be repeated on it.
  impl.Reset();
  impl.Insert();
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize((impl.*Phase)());
    state.SetIterationTime(Since(t0));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <class T>
void Lookup(benchmark::State& state) {
  Query<T, &T::Lookup>(state);
}

template <class T>
void Walk(benchmark::State& state) {
  Query<T, &T::Walk>(state);
}

template <class T>
void Extract(benchmark::State& state) {
  TheData();
  T impl;
  for (auto _ : state) {
    // Extraction leaves the tree empty, so it is refilled for each iteration before the clock
    // starts.
    impl.Reset();
    impl.Insert();
    PrepareExtract(impl);
    auto t0 = Clock::now();
    impl.Extract();
    state.SetIterationTime(Since(t0));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <class T>
void All(benchmark::State& state) {
  TheData();
  T impl;
  for (auto _ : state) {
    impl.Reset();
    auto t0 = Clock::now();
    impl.Insert();
    benchmark::DoNotOptimize(impl.Lookup());
    benchmark::DoNotOptimize(impl.Walk());
    // Keeps the time of the first three phases, so that PrepareExtract() stays off the clock; the
    // extraction is then added from a new start.
    double t = Since(t0);
    PrepareExtract(impl);
    t0 = Clock::now();
    impl.Extract();
    state.SetIterationTime(t + Since(t0));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// #phase becomes text and joins its neighbours: Insert with "zr" gives "AvlInsert/zr/1000000". The
// count in the name is literal and does not follow kCount. UseManualTime() makes the reported time
// come from SetIterationTime().
#define AVL_BENCH(phase, impl, name)           \
  BENCHMARK_TEMPLATE(phase, impl)              \
      ->Name("Avl" #phase "/" name "/1000000") \
      ->UseManualTime()                        \
      ->Unit(benchmark::kMillisecond)
#define AVL_PHASE(phase)            \
  AVL_BENCH(phase, Zr, "zr");       \
  AVL_BENCH(phase, Boost, "boost"); \
  AVL_BENCH(phase, Std, "std")

AVL_PHASE(Insert);
AVL_PHASE(Lookup);
AVL_PHASE(Walk);
AVL_PHASE(Extract);
AVL_PHASE(All);

}  // namespace
