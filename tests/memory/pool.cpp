// Fragment pools: slots, fragments, statistics and reset.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// These counters cover all blocks of the library's allocator, so tests compare two readings and do
// not expect fixed values.
PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

Pool* NewPool(int eltSize, int first, int next, int threshold) {
  // The description may be a local because the pool keeps its own copy in info.
  PoolInfo info = {eltSize, first, next, threshold};
  return POOL_New(&info);
}

std::vector<PoolFrag*> List(PoolFrag* f) {
  std::vector<PoolFrag*> v;
  for (; f; f = f->next) v.push_back(f);
  return v;
}

// (capacity, live) of the per-fragment records a query appended.
std::vector<std::pair<int, int>> Records(const PoolStats& stats) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < ARRAY_GetLen(stats.frags); ++i) {
    // Array elements are the query's records, reached through a cast; they are read before
    // POOL_ResetStats removes them.
    auto* r = reinterpret_cast<PoolFragStats*>(ARRAY_GetElt(stats.frags, i));
    v.emplace_back(r->capacity, r->live);
  }
  return v;
}

bool InBlock(const PoolFrag* f, const void* p) {
  auto* c = static_cast<const char*>(p);
  return c >= f->block && c < f->block + f->blockSize;
}

TEST(Pool, SlotSizeRoundsUpAndAddsHeader) {
  // The size is rounded up to a multiple of 8 and 8 bytes of header are added: 9 becomes 16 + 8 =
  // 24. Sizes of zero or less leave just the header.
  struct Case {
    int eltSize, slotSize;
  } cases[] = {{5, 16}, {8, 16}, {9, 24}, {24, 32}, {0, 8}, {-3, 8}};
  for (auto c : cases) {
    Pool* p = NewPool(c.eltSize, 2, 2, -1);
    EXPECT_EQ(p->slotSize, c.slotSize) << c.eltSize;
    EXPECT_EQ(p->avail->blockSize, 2 * c.slotSize);
    POOL_Dispose(p);
  }
}

// The owner an element names is the fragment it was carved from, first or later.
TEST(Pool, ElementNamesItsFragment) {
  // With a first count of 1, a fills its fragment and sends it to the full list at once. The
  // element b then needs a new fragment of 2, which stays available.
  Pool* p = NewPool(16, 1, 2, -1);
  void* a = POOL_NewPtr(p);
  PoolFrag* first = p->full;
  void* b = POOL_NewPtr(p);
  EXPECT_EQ(POOL_GetEltFrag(a), first);
  EXPECT_EQ(POOL_GetEltFrag(b), p->avail);
  EXPECT_NE(first, p->avail);
  EXPECT_EQ(static_cast<char*>(a) - POOL_SLOT_HEADER, first->block);
  POOL_Dispose(p);
}

TEST(Pool, QueryInfoCopiesTheDescription) {
  Pool* p = NewPool(12, 3, 7, 9);
  PoolInfo info;
  POOL_QueryInfo(p, &info);
  // The size comes back as given, not as the 16 it is rounded to for the slots.
  EXPECT_EQ(info.eltSize, 12);
  EXPECT_EQ(info.firstCount, 3);
  EXPECT_EQ(info.nextCount, 7);
  EXPECT_EQ(info.threshold, 9);
  POOL_Dispose(p);
}

TEST(Pool, FirstFragmentThenLaterCountsFullListFirst) {
  Pool* p = NewPool(10, 4, 8, -1);
  PoolFrag* first = p->avail;
  std::vector<void*> elts;
  for (int i = 0; i < 4; ++i) {
    elts.push_back(POOL_NewPtr(p));
    EXPECT_TRUE(InBlock(first, elts.back()));
  }
  // The state repeats which list a fragment is on: 0 empty, 1 available, 2 full.
  EXPECT_EQ(first->state, 2);
  EXPECT_EQ(p->full, first);
  EXPECT_EQ(p->avail, nullptr);
  elts.push_back(POOL_NewPtr(p));
  ASSERT_NE(p->avail, nullptr);
  EXPECT_EQ(p->avail->capacity, 8);
  EXPECT_TRUE(InBlock(p->avail, elts.back()));
  // The totals start at -1 to show that a query sets them and does not add to them, whereas the
  // records are appended to the array.
  PoolStats stats = {-1, -1, ARRAY_New()};
  POOL_QueryStats(p, &stats);
  EXPECT_EQ(stats.capacity, 12);
  EXPECT_EQ(stats.live, 5);
  EXPECT_EQ(Records(stats), (std::vector<std::pair<int, int>>{{4, 4}, {8, 1}}));
  // Resetting clears the totals and removes the records but leaves the array itself, which the
  // caller still has to dispose of.
  POOL_ResetStats(&stats);
  EXPECT_EQ(ARRAY_GetLen(stats.frags), 0);
  EXPECT_EQ(stats.capacity, 0);
  EXPECT_EQ(stats.live, 0);
  ARRAY_Dispose(stats.frags);
  // Slots are handed out in block order, each behind its 8-byte header.
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(static_cast<char*>(elts[i]) - static_cast<char*>(elts[i - 1]), p->slotSize);
  EXPECT_EQ(static_cast<char*>(elts[0]), first->block + 8);
  POOL_Dispose(p);
}

TEST(Pool, ElementsComeBackZeroFilled) {
  Pool* p = NewPool(40, 2, 2, -1);
  auto* a = static_cast<unsigned char*>(POOL_NewPtr(p));
  auto* b = static_cast<unsigned char*>(POOL_NewPtr(p));
  // Both elements are filled completely, so a byte that is not cleared on reuse shows up below.
  std::memset(a, 0xAB, 40);
  std::memset(b, 0xCD, 40);
  POOL_DisposePtr(p, a);
  POOL_DisposePtr(p, b);
  // Both come back from the free list, the last returned first.
  auto* c = static_cast<unsigned char*>(POOL_NewPtr(p));
  auto* d = static_cast<unsigned char*>(POOL_NewPtr(p));
  EXPECT_EQ(c, b);
  EXPECT_EQ(d, a);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(c[i], 0) << i;
    ASSERT_EQ(d[i], 0) << i;
  }
  POOL_Dispose(p);
}

TEST(Pool, FullFragmentKeepsFreedSlotsUntilEmpty) {
  Pool* p = NewPool(8, 2, 2, -1);
  void* a = POOL_NewPtr(p);
  void* b = POOL_NewPtr(p);
  PoolFrag* first = p->full;
  ASSERT_NE(first, nullptr);
  // A full fragment does not become available again when one slot is returned. It stays on the
  // full list with live at 1, and the slot is out of use until the fragment is empty.
  POOL_DisposePtr(p, a);
  EXPECT_EQ(p->full, first);
  EXPECT_EQ(first->state, 2);
  EXPECT_EQ(first->live, 1);
  void* c = POOL_NewPtr(p);  // from a new fragment, not a's slot
  EXPECT_FALSE(InBlock(first, c));
  // The last live element leaves, so the fragment moves to the empty list, from which its slots
  // can be handed out again.
  POOL_DisposePtr(p, b);
  EXPECT_EQ(p->empty, first);
  EXPECT_EQ(first->state, 0);
  POOL_Dispose(p);
}

TEST(Pool, CountOfOneGoesStraightToFull) {
  Pool* p = NewPool(16, 1, 1, -1);
  void* a = POOL_NewPtr(p);
  void* b = POOL_NewPtr(p);
  // A fragment with one slot is full as soon as it serves an element, so it is never seen on the
  // available list.
  EXPECT_EQ(p->avail, nullptr);
  EXPECT_EQ(List(p->full).size(), 2u);
  for (PoolFrag* f : List(p->full)) EXPECT_EQ(f->state, 2);
  POOL_DisposePtr(p, a);
  EXPECT_EQ(List(p->empty).size(), 1u);
  void* c = POOL_NewPtr(p);  // from the empty list, straight back to full
  EXPECT_EQ(c, a);
  EXPECT_EQ(p->empty, nullptr);
  EXPECT_EQ(List(p->full).size(), 2u);
  POOL_DisposePtr(p, b);
  POOL_DisposePtr(p, c);
  POOL_Dispose(p);
}

TEST(Pool, CountsBelowOneAreOne) {
  Pool* p = NewPool(8, 0, -5, -1);
  // The raised counts are stored in the pool's description, so later fragments use them too.
  EXPECT_EQ(p->info.firstCount, 1);
  EXPECT_EQ(p->info.nextCount, 1);
  void* a = POOL_NewPtr(p);
  void* b = POOL_NewPtr(p);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, a);
  POOL_Dispose(p);
}

// Empties the first of two fragments and reports whether it is still held.
struct ReleaseCase {
  int threshold;
  bool released;
};

TEST(Pool, ReleaseOfEmptyFragmentsFollowsThreshold) {
  // Fragments of 4; after emptying the first one the second (available) has 3 free slots.
  ReleaseCase cases[] = {{-1, false}, {0, true}, {3, true}, {4, false}};
  // An emptied fragment is released when the threshold is not negative and the available one has
  // at least that many free slots. With 3 free, thresholds 0 and 3 release and 4 does not.
  for (auto c : cases) {
    Pool* p = NewPool(8, 4, 4, c.threshold);
    std::vector<void*> first;
    for (int i = 0; i < 4; ++i) first.push_back(POOL_NewPtr(p));
    void* other = POOL_NewPtr(p);
    int before = Stats().number;
    for (void* e : first) POOL_DisposePtr(p, e);
    EXPECT_EQ(p->empty == nullptr, c.released) << c.threshold;
    // A release gives back two blocks, the fragment record and its slot block.
    EXPECT_EQ(Stats().number, before - (c.released ? 2 : 0)) << c.threshold;
    // Without an array, the query gives the totals and makes no records.
    PoolStats stats = {0, 0, nullptr};
    POOL_QueryStats(p, &stats);
    EXPECT_EQ(stats.capacity, c.released ? 4 : 8);
    EXPECT_EQ(stats.live, 1);
    POOL_DisposePtr(p, other);
    POOL_Dispose(p);
  }
}

TEST(Pool, NoReleaseWithoutAnAvailableFragment) {
  Pool* p = NewPool(8, 2, 2, 0);
  void* a = POOL_NewPtr(p);
  void* b = POOL_NewPtr(p);
  POOL_DisposePtr(p, a);
  // A threshold of 0 is met by any number of free slots, but the release also needs an available
  // fragment, so the last one is kept for the next element.
  POOL_DisposePtr(p, b);  // the only fragment empties; nothing is available
  EXPECT_NE(p->empty, nullptr);
  EXPECT_EQ(p->avail, nullptr);
  POOL_Dispose(p);
}

TEST(Pool, DisposeAndResetStatsLeakNothing) {
  PtrStats before = Stats();
  Pool* p = NewPool(24, 3, 5, -1);
  std::vector<void*> elts;
  for (int i = 0; i < 20; ++i) elts.push_back(POOL_NewPtr(p));
  // Returns 7 of the 20 elements and leaves 13 in use; disposing of the pool has to free their
  // fragments as well.
  for (int i = 0; i < 20; i += 3) POOL_DisposePtr(p, elts[i]);
  PoolStats stats = {0, 0, ARRAY_New()};
  POOL_QueryStats(p, &stats);
  POOL_QueryStats(p, &stats);  // appends a second round
  // Twenty elements take the first fragment of 3 and four of 5 for the other 17, which makes 5
  // records for each query.
  EXPECT_EQ(ARRAY_GetLen(stats.frags), 2 * (1 + 4));
  POOL_ResetStats(&stats);
  ARRAY_Dispose(stats.frags);
  POOL_Dispose(p);
  PtrStats after = Stats();
  EXPECT_EQ(after.number, before.number);
  EXPECT_EQ(after.size, before.size);
}

// ---- randomised, against a model of which slots are in use ----

struct PoolParams {
  int eltSize, first, next, threshold;
  // A fixed seed for each parameter set makes a failing step repeatable.
  unsigned seed;
};

// Runs the pool beside a simple model: live maps each element in use to the tag written into it.
// Take predicts where the next element comes from, and CheckAll compares the pool's lists and
// counters with the model after each step. Assertions in these helpers leave only the helper, so
// callers wrap them in ASSERT_NO_FATAL_FAILURE.
class PoolModel : public testing::TestWithParam<PoolParams> {
 protected:
  void CheckList(PoolFrag* head, int state, std::set<PoolFrag*>& seen) {
    PoolFrag* prev = nullptr;
    for (PoolFrag* f = head; f; prev = f, f = f->next) {
      ASSERT_EQ(f->prev, prev);
      ASSERT_EQ(f->state, state);
      // The set is shared by the three calls in CheckAll, so a fragment found on a second list
      // fails here.
      ASSERT_TRUE(seen.insert(f).second) << "fragment on two lists";
      ASSERT_EQ(f->blockSize, f->capacity * pool->slotSize);
      // fresh counts the slots handed out so far in block order, whether or not they came back, so
      // it lies between live and capacity.
      ASSERT_LE(f->live, f->fresh);
      ASSERT_LE(f->fresh, f->capacity);
      if (state == 0) {
        ASSERT_EQ(f->live, 0);
      } else {
        ASSERT_GT(f->live, 0);
      }
      if (state == 1) {
        ASSERT_LT(f->live, f->capacity);
      }
      if (state == 2) {
        // Full means that no untouched slot is left. live may be lower, since returned slots do
        // not take the fragment off this list.
        ASSERT_EQ(f->fresh, f->capacity);
      }
      ASSERT_EQ(f->live, perFrag[f]);
      // The free list holds exactly the handed-out slots not in use.
      std::set<char*> free;
      // A free slot keeps the link to the next one in its first bytes, where the owner's address
      // stands while the slot is in use. The element itself starts 8 bytes later.
      for (void* s = f->freeHead; s; s = *static_cast<void**>(s)) {
        char* c = static_cast<char*>(s);
        ASSERT_TRUE(InBlock(f, c));
        ASSERT_EQ((c - f->block) % pool->slotSize, 0);
        ASSERT_LT((c - f->block) / pool->slotSize, f->fresh);
        ASSERT_TRUE(free.insert(c).second) << "slot twice on the free list";
        ASSERT_EQ(live.count(c + 8), 0u) << "live slot on the free list";
      }
      // With 5 slots handed out and 3 in use, exactly 2 must be on the free list; a difference
      // means a lost slot.
      ASSERT_EQ(int(free.size()), f->fresh - f->live);
    }
  }

  // The release check runs when an element is returned, so its outcome shows only then.
  void CheckAll(bool returned) {
    // Elements in use per fragment, by the header each one carries.
    perFrag.clear();
    for (auto& [e, tag] : live) {
      PoolFrag* owner = *reinterpret_cast<PoolFrag**>(static_cast<char*>(e) - 8);
      ++perFrag[owner];
    }
    std::set<PoolFrag*> seen;
    CheckList(pool->full, 2, seen);
    CheckList(pool->avail, 1, seen);
    CheckList(pool->empty, 0, seen);
    // Fragments become available only while none is, and leave when they fill or empty.
    ASSERT_LE(List(pool->avail).size(), 1u);
    long long capacity = 0, availFree = 0;
    for (PoolFrag* f : seen) capacity += f->capacity;
    for (PoolFrag* f = pool->avail; f; f = f->next) availFree += f->capacity - f->live;
    PoolStats stats = {0, 0, nullptr};
    POOL_QueryStats(pool, &stats);
    ASSERT_EQ(stats.capacity, capacity);
    ASSERT_EQ(stats.live, int(live.size()));
    // Every element in use still holds what was written into it.
    for (auto& [e, tag] : live) {
      ASSERT_EQ(*static_cast<unsigned*>(e), tag);
      PoolFrag* owner = *reinterpret_cast<PoolFrag**>(static_cast<char*>(e) - 8);
      ASSERT_TRUE(seen.count(owner) && InBlock(owner, e)) << "header names the wrong fragment";
    }
    const PoolParams& p = GetParam();
    if (returned && p.threshold >= 0) {
      ASSERT_FALSE(pool->empty && pool->avail && availFree >= p.threshold) << "release missed";
    }
  }

  void Take() {
    // Where the next element must come from.
    char* expected = nullptr;
    bool fresh = false;
    // The order tried here is the pool's own: the available fragment, then an empty one, then a
    // new one. Within the available fragment, untouched slots go before returned ones.
    if (PoolFrag* f = pool->avail) {
      fresh = f->fresh < f->capacity;
      expected = fresh ? f->block + f->fresh * pool->slotSize : static_cast<char*>(f->freeHead);
      ++(fresh ? paths.fresh : paths.reused);
    } else if (PoolFrag* f = pool->empty) {
      // An empty fragment serves from its free list even if it has untouched slots. The list
      // cannot be empty, because the fragment got here by having an element returned.
      expected = static_cast<char*>(f->freeHead);
      ++paths.fromEmpty;
    } else {
      ++paths.made;
    }
    auto* e = static_cast<unsigned char*>(POOL_NewPtr(pool));
    if (expected) {
      ASSERT_EQ(e, reinterpret_cast<unsigned char*>(expected + 8));
    } else {
      // A new fragment with room left is available with one live element. With a count of one it
      // is full at once and is then the head of the full list.
      PoolFrag* made = pool->avail && pool->avail->live == 1 ? pool->avail : pool->full;
      ASSERT_EQ(made->capacity, GetParam().next);
      ASSERT_EQ(e, reinterpret_cast<unsigned char*>(made->block + 8));
    }
    for (int i = 0; i < pool->slotSize - 8; ++i) ASSERT_EQ(e[i], 0) << "not zero-filled";
    unsigned tag = ++tags;
    // The whole usable area is dirtied, so that the check for zeros means something when the slot
    // comes back. The tag then goes over the first four bytes, for which any element size above
    // zero leaves room.
    std::memset(e, 0x5A, pool->slotSize - 8);
    std::memcpy(e, &tag, sizeof tag);
    live[e] = tag;
  }

  void SetUp() override {
    const PoolParams& p = GetParam();
    // Read before the pool exists, so that TearDown expects the pool's own blocks to be gone too.
    before = Stats();
    pool = NewPool(p.eltSize, p.first, p.next, p.threshold);
  }
  void TearDown() override {
    POOL_Dispose(pool);
    PtrStats after = Stats();
    EXPECT_EQ(after.number, before.number);
    EXPECT_EQ(after.size, before.size);
  }

  Pool* pool = nullptr;
  PtrStats before;
  std::map<void*, unsigned> live;
  std::map<PoolFrag*, int> perFrag;
  unsigned tags = 0;
  // Counts how often each source of an element was used and how many returns released a fragment,
  // so the test can show that the random steps reached them all.
  struct {
    int fresh = 0, reused = 0, fromEmpty = 0, made = 0, released = 0;
  } paths;
};

TEST_P(PoolModel, RandomTakesAndReturns) {
  std::mt19937 rng(GetParam().seed);
  for (int step = 0; step < 4000; ++step) {
    // Phases that grow and shrink the population, so fragments fill, empty and get released.
    bool growing = (step / 500) % 2 == 0;
    // Growing phases take 70 times in 100, shrinking ones 30. The first step always takes, since
    // nothing is live; CheckList would refuse the new pool's available fragment while it has no
    // live element.
    bool take =
        live.empty() || std::uniform_int_distribution<int>(0, 99)(rng) < (growing ? 70 : 30);
    if (take) {
      ASSERT_NO_FATAL_FAILURE(Take());
    } else {
      auto it = live.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
      PoolStats before = {0, 0, nullptr}, after = {0, 0, nullptr};
      POOL_QueryStats(pool, &before);
      // The element is returned before its entry is erased, because erasing makes the iterator
      // unusable.
      POOL_DisposePtr(pool, it->first);
      live.erase(it);
      POOL_QueryStats(pool, &after);
      // A return can lower the capacity only by releasing a fragment, so the two queries reveal
      // it.
      if (after.capacity < before.capacity) ++paths.released;
    }
    ASSERT_NO_FATAL_FAILURE(CheckAll(!take)) << "step " << step;
  }
  // Every way of supplying an element was taken, and releases happened when allowed.
  EXPECT_GT(paths.fresh, 0);
  EXPECT_GT(paths.made, 0);
  EXPECT_GT(paths.fromEmpty, 0);
  // Reuse is not demanded for a first count of 1: if the later count is 1 as well, no fragment is
  // ever available with a returned slot.
  if (GetParam().first > 1) {
    EXPECT_GT(paths.reused, 0);
  }
  EXPECT_EQ(paths.released > 0, GetParam().threshold >= 0);
  // Draining the pool under the same checks covers the way down to no live elements, which the
  // random phases need not reach.
  while (!live.empty()) {
    POOL_DisposePtr(pool, live.begin()->first);
    live.erase(live.begin());
    ASSERT_NO_FATAL_FAILURE(CheckAll(true));
  }
}

// The sets cover pools that keep all fragments (-1), release eagerly (0) or need several free
// slots. In the last, a later fragment of 7 meets the threshold of 6 only with a single live
// element.
INSTANTIATE_TEST_SUITE_P(Params, PoolModel,
                         testing::Values(PoolParams{24, 4, 8, -1, 1}, PoolParams{24, 4, 8, 0, 2},
                                         PoolParams{5, 3, 16, 10, 3}, PoolParams{8, 1, 1, -1, 4},
                                         PoolParams{8, 1, 2, 0, 5}, PoolParams{100, 32, 7, 6, 6}));

}  // namespace
