// Dynamic arrays: records, the growth rule, search, removal, sorting and binary search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {

using zrtest::Failure;
using zrtest::Raises;

// Returned by value, so a test can hold one snapshot while later allocations change the live
// counters.
PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

// Reads the buffer as machine words and stops at len, not alloc, so spare room stays out of
// comparisons. Use it for word arrays; the tests with 2- and 3-byte elements compare raw bytes
// instead.
std::vector<intptr_t> Elts(const Array* a) {
  auto* p = static_cast<const intptr_t*>(a->buf);
  return std::vector<intptr_t>(p, p + a->len);
}

// Builds by appending, so a non-empty result has a separate buffer and an alloc set by the growth
// rule: three values end with alloc 6. Tests that need inline room use ARRAY_NewSetLen. The caller
// disposes of the result.
Array* Make(std::initializer_list<intptr_t> values) {
  Array* a = ARRAY_New();
  for (intptr_t v : values) ARRAY_AddElt(a, v);
  return a;
}

// Catches leaks: every test ends with the allocator where it started.
class ArrayTest : public testing::Test {
 protected:
  void SetUp() override {
    zrtest::UseTexts({{"Array", "Errors", 0, "index %d, length %d"},
                      {"Array", "Errors", 1, "absent"},
                      {"Ptr", "Errors", 0, "no memory"},
                      {"Ptr", "Errors", 1, "%d bytes over the limit"}});
    ERR_ResIsReady();
    // Taken last, so whatever installing the texts and readying the error resources allocates
    // belongs to the baseline and not to the test.
    before_ = Stats();
  }
  void TearDown() override {
    PtrStats after = Stats();
    // Blocks and bytes are compared separately: a block of the wrong size left in place of another
    // would keep the number right and the size wrong.
    EXPECT_EQ(after.number, before_.number);
    EXPECT_EQ(after.size, before_.size);
  }
  PtrStats before_;
};

// ---- records, inline room and the growth rule ----

TEST_F(ArrayTest, NewArrayIsOneBlockWithInlineRoom) {
  Array* a = ARRAY_NewSetLen(3);
  EXPECT_EQ(a->len, 3);
  EXPECT_EQ(a->alloc, 3);
  EXPECT_TRUE(ArrayIsInline(a));
  // The elements start directly behind the record, so a single PTR block holds both and one
  // dispose returns the number to the baseline.
  EXPECT_EQ(a->buf, reinterpret_cast<char*>(a) + sizeof(Array));
  EXPECT_EQ(Elts(a), (std::vector<intptr_t>{0, 0, 0}));
  PtrStats s = Stats();
  EXPECT_EQ(s.number, before_.number + 1);
  EXPECT_EQ(s.size, before_.size + int(sizeof(Array) + 3 * sizeof(intptr_t)));
  ARRAY_Dispose(a);
  EXPECT_EQ(Stats().number, before_.number);
}

TEST_F(ArrayTest, FirstAppendsFollowTheGrowthRule) {
  Array* a = ARRAY_New();
  EXPECT_EQ(a->alloc, 0);
  EXPECT_TRUE(ArrayIsInline(a));
  ARRAY_AddElt(a, 10);
  EXPECT_EQ(a->len, 1);
  // An append that finds no room allocates twice the length it needs: length 1 gives 2. The second
  // append fits, and the third needs 3 and gets 6.
  EXPECT_EQ(a->alloc, 2);
  EXPECT_FALSE(ArrayIsInline(a));
  ARRAY_AddElt(a, 11);
  ARRAY_AddElt(a, 12);
  EXPECT_EQ(a->alloc, 6);
  EXPECT_EQ(Elts(a), (std::vector<intptr_t>{10, 11, 12}));
  EXPECT_EQ(Stats().number, before_.number + 2);  // record and separate buffer
  ARRAY_Dispose(a);
}

TEST_F(ArrayTest, GrowthDoublesOnlyBelow16383) {
  struct Case {
    int len, alloc;
  } cases[] = {{16381, 32764}, {16382, 16383}, {20000, 20001}};
  // The rule looks at the new length n = len + 1. From 16381, n is 16382 and alloc becomes 2 *
  // 16382 = 32764; from 16382, n is 16383 and alloc is exactly that; from 20000 it is 20001.
  for (Case c : cases) {
    Array* a = ARRAY_NewSetLen(c.len);
    ARRAY_AddElt(a, 7);
    EXPECT_EQ(a->alloc, c.alloc) << c.len;
    EXPECT_EQ(ARRAY_GetElt(a, c.len), 7);
    ARRAY_Dispose(a);
  }
}

TEST_F(ArrayTest, StatisticsSeeExactlyTheAllocation) {
  // However the allocator keeps spare room, the statistics count alloc elements.
  Array* a = ARRAY_New();
  // Alloc runs through 2, 6, 14, 30 and so on to 16382, each step being twice the old value plus
  // 2. The append that needs 16383 gets exactly 16383, and from there every append enlarges the
  // buffer by one element, which is why 40000 appends end with alloc 40000.
  for (int i = 0; i < 40000; i++) {
    ARRAY_AddElt(a, i);
    if (i % 1499 == 0) {
      // Observed between appends, and with another block made and freed meanwhile.
      long long expected = before_.size + int(sizeof(Array)) + a->alloc * int(sizeof(intptr_t));
      ASSERT_EQ(Stats().size, expected) << i;
      ASSERT_GE(Stats().peakSize, expected);
      // The samples are multiples of 1499, so odd and even ones alternate: 1499 and 4497 make and
      // free a block, 0 and 2998 do not. The size check that follows must hold either way.
      if (i % 2) PTR_Dispose(PTR_New(24));
      ASSERT_EQ(PTR_GetSize(a->buf), a->alloc * int(sizeof(intptr_t)));
    }
  }
  EXPECT_EQ(a->alloc, 40000);
  EXPECT_EQ(Stats().size, before_.size + int(sizeof(Array)) + 40000 * int(sizeof(intptr_t)));
  for (int i = 0; i < 40000; i += 997) EXPECT_EQ(ARRAY_GetElt(a, i), i);
  ARRAY_Dispose(a);
}

TEST_F(ArrayTest, GenericOperationsUseTheElementSize) {
  Array* a = ArrayNewSetAlloc(5, 3);
  EXPECT_EQ(a->len, 0);
  EXPECT_EQ(a->alloc, 5);
  // Five elements of 3 bytes are 15 bytes behind the record. The statistics count them without
  // rounding up.
  EXPECT_EQ(Stats().size, before_.size + int(sizeof(Array)) + 15);
  // The length is set by hand because ARRAY_AddElt stores whole words. Two elements of 3 bytes
  // make the 6 bytes written next, and len must be right before ArraySetAlloc, which uses it to
  // know how much to carry over.
  a->len = 2;
  std::memcpy(a->buf, "abcdef", 6);
  ArraySetAlloc(a, 4, 3);  // inline, not growing: nothing moves
  EXPECT_TRUE(ArrayIsInline(a));
  EXPECT_EQ(a->alloc, 4);
  ArraySetAlloc(a, 9, 3);  // leaves the inline room, copying len * size bytes
  EXPECT_FALSE(ArrayIsInline(a));
  EXPECT_EQ(a->alloc, 9);
  EXPECT_EQ(std::memcmp(a->buf, "abcdef", 6), 0);
  // Byte 6 is the first one past the copied elements, so it shows that the rest of the new buffer
  // is zeroed.
  EXPECT_EQ(static_cast<char*>(a->buf)[6], 0);
  ArraySetAlloc(a, 20, 3);  // separate buffer: resized, new bytes zero
  EXPECT_EQ(std::memcmp(a->buf, "abcdef", 6), 0);
  // The last byte of the enlarged buffer: 20 * 3 - 1 = 59.
  EXPECT_EQ(static_cast<char*>(a->buf)[59], 0);

  Array* b = ArrayClone(a, 3);
  EXPECT_TRUE(ArrayIsInline(b));
  EXPECT_EQ(b->len, 2);
  // A clone gets room for its length and nothing more: 2 elements here, although the source has
  // room for 20.
  EXPECT_EQ(b->alloc, 2);
  EXPECT_EQ(std::memcmp(b->buf, "abcdef", 6), 0);
  ARRAY_Dispose(b);
  ARRAY_Dispose(a);

  Array* z = ArrayNewSetLen(4, 2);
  EXPECT_EQ(z->len, 4);
  EXPECT_EQ(std::vector<char>(static_cast<char*>(z->buf), static_cast<char*>(z->buf) + 8),
            std::vector<char>(8, 0));
  ARRAY_Dispose(z);
}

TEST_F(ArrayTest, CloneCopyAndReset) {
  Array* a = Make({1, 2, 3});
  Array* c = ARRAY_Clone(a);
  EXPECT_TRUE(ArrayIsInline(c));
  // The source has alloc 6 from its appends; the clone holds exactly the 3 elements in one block.
  EXPECT_EQ(c->alloc, 3);
  EXPECT_EQ(Elts(c), Elts(a));

  Array* d = ARRAY_New();
  ARRAY_Copy(d, a);  // grows by the rule for n = 3
  EXPECT_EQ(d->alloc, 6);
  EXPECT_EQ(Elts(d), Elts(a));
  // Copying an array onto itself must keep its elements, so the length may not be cleared before
  // the source has been read.
  ARRAY_Copy(d, d);
  EXPECT_EQ(Elts(d), Elts(a));
  Array* small = Make({9});
  ARRAY_Copy(d, small);  // enough room: keeps the allocation
  EXPECT_EQ(d->alloc, 6);
  EXPECT_EQ(Elts(d), (std::vector<intptr_t>{9}));

  // Reset drops the length and keeps the buffer, so the array can be refilled up to 6 elements
  // without allocating.
  ARRAY_Reset(a);
  EXPECT_EQ(ARRAY_GetLen(a), 0);
  EXPECT_EQ(a->alloc, 6);
  for (Array* x : {a, c, d, small}) ARRAY_Dispose(x);
}

// ---- elements ----

TEST_F(ArrayTest, IndexOutsideTheArrayRaisesMessage0) {
  Array* a = Make({5, 6, 7});
  // The indexes are one below the start, the first one past the end, and the extreme negative
  // value. Index 3 equals the length and must already be refused.
  for (int index : {-1, 3, INT_MIN}) {
    Failure f;
    EXPECT_TRUE(Raises([&] { ARRAY_GetElt(a, index); }, &f)) << index;
    EXPECT_EQ(f.module, "Array");
    EXPECT_EQ(f.message, 0);
    // The message text takes the index first and the length second, so index -1 reads "index -1,
    // length 3".
    EXPECT_EQ(f.text, "index " + std::to_string(index) + ", length 3");
    EXPECT_TRUE(Raises([&] { ARRAY_SetElt(a, index, 1); }, &f));
    EXPECT_EQ(f.message, 0);
  }
  // The refused ARRAY_SetElt calls must not have written anything or changed the length.
  EXPECT_EQ(Elts(a), (std::vector<intptr_t>{5, 6, 7}));
  ARRAY_SetElt(a, 2, 70);
  EXPECT_EQ(ARRAY_GetElt(a, 2), 70);
  ARRAY_Dispose(a);
}

TEST_F(ArrayTest, LookupComparesWholeWords) {
  // Pointers differing only in their upper half are different elements.
  const intptr_t lowOnly = 0x1234;
  // The shift binds tighter than the |, so this is bit 40 plus 0x1234. Its lower 32 bits equal
  // lowOnly; a lookup that compared just those would find lowOnly at 0 instead of 2.
  const intptr_t high = intptr_t(1) << 40 | 0x1234;
  Array* a = Make({high, 3, lowOnly, 3});
  EXPECT_EQ(ARRAY_LookupElt(a, lowOnly), 2);
  EXPECT_EQ(ARRAY_LookupElt(a, high), 0);
  // With the value 3 at indexes 1 and 3, the lookup returns the first. An absent value gives -1
  // here, while ARRAY_FindElt raises message 1.
  EXPECT_EQ(ARRAY_LookupElt(a, 3), 1);
  EXPECT_EQ(ARRAY_LookupElt(a, 4), -1);
  EXPECT_EQ(ARRAY_FindElt(a, 3), 1);
  EXPECT_EQ(ARRAY_Contains(a, lowOnly), 1);
  EXPECT_EQ(ARRAY_Contains(a, 0x1235), 0);
  Failure f;
  EXPECT_TRUE(Raises([&] { ARRAY_FindElt(a, 4); }, &f));
  EXPECT_EQ(f.module, "Array");
  EXPECT_EQ(f.message, 1);
  // The value 3 is present and adds nothing; 8 is absent and goes to the end.
  ARRAY_UniqAddElt(a, 3);
  ARRAY_UniqAddElt(a, 8);
  EXPECT_EQ(Elts(a), (std::vector<intptr_t>{high, 3, lowOnly, 3, 8}));
  ARRAY_Dispose(a);
}

TEST_F(ArrayTest, Removal) {
  Array* a = Make({1, 2, 3});
  // ARRAY_RemoveElt takes a value, not an index. The second call with 2 therefore has nothing to
  // remove and raises message 1, leaving the array as it was.
  ARRAY_RemoveElt(a, 2);
  EXPECT_EQ(Elts(a), (std::vector<intptr_t>{1, 3}));
  Failure f;
  EXPECT_TRUE(Raises([&] { ARRAY_RemoveElt(a, 2); }, &f));
  EXPECT_EQ(f.message, 1);
  EXPECT_EQ(Elts(a), (std::vector<intptr_t>{1, 3}));
  ARRAY_RemoveIndex(a, 1);  // the last element
  EXPECT_EQ(Elts(a), (std::vector<intptr_t>{1}));
  ARRAY_Dispose(a);

  Array* b = Make({1, 2, 3});
  // The sorted form must keep the order of the rest: removing index 0 of {1, 2, 3} gives {2, 3}.
  // Moving the last element into the gap would give {3, 2}.
  ARRAY_SortedRemoveIndex(b, 0);
  EXPECT_EQ(Elts(b), (std::vector<intptr_t>{2, 3}));
  ARRAY_SortedRemoveIndex(b, 1);
  EXPECT_EQ(Elts(b), (std::vector<intptr_t>{2}));
  ARRAY_Dispose(b);
}

TEST_F(ArrayTest, SortedAddIndexShiftsTheTail) {
  Array* a = ARRAY_New();
  // An index equal to the length is valid and appends, as here on the empty array and below with
  // index 2. The contents go {5}, {1, 5}, {1, 5, 9}, {1, 3, 5, 9}, and the growth rule applies as
  // it does for appends.
  ARRAY_SortedAddIndex(a, 0, 5);
  EXPECT_EQ(a->alloc, 2);
  ARRAY_SortedAddIndex(a, 0, 1);
  ARRAY_SortedAddIndex(a, 2, 9);
  ARRAY_SortedAddIndex(a, 1, 3);
  EXPECT_EQ(Elts(a), (std::vector<intptr_t>{1, 3, 5, 9}));
  ARRAY_Dispose(a);
}

TEST_F(ArrayTest, RemoveDuplsKeepsFirstOccurrences) {
  struct Case {
    std::vector<intptr_t> in, out;
  } cases[] = {
      {{}, {}}, {{4}, {4}}, {{3, 1, 3, 2, 1}, {3, 1, 2}}, {{7, 7, 7}, {7}}, {{1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Array* a = ARRAY_New();
    for (intptr_t v : c.in) ARRAY_AddElt(a, v);
    ARRAY_RemoveDupls(a);
    EXPECT_EQ(Elts(a), c.out);
    ARRAY_Dispose(a);
  }
}

// ---- sizes the allocator cannot hold ----

void* ReturnNull(int, int) {
  return nullptr;
}

TEST_F(ArrayTest, OversizedRequestsFailThroughTheAllocator) {
  // count * size overflows an int; it must not wrap into a small block.
  struct Case {
    // As 32-bit products, INT_MAX / 4 + 1 is 2^29 and times 8 is 2^32, which wraps to 0, as does
    // 65536 * 65536. 2^28 * 8 is 2^31, one more than an int holds. INT_MAX * 1 still fits, but the
    // record in front of the elements pushes the total over.
    int count, size;
  } cases[] = {{INT_MAX / 4 + 1, 8}, {1 << 28, 8}, {-1, 8}, {INT_MAX, 1}, {65536, 65536}};
  for (Case c : cases) {
    Failure f;
    EXPECT_TRUE(Raises([&] { ArrayNewSetAlloc(c.count, c.size); }, &f)) << c.count;
    EXPECT_EQ(f.module, "Ptr");
    EXPECT_EQ(f.message, 0);
  }
  Array* a = Make({1, 2, 3});     // separate buffer
  Array* b = ARRAY_NewSetLen(2);  // inline
  // One array has a separate buffer and the other is inline, so both ways of enlarging are
  // refused. Length, alloc and buffer address must survive the failure, or a caller that catches
  // it would be left with a broken array.
  for (Array* x : {a, b}) {
    int len = x->len, alloc = x->alloc;
    void* buf = x->buf;
    Failure f;
    EXPECT_TRUE(Raises([&] { ArraySetAlloc(x, 1 << 29, 8); }, &f));
    EXPECT_EQ(f.module, "Ptr");
    EXPECT_EQ(x->len, len);
    EXPECT_EQ(x->alloc, alloc);
    EXPECT_EQ(x->buf, buf);
  }
  ARRAY_Dispose(a);
  ARRAY_Dispose(b);
}

TEST_F(ArrayTest, SetAllocShrinksASeparateBuffer) {
  Array* a = ARRAY_New();
  for (int i = 0; i < 1000; i++) ARRAY_AddElt(a, i);
  ASSERT_FALSE(ArrayIsInline(a));
  // After 1000 appends the growth rule has reached alloc 1022, so 22 elements are spare. Shrinking
  // to 1000 must give their 22 * 8 bytes back in the statistics.
  int spare = a->alloc - 1000;
  ASSERT_GT(spare, 0);
  PtrStats before = Stats();
  ArraySetAlloc(a, 1000, sizeof(intptr_t));
  EXPECT_EQ(a->alloc, 1000);
  EXPECT_EQ(a->len, 1000);
  EXPECT_EQ(PTR_GetSize(a->buf), int(1000 * sizeof(intptr_t)));
  EXPECT_EQ(Stats().size, before.size - spare * int(sizeof(intptr_t)));
  EXPECT_EQ(ARRAY_GetElt(a, 999), 999);
  ARRAY_Dispose(a);
}

// A buffer whose room already holds a growth is still refused past the 64 KB limit.
TEST_F(ArrayTest, GrowthInPlaceHonoursThe64KLimit) {
  Array* a = ARRAY_New();
  ArraySetAlloc(a, 7000, sizeof(intptr_t));
  ArraySetAlloc(a, 7500, sizeof(intptr_t));  // small steps leave room to grow in place
  // The switch takes no array, so it applies to the allocator as a whole. With 8-byte words, 8200
  // elements are 65600 bytes, past 64 KB (65536), while 8000 elements are 64000 and pass.
  PTR_SetLimit64K(1);
  Failure f;
  EXPECT_TRUE(Raises([&] { ArraySetAlloc(a, 8200, sizeof(intptr_t)); }, &f));
  EXPECT_EQ(f.module, "Ptr");
  EXPECT_EQ(f.message, 1);
  EXPECT_EQ(a->alloc, 7500);
  EXPECT_EQ(PTR_GetSize(a->buf), int(7500 * sizeof(intptr_t)));
  ArraySetAlloc(a, 8000, sizeof(intptr_t));  // below the limit: grows
  EXPECT_EQ(a->alloc, 8000);
  // With the limit off, the very request refused above succeeds. The switch must be off before the
  // test ends, since other tests allocate far larger buffers.
  PTR_SetLimit64K(0);
  ArraySetAlloc(a, 8200, sizeof(intptr_t));
  EXPECT_EQ(a->alloc, 8200);
  ARRAY_Dispose(a);
}

TEST_F(ArrayTest, FailureProcedureThatReturnsLeavesTheArrayAlone) {
  Array* a = ARRAY_NewSetLen(16383);
  // This setting too outlives the test unless undone: the other tests expect a failed request to
  // raise, so PTR_DefFailProc goes back in below.
  PTR_SetFailProc(ReturnNull);
  ArraySetAlloc(a, 1 << 29, 8);
  EXPECT_EQ(a->alloc, 16383);
  // When the failure procedure returns null, creating an array hands that null on to the caller
  // instead of filling in a record.
  EXPECT_EQ(ArrayNewSetAlloc(1 << 29, 8), nullptr);
  PTR_SetFailProc(PTR_DefFailProc);
  ARRAY_Dispose(a);
}

// ---- sorting and searching ----

long compares = 0;

// Elements carry a key above bit 8 and a tag below it; only keys are compared, so the tags
// show where equal elements ended up.
int CompareKeys(intptr_t a, intptr_t b) {
  // The counter is shared by ARRAY_SortDS and PlainQuickSort, so a test sets it to 0 directly
  // before the run it measures.
  compares++;
  a >>= 8;
  b >>= 8;
  // The result must be exactly -1, 0 or 1, because PlainQuickSort tests for 1 and -1 and not for
  // the sign.
  return a < b ? -1 : a > b ? 1 : 0;
}

int CompareInts(intptr_t a, intptr_t b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Quicksort without any depth limit: the pivot is the greater of the first two unequal values,
// the range splits where the scans from both ends meet, and both parts recurse. Returns the
// deepest nesting of a range of two or more elements.
int PlainQuickSort(std::vector<intptr_t>& v, int lo, int hi, int depth) {
  int self = hi - lo >= 2 ? depth : -1;
  intptr_t pivot;
  int p = lo + 1;
  for (;; p++) {
    // Reached when no value differs from the first, which includes empty and one-element ranges.
    // Such a range is done after hi - lo - 1 compares and nothing moves.
    if (p >= hi) return self;
    int c = CompareKeys(v[lo], v[p]);
    if (c == 1) {
      pivot = v[lo];
      break;
    }
    if (c == -1) {
      pivot = v[p];
      break;
    }
  }
  int r = lo, q = hi - 1;
  // Taking the greater of two unequal values as pivot puts at least one element below it and one
  // not below it, so both scans stop inside the range. For {3, 1, 2} the pivot is 3: the ends swap
  // to {2, 1, 3}, then r stops at 2 and q at 1, and the range splits into {2, 1} and {3}.
  for (;;) {
    while (CompareKeys(v[r], pivot) == -1) r++;
    while (CompareKeys(v[q], pivot) != -1) q--;
    if (r == q + 1) break;
    std::swap(v[r], v[q]);
    r++;
    q--;
  }
  // Everything in [lo, r) is below the pivot and nothing in [r, hi) is. Neither part is empty, so
  // each recursion gets a shorter range and ends.
  int left = PlainQuickSort(v, lo, r, depth + 1);
  int right = PlainQuickSort(v, r, hi, depth + 1);
  return std::max({self, left, right});
}

// Building and copying call no comparison, so the counter afterwards holds the cost of
// ARRAY_SortDS alone.
std::vector<intptr_t> Sorted(std::vector<intptr_t> v) {
  Array* a = ARRAY_New();
  for (intptr_t x : v) ARRAY_AddElt(a, x);
  ARRAY_SortDS(a, CompareKeys, nullptr);
  std::vector<intptr_t> out = Elts(a);
  ARRAY_Dispose(a);
  return out;
}

// Compares keys without CompareKeys, so checking a result does not disturb the counter.
bool KeysAscending(const std::vector<intptr_t>& v) {
  return std::is_sorted(v.begin(), v.end(), [](intptr_t a, intptr_t b) { return a >> 8 < b >> 8; });
}

TEST_F(ArrayTest, SortOfEqualElementsCostsLenMinusOneCompares) {
  for (int n : {0, 1, 2, 5, 1000}) {
    std::vector<intptr_t> v;
    for (int i = 0; i < n; i++) v.push_back(intptr_t(42) << 8 | (i & 255));
    compares = 0;
    // The output must equal the input including the tags: equal elements stay where they were.
    EXPECT_EQ(Sorted(v), v);
    EXPECT_EQ(compares, std::max(n - 1, 0)) << n;
  }
  compares = 0;
  EXPECT_EQ(Sorted({2 << 8, 1 << 8}), (std::vector<intptr_t>{1 << 8, 2 << 8}));
  EXPECT_EQ(compares, 1);  // a descending run, reversed
}

// Input already in order, or strictly descending, costs one pass over the neighbours.
TEST_F(ArrayTest, SortOfOrderedInputCostsOneComparePerNeighbour) {
  const int n = 1000;
  struct Pattern {
    const char* name;
    intptr_t (*key)(int i, int n);
    // True where one pass over the neighbours settles the order. Equal neighbours break a strictly
    // descending run, so (n - i) / 3, which starts 333, 333, 332, needs the full sort.
    bool onePass;
  } patterns[] = {
      {"ascending", [](int i, int) { return intptr_t(i); }, true},
      {"ascending with equal keys", [](int i, int) { return intptr_t(i / 3); }, true},
      {"descending", [](int i, int n) { return intptr_t(n - i); }, true},
      {"descending with equal keys", [](int i, int n) { return intptr_t((n - i) / 3); }, false},
      {"descending then one out of place",
       [](int i, int n) { return intptr_t(i == n - 1 ? n : n - i); }, false},
  };
  for (const Pattern& p : patterns) {
    std::vector<intptr_t> v(n);
    for (int i = 0; i < n; i++) v[i] = p.key(i, n) << 8 | (i & 255);
    std::vector<intptr_t> plain = v;
    PlainQuickSort(plain, 0, n, 0);
    // PlainQuickSort has just counted its own compares, so the reset must come after it.
    compares = 0;
    std::vector<intptr_t> out = Sorted(v);
    EXPECT_TRUE(KeysAscending(out)) << p.name;
    if (p.onePass) {
      EXPECT_EQ(out, plain) << p.name;  // what the full sort gives
      EXPECT_EQ(compares, n - 1) << p.name;
    } else {
      EXPECT_GT(compares, n - 1) << p.name;
    }
  }
}

TEST_F(ArrayTest, SortWithinTheDepthBoundIsThePlainQuicksort) {
  // The same placement of equal elements as the unbounded recursion.
  std::mt19937 rng(7);
  int exact = 0;
  for (int trial = 0; trial < 3000; trial++) {
    // Lengths run from 2 to 81, so the tag i & 255 differs for each element, and comparing whole
    // vectors also compares where equal keys ended up.
    int n = 2 + int(rng() % 80);
    // Few keys give many equal elements, 100000 keys give nearly none; the four settings take
    // turns.
    int keys = std::array<int, 4>{2, 5, 30, 100000}[trial % 4];
    std::vector<intptr_t> v;
    for (int i = 0; i < n; i++) v.push_back(intptr_t(rng() % keys) << 8 | (i & 255));
    std::vector<intptr_t> plain = v;
    compares = 0;
    int depth = PlainQuickSort(plain, 0, n, 0);
    long plainCompares = compares;
    compares = 0;
    std::vector<intptr_t> ours = Sorted(v);
    ASSERT_TRUE(KeysAscending(ours));
    // Sorting both by whole words, tags included, shows that nothing was lost, doubled or altered.
    std::vector<intptr_t> a = ours, b = v;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << "not a permutation";
    // The logarithm is cut to an integer before doubling: for n = 50 it is 5.64, so the bound is
    // 10. Past it the placement of equal elements may differ from the plain sort, and just the
    // order and the permutation are checked.
    if (depth <= 2 * int(std::log2(n))) {
      exact++;
      ASSERT_EQ(ours, plain) << "trial " << trial;
      // The run check over the neighbours comes first.
      ASSERT_LE(compares, plainCompares + n - 1) << "trial " << trial;
    }
  }
  // Guards the test itself: if few trials met the depth condition, the exact comparison would
  // hardly run and still pass.
  EXPECT_GT(exact, 2000);
}

TEST_F(ArrayTest, SortOfAMillionOrderedElementsIsNLogN) {
  // Ordered input makes every plain partition peel off one element: a million levels deep and
  // quadratic without the bound.
  const int n = 1000000;
  struct Pattern {
    const char* name;
    intptr_t (*key)(int i, int n);
  } patterns[] = {
      {"ascending", [](int i, int) { return intptr_t(i); }},
      {"descending", [](int i, int n) { return intptr_t(n - i); }},
      {"ascending runs of equal keys", [](int i, int) { return intptr_t(i / 3); }},
      {"organ pipe", [](int i, int n) { return intptr_t(i < n / 2 ? i : n - i); }},
  };
  for (const Pattern& p : patterns) {
    std::vector<intptr_t> v(n);
    for (int i = 0; i < n; i++) v[i] = p.key(i, n) << 8 | (i & 255);
    compares = 0;
    std::vector<intptr_t> out = Sorted(v);
    EXPECT_TRUE(KeysAscending(out)) << p.name;
    // For a million elements the limit is about 4 * 1000000 * 19.93, or 80 million compares; a
    // quadratic sort would need hundreds of billions. PlainQuickSort is not run here because its
    // recursion could go a million levels deep.
    EXPECT_LT(compares, 4.0 * n * std::log2(n)) << p.name;
    std::sort(out.begin(), out.end());
    std::sort(v.begin(), v.end());
    EXPECT_EQ(out, v) << p.name;
  }
}

TEST_F(ArrayTest, IsSorted) {
  struct Case {
    std::initializer_list<intptr_t> v;
    int sorted;
  } cases[] = {{{}, 1}, {{4}, 1}, {{1, 1, 2}, 1}, {{1, 3, 2}, 0}, {{2, 1}, 0}};
  // Empty and one-element arrays count as sorted, and so do equal neighbours as in {1, 1, 2}.
  for (const Case& c : cases) {
    Array* a = Make(c.v);
    EXPECT_EQ(ARRAY_IsSortedDS(a, CompareInts, nullptr), c.sorted);
    ARRAY_Dispose(a);
  }
}

TEST_F(ArrayTest, SortedLookupGivesMatchOrInsertionIndex) {
  Array* a = Make({1, 3, 7});
  struct Case {
    intptr_t key;
    int found, index;
  } cases[] = {{5, 0, 2}, {0, 0, 0}, {9, 0, 3}, {3, 1, 1}, {1, 1, 0}, {7, 1, 2}};
  for (Case c : cases) {
    // A value no lookup can return, so an index left unwritten would show. On a miss the index is
    // where the key belongs: 5 in {1, 3, 7} gives 2, and 9 gives 3, the length.
    int index = -5;
    EXPECT_EQ(ARRAY_SortedLookupKeyDS(a, c.key, CompareInts, nullptr, &index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
  EXPECT_EQ(ARRAY_SortedFindKeyDS(a, 7, CompareInts, nullptr), 2);
  Failure f;
  EXPECT_TRUE(Raises([&] { ARRAY_SortedFindKeyDS(a, 4, CompareInts, nullptr); }, &f));
  EXPECT_EQ(f.module, "Array");
  EXPECT_EQ(f.message, 1);

  Array* empty = ARRAY_New();
  int index = -5;
  EXPECT_EQ(ARRAY_SortedLookupKeyDS(empty, 4, CompareInts, nullptr, &index), 0);
  EXPECT_EQ(index, 0);
  ARRAY_Dispose(empty);
  ARRAY_Dispose(a);
}

TEST_F(ArrayTest, SortedLookupFindsInsertionPointsThatKeepOrder) {
  std::mt19937 rng(3);
  Array* a = ARRAY_New();
  for (int i = 0; i < 500; i++) {
    intptr_t key = rng() % 300;
    int index;
    // The index is written on a hit and on a miss, which is why it needs no initial value. With
    // 500 draws from 300 keys, at least 200 are hits.
    if (!ARRAY_SortedLookupKeyDS(a, key, CompareInts, nullptr, &index))
      ARRAY_SortedAddIndex(a, index, key);
    else
      EXPECT_EQ(ARRAY_GetElt(a, index), key);
  }
  std::vector<intptr_t> v = Elts(a);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  // Keys go in on a miss, so no two neighbours may be equal.
  EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
  ARRAY_Dispose(a);
}

}  // namespace
