// Hash tables: the three key kinds, rehashing, statistics and a model check.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "allocfail.h"

namespace {

PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

HashTable* NewTable(HashHashProc hash, HashCompareProc compare, int initCount, int maxLoad,
                    int growth) {
  // The record lists compare before hash, the reverse of this function's parameters.
  HashInfo info = {compare, hash, initCount, maxLoad, growth};
  return HASH_New(&info);
}

// Lists keys from the head of the chain. Additions go in at the head, so the newest key comes
// first.
std::vector<intptr_t> ChainKeys(const HashTable* t, int bucket) {
  std::vector<intptr_t> keys;
  for (HashEntry* e = t->buckets[bucket]; e; e = e->next) keys.push_back(e->key);
  return keys;
}

// The word is the address of the text, not a copy, so the text must outlive the table's use of it.
intptr_t Str(const char* s) {
  return reinterpret_cast<intptr_t>(s);
}

// Hashes by the key itself, so tests can place keys in chosen buckets.
int HashMod(intptr_t key, int count) {
  // Keys must not be negative: % keeps the sign, and -1 % 11 would name bucket -1.
  return int(key % count);
}
// A compare procedure returns nonzero for equal keys, the opposite of strcmp.
int CompareEq(intptr_t a, intptr_t b) {
  return a == b;
}

TEST(Hash, DefaultInfo) {
  HashInfo info;
  EXPECT_EQ(HASH_QueryDefInfo(&info), &info);
  EXPECT_EQ(info.initCount, 11);
  EXPECT_EQ(info.maxLoad, 5);
  EXPECT_EQ(info.growth, 100);
  EXPECT_EQ(info.hashProc, HASH_DefHashPtr);
  EXPECT_EQ(info.compareProc, HASH_DefComparePtr);

  HashTable* t = HASH_NewForStr();
  HashInfo copy;
  EXPECT_EQ(HASH_QueryInfo(t, &copy), t);
  EXPECT_EQ(copy.hashProc, HASH_DefHashStr);
  EXPECT_EQ(copy.compareProc, HASH_DefCompareStr);
  EXPECT_EQ(copy.initCount, 11);
  EXPECT_EQ(t->bucketCount, 11);
  HASH_Dispose(t);
}

TEST(Hash, DefaultHashValues) {
  // Used as a bucket count so large that the remainder leaves these hashes whole. Small counts
  // then show the reduction: the single byte of "a" is 97, and 97 % 11 = 9.
  const int big = 0x7fffffff;
  struct Case {
    int (*proc)(intptr_t, int);
    intptr_t key;
    int count;
    int expected;
  } cases[] = {
      {HASH_DefHashStr, Str(""), 11, 0},
      {HASH_DefHashStr, Str("a"), 11, 9},
      {HASH_DefHashStr, Str("hello"), big, 7258927},
      {HASH_DefHashStr, Str("hello"), 23, 12},
      // Bytes above 0x7F count as negative: 0 - 128 wraps and has its top nibble folded.
      {HASH_DefHashStr, Str("\x80"), big, 268435312},
      {HASH_DefHashInt, 0x80, big, 268435312},
      {HASH_DefHashInt, 0x01020304, big, 0x1234},
      {HASH_DefHashInt, 0x01020304, 11, 7},
      {HASH_DefHashInt, -1, big, 267391263},
      // Only the int's four bytes count.
      {HASH_DefHashInt, intptr_t(0x7700000000) + 0x01020304, big, 0x1234},
      // Pointers hash all eight bytes, most significant first.
      {HASH_DefHashPtr, intptr_t(0x0102030405060708), big, 0x02345668},
      {HASH_DefHashPtr, -1, big, 17899263},
      {HASH_DefHashPtr, 0x01020304, 11, 7},
  };
  // 0x01020304 becomes 0x1234 when each byte is added after a shift of four bits. That is 4660,
  // and 4660 % 11 = 7, as the rows with count 11 expect.
  for (const Case& c : cases) EXPECT_EQ(c.proc(c.key, c.count), c.expected) << c.key;
}

TEST(Hash, DefaultCompares) {
  // Two arrays give equal text at different addresses, which separates comparing by text from
  // comparing by pointer.
  char a[] = "same", b[] = "same";
  EXPECT_EQ(HASH_DefCompareStr(Str(a), Str(b)), 1);
  EXPECT_EQ(HASH_DefCompareStr(Str(a), Str("samf")), 0);
  EXPECT_EQ(HASH_DefComparePtr(Str(a), Str(b)), 0);
  EXPECT_EQ(HASH_DefComparePtr(7, 7), 1);
  // Adding 1 << 32 leaves the low four bytes at 5, and the int compare looks at nothing else.
  EXPECT_EQ(HASH_DefCompareInt(5, 5 + (intptr_t(1) << 32)), 1);
  EXPECT_EQ(HASH_DefCompareInt(5, 6), 0);
}

TEST(Hash, GrowsWhenTheLoadIsExceeded) {
  HashTable* t = HASH_NewForInt();
  // The load is an integer quotient taken before the addition. The 66th insertion finds 65 / 11 =
  // 5, which does not exceed the limit of 5.
  for (int k = 0; k < 66; ++k) HASH_Insert(t, k, k);
  EXPECT_EQ(t->bucketCount, 11);
  // Finds 66 / 11 = 6 and grows first. 11 + 11 = 22 is even, so the new count is 23.
  HASH_Insert(t, 66, 66);
  EXPECT_EQ(t->bucketCount, 23);
  // Then 47, 95, 191, 383: each time the quotient passes 5.
  std::vector<int> seen;
  // The last insertion finds 6 * 383 entries in 383 buckets, a quotient of 6, and so causes the
  // final growth to 767.
  for (int k = 67; k < 6 * 383 + 1; ++k) {
    HASH_Insert(t, k, k);
    if (seen.empty() || seen.back() != t->bucketCount) seen.push_back(t->bucketCount);
  }
  EXPECT_EQ(seen, (std::vector<int>{23, 47, 95, 191, 383, 767}));
  EXPECT_EQ(t->entryCount, 6 * 383 + 1);
  // Every key is looked up again, since each growth moved entries to other buckets.
  for (int k = 0; k < t->entryCount; ++k) {
    intptr_t v = -1;
    ASSERT_EQ(HASH_Lookup(t, k, &v), 1);
    ASSERT_EQ(v, k);
  }
  HASH_Dispose(t);
}

TEST(Hash, GrowthPercentageAndRounding) {
  struct Case {
    int init, growth;
    std::vector<int> counts;
  } cases[] = {
      {11, 100, {11, 23, 47}},
      {10, 50, {10, 15, 23, 35}},  // 10 + 5 = 15; 15 + 7 = 22, even, so 23; 23 + 11 = 34 -> 35
      {4, 25, {4, 5, 7, 9}},       // 4 + 1 = 5; 5 + 1 = 6 -> 7; 7 + 1 = 8 -> 9
      {11, 0, {11}},               // no growth: the table stays as it is
      {11, -100, {11}},            // and never shrinks
  };
  for (const Case& c : cases) {
    // A load limit of 0 makes the table grow as soon as it holds as many entries as buckets, so
    // few keys reach several growths.
    HashTable* t = NewTable(HASH_DefHashInt, HASH_DefCompareInt, c.init, 0, c.growth);
    std::vector<int> seen = {t->bucketCount};
    for (int k = 0; k < 60; ++k) {
      HASH_AddGetEntry(t, k, k);
      if (seen.back() != t->bucketCount) seen.push_back(t->bucketCount);
      // Stops once the expected counts have appeared, before another growth adds one more. The
      // cases with a single count run all 60 keys to show that nothing changes.
      if (seen.size() == c.counts.size() && c.counts.size() > 1) break;
    }
    EXPECT_EQ(seen, c.counts) << c.init << " " << c.growth;
    HASH_Dispose(t);
  }
}

TEST(Hash, NewerEqualKeyHidesOlderAlsoAfterGrowth) {
  HashTable* t = HASH_NewForInt();
  // AddGetEntry adds a new entry even for a key already present, while Insert would replace the
  // value.
  HashEntry* first = HASH_AddGetEntry(t, 42, 1);
  HashEntry* second = HASH_AddGetEntry(t, 42, 2);
  HASH_AddGetEntry(t, 42, 3);
  EXPECT_NE(first, second);
  EXPECT_EQ(t->entryCount, 3);
  intptr_t v = 0;
  EXPECT_EQ(HASH_Lookup(t, 42, &v), 1);
  EXPECT_EQ(v, 3);
  // Three growths (an odd number, so a reversal would show) must not reorder the three.
  for (int k = 1000; k < 1000 + 6 * 47 - 2; ++k) HASH_AddGetEntry(t, k, k);
  // The 280 further keys and the three equal ones make 283 entries. The last addition finds 282 /
  // 47 = 6 and grows 47 to 95.
  EXPECT_EQ(t->bucketCount, 95);
  for (intptr_t expected : {3, 2, 1}) {
    // Each extraction removes only the newest entry, which uncovers the next older one.
    EXPECT_EQ(HASH_Extract(t, 42, &v), 1);
    EXPECT_EQ(v, expected);
  }
  EXPECT_EQ(HASH_Extract(t, 42, &v), 0);
  EXPECT_EQ(v, 0);
  HASH_Dispose(t);
}

TEST(Hash, GrowthOrderOfChains) {
  // Three buckets, keys placed by key % count. Old chains: 0: [21 0], 1: [1 7], 2: [2 14].
  // Growing to 7 buckets walks the old buckets in order, each chain from its tail, pushing
  // onto the new heads: bucket 0 of the new table gets 0, 21, 7, 14 in that order.
  HashTable* t = NewTable(HashMod, CompareEq, 3, 1, 100);
  // Six entries fit, because the sixth addition finds 5 / 3 = 1, which does not exceed the limit
  // of 1.
  for (intptr_t k : {0, 21, 7, 14, 1, 2}) HASH_AddGetEntry(t, k, k);
  EXPECT_EQ(ChainKeys(t, 0), (std::vector<intptr_t>{21, 0}));
  EXPECT_EQ(t->bucketCount, 3);
  // Finds 6 / 3 = 2, so the table grows from 3 to 7 before key 3 is placed at 3 % 7 = 3.
  HASH_AddGetEntry(t, 3, 3);
  EXPECT_EQ(t->bucketCount, 7);
  // The pushes 0, 21, 7, 14 read backwards from the head. 21 still precedes 0, so entries that
  // shared a chain keep their order.
  EXPECT_EQ(ChainKeys(t, 0), (std::vector<intptr_t>{14, 7, 21, 0}));
  EXPECT_EQ(ChainKeys(t, 3), (std::vector<intptr_t>{3}));
  HASH_Dispose(t);
}

TEST(Hash, EntriesSurviveGrowth) {
  HashTable* t = HASH_NewForPtr();
  std::vector<HashEntry*> entries;
  // The returned pointers are kept across growths. Growing must relink the same entries, because
  // new copies would leave these pointers stale.
  for (int k = 0; k < 500; ++k) entries.push_back(HASH_AddGetEntry(t, k * 8, k));
  EXPECT_GT(t->bucketCount, 11);
  for (int k = 0; k < 500; ++k) {
    ASSERT_EQ(HASH_GetEntry(t, k * 8), entries[k]);
    ASSERT_EQ(HASH_EntryGetKey(entries[k]), k * 8);
    ASSERT_EQ(HASH_EntryGetValue(entries[k]), k);
  }
  HASH_Dispose(t);
}

TEST(Hash, InsertReplacesLookupMissesClearValue) {
  HashTable* t = HASH_NewForInt();
  HashEntry* e = HASH_InsertGetEntry(t, 7, 70);
  // The key exists, so its entry is reused and only the value changes.
  EXPECT_EQ(HASH_InsertGetEntry(t, 7, 71), e);
  EXPECT_EQ(HASH_Insert(t, 7, 72), t);
  EXPECT_EQ(t->entryCount, 1);
  EXPECT_EQ(HASH_EntryGetValue(e), 72);
  // A value other than 0, so that the 0 after a miss must have been written by the call.
  intptr_t v = 99;
  EXPECT_EQ(HASH_Lookup(t, 8, &v), 0);
  EXPECT_EQ(v, 0);
  // The value pointer may be null when only presence matters, on a hit as on a miss.
  EXPECT_EQ(HASH_Lookup(t, 8, nullptr), 0);
  EXPECT_EQ(HASH_Lookup(t, 7, nullptr), 1);
  EXPECT_EQ(HASH_GetEntry(t, 8), nullptr);
  v = 99;
  EXPECT_EQ(HASH_Extract(t, 8, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(HASH_Extract(t, 7, nullptr), 1);
  EXPECT_EQ(t->entryCount, 0);
  HASH_Dispose(t);
}

TEST(Hash, StringKeysCompareByText) {
  HashTable* t = HASH_NewForStr();
  // Separate arrays guarantee separate addresses, whereas equal literals may share one.
  char stored[] = "alpha";
  char probe[] = "alpha";
  HASH_Insert(t, Str(stored), 1);
  HASH_Insert(t, Str("beta"), 2);
  intptr_t v = 0;
  EXPECT_EQ(HASH_Lookup(t, Str(probe), &v), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(HASH_GetEntry(t, Str(probe))->key, Str(stored));  // stored by pointer
  // Equal text at another address replaces the value and does not add an entry.
  HASH_Insert(t, Str(probe), 3);
  EXPECT_EQ(t->entryCount, 2);
  EXPECT_EQ(HASH_Lookup(t, Str("alphA"), &v), 0);
  EXPECT_EQ(HASH_Extract(t, Str("alpha"), &v), 1);
  EXPECT_EQ(v, 3);
  HASH_Dispose(t);
}

// Records the argument order of compare calls.
std::vector<std::pair<intptr_t, intptr_t>> calls;
int RecordingCompare(intptr_t a, intptr_t b) {
  calls.emplace_back(a, b);
  return a == b;
}

TEST(Hash, CompareArgumentOrder) {
  HashTable* t = NewTable(HashMod, RecordingCompare, 11, 5, 100);
  HASH_AddGetEntry(t, 1, 10);
  calls.clear();
  // 12 % 11 = 1, so the search meets key 1 and fails. The stored key is passed first, the sought
  // one second.
  HASH_Lookup(t, 12, nullptr);  // same bucket as 1
  HASH_GetEntry(t, 12);
  // Having found no match, this adds 12 at the head, which gives the chain the extraction below
  // walks.
  HASH_InsertGetEntry(t, 12, 0);
  EXPECT_EQ(calls, (std::vector<std::pair<intptr_t, intptr_t>>{{1, 12}, {1, 12}, {1, 12}}));
  calls.clear();
  HASH_Extract(t, 1, nullptr);  // chain [12 1]
  // Here the sought key 1 comes first and the stored key second, the reverse of the other three
  // calls. A compare procedure that is not symmetric would notice.
  EXPECT_EQ(calls, (std::vector<std::pair<intptr_t, intptr_t>>{{1, 12}, {1, 1}}));
  HASH_Dispose(t);
}

TEST(Hash, RemoveEntryAnywhereInTheChain) {
  // Everything in bucket 0 of 11: keys 0, 11, 22, 33 give the chain [33 22 11 0].
  for (intptr_t victim : {33, 22, 0}) {
    // 33 is the head, 22 has neighbours on both sides and 0 is the tail, so each victim needs
    // different links mended.
    HashTable* t = NewTable(HashMod, CompareEq, 11, 5, 100);
    for (intptr_t k : {0, 11, 22, 33}) HASH_AddGetEntry(t, k, k);
    HASH_RemoveEntry(t, HASH_GetEntry(t, victim));
    std::vector<intptr_t> rest;
    for (intptr_t k : {33, 22, 11, 0})
      if (k != victim) rest.push_back(k);
    EXPECT_EQ(ChainKeys(t, 0), rest) << victim;
    // When 33 goes, 22 becomes the head and must lose its link back to the removed entry.
    EXPECT_EQ(t->buckets[0]->prev, nullptr);
    EXPECT_EQ(t->entryCount, 3);
    HASH_Dispose(t);
  }
}

struct Visit {
  std::vector<intptr_t> keys;
  // -1 matches none of the keys used and lets the walk run to its end.
  intptr_t stopAt;
  int result;
};

int Visitor(HashTable*, intptr_t key, intptr_t value, intptr_t data) {
  auto* v = reinterpret_cast<Visit*>(data);
  v->keys.push_back(key);
  // Tables walked with this visitor must store ten times the key as the value.
  EXPECT_EQ(value, key * 10);
  // 1 continues the walk. Any other result ends it and becomes the result of HASH_Perf, as the
  // tests with 0 and 7 show.
  return key == v->stopAt ? v->result : 1;
}

TEST(Hash, PerfWalksBucketsThenChainsAndStops) {
  HashTable* t = NewTable(HashMod, CompareEq, 5, 5, 100);
  // Insertion order decides chain order: 5 comes after 0 and 8 after 3, so each precedes the older
  // key.
  for (intptr_t k : {3, 0, 5, 8, 1}) HASH_AddGetEntry(t, k, k * 10);
  // Buckets: 0: [5 0], 1: [1], 3: [8 3].
  Visit all{{}, -1, 0};
  EXPECT_EQ(HASH_Perf(t, Visitor, reinterpret_cast<intptr_t>(&all)), 1);
  EXPECT_EQ(all.keys, (std::vector<intptr_t>{5, 0, 1, 8, 3}));
  Visit stop0{{}, 1, 0};
  EXPECT_EQ(HASH_Perf(t, Visitor, reinterpret_cast<intptr_t>(&stop0)), 0);
  EXPECT_EQ(stop0.keys, (std::vector<intptr_t>{5, 0, 1}));
  Visit stop7{{}, 8, 7};
  EXPECT_EQ(HASH_Perf(t, Visitor, reinterpret_cast<intptr_t>(&stop7)), 7);
  // Keys 5, 0, 1 and 8 were visited. Key 3, behind 8 in the same chain, was not.
  EXPECT_EQ(stop7.keys.size(), 4u);
  HASH_Dispose(t);
}

TEST(Hash, StatsCountEachChain) {
  HashTable* t = NewTable(HashMod, CompareEq, 5, 5, 100);
  for (intptr_t k : {3, 0, 5, 8, 1, 10}) HASH_AddGetEntry(t, k, k);
  // With a null counts array only the two totals are filled in.
  HashStats stats = {0, 0, nullptr};
  EXPECT_EQ(HASH_QueryStats(t, &stats), t);
  EXPECT_EQ(stats.bucketCount, 5);
  EXPECT_EQ(stats.entryCount, 6);
  // The array starts empty, and the query brings it to one int per bucket. It belongs to the
  // caller, who disposes of it.
  stats.counts = ArrayNewSetAlloc(0, sizeof(int));
  HASH_QueryStats(t, &stats);
  ASSERT_EQ(stats.counts->len, 5);
  const int* n = static_cast<const int*>(stats.counts->buf);
  // Keys 0, 5 and 10 share bucket 0, key 1 has bucket 1, and 3 and 8 share bucket 3.
  EXPECT_EQ(std::vector<int>(n, n + 5), (std::vector<int>{3, 1, 0, 2, 0}));
  ARRAY_Dispose(stats.counts);
  HASH_Dispose(t);
}

TEST(Hash, ResetReturnsToTheInitialCount) {
  PtrStats before = Stats();
  HashTable* t = HASH_NewForInt();
  for (int k = 0; k < 1000; ++k) HASH_Insert(t, k, k);
  // Kept to check that the reset empties the same pool and does not replace it.
  Pool* pool = t->pool;
  HASH_Reset(t);
  EXPECT_EQ(t->bucketCount, 11);
  EXPECT_EQ(t->entryCount, 0);
  EXPECT_EQ(t->pool, pool);
  PoolStats ps = {0, 0, nullptr};
  POOL_QueryStats(t->pool, &ps);
  EXPECT_EQ(ps.live, 0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(t->buckets[i], nullptr);
  EXPECT_EQ(HASH_Lookup(t, 5, nullptr), 0);
  // Negated values cannot be mistaken for those stored before the reset.
  for (int k = 0; k < 100; ++k) HASH_Insert(t, k, -k);
  intptr_t v = 0;
  EXPECT_EQ(HASH_Lookup(t, 99, &v), 1);
  EXPECT_EQ(v, -99);
  // The table grows at 66 entries to 23, and the next growth would need 6 * 23 = 138, more than
  // the 100 inserted.
  EXPECT_EQ(t->bucketCount, 23);
  HASH_Dispose(t);
  PtrStats after = Stats();
  EXPECT_EQ(after.number, before.number);
  EXPECT_EQ(after.size, before.size);
}

// Hashes exactly as the default does but has another address, so a table that treats the default
// specially must still agree with it.
int WrappedHashStr(intptr_t key, int count) {
  return HASH_DefHashStr(key, count);
}
int WrappedCompareStr(intptr_t a, intptr_t b) {
  return HASH_DefCompareStr(a, b);
}

// Clients may change the procedures of the record: entries added through procedures that
// place keys as the defaults do are found once the defaults are back, across growths.
TEST(Hash, EntriesAddedThroughClientProceduresAreFoundByTheDefaults) {
  HashTable* t = HASH_NewForStr();
  std::vector<std::string> texts;
  // All texts are made before any address is taken. A growing vector moves its strings, and the
  // keys already stored would then dangle.
  for (int i = 0; i < 400; ++i) texts.push_back("key" + std::to_string(i));
  for (int i = 0; i < 400; ++i) {
    // Odd numbers go in through the client procedures and even ones through the defaults, so both
    // kinds mix in the chains and in each growth.
    bool client = i % 2;
    t->info.hashProc = client ? WrappedHashStr : HASH_DefHashStr;
    t->info.compareProc = client ? WrappedCompareStr : HASH_DefCompareStr;
    HASH_Insert(t, Str(texts[i].c_str()), i);
  }
  t->info.hashProc = HASH_DefHashStr;
  t->info.compareProc = HASH_DefCompareStr;
  EXPECT_GT(t->bucketCount, 11);
  for (int i = 0; i < 400; ++i) {
    // A copy has another address, so the entry can be found only by its text.
    std::string copy = texts[i];
    intptr_t v = -1;
    EXPECT_TRUE(HASH_Lookup(t, Str(copy.c_str()), &v)) << i;
    EXPECT_EQ(v, i);
  }
  for (int i = 0; i < 400; i += 3) {
    std::string copy = texts[i];
    EXPECT_EQ(HASH_Extract(t, Str(copy.c_str()), nullptr), 1) << i;
  }
  // Steps of 3 from 0 to 399 extract 399 / 3 + 1 = 134 entries.
  EXPECT_EQ(t->entryCount, 400 - 134);
  HASH_Dispose(t);
}

// A reset whose new bucket array cannot be had must not have returned the entries already:
// their slots would be handed out again while the old chains still link them.
TEST(Hash, ResetThatRaisesLeavesTheTableAsItWas) {
  HashTable* t = HASH_NewForInt();
  // Enough entries for the table to have grown well past 11 buckets, so the reset has to obtain a
  // new array.
  for (int k = 0; k < 3000; ++k) HASH_Insert(t, k, k);
  zrtest::allocfail::Arm(1, false);
  EXPECT_TRUE(zrtest::Raises([&] { HASH_Reset(t); }));
  // Disarmed before the insertions below, which may need memory themselves.
  zrtest::allocfail::Disarm();
  EXPECT_EQ(t->entryCount, 3000);
  for (int k = 3000; k < 3100; ++k) HASH_Insert(t, k, k);
  // Counting by the links is independent of entryCount. An entry lost from a chain or linked twice
  // would make the two differ.
  int walked = 0;
  for (int b = 0; b < t->bucketCount; ++b)
    for (HashEntry* e = t->buckets[b]; e; e = e->next) ++walked;
  EXPECT_EQ(walked, 3100);
  EXPECT_EQ(t->entryCount, 3100);
  // The samples run from 0 to 3007, so they include an entry added after the failed reset.
  for (int k = 0; k < 3100; k += 97) {
    intptr_t v = -1;
    EXPECT_TRUE(HASH_Lookup(t, k, &v));
    EXPECT_EQ(v, k);
  }
  HASH_Dispose(t);
}

TEST(Hash, OutOfRangeSizingStillWorks) {
  struct Case {
    int init, maxLoad;
  } cases[] = {{0, 5}, {-4, 1}, {11, 0}, {11, -3}, {1, 0x7fffffff}};
  for (const Case& c : cases) {
    HashTable* t = NewTable(HASH_DefHashInt, HASH_DefCompareInt, c.init, c.maxLoad, 100);
    // Buckets are picked by a remainder, so a count of 0 could not be used at all.
    EXPECT_GE(t->bucketCount, 1);
    // Adding 1 keeps 0 out of the stored values, since 0 is what a miss writes.
    for (int k = 0; k < 300; ++k) HASH_Insert(t, k, k + 1);
    EXPECT_EQ(t->entryCount, 300);
    for (int k = 0; k < 300; ++k) {
      intptr_t v = 0;
      ASSERT_EQ(HASH_Lookup(t, k, &v), 1);
      ASSERT_EQ(v, k + 1);
    }
    HASH_Dispose(t);
  }
}

// ---- randomised, against std::multimap ----

enum class Kind { Int, Ptr, Str, Mod };

// One row of the randomised test: sizing as in HashInfo, with growth in percent, and the seed that
// makes the row repeatable.
struct HashParams {
  Kind kind;
  int init, maxLoad, growth;
  unsigned seed;
};

class HashModel : public testing::TestWithParam<HashParams> {
 protected:
  void SetUp() override {
    const HashParams& p = GetParam();
    // Taken before the table exists, so that TearDown can require number and size to return to the
    // same state.
    before = Stats();
    HashInfo info = {nullptr, nullptr, p.init, p.maxLoad, p.growth};
    switch (p.kind) {
      case Kind::Int:
        info.hashProc = HASH_DefHashInt, info.compareProc = HASH_DefCompareInt;
        break;
      case Kind::Ptr:
        info.hashProc = HASH_DefHashPtr, info.compareProc = HASH_DefComparePtr;
        break;
      case Kind::Str:
        info.hashProc = HASH_DefHashStr, info.compareProc = HASH_DefCompareStr;
        break;
      case Kind::Mod:
        info.hashProc = HashMod, info.compareProc = CompareEq;
        break;
    }
    t = HASH_New(&info);
    // Starts from the table's real count. From here on the model predicts each change by itself.
    expectedCount = t->bucketCount;
    for (int i = 0; i < kKeys; ++i) {
      texts.push_back("key" + std::to_string(i));
      copies.push_back(texts.back());  // equal text, other address
    }
    // A second loop, because string keys are addresses into texts and copies, which must have
    // stopped growing. Both addresses of a text lead back to the same number.
    for (int i = 0; i < kKeys; ++i) keyIndex[Key(i)] = keyIndex[Key(i, true)] = i;
  }
  void TearDown() override {
    HASH_Dispose(t);
    PtrStats after = Stats();
    EXPECT_EQ(after.number, before.number);
    EXPECT_EQ(after.size, before.size);
  }

  // The word for key number i; string keys may be given through either copy of the text.
  intptr_t Key(int i, bool copy = false) {
    switch (GetParam().kind) {
      case Kind::Int:
        // Starts at -40000 and turns positive from i = 6, so both signs are hashed.
        return i * 7919 - 40000;
      case Kind::Ptr:
        // Lies above 32 bits, so a procedure that dropped the upper half would be handed different
        // words than the table stores.
        return intptr_t(0x7f0000000000) + i * 16;
      case Kind::Str:
        return Str(copy ? copies[i].c_str() : texts[i].c_str());
      case Kind::Mod:
        // Stays at 0 or above, as HashMod requires.
        return i;
    }
    return 0;
  }

  // Values per key, oldest first.
  std::map<int, std::vector<intptr_t>> model;
  // A key with an empty vector adds nothing, so it does not matter that the test creates one just
  // by looking a key up.
  size_t modelSize() const {
    size_t n = 0;
    for (auto& [k, v] : model) n += v.size();
    return n;
  }

  // Must run before the new value enters the model, because the load is judged without the entry
  // being added.
  void Adding() {
    // The table grows before an addition that finds the load exceeded.
    if (int(modelSize()) / expectedCount > GetParam().maxLoad) {
      // With 3 buckets and 50 percent, half of 3 is cut to 1. The sum 4 is even, so the result is
      // 5.
      long long n = expectedCount + (long long)(expectedCount * (GetParam().growth / 100.0));
      if (n % 2 == 0) ++n;
      if (n > expectedCount) expectedCount = int(n);
    }
  }

  // An unknown key is reported but does not stop the walk, and its -1 then disagrees with the
  // model.
  int KeyIndex(intptr_t key) {
    auto it = keyIndex.find(key);
    if (it != keyIndex.end()) return it->second;
    ADD_FAILURE() << "unknown key";
    return -1;
  }

  void CheckAll() {
    ASSERT_EQ(t->bucketCount, expectedCount);
    ASSERT_EQ(t->entryCount, int(modelSize()));
    std::map<int, std::vector<intptr_t>> found;  // values per key, in chain order
    int total = 0;
    for (int b = 0; b < t->bucketCount; ++b) {
      HashEntry* prev = nullptr;
      for (HashEntry* e = t->buckets[b]; e; prev = e, e = e->next) {
        ASSERT_EQ(e->prev, prev);
        // Hashing again with the present count proves that every growth moved the entry to its
        // proper chain.
        ASSERT_EQ(t->info.hashProc(e->key, t->bucketCount), b) << "entry in the wrong chain";
        found[KeyIndex(e->key)].push_back(e->value);
        ++total;
      }
    }
    ASSERT_EQ(total, t->entryCount);
    // Equal keys share a chain, newest first.
    ASSERT_EQ(found.size(), model.size());
    for (auto& [k, values] : model) {
      std::vector<intptr_t> newestFirst(values.rbegin(), values.rend());
      ASSERT_EQ(found[k], newestFirst) << "key " << k;
    }
    HashStats stats = {0, 0, ArrayNewSetAlloc(0, sizeof(int))};
    HASH_QueryStats(t, &stats);
    int sum = 0;
    for (int i = 0; i < stats.counts->len; ++i) sum += static_cast<int*>(stats.counts->buf)[i];
    ASSERT_EQ(stats.counts->len, t->bucketCount);
    ASSERT_EQ(sum, t->entryCount);
    ARRAY_Dispose(stats.counts);
    PoolStats ps = {0, 0, nullptr};
    POOL_QueryStats(t->pool, &ps);
    // Each entry takes one slot of the pool, so a removed entry that was not given back would show
    // here.
    ASSERT_EQ(ps.live, t->entryCount);
  }

  static constexpr int kKeys = 150;
  HashTable* t = nullptr;
  PtrStats before;
  int expectedCount = 0;
  std::vector<std::string> texts, copies;
  std::map<intptr_t, int> keyIndex;
};

TEST_P(HashModel, RandomOperations) {
  std::mt19937 rng(GetParam().seed);
  // The seed fixes the choices for one standard library, but the distribution may map the same
  // random words differently in another.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // Starts at 1 and rises with each stored value, so no two are alike and none equals the 0 of a
  // miss.
  intptr_t nextValue = 1;
  int grown = 0;
  for (int step = 0; step < 5000; ++step) {
    // Key range widens over time, so the table fills well past several growths.
    int i = pick(std::min(kKeys, 20 + step / 20));
    bool copy = pick(2);
    intptr_t key = Key(i, copy);
    int op = pick(100);
    intptr_t v = -7;
    auto& values = model[i];
    int countBefore = t->bucketCount;
    if (op < 30) {
      HashEntry* e = HASH_AddGetEntry(t, key, nextValue);
      ASSERT_EQ(e->key, key);
      // The table has already added its entry, but the model has not, so the load is the one the
      // table saw.
      Adding();
      values.push_back(nextValue++);
    } else if (op < 55) {
      bool present = !values.empty();
      HashEntry* e = HASH_InsertGetEntry(t, key, nextValue);
      ASSERT_EQ(HASH_EntryGetValue(e), nextValue);
      if (present) {
        // A replacement changes the newest value only. It adds no entry, so no growth is
        // predicted.
        values.back() = nextValue++;
      } else {
        Adding();
        values.push_back(nextValue++);
      }
    } else if (op < 75) {
      int r = HASH_Extract(t, key, &v);
      ASSERT_EQ(r, !values.empty());
      // A miss must overwrite -7 with 0, and a hit must return the newest of the equal keys.
      ASSERT_EQ(v, values.empty() ? 0 : values.back());
      if (!values.empty()) values.pop_back();
    } else if (op < 82) {
      HashEntry* e = HASH_GetEntry(t, key);
      ASSERT_EQ(e != nullptr, !values.empty());
      if (e) {
        // Read before the removal, after which e no longer belongs to the table.
        ASSERT_EQ(e->value, values.back());
        HASH_RemoveEntry(t, e);
        values.pop_back();
      }
    } else if (op < 99) {
      int r = HASH_Lookup(t, key, &v);
      ASSERT_EQ(r, !values.empty());
      ASSERT_EQ(v, values.empty() ? 0 : values.back());
    } else if (step % 7 == 0) {
      HASH_Reset(t);
      // Clearing ends the life of the vector that values refers to, so the code below finds the
      // key afresh.
      model.clear();
      expectedCount = t->info.initCount;
    }
    // Removes the empty vector left by a miss or by taking the last value, so that the model's
    // size is the number of keys present.
    if (auto it = model.find(i); it != model.end() && it->second.empty()) model.erase(it);
    if (t->bucketCount > countBefore) ++grown;
    ASSERT_NO_FATAL_FAILURE(CheckAll()) << "step " << step;
  }
  // Guards the test itself: a row that hardly grew would say little about moving entries.
  EXPECT_GE(grown, 3);
}

// The rows cover each kind of key and both rounding cases. From 2 buckets at 50 percent the counts
// run 2, 3, 5, 7, and from 1 at 200 percent they run 1, 3, 9, 27.
INSTANTIATE_TEST_SUITE_P(
    Params, HashModel,
    testing::Values(HashParams{Kind::Int, 11, 5, 100, 1}, HashParams{Kind::Int, 11, 1, 100, 2},
                    HashParams{Kind::Ptr, 3, 2, 50, 3}, HashParams{Kind::Str, 11, 1, 100, 4},
                    HashParams{Kind::Mod, 2, 0, 50, 5}, HashParams{Kind::Mod, 1, 3, 200, 6}));

}  // namespace
