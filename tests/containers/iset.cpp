// Interval sets.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Tests interval sets whose elts array holds ascending boundaries, a start and an exclusive end
// for each interval. The fixed cases build a set with Make, run an ISET call and compare the
// stored boundaries through Bounds, so they pin the exact representation and not just membership.
// The wider tests compute the expected set on a Points map: Decode turns boundaries into points,
// Combine applies a boolean rule pointwise, and Canonical turns the points back into the single
// boundary list allowed. Stats lets the random test compare the pointer count before its sets are
// made with the count after they are disposed.
PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

// count is the number of boundaries, not of intervals: {0, 2, 4, 10} has count 4 and two
// intervals.
std::vector<int> Bounds(const IntSet* s) {
  return std::vector<int>(s->elts, s->elts + s->count);
}

// The library takes a number of intervals, so the boundary count is halved; b needs an even
// length. The caller owns the result and releases it with SET_Dispose.
IntSet* Make(std::vector<int> b) {
  IntSet* s = SET_New();
  ISET_SetIntervals(s, static_cast<int>(b.size() / 2), b.data());
  return s;
}

TEST(IntervalSet, TouchingIntervalsMergeAndRemovalSplits) {
  IntSet* s = Make({3, 5});
  // [1, 3) and [3, 5) share no point but leave no gap either, so boundary 3 must vanish from the
  // result.
  const int add[] = {1, 3};
  ISET_AddIntervals(s, 1, add);
  EXPECT_EQ(Bounds(s), (std::vector<int>{1, 5}));
  ISET_SetIntervals(s, 1, std::array<int, 2>{0, 10}.data());
  const int cut[] = {2, 4};
  ISET_RemoveIntervals(s, 1, cut);
  EXPECT_EQ(Bounds(s), (std::vector<int>{0, 2, 4, 10}));
  EXPECT_EQ(ISET_GetNumIntervals(s), 2);
  // One call touches the left end at 0, fills the hole [2, 4) exactly and touches the right end at
  // 10, so six old and new intervals' edges collapse into one pair.
  const int fill[] = {-5, 0, 2, 4, 10, 12};
  ISET_AddIntervals(s, 3, fill);
  EXPECT_EQ(Bounds(s), (std::vector<int>{-5, 12}));
  SET_Dispose(s);
}

TEST(IntervalSet, MembershipIncludesStartsAndExcludesEnds) {
  IntSet* s = Make({0, 10, 20, 21});
  struct Case {
    int x, in;
  };
  // Ends 10 and 21 are outside, and [20, 21) holds the single point 20.
  for (Case c : {Case{-1, 0}, {0, 1}, {9, 1}, {10, 0}, {19, 0}, {20, 1}, {21, 0}, {INT_MIN, 0}})
    EXPECT_EQ(ISET_ContainsElt(s, c.x), c.in) << c.x;
  IntSet* empty = SET_New();
  EXPECT_EQ(ISET_ContainsElt(empty, 0), 0);
  EXPECT_EQ(ISET_ContainsElt(ISET_UniversalSet(), INT_MIN), 1);
  EXPECT_EQ(ISET_ContainsElt(ISET_UniversalSet(), INT_MAX - 1), 1);
  // INT_MAX can only serve as an exclusive end, so it is not a member even of the universal set.
  EXPECT_EQ(ISET_ContainsElt(ISET_UniversalSet(), INT_MAX), 0);
  SET_Dispose(s);
  SET_Dispose(empty);
}

TEST(IntervalSet, ComplementWithinTheUniversalSet) {
  struct Case {
    std::vector<int> in, out;
  };
  // Inner boundaries stay as they are; only the extremes toggle. A leading INT_MIN is dropped or
  // else added, and likewise a trailing INT_MAX.
  for (const Case& c : std::vector<Case>{
           {{0, 10}, {INT_MIN, 0, 10, INT_MAX}},
           {{}, {INT_MIN, INT_MAX}},
           {{INT_MIN, INT_MAX}, {}},
           {{INT_MIN, 5}, {5, INT_MAX}},
           {{5, INT_MAX}, {INT_MIN, 5}},
           {{INT_MIN, 1, 4, INT_MAX}, {1, 4}},
       }) {
    IntSet* s = Make(c.in);
    IntSet* out = SET_New();
    ISET_QueryComplement(s, out);
    EXPECT_EQ(Bounds(out), c.out);
    // Must come after the separate-output call, because it overwrites the input that call reads.
    ISET_QueryComplement(s, s);  // into itself
    EXPECT_EQ(Bounds(s), c.out);
    SET_Dispose(s);
    SET_Dispose(out);
  }
}

TEST(IntervalSet, EmptyAndUniversalSets) {
  IntSet* s = Make({1, 2});
  ISET_SetIntervals(s, 0, nullptr);
  EXPECT_EQ(s->count, 0);
  // The extremes are swapped for an empty set, so taking a minimum or maximum over several sets
  // ignores it.
  EXPECT_EQ(ISET_GetMinElt(s), INT_MAX);
  EXPECT_EQ(ISET_GetMaxElt(s), INT_MIN);
  EXPECT_EQ(ISET_IsAll(s), 0);
  IntSet* all = ISET_UniversalSet();
  EXPECT_EQ(all, ISET_UniversalSet());
  EXPECT_EQ(ISET_IsAll(all), 1);
  EXPECT_EQ(ISET_GetMinElt(all), INT_MIN);
  // This is the last boundary, an exclusive end, and not the largest member, which is INT_MAX - 1.
  EXPECT_EQ(ISET_GetMaxElt(all), INT_MAX);
  ISET_SetIntervals(s, 2, std::array<int, 4>{INT_MIN, 0, 0, INT_MAX}.data());
  EXPECT_EQ(ISET_IsAll(s), 0);  // the same points, not the canonical boundaries
  SET_Dispose(s);
}

TEST(IntervalSet, QueryIntervalsCopiesWholeIntervals) {
  IntSet* s = Make({1, 2, 5, 8, 10, 11});
  int out[6] = {};
  // The limit counts intervals: 2 allows four ints, so the last two slots keep their zeros. A
  // limit above the set's size, such as 9 below, yields the 3 intervals there are.
  EXPECT_EQ(ISET_QueryIntervals(s, 2, out), 2);
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{1, 2, 5, 8, 0, 0}));
  EXPECT_EQ(ISET_QueryIntervals(s, 9, out), 3);
  EXPECT_EQ(out[5], 11);
  SET_Dispose(s);
}

// Points of a small window, with the two outer stretches standing for everything below and
// above it; boundaries come from the window's edges or the extremes.
constexpr int kLo = -40, kHi = 40;
// Exact only while boundaries lie in kLo..kHi or are the extremes; another value outside the
// window would be lost in low or high.
struct Points {
  bool low = false, high = false;
  std::array<bool, kHi - kLo> in{};
  bool At(int x) const { return in[x - kLo]; }
};

// A point is inside when an odd number of boundaries are at or below it. With {0, 10}, x = 9 has
// passed one and is in, x = 10 has passed two and is out. The outer stretches are sampled at -41
// and 40.
Points Decode(const std::vector<int>& bounds) {
  auto member = [&](long long x) {
    int passed = 0;
    for (int b : bounds) passed += b <= x;
    return (passed & 1) == 1;
  };
  Points p;
  p.low = member(kLo - 1);
  p.high = member(kHi);
  for (int x = kLo; x < kHi; x++) p.in[x - kLo] = member(x);
  return p;
}

// Emits a boundary wherever membership changes. The loop includes kHi so that a change between
// point 39 and the high stretch gives boundary 40. INT_MIN opens a low stretch and INT_MAX closes
// a high one, which keeps the length even.
std::vector<int> Canonical(const Points& p) {
  std::vector<int> b;
  bool prev = p.low;
  if (p.low) b.push_back(INT_MIN);
  for (int x = kLo; x <= kHi; x++) {
    bool now = x < kHi ? p.At(x) : p.high;
    if (now != prev) b.push_back(x);
    prev = now;
  }
  if (p.high) b.push_back(INT_MAX);
  return b;
}

// f receives a's membership first, which matters for rules such as difference. The result is a new
// value, so a caller may assign it to one of the operands.
template <class F>
Points Combine(const Points& a, const Points& b, F f) {
  Points r;
  r.low = f(a.low, b.low);
  r.high = f(a.high, b.high);
  for (int i = 0; i < kHi - kLo; i++) r.in[i] = f(a.in[i], b.in[i]);
  return r;
}

// Collects which kinds of point occur: 2 for only in a, 4 for only in b, 8 for both. [0, 5) and
// [3, 8) give 2 + 4 + 8 = 14.
int Parts(const Points& a, const Points& b) {
  int parts = 0;
  auto add = [&](bool x, bool y) { parts |= x ? (y ? 8 : 2) : (y ? 4 : 0); };
  add(a.low, b.low);
  add(a.high, b.high);
  for (int i = 0; i < kHi - kLo; i++) add(a.in[i], b.in[i]);
  return parts;
}

// Uses the same bits as Parts, so flags 8 is the intersection, 14 the union and 6 the symmetric
// difference. A point in neither set maps to 0 and is never selected.
bool Selected(int flags, bool x, bool y) {
  return flags & (x ? (y ? 8 : 2) : (y ? 4 : 0));
}

TEST(IntervalSet, MixQueryPartsMatchesPointwiseSelectionForEveryFlagSet) {
  const std::vector<std::vector<int>> shapes = {{},
                                                {0, 10},
                                                {5, 15},
                                                {10, 20},
                                                {INT_MIN, 3},
                                                {3, INT_MAX},
                                                {INT_MIN, INT_MAX},
                                                {-5, 0, 10, 12},
                                                {0, 1, 2, 3, 4, 5}};
  // Nine shapes in both roles under eight flag sets, including a shape paired with itself; 0 must
  // select nothing.
  for (const auto& sa : shapes)
    for (const auto& sb : shapes)
      for (int flags = 0; flags <= 14; flags += 2) {
        IntSet* a = Make(sa);
        IntSet* b = Make(sb);
        IntSet* out = SET_New();
        ISET_MixQueryParts(a, b, flags, out);
        Points expect =
            Combine(Decode(sa), Decode(sb), [&](bool x, bool y) { return Selected(flags, x, y); });
        EXPECT_EQ(Bounds(out), Canonical(expect)) << "flags " << flags;
        SET_Dispose(a);
        SET_Dispose(b);
        SET_Dispose(out);
      }
}

TEST(IntervalSet, PartSetAndContainmentFollowTheSetMeaning) {
  struct Case {
    std::vector<int> a, b;
    int parts;
  };
  for (const Case& c : std::vector<Case>{{{}, {}, 0},
                                         {{}, {1, 2}, 4},
                                         {{1, 2}, {}, 2},
                                         {{0, 10}, {0, 10}, 8},
                                         {{0, 10}, {2, 4}, 10},
                                         {{2, 4}, {0, 10}, 12},
                                         {{0, 3}, {3, 6}, 6},
                                         {{0, 5}, {3, 8}, 14}}) {
    IntSet* a = Make(c.a);
    IntSet* b = Make(c.b);
    EXPECT_EQ(ISET_MixGetPartSet(a, b), c.parts);
    SET_Dispose(a);
    SET_Dispose(b);
  }
  IntSet* s = Make({0, 10, 20, 30});
  EXPECT_EQ(ISET_ContainsIntervals(s, 2, std::array<int, 4>{1, 3, 22, 30}.data()), 1);
  EXPECT_EQ(ISET_ContainsIntervals(s, 1, std::array<int, 2>{5, 11}.data()), 0);
  // [10, 20) is the gap itself: both values are boundaries of s, yet none of its points belong to
  // s.
  EXPECT_EQ(ISET_ContainsIntervals(s, 1, std::array<int, 2>{10, 20}.data()), 0);
  EXPECT_EQ(ISET_ContainsIntervals(s, 0, nullptr), 1);
  SET_Dispose(s);
}

// A seeded sequence of operations on a few interval sets against point maps.
TEST(IntervalSet, RandomOperationsAgreeWithAModel) {
  std::mt19937 rng(4242);
  ISET_UniversalSet();  // made once for the process, before the count starts
  PtrStats before = Stats();
  constexpr int kSets = 4;
  IntSet* sets[kSets];
  Points model[kSets];
  for (IntSet*& s : sets) s = SET_New();
  // Yields zero to three intervals. std::set sorts and drops duplicates, so boundaries ascend
  // strictly; with an even count, INT_MIN can only be a start and INT_MAX only an end.
  auto randomBounds = [&] {
    int n = rng() % 4;
    std::set<int> v;
    while (static_cast<int>(v.size()) < 2 * n) {
      int r = rng() % 90;
      v.insert(r == 0 ? INT_MIN : r == 1 ? INT_MAX : kLo + static_cast<int>(r % (kHi - kLo + 1)));
    }
    return std::vector<int>(v.begin(), v.end());
  };
  for (int step = 0; step < 20000; step++) {
    // The indexes may coincide, so the output set is sometimes also an input.
    int i = rng() % kSets, j = rng() % kSets, k = rng() % kSets;
    int op = rng() % 8;
    switch (op) {
      case 0: {
        std::vector<int> b = randomBounds();
        ISET_AddIntervals(sets[i], static_cast<int>(b.size() / 2), b.data());
        model[i] = Combine(model[i], Decode(b), [](bool x, bool y) { return x || y; });
        break;
      }
      case 1: {
        std::vector<int> b = randomBounds();
        ISET_RemoveIntervals(sets[i], static_cast<int>(b.size() / 2), b.data());
        model[i] = Combine(model[i], Decode(b), [](bool x, bool y) { return x && !y; });
        break;
      }
      case 2: {
        std::vector<int> b = randomBounds();
        ISET_SetIntervals(sets[i], static_cast<int>(b.size() / 2), b.data());
        model[i] = Decode(b);
        break;
      }
      case 3: {
        int flags = (rng() % 8) * 2;
        ISET_MixQueryParts(sets[i], sets[j], flags, sets[k]);
        model[k] =
            Combine(model[i], model[j], [&](bool x, bool y) { return Selected(flags, x, y); });
        break;
      }
      case 4:
        ISET_QueryComplement(sets[i], sets[k]);
        model[k] = Combine(model[i], model[i], [](bool x, bool) { return !x; });
        break;
      case 5:
        ASSERT_EQ(ISET_MixGetPartSet(sets[i], sets[j]), Parts(model[i], model[j])) << step;
        break;
      case 6: {
        std::vector<int> b = randomBounds();
        // With b as the first operand, bit 2 means some point is in b but not in the set;
        // containment is its absence.
        bool inside = !(Parts(Decode(b), model[i]) & 2);
        ASSERT_EQ(ISET_ContainsIntervals(sets[i], static_cast<int>(b.size() / 2), b.data()), inside)
            << step;
        break;
      }
      case 7: {
        int x = kLo + static_cast<int>(rng() % (kHi - kLo));
        ASSERT_EQ(ISET_ContainsElt(sets[i], x), model[i].At(x)) << step;
        ASSERT_EQ(ISET_ContainsElt(sets[i], INT_MIN), model[i].low) << step;
        // high stands for everything from kHi up, and INT_MAX - 1 is its largest possible member.
        ASSERT_EQ(ISET_ContainsElt(sets[i], INT_MAX - 1), model[i].high) << step;
        ASSERT_EQ(ISET_ContainsElt(sets[i], INT_MAX), 0) << step;
        break;
      }
    }
    // All sets are compared, not just the target, so an operation that disturbs one of its inputs
    // is caught too.
    for (int s = 0; s < kSets; s++) {
      // Canonical boundaries: even, strictly ascending, no empty or touching intervals.
      std::vector<int> expect = Canonical(model[s]);
      ASSERT_EQ(Bounds(sets[s]), expect) << "set " << s << " step " << step << " op " << op;
      ASSERT_LE(sets[s]->count, sets[s]->alloc);
      ASSERT_EQ(ISET_IsAll(sets[s]), (expect == std::vector<int>{INT_MIN, INT_MAX}));
      ASSERT_EQ(ISET_GetMinElt(sets[s]), expect.empty() ? INT_MAX : expect.front());
      ASSERT_EQ(ISET_GetMaxElt(sets[s]), expect.empty() ? INT_MIN : expect.back());
    }
  }
  for (IntSet* s : sets) SET_Dispose(s);
  EXPECT_EQ(Stats().number, before.number);
}

}  // namespace
