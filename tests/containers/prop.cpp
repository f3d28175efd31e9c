// Properties and their association tables.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "raises.h"

namespace {

PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

bool SameStats(const PtrStats& a, const PtrStats& b) {
  return a.number == b.number && a.size == b.size;
}

// PROP_SetData takes one word per datum, so a datum of several words is handed over as the address
// of its first word.
intptr_t Words(const intptr_t* w) {
  return reinterpret_cast<intptr_t>(w);
}

// Each test gets a fresh access that uses the default procedures. Tests never free their
// properties: TearDown disposes the access first and only then compares the totals, so the access
// must release its properties, associations and copies.
struct Props : testing::Test {
  void SetUp() override {
    before = Stats();
    // The null procedures select the defaults. The 1 and 77 are what a property created without
    // its own information reports.
    PropAccessInfo info{1, 77, nullptr, nullptr, nullptr, nullptr};
    access = PROP_NewAccess(&info);
  }
  void TearDown() override {
    PROP_DisposeAccess(access);
    EXPECT_TRUE(SameStats(Stats(), before)) << "the access left blocks behind";
  }
  // The size counts words, not bytes. From two words up, the stored datum is a copied block
  // instead of the word itself.
  Prop* WithSize(const char* name, intptr_t size) {
    PropInfo info{size, 0};
    return PROP_New(access, name, &info);
  }
  PtrStats before;
  PropAccess* access;
};

TEST_F(Props, SingleWordDataIsStoredAndReplacedInPlace) {
  Prop* p = PROP_New(access, "colour", nullptr);
  PROP_SetData(p, 7, 42);
  EXPECT_EQ(PROP_GetData(p, 7), 42);
  PROP_SetData(p, 7, 43);
  EXPECT_EQ(PROP_GetData(p, 7), 43);
  EXPECT_EQ(PROP_GetNumAssocs(p), 1);
  // An absent key reads as 0, so PROP_GetData alone cannot tell a missing association from a
  // stored 0.
  EXPECT_EQ(PROP_GetData(p, 8), 0);
}

TEST_F(Props, LargerDataIsAPrivateCopy) {
  Prop* p = WithSize("box", 3);
  intptr_t block[3] = {1, 2, 3};
  PROP_SetData(p, 5, Words(block));
  // Changed after the store: the stored block must still read 2 here, which it could not if the
  // property had kept the caller's address.
  block[1] = 99;
  const intptr_t* stored = reinterpret_cast<const intptr_t*>(PROP_GetData(p, 5));
  ASSERT_NE(stored, block);
  EXPECT_EQ(std::vector<intptr_t>(stored, stored + 3), (std::vector<intptr_t>{1, 2, 3}));
  EXPECT_EQ(PTR_GetSize(stored), static_cast<int>(3 * sizeof(intptr_t)));
  PROP_SetData(p, 6, 0);  // a null data pointer stores a null datum
  EXPECT_EQ(PROP_GetData(p, 6), 0);
}

TEST_F(Props, ReplacingACopiedDatumFreesTheOldCopy) {
  Prop* p = WithSize("box", 2);
  intptr_t a[2] = {1, 2}, b[2] = {3, 4};
  PROP_SetData(p, 1, Words(a));
  // The totals with one association and one two-word copy. Storing b must come back to exactly
  // these, because its copy has the same size as the one it replaces.
  PtrStats once = Stats();
  PROP_SetData(p, 1, Words(b));
  EXPECT_TRUE(SameStats(Stats(), once));
  // Passing the stored copy back is safe: the new copy is made first.
  PROP_SetData(p, 1, PROP_GetData(p, 1));
  EXPECT_TRUE(SameStats(Stats(), once));
  // The 4 comes from b, so the contents survived being stored from their own old copy.
  EXPECT_EQ(reinterpret_cast<const intptr_t*>(PROP_GetData(p, 1))[1], 4);
}

TEST_F(Props, RemovingFreesTheAssociationAndItsCopy) {
  Prop* p = WithSize("box", 3);
  intptr_t w[3] = {9, 8, 7};
  for (intptr_t key = 1; key <= 4; key++) PROP_SetData(p, key, Words(w));
  PtrStats four = Stats();
  PROP_SetData(p, 5, Words(w));
  PROP_DefRemoveDataProc(p, 5);
  EXPECT_TRUE(SameStats(Stats(), four));
  PROP_DefRemoveDataProc(p, 2);
  EXPECT_EQ(PROP_GetData(p, 2), 0);
  EXPECT_EQ(PROP_GetNumAssocs(p), 3);
  EXPECT_EQ(four.number - Stats().number, 2);  // the association and its copy
}

TEST_F(Props, RemovingAnAbsentKeyRaisesTheArrayFailure) {
  Prop* p = PROP_New(access, "x", nullptr);
  Prop* q = PROP_New(access, "y", nullptr);
  PROP_DefRemoveDataProc(q, 1);  // no table: nothing happens
  PROP_SetData(p, 1, 10);
  zrtest::Failure f;
  EXPECT_TRUE(zrtest::Raises([&] { PROP_DefRemoveDataProc(p, 2); }, &f));
  EXPECT_EQ(f.module, "Array");
  EXPECT_EQ(f.message, 1);
  // The failed removal must leave the existing association untouched.
  EXPECT_EQ(PROP_GetData(p, 1), 10);
}

TEST_F(Props, CountIsMinusOneUntilTheTableListReachesTheProperty) {
  Prop* first = PROP_New(access, "a", nullptr);
  Prop* second = PROP_New(access, "b", nullptr);
  EXPECT_EQ(PROP_GetNumAssocs(first), -1);
  EXPECT_EQ(PROP_GetNumAssocs(second), -1);
  // The second property has id 1, so storing through it extends the table list over id 0 as well.
  // The first property therefore goes from -1 to 0 although nothing was stored in it.
  PROP_SetData(second, 1, 1);
  EXPECT_EQ(PROP_GetNumAssocs(first), 0);
  EXPECT_EQ(PROP_GetNumAssocs(second), 1);
}

TEST_F(Props, NthAssociationFollowsTableOrder) {
  Prop* p = PROP_New(access, "n", nullptr);
  EXPECT_EQ(PROP_GetNthAssocData(p, 0), 0);  // no table list
  // Keys 0 to 2 are added in order with data 100 to 102, so index n must give 100 + n. Indexes
  // outside the table give 0 instead of raising.
  for (intptr_t k = 0; k < 3; k++) PROP_SetData(p, k, 100 + k);
  EXPECT_EQ(PROP_GetNthAssocData(p, 0), 100);
  EXPECT_EQ(PROP_GetNthAssocData(p, 2), 102);
  EXPECT_EQ(PROP_GetNthAssocData(p, 3), 0);
  EXPECT_EQ(PROP_GetNthAssocData(p, -1), 0);
  // 65537 is 65536 + 1, so its low 16 bits are 1 and the second association answers.
  EXPECT_EQ(PROP_GetNthAssocData(p, 65537), 101);  // the index is taken as 16 bits
  Prop* other = PROP_New(access, "m", nullptr);
  EXPECT_EQ(PROP_GetNthAssocData(other, 0), 0);
}

// The argument word carries the address of the running total. Only the datum 2 returns 0, which
// lets the test put a zero result in the middle of a walk.
int Sum(intptr_t datum, intptr_t total) {
  *reinterpret_cast<intptr_t*>(total) += datum;
  return datum == 2 ? 0 : 5;
}

TEST_F(Props, PerfVisitsEveryDatumAndReturnsTheLastResult) {
  Prop* p = PROP_New(access, "p", nullptr);
  intptr_t total = 0;
  // With nothing stored the callback never runs, the total stays 0 and the result is 1.
  EXPECT_EQ(PROP_PerfDS(p, Sum, reinterpret_cast<intptr_t>(&total)), 1);
  EXPECT_EQ(total, 0);
  // The three data add up to 7, and leaving any one out would give a different sum. The final 5 is
  // the callback's answer for the datum 4.
  for (intptr_t d : {1, 2, 4}) PROP_SetData(p, d, d);
  EXPECT_EQ(PROP_PerfDS(p, Sum, reinterpret_cast<intptr_t>(&total)), 5);
  EXPECT_EQ(total, 7);  // a result of 0 does not stop the walk
}

TEST_F(Props, NamesInformationAndIds) {
  Prop* a = PROP_New(access, "alpha", nullptr);
  Prop* unnamed = PROP_New(access, nullptr, nullptr);
  PropInfo info{4, 9};
  Prop* b = PROP_New(access, "beta", &info);
  Prop* unnamed2 = PROP_New(access, nullptr, nullptr);
  EXPECT_EQ(PROP_GetId(a), 0);
  // Ids count from 0 in order of creation, so the fourth property has id 3.
  EXPECT_EQ(PROP_GetId(unnamed2), 3);
  // A null name finds the first property without a name. Once that one is named below, the same
  // search gives unnamed2.
  EXPECT_EQ(PROP_FindPropByName(access, nullptr), unnamed);
  EXPECT_EQ(PROP_FindPropByName(access, "beta"), b);
  // The comparison is case-sensitive.
  EXPECT_EQ(PROP_FindPropByName(access, "Beta"), nullptr);
  EXPECT_EQ(PROP_IsNameUnique(access, "gamma"), 1);
  EXPECT_EQ(PROP_IsNameUnique(access, "alpha"), 0);
  PROP_SetName(unnamed, "gamma");
  EXPECT_STREQ(PROP_GetName(unnamed), "gamma");
  EXPECT_EQ(PROP_FindPropByName(access, nullptr), unnamed2);
  PROP_SetName(a, "delta");
  EXPECT_EQ(PROP_FindPropByName(access, "alpha"), nullptr);
  PropInfo got{};
  PROP_QueryInfo(b, &got);
  EXPECT_EQ(got.dataSize, 4);
  EXPECT_EQ(got.info2, 9);
  PROP_SetInfo(b, nullptr);  // back to the access's defaults
  PROP_QueryInfo(b, &got);
  EXPECT_EQ(got.dataSize, 1);
  EXPECT_EQ(got.info2, 77);
}

// Adding the id to the argument shows that both the property and the argument reach the procedure.
int Edit(Prop* p, intptr_t arg) {
  return static_cast<int>(arg) + PROP_GetId(p);
}

TEST_F(Props, EditProcedureAnswersForTheProperty) {
  // Takes id 0, so that p gets id 1 and the edit below gives 5 + 1 = 6. With id 0 the property's
  // share of the sum would not show.
  PROP_New(access, "z", nullptr);
  Prop* p = PROP_New(access, "e", nullptr);
  EXPECT_EQ(PROP_EditPersData(p, 5), 0);
  PROP_SetPersDataEditFuncDS(p, Edit, 1234);
  EXPECT_EQ(PROP_EditPersData(p, 5), 6);
}

// Procedures of a client that keeps one datum per property in its own map.
std::map<const Prop*, std::map<intptr_t, intptr_t>> clientStore;
void ClientSet(Prop* p, intptr_t k, intptr_t d) {
  clientStore[p][k] = d;
}
// Doubling marks the value as coming from this procedure: 21 is stored and 42 is read, where the
// default would give 21.
intptr_t ClientGet(Prop* p, intptr_t k) {
  return clientStore[p][k] * 2;
}
int ClientCount(Prop* p) {
  return 70000;
}  // reported as a 16-bit value

TEST(PropAccessRecord, ClientProceduresReplaceTheDefaults) {
  PtrStats before = Stats();
  PropAccessInfo info{2, 3, ClientSet, ClientGet, ClientCount, nullptr};
  PropAccess* access = PROP_NewAccess(&info);
  PropAccessInfo back{};
  PROP_QueryAccessInfo(access, &back);
  EXPECT_EQ(back.setData, ClientSet);
  // The last procedure was passed as null, so the access reports the default in its place while
  // keeping the client's three.
  EXPECT_EQ(back.getNthAssocData, PROP_DefGetNthAssocDataProc);
  EXPECT_EQ(back.dataSize, 2);
  EXPECT_EQ(back.info2, 3);
  Prop* p = PROP_New(access, "c", nullptr);
  PROP_SetData(p, 1, 21);
  EXPECT_EQ(PROP_GetData(p, 1), 42);
  // 70000 - 65536 = 4464 is what remains after narrowing to 16 bits.
  EXPECT_EQ(PROP_GetNumAssocs(p), static_cast<int16_t>(70000));
  EXPECT_EQ(access->tables, nullptr);  // the default tables were never used
  PROP_DisposeAccess(access);
  // The map is global and its keys point to properties that have just been disposed, so it must
  // not outlive this test.
  clientStore.clear();
  EXPECT_TRUE(SameStats(Stats(), before));
}

// A seeded sequence against per-property models of the default tables, whose removal moves
// the last association into the freed place.
TEST(PropModel, RandomOperationsAgreeWithAModel) {
  // The fixed seed gives the same sequence on every run, so a reported step number can be
  // reproduced.
  std::mt19937 rng(5150);
  PtrStats before = Stats();
  PropAccessInfo info{1, 0, nullptr, nullptr, nullptr, nullptr};
  PropAccess* access = PROP_NewAccess(&info);
  struct Entry {
    intptr_t key;
    std::vector<intptr_t> data;
  };
  constexpr int kProps = 5;
  // Sizes 0 and 1 store the word itself; 2, 3 and 5 store a copied block. The mix covers both
  // kinds of datum within one access.
  const intptr_t sizes[kProps] = {1, 3, 0, 2, 5};
  Prop* props[kProps];
  std::vector<Entry> model[kProps];
  bool touched = false;
  // Highest property index stored to so far. It stands for the reach of the shared table list and
  // never goes down, since removing associations does not shorten that list.
  int maxTouched = -1;
  for (int i = 0; i < kProps; i++) {
    PropInfo pi{sizes[i], i};
    props[i] = PROP_New(access, nullptr, &pi);
  }
  // Gives an iterator into the model, or its end for an absent key. It is a plain search because
  // the model must keep the table's order and cannot be sorted by key.
  auto find = [&](int i, intptr_t key) {
    auto& m = model[i];
    return std::find_if(m.begin(), m.end(), [&](const Entry& e) { return e.key == key; });
  };
  // From two words up the datum is an address that gets read, so callers must first make sure that
  // the key or index is present in the model.
  auto matches = [&](int i, intptr_t datum, const std::vector<intptr_t>& data) {
    if (sizes[i] < 2) return datum == data[0];
    const intptr_t* w = reinterpret_cast<const intptr_t*>(datum);
    return std::equal(data.begin(), data.end(), w);
  };
  for (int step = 0; step < 20000; step++) {
    int i = rng() % kProps;
    // Only 12 keys for each of 5 properties, so replacements and successful removals come up
    // often.
    intptr_t key = rng() % 12;
    int op = rng() % 5;
    switch (op) {
      case 0:
      case 1: {
        // At least one word, because a property of size 0 still takes its datum from data[0].
        std::vector<intptr_t> data(std::max<intptr_t>(sizes[i], 1));
        // Values run from 1 to 1000 and are never 0, so a stored word cannot be mistaken for an
        // absent key.
        for (auto& d : data) d = 1 + rng() % 1000;
        PROP_SetData(props[i], key, sizes[i] < 2 ? data[0] : Words(data.data()));
        auto it = find(i, key);
        if (it == model[i].end())
          model[i].push_back({key, data});
        else
          it->data = data;
        touched = true;
        maxTouched = std::max(maxTouched, i);
        break;
      }
      case 2: {
        auto it = find(i, key);
        if (it == model[i].end()) break;  // absent keys raise: covered elsewhere
        PROP_DefRemoveDataProc(props[i], key);
        *it = model[i].back();
        // The model removes the way the table does: taking a out of a, b, c leaves c, b. Erasing
        // in place would leave b, c, and the index checks in case 4 would then fail.
        model[i].pop_back();
        break;
      }
      case 3: {
        auto it = find(i, key);
        intptr_t got = PROP_GetData(props[i], key);
        if (it == model[i].end())
          ASSERT_EQ(got, 0) << "step " << step;
        else
          ASSERT_TRUE(matches(i, got, it->data)) << "step " << step;
        break;
      }
      // Compares every index, so the order of the associations is checked as well as their
      // contents.
      case 4:
        for (int k = 0; k < static_cast<int>(model[i].size()); k++)
          ASSERT_TRUE(matches(i, PROP_GetNthAssocData(props[i], k), model[i][k].data))
              << "step " << step << " index " << k;
        break;
    }
    // -1 until the table list reaches the property; then its table's length (0 without one).
    int expectCount = !touched || i > maxTouched ? -1 : static_cast<int>(model[i].size());
    // If only property 2 has been stored to, properties 0 and 1 report 0, while 3 and 4 still
    // report -1.
    ASSERT_EQ(PROP_GetNumAssocs(props[i]), expectCount) << "step " << step << " op " << op;
  }
  PROP_DisposeAccess(access);
  EXPECT_TRUE(SameStats(Stats(), before)) << "associations or copies leaked";
}

}  // namespace
