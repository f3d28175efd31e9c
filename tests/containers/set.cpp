// Sorted integer sets and their operations.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// As the leak tests use it, a snapshot is taken before the first set is made and compared after
// the last is disposed.
PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

// Copies the elements out, so the result stays valid after the set changes. A new set, with a null
// block and count 0, gives an empty vector.
std::vector<int> Elts(const IntSet* s) {
  return std::vector<int>(s->elts, s->elts + s->count);
}

// Values go to SET_SetElts as they stand, and every caller here passes them strictly ascending.
// The caller disposes the set.
IntSet* Make(std::vector<int> v) {
  IntSet* s = SET_New();
  SET_SetElts(s, static_cast<int>(v.size()), v.data());
  return s;
}

// Strictly ascending and within the block.
std::string CheckSet(const IntSet* s) {
  // The count is checked before the loop below, which relies on it to stay within the block.
  if (s->count < 0 || s->count > s->alloc) return "count outside the block";
  if (s->count && !s->elts) return "elements without a block";
  for (int i = 1; i < s->count; i++)
    if (s->elts[i - 1] >= s->elts[i]) return "not strictly ascending at " + std::to_string(i);
  return "";
}

TEST(Set, AddEltKeepsOrderSkipsDuplicatesAndGrowsBySix) {
  IntSet* s = SET_New();
  EXPECT_EQ(s->elts, nullptr);
  for (int v : {5, 1, 3, 3}) SET_AddElt(s, v);
  EXPECT_EQ(Elts(s), (std::vector<int>{1, 3, 5}));
  // Three distinct values fit the first step of six.
  EXPECT_EQ(s->alloc, 6);
  SET_RemoveElt(s, 3);
  EXPECT_EQ(Elts(s), (std::vector<int>{1, 5}));
  SET_RemoveElt(s, 4);  // absent
  EXPECT_EQ(SET_GetNumElts(s), 2);
  for (int v = 10; v < 15; v++) SET_AddElt(s, v);
  EXPECT_EQ(s->count, 7);
  // The five new values bring the count from 2 to 7, one more than the block of 6 holds, so it
  // grows once to 12.
  EXPECT_EQ(s->alloc, 12);
  SET_Dispose(s);
}

// The flags add up: 2 takes elements only in the first set, 4 those only in the second, 8 those in
// both. So 14 is the union, 8 the intersection and 6 the symmetric difference.
struct MixCase {
  int flags;
  std::vector<int> expected;
};

TEST(Set, MixQueryPartsSelectsByFlags) {
  IntSet* a = Make({1, 2, 3});
  IntSet* b = Make({2, 3, 4});
  IntSet* out = SET_New();
  for (const MixCase& c : std::vector<MixCase>{
           {14, {1, 2, 3, 4}}, {8, {2, 3}}, {2, {1}}, {4, {4}}, {6, {1, 4}}, {0, {}}}) {
    // The same result set is reused for each case, so a mix must replace the old contents and not
    // add to them.
    SET_MixQueryParts(a, b, c.flags, out);
    EXPECT_EQ(Elts(out), c.expected) << "flags " << c.flags;
    EXPECT_GE(out->alloc, 6);
  }
  SET_Dispose(a);
  SET_Dispose(b);
  SET_Dispose(out);
}

TEST(Set, MixIntoAnOperandComesOutAsIntoAFreshSet) {
  IntSet* a = Make({1, 2, 3, 7});
  IntSet* b = Make({0, 2, 3, 4});
  // The result overwrites an operand. 1 and 7 are only in a, 0 and 4 only in b, and the shared 2
  // and 3 drop out.
  SET_MixQueryParts(a, b, 6, a);
  EXPECT_EQ(Elts(a), (std::vector<int>{0, 1, 4, 7}));
  // Here a is already {0, 1, 4, 7}, so of b's elements only 2 and 3 are missing from it.
  SET_MixQueryParts(a, b, 4, b);
  EXPECT_EQ(Elts(b), (std::vector<int>{2, 3}));
  SET_MixQueryParts(b, b, 14, b);
  EXPECT_EQ(Elts(b), (std::vector<int>{2, 3}));
  SET_Dispose(a);
  SET_Dispose(b);
}

// The answer uses the same bits as the mix flags. For {1, 2} and {2}, the 1 is only in the first
// set and gives 2, the shared 2 gives 8, together 10.
TEST(Set, MixGetPartSetReportsWhichPartsHaveElements) {
  struct Case {
    std::vector<int> a, b;
    int parts;
  };
  for (const Case& c : std::vector<Case>{{{1, 2, 3}, {2, 3, 4}, 14},
                                         {{1}, {1}, 8},
                                         {{}, {}, 0},
                                         {{}, {5}, 4},
                                         {{5}, {}, 2},
                                         {{1, 2}, {2}, 10},
                                         {{2}, {1, 2, 9}, 12},
                                         {{1, 3}, {2, 4}, 6}}) {
    IntSet* a = Make(c.a);
    IntSet* b = Make(c.b);
    EXPECT_EQ(SET_MixGetPartSet(a, b), c.parts);
    SET_Dispose(a);
    SET_Dispose(b);
  }
}

TEST(Set, AddEltsAndRemoveEltsMergeAnArray) {
  IntSet* s = Make({5, 6});
  const int add[] = {1, 2};
  SET_AddElts(s, 2, add);
  EXPECT_EQ(Elts(s), (std::vector<int>{1, 2, 5, 6}));
  // 0 and 9 are not in the set and are passed over; only 2 and 6 go.
  const int remove[] = {0, 2, 6, 9};
  SET_RemoveElts(s, 4, remove);
  EXPECT_EQ(Elts(s), (std::vector<int>{1, 5}));
  // With a count of zero the array may be null.
  SET_AddElts(s, 0, nullptr);
  EXPECT_EQ(Elts(s), (std::vector<int>{1, 5}));
  SET_Dispose(s);
}

TEST(Set, CopyCloneQueryAndEquality) {
  IntSet* src = Make({-4, 0, 9});
  IntSet* dst = SET_New();
  SET_Copy(dst, src);
  EXPECT_EQ(dst->alloc, 3);  // grown to exactly the source's count
  EXPECT_TRUE(SET_AreEqual(dst, src));
  IntSet* clone = SET_Clone(src);
  EXPECT_EQ(Elts(clone), Elts(src));
  SET_AddElt(clone, 1);
  EXPECT_FALSE(SET_AreEqual(clone, src));
  EXPECT_EQ(Elts(src), (std::vector<int>{-4, 0, 9}));
  // Filled with 7 so that the check below shows that a limit of 2 leaves the last two places
  // unwritten.
  int out[4] = {7, 7, 7, 7};
  EXPECT_EQ(SET_QueryElts(src, 2, out), 2);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{-4, 0, 7, 7}));
  // The result is the number of elements delivered, the smaller of the limit 10 and the count 3.
  EXPECT_EQ(SET_QueryElts(src, 10, out), 3);
  EXPECT_TRUE(SET_ContainsElt(src, 9));
  EXPECT_FALSE(SET_ContainsElt(src, 8));
  SET_Reset(src);
  EXPECT_EQ(src->count, 0);
  // Resetting empties the set but keeps its block, and a set with a spare block still equals the
  // empty set.
  EXPECT_EQ(src->alloc, 3);
  EXPECT_TRUE(SET_AreEqual(src, SET_EmptySet()));
  SET_SetElts(dst, 0, nullptr);
  EXPECT_EQ(dst->count, 0);
  SET_Dispose(src);
  SET_Dispose(dst);
  SET_Dispose(clone);
}

TEST(Set, EmptySetIsSharedAndDisposeFreesEverything) {
  EXPECT_EQ(SET_EmptySet(), SET_EmptySet());
  EXPECT_EQ(SET_GetNumElts(SET_EmptySet()), 0);
  // Taken after the shared empty set was first used, so anything set up for it is not counted as a
  // leak.
  PtrStats before = Stats();
  IntSet* s = Make({1, 2, 3});
  SET_AddElt(s, 9);
  IntSet* t = SET_Clone(s);
  SET_MixQueryParts(s, t, 14, s);
  SET_Dispose(s);
  SET_Dispose(t);
  EXPECT_EQ(Stats().number, before.number);
  EXPECT_EQ(Stats().size, before.size);
}

// A seeded sequence of operations on a few sets against std::set.
TEST(Set, RandomOperationsAgreeWithAModel) {
  std::mt19937 rng(99);
  PtrStats before = Stats();
  constexpr int kSets = 4;
  IntSet* sets[kSets];
  std::set<int> model[kSets];
  for (IntSet*& s : sets) s = SET_New();
  // Collecting in a std::set sorts the values and drops repeats, so the arrays are strictly
  // ascending. They hold 0 to 7 values.
  auto randomArray = [&] {
    std::set<int> v;
    int n = rng() % 8;
    // The generator's result is unsigned, so it is cast before 30 is subtracted. The range is -30
    // to 30.
    for (int i = 0; i < n; i++) v.insert(static_cast<int>(rng() % 61) - 30);
    return std::vector<int>(v.begin(), v.end());
  };
  for (int step = 0; step < 20000; step++) {
    // Drawn independently, so a mix or copy often has the same set as operand and result.
    int i = rng() % kSets, j = rng() % kSets, k = rng() % kSets;
    int op = rng() % 9;
    int v = static_cast<int>(rng() % 61) - 30;
    switch (op) {
      case 0:
        SET_AddElt(sets[i], v);
        model[i].insert(v);
        break;
      case 1:
        SET_RemoveElt(sets[i], v);
        model[i].erase(v);
        break;
      case 2: {
        std::vector<int> a = randomArray();
        SET_AddElts(sets[i], static_cast<int>(a.size()), a.data());
        model[i].insert(a.begin(), a.end());
        break;
      }
      case 3: {
        std::vector<int> a = randomArray();
        SET_RemoveElts(sets[i], static_cast<int>(a.size()), a.data());
        for (int x : a) model[i].erase(x);
        break;
      }
      case 4: {  // any flags, operands and result possibly the same set
        // Doubling 0 to 7 gives the even numbers 0 to 14, which are all combinations of the bits
        // 2, 4 and 8.
        int flags = (rng() % 8) * 2;
        // Built apart from the models because k may equal i or j, and writing to model[k] directly
        // would change an operand while it is being read.
        std::set<int> r;
        for (int x : model[i])
          if (flags & (model[j].count(x) ? 8 : 2)) r.insert(x);
        for (int x : model[j])
          if (!model[i].count(x) && (flags & 4)) r.insert(x);
        SET_MixQueryParts(sets[i], sets[j], flags, sets[k]);
        model[k] = r;
        break;
      }
      case 5: {
        int parts = 0;
        for (int x : model[i]) parts |= model[j].count(x) ? 8 : 2;
        for (int x : model[j])
          if (!model[i].count(x)) parts |= 4;
        ASSERT_EQ(SET_MixGetPartSet(sets[i], sets[j]), parts) << "step " << step;
        ASSERT_EQ(SET_AreEqual(sets[i], sets[j]), model[i] == model[j]) << "step " << step;
        break;
      }
      case 6:
        SET_Copy(sets[k], sets[i]);
        model[k] = model[i];
        break;
      case 7:
        if (rng() % 4 == 0) {
          SET_Reset(sets[i]);
          model[i].clear();
        } else {
          std::vector<int> a = randomArray();
          SET_SetElts(sets[i], static_cast<int>(a.size()), a.data());
          model[i] = std::set<int>(a.begin(), a.end());
        }
        break;
      case 8:
        ASSERT_EQ(SET_ContainsElt(sets[i], v), static_cast<int>(model[i].count(v)));
        break;
    }
    // Checks all the sets and not just the one operated on, so damage to a neighbour shows at the
    // step that caused it. CheckSet comes first because Elts trusts the count.
    for (int s = 0; s < kSets; s++) {
      ASSERT_EQ(CheckSet(sets[s]), "") << "step " << step << " op " << op;
      ASSERT_EQ(Elts(sets[s]), std::vector<int>(model[s].begin(), model[s].end()))
          << "set " << s << " step " << step << " op " << op;
    }
  }
  for (IntSet* s : sets) SET_Dispose(s);
  EXPECT_EQ(Stats().number, before.number);
}

}  // namespace
