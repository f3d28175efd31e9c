// Dictionary files against LMDB and LevelDB, in one program on the same data.
//   Workload 0: 10 000 keys "k%07d" with 8-byte data; workload 1: 6 000 keys with 100 bytes;
//   workload 2: workload 0 inserted in key order.
//   DictInsert: a new store, every key inserted in a shuffled order (2: in order), closed.
//   DictLookup: every key looked up in a shuffled order and its data read, store open.
//   DictScan: every key and datum in key order, store open.
//   DictReopen: open, one lookup, close.
// Counters: bytes of the store per key after the inserts; for ours, page transfers per
// operation (each transfer is one seek and one read or write call: two system calls).
// None of the three syncs to the disk: LMDB runs with MDB_NOSYNC, LevelDB with its default
// unsynced writes, and the dictionary never syncs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <lmdb.h>

#include <zrcore/zrcore.h>

namespace {

struct Workload {
  std::vector<std::string> keys;  // sorted
  std::vector<std::string> data;  // by key
  std::vector<int> order;         // shuffled indexes
};

// Builds a workload on first use; empty keys mark one not built yet. The generator starts from the
// same seed and the shuffle comes last, so workloads 0 and 2 hold the same keys and data and
// differ in order alone.
const Workload& Load(int which) {
  static Workload w[3];
  Workload& x = w[which];
  if (x.keys.empty()) {
    int n = which != 1 ? 10000 : 6000;
    size_t len = which != 1 ? 8 : 100;
    std::mt19937 rng(7);
    for (int i = 0; i < n; ++i) {
      char k[16];
      // Seven padded digits make text order equal to number order ("k0000009" before "k0000010"),
      // so the keys come out sorted. Eight characters and the NUL fit the 16 bytes.
      std::snprintf(k, sizeof k, "k%07d", i);
      x.keys.push_back(k);
      std::string v(len, 0);
      for (char& c : v) c = char('a' + rng() % 26);
      x.data.push_back(v);
    }
    x.order.resize(size_t(n));
    std::iota(x.order.begin(), x.order.end(), 0);
    if (which != 2) std::shuffle(x.order.begin(), x.order.end(), rng);
  }
  return x;
}

std::string Dir() {
  static std::string dir = [] {
    // mkdtemp() replaces the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/zrbench-dictXXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl);
  }();
  return dir;
}

// Bytes of a store's files.
long SizeOf(const std::string& path) {
  namespace fs = std::filesystem;
  // LevelDB's store is a directory; the other two are single files.
  if (!fs::is_directory(path)) return long(fs::file_size(path));
  long n = 0;
  for (const auto& e : fs::directory_iterator(path))
    if (e.is_regular_file()) n += long(e.file_size());
  return n;
}

// A missing path is no error for remove_all(), so Create() can call this on a first run.
void Remove(const std::string& path) {
  std::filesystem::remove_all(path);
}

// The three stores behind one face.

struct Zr {
  std::string path = Dir() + "/zr.dict";
  Dict* d = nullptr;
  void Create() {
    Remove(path);
    d = DICT_New(path.c_str());
    DICT_Create(d);
  }
  void Open() {
    d = DICT_New(path.c_str());
    DICT_Open(d, 0);
  }
  void Close() {
    DICT_Close(d);
    // Counted after the close, to include what closing transfers, and before the dispose, after
    // which d can no longer be queried. Insert() reads the saved figure when no dictionary is
    // open.
    closedTransfers = Transfers();
    DICT_Dispose(d);
    d = nullptr;
  }
  int closedTransfers = 0;
  void Put(const std::string& k, const std::string& v) {
    DICT_AddNew(d, k.c_str(), v.data(), int(v.size()));
  }
  size_t Get(const std::string& k) {
    // The lookup puts the cursor on the key, and the query below reads at the cursor. A missing
    // key aborts, since the benchmarks look up only keys that Fill() has put in.
    if (!DICT_Lookup(d, k.c_str())) std::abort();
    unsigned char* p;
    int n;
    DICT_CurQueryData(d, &p, &n);
    // Adds the first byte so that the data is really read and not just its length: 8 bytes
    // starting with 'c' (99) give 107. Get() of the other two stores computes the same sum.
    size_t r = size_t(n) + (n ? p[0] : 0);
    if (p) PTR_Dispose(p);
    return r;
  }
  size_t Scan() {
    size_t r = 0;
    char key[128];
    for (DICT_GoFirst(d); DICT_IsOn(d); DICT_GoNext(d)) {
      DICT_CurQueryKey(d, key);
      unsigned char* p;
      int n;
      DICT_CurQueryData(d, &p, &n);
      // Touches the key as well: key[1] is its first digit, '0' (48) in these workloads, so an
      // 8-byte datum adds 56.
      r += size_t(n) + size_t(key[1]);
      if (p) PTR_Dispose(p);
    }
    return r;
  }
  int Transfers() {
    int r, w;
    DICT_QueryIOCounts(d, &r, &w);
    return r + w;
  }
};

// One transaction stays open from Begin() to Close(), so all the puts of a fill are committed
// together, whereas LevelDB takes each put as a write of its own.
struct Lmdb {
  std::string path = Dir() + "/lmdb";
  MDB_env* env = nullptr;
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  void Begin(unsigned flags) {
    // The calls run left to right and stop at the first nonzero code. The map size, 256 MB, is the
    // upper limit for the store; a put that needs more fails and aborts. Of the flags, just the
    // read-only bit is passed on to the transaction.
    if (mdb_env_create(&env) || mdb_env_set_mapsize(env, size_t(256) << 20) ||
        mdb_env_open(env, path.c_str(), MDB_NOSUBDIR | MDB_NOSYNC | flags, 0644) ||
        mdb_txn_begin(env, nullptr, flags & MDB_RDONLY, &txn) ||
        mdb_dbi_open(txn, nullptr, 0, &dbi))
      std::abort();
  }
  void Create() {
    Remove(path);
    // With MDB_NOSUBDIR the lock file is named after the data file, with "-lock" appended.
    Remove(path + "-lock");
    Begin(0);
  }
  void Open() { Begin(MDB_RDONLY); }
  void Close() {
    // Must come before the environment is closed; a read-only transaction is ended this way too.
    if (mdb_txn_commit(txn)) std::abort();
    mdb_env_close(env);
  }
  void Put(const std::string& k, const std::string& v) {
    MDB_val key = {k.size(), const_cast<char*>(k.data())};
    MDB_val val = {v.size(), const_cast<char*>(v.data())};
    // MDB_NOOVERWRITE turns a duplicate key into an error, and so into an abort.
    if (mdb_put(txn, dbi, &key, &val, MDB_NOOVERWRITE)) std::abort();
  }
  size_t Get(const std::string& k) {
    MDB_val key = {k.size(), const_cast<char*>(k.data())}, val;
    if (mdb_get(txn, dbi, &key, &val)) std::abort();
    // mv_data points into the map and stays valid while this read transaction is open, so nothing
    // is copied or freed here.
    return val.mv_size + (val.mv_size ? static_cast<unsigned char*>(val.mv_data)[0] : 0);
  }
  size_t Scan() {
    MDB_cursor* c;
    if (mdb_cursor_open(txn, dbi, &c)) std::abort();
    MDB_val key, val;
    size_t r = 0;
    for (int rc = mdb_cursor_get(c, &key, &val, MDB_FIRST); rc == 0;
         rc = mdb_cursor_get(c, &key, &val, MDB_NEXT))
      r += val.mv_size + size_t(static_cast<char*>(key.mv_data)[1]);
    mdb_cursor_close(c);
    return r;
  }
};

struct Level {
  std::string path = Dir() + "/leveldb";
  leveldb::DB* db = nullptr;
  void Begin(bool create) {
    leveldb::Options o;
    o.create_if_missing = create;
    if (!leveldb::DB::Open(o, path, &db).ok()) std::abort();
  }
  void Create() {
    Remove(path);
    Begin(true);
  }
  void Open() { Begin(false); }
  void Close() {
    // Deleting the object is how LevelDB closes. It holds a lock on the directory until then, so a
    // reopen has to come after this.
    delete db;
    db = nullptr;
  }
  void Put(const std::string& k, const std::string& v) {
    if (!db->Put(leveldb::WriteOptions(), k, v).ok()) std::abort();
  }
  size_t Get(const std::string& k) {
    std::string v;
    if (!db->Get(leveldb::ReadOptions(), k, &v).ok()) std::abort();
    return v.size() + (v.empty() ? 0 : static_cast<unsigned char>(v[0]));
  }
  size_t Scan() {
    // The iterator must be gone before the database is deleted; owning it here ends its life with
    // the call.
    std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
    size_t r = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) r += it->value().size() + size_t(it->key()[1]);
    return r;
  }
};

template <class S>
void Fill(S& s, const Workload& w) {
  s.Create();
  for (int i : w.order) s.Put(w.keys[size_t(i)], w.data[size_t(i)]);
  s.Close();
}

template <class S>
void Insert(benchmark::State& state) {
  const Workload& w = Load(int(state.range(0)));
  S s;
  // Times the whole fill: removing the former store, creating a new one, inserting and closing.
  for (auto _ : state) Fill(s, w);
  state.counters["bytes/key"] = double(SizeOf(s.path)) / double(w.keys.size());
  // closedTransfers exists in Zr alone, so for the other stores this branch has to be discarded at
  // compile time.
  if constexpr (std::is_same_v<S, Zr>)
    state.counters["transfers/op"] = double(s.closedTransfers) / double(w.keys.size());
  if constexpr (std::is_same_v<S, Level>) {
    // LevelDB's steady state: its log compacted into tables.
    s.Open();
    s.db->CompactRange(nullptr, nullptr);
    s.Close();
    state.counters["compacted bytes/key"] = double(SizeOf(s.path)) / double(w.keys.size());
  }
}

template <class S>
void Lookup(benchmark::State& state) {
  const Workload& w = Load(int(state.range(0)));
  S s;
  // The fill and the open come before the loop, so their cost is not in the lookup times.
  Fill(s, w);
  s.Open();
  size_t sum = 0;
  for (auto _ : state)
    for (int i : w.order) sum += s.Get(w.keys[size_t(i)]);
  benchmark::DoNotOptimize(sum);
  if constexpr (std::is_same_v<S, Zr>)
    state.counters["transfers/op"] = benchmark::Counter(
        double(s.Transfers()) / double(w.keys.size()) / double(state.iterations()));
  s.Close();
}

template <class S>
void Scan(benchmark::State& state) {
  const Workload& w = Load(int(state.range(0)));
  S s;
  Fill(s, w);
  s.Open();
  size_t sum = 0;
  for (auto _ : state) sum += s.Scan();
  benchmark::DoNotOptimize(sum);
  if constexpr (std::is_same_v<S, Zr>)
    state.counters["transfers/op"] =
        double(s.Transfers()) / double(w.keys.size()) / double(state.iterations());
  s.Close();
}

template <class S>
void Reopen(benchmark::State& state) {
  const Workload& w = Load(int(state.range(0)));
  S s;
  Fill(s, w);
  size_t sum = 0;
  for (auto _ : state) {
    s.Open();
    // Takes the middle key: of 10000 keys that is index 5000, "k0005000".
    sum += s.Get(w.keys[w.keys.size() / 2]);
    s.Close();
  }
  benchmark::DoNotOptimize(sum);
}

// args brings its own leading arrow, which is why none stands before it. Insert with ->Arg(0)
// registers as "Insert/zr/0".
#define ZR_DICT_BENCH(fn, args)                                                        \
  BENCHMARK_TEMPLATE(fn, Zr)->Name(#fn "/zr") args->Unit(benchmark::kMicrosecond);     \
  BENCHMARK_TEMPLATE(fn, Lmdb)->Name(#fn "/lmdb") args->Unit(benchmark::kMicrosecond); \
  BENCHMARK_TEMPLATE(fn, Level)->Name(#fn "/leveldb") args->Unit(benchmark::kMicrosecond)

ZR_DICT_BENCH(Insert, ->Arg(0)->Arg(1)->Arg(2));
ZR_DICT_BENCH(Lookup, ->Arg(0)->Arg(1));
ZR_DICT_BENCH(Scan, ->Arg(0)->Arg(1));
ZR_DICT_BENCH(Reopen, ->Arg(0)->Arg(1));

}  // namespace
