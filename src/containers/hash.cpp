// Chained hash tables for integer, pointer and string keys, with rehashing and statistics.
#include <zrcore/hash.h>

#include <cstring>

#include <zrcore/ptr.h>
#include <zrcore/str.h>

// The default procedures are recognised and inlined (the same computation without the calls,
// and with the modulo done by multiplication); any other procedure is called as given.
//
// Beside the chain heads every table keeps one 64-bit summary word per bucket (in the same
// block, after the heads): for the default procedures each key sets two bits chosen by a second
// hash of the key, so a search for an absent key usually ends without walking the chain. Bits
// are only cleared by a rebuild (growth, reset); entries added through client procedures set
// the whole word, and searches through client procedures do not consult it.

namespace {

constexpr int kSummaryBytes = 8;
// The largest odd bucket count whose block the allocator can give.
constexpr int kMaxBuckets = int((PTR_MAX_SIZE / (sizeof(HashEntry*) + kSummaryBytes)) - 1) | 1;
// A large maximum load would otherwise ask for huge fragments.
constexpr long long kMaxFragCount = 1 << 16;

inline unsigned PjwStep(unsigned h, signed char c) {
  h = (h << 4) + unsigned(int(c));
  unsigned g = h & 0xF0000000u;
  h ^= g >> 24;
  return h & ~g;
}

template <int N>
inline unsigned PjwWord(unsigned long long v) {
  unsigned h = 0;
  for (int i = N - 1; i >= 0; --i) h = PjwStep(h, static_cast<signed char>(v >> (8 * i)));
  return h;
}

inline unsigned PjwStr(const char* s) {
  unsigned h = 0;
  for (; *s; ++s) h = PjwStep(h, static_cast<signed char>(*s));
  return h;
}

// h mod d for 32-bit h and d by one multiplication (exact for every 32-bit pair).
inline unsigned long long ModMagic(unsigned d) {
  return ~0ull / d + 1;
}
inline unsigned FastMod(unsigned h, unsigned long long magic, unsigned d) {
  unsigned long long low = magic * h;
  return unsigned((static_cast<unsigned __int128>(low) * d) >> 64);
}

// One block: the chain heads (zero), then the summary words (zero). False, and the table as it
// was, when the allocator's failure procedure gives no block.
bool SetBuckets(HashTable* t, int count) {
  auto* block = static_cast<char*>(PTR_HugeNew(count * int(sizeof(HashEntry*) + kSummaryBytes)));
  if (!block) return false;
  t->buckets = reinterpret_cast<HashEntry**>(block);
  t->summary_ = reinterpret_cast<unsigned long long*>(block + count * sizeof(HashEntry*));
  t->bucketCount = count;
  t->modMagic_ = ModMagic(unsigned(count));
  return true;
}

// ---- the procedures, inlined where they are the defaults ----

struct Place {
  unsigned index;           // bucket
  unsigned long long bits;  // the key's bits in the bucket's summary word; 0 when unknown
};

// A summary word proves a key absent when one of the key's bits is missing.
inline bool Absent(const HashTable* t, Place at) {
  return (t->summary_[at.index] & at.bits) != at.bits;
}

struct CallOps {
  static Place Locate(const HashTable* t, intptr_t key) {
    return {unsigned(t->info.hashProc(key, t->bucketCount)), 0};
  }
  static bool Equal(const HashTable* t, intptr_t a, intptr_t b) {
    return t->info.compareProc(a, b) != 0;
  }
  static constexpr bool kPure = false;  // calls a client can observe
  static void Prefetch(intptr_t) {}
};

// K supplies the default hash (Raw), the equality and a second hash for the summary bit.
template <class K>
struct DefOps {
  static Place Locate(const HashTable* t, intptr_t key) {
    unsigned h = K::Raw(key);
    unsigned m = K::Mix(key, h);
    return {FastMod(h, t->modMagic_, unsigned(t->bucketCount)),
            (1ull << (m >> 26)) | (1ull << ((m >> 20) & 63))};
  }
  static bool Equal(const HashTable*, intptr_t a, intptr_t b) { return K::Equal(a, b); }
  static constexpr bool kPure = true;
  static void Prefetch(intptr_t key) { K::Prefetch(key); }
};

constexpr unsigned kGolden32 = 0x9E3779B1u;

struct IntKeys {
  static unsigned Raw(intptr_t k) { return PjwWord<4>(static_cast<unsigned>(k)); }
  static unsigned Mix(intptr_t k, unsigned) { return static_cast<unsigned>(k) * kGolden32; }
  static bool Equal(intptr_t a, intptr_t b) { return int(a) == int(b); }
  static void Prefetch(intptr_t) {}
};
struct PtrKeys {
  static unsigned Raw(intptr_t k) { return PjwWord<sizeof(intptr_t)>(static_cast<uintptr_t>(k)); }
  static unsigned Mix(intptr_t k, unsigned) {
    return unsigned((static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  static bool Equal(intptr_t a, intptr_t b) { return a == b; }
  static void Prefetch(intptr_t) {}
};
struct StrKeys {
  static unsigned Raw(intptr_t k) { return PjwStr(reinterpret_cast<const char*>(k)); }
  static unsigned Mix(intptr_t, unsigned h) { return h * kGolden32; }
  static bool Equal(intptr_t a, intptr_t b) {
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
  }
  static void Prefetch(intptr_t key) { __builtin_prefetch(reinterpret_cast<const char*>(key)); }
};

using IntOps = DefOps<IntKeys>;
using PtrOps = DefOps<PtrKeys>;
using StrOps = DefOps<StrKeys>;

// Runs f with the operations that match the table's procedures (checked at every call, since
// clients may set the procedures of the record).
template <class F>
inline auto WithOps(const HashTable* t, F&& f) {
  HashHashProc h = t->info.hashProc;
  HashCompareProc c = t->info.compareProc;
  if (h == HASH_DefHashInt && c == HASH_DefCompareInt) return f(IntOps{});
  if (h == HASH_DefHashPtr && c == HASH_DefComparePtr) return f(PtrOps{});
  if (h == HASH_DefHashStr && c == HASH_DefCompareStr) return f(StrOps{});
  return f(CallOps{});
}

// ---- chains ----

template <class Ops>
inline HashEntry* Find(const HashTable* t, intptr_t key, Place at) {
  if (Absent(t, at)) return nullptr;
  HashEntry* e = t->buckets[at.index];
  while (e && !Ops::Equal(t, e->key, key)) e = e->next;
  return e;
}

inline void PushHead(HashTable* t, Place at, HashEntry* e) {
  HashEntry* head = t->buckets[at.index];
  e->prev = nullptr;
  e->next = head;
  if (head) head->prev = e;
  t->buckets[at.index] = e;
  t->summary_[at.index] |= at.bits ? at.bits : ~0ull;
}

inline void Unlink(HashTable* t, HashEntry* e, unsigned index) {
  // The pool reads the entry's fragment record, named in the slot header just before it;
  // fetch it while the neighbours are relinked.
  __builtin_prefetch(*(reinterpret_cast<void* const*>(e) - 1));
  if (e->prev)
    e->prev->next = e->next;
  else
    t->buckets[index] = e->next;
  if (e->next) e->next->prev = e->prev;
  --t->entryCount;
  POOL_DisposePtr(t->pool, e);
}

int GrownCount(const HashTable* t) {
  int old = t->bucketCount;
  double more = old * (t->info.growth / 100.0);
  long long n = old + (more >= kMaxBuckets    ? kMaxBuckets
                       : more <= -kMaxBuckets ? -kMaxBuckets
                                              : (long long)more);
  if (n % 2 == 0) ++n;
  if (n > kMaxBuckets) n = kMaxBuckets;
  return n < old ? old : int(n);
}

// Each old chain is walked from its tail and pushed onto the heads of the new chains, so that
// entries of one old chain keep their order (the newer of two equal keys stays in front).
template <class Ops>
bool Rehash(HashTable* t) {
  int oldCount = t->bucketCount;
  int newCount = GrownCount(t);
  if (newCount == oldCount) return false;
  HashEntry** old = t->buckets;
  if (!SetBuckets(t, newCount)) return false;
  // Chains are fetched ahead: the head 16 buckets early, its successor 8 buckets early.
  constexpr int kAhead = 8;
  for (int i = 0; i < oldCount; ++i) {
    if (i + 2 * kAhead < oldCount) __builtin_prefetch(old[i + 2 * kAhead]);
    if (i + kAhead < oldCount && old[i + kAhead]) {
      __builtin_prefetch(old[i + kAhead]->next);
      Ops::Prefetch(old[i + kAhead]->key);
    }
    HashEntry* e = old[i];
    if (!e) continue;
    while (e->next) e = e->next;
    while (e) {
      HashEntry* prev = e->prev;
      PushHead(t, Ops::Locate(t, e->key), e);
      e = prev;
    }
  }
  PTR_HugeDispose(old);
  return true;
}

// Adds at the head of the key's chain, growing first when the load is exceeded. A known
// place saves hashing again when the procedures are the inlined ones.
template <class Ops>
HashEntry* Add(HashTable* t, intptr_t key, intptr_t value, const Place* known) {
  bool grown = t->entryCount / t->bucketCount > t->info.maxLoad && Rehash<Ops>(t);
  auto* e = static_cast<HashEntry*>(POOL_NewPtr(t->pool));
  if (!e) return nullptr;
  e->key = key;
  e->value = value;
  PushHead(t, Ops::kPure && known && !grown ? *known : Ops::Locate(t, key), e);
  ++t->entryCount;
  return e;
}

template <class Ops>
HashEntry* InsertGet(HashTable* t, intptr_t key, intptr_t value) {
  Place at = Ops::Locate(t, key);
  __builtin_prefetch(&t->buckets[at.index]);  // needed whether found or added
  if (HashEntry* e = Find<Ops>(t, key, at)) {
    e->value = value;
    return e;
  }
  return Add<Ops>(t, key, value, &at);
}

void ReturnEntries(HashTable* t) {
  for (int i = 0; i < t->bucketCount; ++i) {
    for (HashEntry* e = t->buckets[i]; e;) {
      HashEntry* next = e->next;
      POOL_DisposePtr(t->pool, e);
      e = next;
    }
  }
}

}  // namespace

HashInfo* HASH_QueryDefInfo(HashInfo* info) {
  info->compareProc = HASH_DefComparePtr;
  info->hashProc = HASH_DefHashPtr;
  info->initCount = 11;
  info->maxLoad = 5;
  info->growth = 100;
  return info;
}

HashTable* HASH_New(const HashInfo* info) {
  HashInfo copy = *info;
  if (copy.initCount < 1) copy.initCount = 1;
  if (copy.initCount > kMaxBuckets) copy.initCount = kMaxBuckets;
  if (copy.maxLoad < 0) copy.maxLoad = 0;
  long long frag = (long long)copy.initCount * (copy.maxLoad < 1 ? 1 : copy.maxLoad);
  frag = frag < 1 ? 1 : frag > kMaxFragCount ? kMaxFragCount : frag;
  // The pool's first fragment sets the threshold: empty fragments go once that much room is
  // free elsewhere.
  PoolInfo pi = {int(sizeof(HashEntry)), int(frag), int(frag), int(frag)};
  Pool* pool = POOL_New(&pi);
  if (!pool) return nullptr;
  auto* t = static_cast<HashTable*>(PTR_New(sizeof(HashTable)));
  if (t) t->pool = pool;
  if (!t || !SetBuckets(t, copy.initCount)) {
    POOL_Dispose(pool);
    if (t) PTR_Dispose(t);
    return nullptr;
  }
  t->info = copy;
  return t;
}

static HashTable* NewWith(HashHashProc hash, HashCompareProc compare) {
  HashInfo info;
  HASH_QueryDefInfo(&info);
  info.hashProc = hash;
  info.compareProc = compare;
  return HASH_New(&info);
}

HashTable* HASH_NewForInt(void) {
  return NewWith(HASH_DefHashInt, HASH_DefCompareInt);
}
HashTable* HASH_NewForPtr(void) {
  return NewWith(HASH_DefHashPtr, HASH_DefComparePtr);
}
HashTable* HASH_NewForStr(void) {
  return NewWith(HASH_DefHashStr, HASH_DefCompareStr);
}

HashTable* HASH_QueryInfo(const HashTable* table, HashInfo* info) {
  *info = table->info;
  return const_cast<HashTable*>(table);
}

// Disposing of the pool returns every entry at once.
void HASH_Dispose(HashTable* table) {
  POOL_Dispose(table->pool);
  PTR_HugeDispose(table->buckets);
  PTR_Dispose(table);
}

void HASH_Reset(HashTable* t) {
  ReturnEntries(t);
  HashEntry** old = t->buckets;
  if (SetBuckets(t, t->info.initCount))
    PTR_HugeDispose(old);
  else  // no new block: keep the old one, emptied
    std::memset(old, 0, t->bucketCount * (sizeof(HashEntry*) + kSummaryBytes));
  t->entryCount = 0;
}

HashEntry* HASH_GetEntry(const HashTable* table, intptr_t key) {
  return WithOps(table, [&](auto ops) {
    using Ops = decltype(ops);
    return Find<Ops>(table, key, Ops::Locate(table, key));
  });
}

int HASH_Lookup(const HashTable* table, intptr_t key, intptr_t* value) {
  HashEntry* e = WithOps(table, [&](auto ops) {
    using Ops = decltype(ops);
    return Find<Ops>(table, key, Ops::Locate(table, key));
  });
  if (value) *value = e ? e->value : 0;
  return e != nullptr;
}

HashEntry* HASH_AddGetEntry(HashTable* table, intptr_t key, intptr_t value) {
  return WithOps(table, [&](auto ops) { return Add<decltype(ops)>(table, key, value, nullptr); });
}

HashEntry* HASH_InsertGetEntry(HashTable* table, intptr_t key, intptr_t value) {
  return WithOps(table, [&](auto ops) { return InsertGet<decltype(ops)>(table, key, value); });
}

HashTable* HASH_Insert(HashTable* table, intptr_t key, intptr_t value) {
  WithOps(table, [&](auto ops) { return InsertGet<decltype(ops)>(table, key, value); });
  return table;
}

int HASH_Extract(HashTable* table, intptr_t key, intptr_t* value) {
  return WithOps(table, [&](auto ops) {
    using Ops = decltype(ops);
    Place at = Ops::Locate(table, key);
    HashEntry* e = Absent(table, at) ? nullptr : table->buckets[at.index];
    while (e && !Ops::Equal(table, key, e->key)) e = e->next;
    if (value) *value = e ? e->value : 0;
    if (!e) return 0;
    Unlink(table, e, at.index);
    return 1;
  });
}

void HASH_RemoveEntry(HashTable* table, HashEntry* entry) {
  unsigned index = 0;
  if (!entry->prev) {
    index =
        WithOps(table, [&](auto ops) { return decltype(ops)::Locate(table, entry->key).index; });
  }
  Unlink(table, entry, index);
}

intptr_t HASH_EntryGetKey(const HashEntry* entry) {
  return entry->key;
}
intptr_t HASH_EntryGetValue(const HashEntry* entry) {
  return entry->value;
}

int HASH_Perf(HashTable* table, HashPerfProc proc, intptr_t clientData) {
  for (int i = 0; i < table->bucketCount; ++i) {
    for (HashEntry* e = table->buckets[i]; e;) {
      HashEntry* next = e->next;
      int r = proc(table, e->key, e->value, clientData);
      if (r != 1) return r;
      e = next;
    }
  }
  return 1;
}

HashTable* HASH_QueryStats(const HashTable* table, HashStats* stats) {
  stats->bucketCount = table->bucketCount;
  stats->entryCount = table->entryCount;
  if (Array* a = stats->counts) {
    ArrayGrow(a, table->bucketCount, sizeof(int));
    a->len = table->bucketCount;
    int* counts = static_cast<int*>(a->buf);
    for (int i = 0; i < table->bucketCount; ++i) {
      int n = 0;
      for (HashEntry* e = table->buckets[i]; e; e = e->next) ++n;
      counts[i] = n;
    }
  }
  return const_cast<HashTable*>(table);
}

int HASH_DefHashInt(intptr_t key, int bucketCount) {
  return int(IntKeys::Raw(key) % unsigned(bucketCount));
}
int HASH_DefHashPtr(intptr_t key, int bucketCount) {
  return int(PtrKeys::Raw(key) % unsigned(bucketCount));
}
int HASH_DefHashStr(intptr_t key, int bucketCount) {
  return int(StrKeys::Raw(key) % unsigned(bucketCount));
}
int HASH_DefCompareInt(intptr_t a, intptr_t b) {
  return IntKeys::Equal(a, b);
}
int HASH_DefComparePtr(intptr_t a, intptr_t b) {
  return PtrKeys::Equal(a, b);
}
int HASH_DefCompareStr(intptr_t a, intptr_t b) {
  return STR_Cmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
}
