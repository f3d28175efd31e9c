// Every container under allocation failures: each scenario is run with its n-th allocation
// failing (once, or from then on; raising or returning null) for every n that it reaches, and
// must leave its structure consistent, usable and without leaked blocks.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "allocfail.h"

namespace {

using zrtest::Sweep;
using zrtest::SweepAllocFailures;

// Returns a number from 0 to n - 1, so n must be at least 1. The scenarios ensure that by checking
// for emptiness, adding one to a size or keeping a root in the list. They seed their generators
// with constants, so the runs of one sweep take the same steps up to the injected failure.
int Pick(std::mt19937& rng, int n) {
  return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

// ---- pools ----

void PoolScenario(Sweep& s) {
  Pool* pool = nullptr;
  PoolInfo info = {24, 2, 3, 2};
  // The result is assigned inside the lambda. If the failure raises, the assignment is skipped and
  // the null from the declaration stays; if it returns null, that null is what gets assigned. The
  // one assertion below therefore covers both ways of failing.
  if (!s.Do([&] { pool = POOL_New(&info); })) {
    ASSERT_EQ(pool, nullptr);
    return;
  }
  std::mt19937 rng(7);
  std::vector<int*> live;  // each element holds its own index mark
  int mark = 0;
  for (int step = 0; step < 60; ++step) {
    if (Pick(rng, 3) || live.empty()) {
      int* e = nullptr;
      if (s.Do([&] { e = static_cast<int*>(POOL_NewPtr(pool)); })) {
        ASSERT_NE(e, nullptr);
        // A slot may have been used before and disposed of with its mark still in it. Marks start
        // at 1, so a recycled slot that was not cleared can't pass for a zeroed one.
        ASSERT_EQ(*e, 0);
        *e = ++mark;
        live.push_back(e);
      } else {
        ASSERT_EQ(e, nullptr);
      }
    } else {
      int i = Pick(rng, int(live.size()));
      POOL_DisposePtr(pool, live[i]);
      live.erase(live.begin() + i);
    }
    PoolStats st = {0, 0, ARRAY_New()};
    bool ok = s.Do([&] { POOL_QueryStats(pool, &st); });
    // The total must be right even when the query failed; only the per-fragment records may then
    // be incomplete, which is why their sum is compared on success alone.
    ASSERT_EQ(st.live, int(live.size()));
    int sum = 0;
    for (int i = 0; i < st.frags->len; ++i)
      sum += reinterpret_cast<PoolFragStats*>(ARRAY_GetElt(st.frags, i))->live;
    if (ok) {
      ASSERT_EQ(sum, st.live);
    }
    // The fragment records are reached through pointers held in the array, so they are reset while
    // the array still exists. The array was made by this step and is disposed of here.
    POOL_ResetStats(&st);
    ARRAY_Dispose(st.frags);
  }
  // Two pointers to one slot would read the same mark, the one written last. With marks 4 and 9
  // written to one address, both read 9, and the set holds one mark for two live elements.
  std::set<int> marks;
  for (int* e : live) marks.insert(*e);
  ASSERT_EQ(marks.size(), live.size()) << "two elements share a slot";
  // A failure mode that lasts from the n-th allocation on would still be active here. With it off,
  // the pool must be able to serve a new element whatever it went through before.
  zrtest::allocfail::Disarm();
  ASSERT_NE(POOL_NewPtr(pool), nullptr);
  POOL_Dispose(pool);
}

TEST(AllocSweep, Pool) {
  SweepAllocFailures(PoolScenario);
}

// ---- hash tables ----

// Key number i as the table stores it and as a search passes it: the int itself, or a text
// and another copy of it.
struct HashKeys {
  bool strings;
  std::vector<std::string> texts, copies;
  explicit HashKeys(bool s) : strings(s) {
    // The steps use keys 0 to 59 and the last insertion uses key 1000, hence 1001 texts. The
    // vectors must not change after construction, since Stored and Probe hand out c_str() pointers
    // into them and a table may hold such a pointer until it is disposed of.
    for (int i = 0; i < 1001; ++i) texts.push_back("key" + std::to_string(i));
    copies = texts;
  }
  intptr_t Stored(int i) const { return strings ? intptr_t(texts[size_t(i)].c_str()) : i; }
  // For texts this is a different address from the stored one, so a search can succeed only by
  // comparing and hashing the characters, not the pointers.
  intptr_t Probe(int i) const { return strings ? intptr_t(copies[size_t(i)].c_str()) : i; }
};

// Checks the table from both sides: the chains must be linked correctly, hold keys that hash to
// their bucket and add up to entryCount, and each key of the model must be found with its value.
// As the sizes are equal too, the table can hold no entry that the model lacks.
void CheckHash(const HashTable* t, const HashKeys& keys, const std::map<int, intptr_t>& model) {
  int total = 0;
  for (int b = 0; b < t->bucketCount; ++b) {
    HashEntry* prev = nullptr;
    for (HashEntry* e = t->buckets[b]; e; prev = e, e = e->next) {
      ASSERT_EQ(e->prev, prev);
      ASSERT_EQ(t->info.hashProc(e->key, t->bucketCount), b);
      ++total;
    }
  }
  ASSERT_EQ(total, t->entryCount);
  ASSERT_EQ(t->entryCount, int(model.size()));
  for (auto [k, v] : model) {
    intptr_t found = 0;
    ASSERT_TRUE(HASH_Lookup(t, keys.Probe(k), &found)) << k;
    ASSERT_EQ(found, v);
  }
  // Entries live in the table's pool, so one that was allocated by a failed insertion and not
  // given back shows up as a live element too many, even though no chain leads to it.
  PoolStats ps = {0, 0, nullptr};
  POOL_QueryStats(t->pool, &ps);
  ASSERT_EQ(ps.live, t->entryCount);
}

void HashScenario(Sweep& s, const HashKeys& keys) {
  HashTable* t = nullptr;
  HashInfo info = {HASH_DefCompareInt, HASH_DefHashInt, 2, 1, 100};
  // The two procedures change together because they have to agree: keys that compare equal must
  // hash to the same bucket.
  if (keys.strings) info.compareProc = HASH_DefCompareStr, info.hashProc = HASH_DefHashStr;
  if (!s.Do([&] { t = HASH_New(&info); })) {
    ASSERT_EQ(t, nullptr);
    return;
  }
  std::mt19937 rng(11);
  std::map<int, intptr_t> model;
  for (int step = 0; step < 120; ++step) {
    // With 120 steps over 60 keys, insertions often meet a key that is already there and
    // extractions often miss. Of 20 equally likely values of op, 12 insert, 6 extract, one queries
    // statistics and one may reset.
    int key = Pick(rng, 60);
    int op = Pick(rng, 20);
    if (op < 12) {
      HashTable* r = nullptr;
      bool present = model.count(key);
      // A growth that fails is skipped; the entry is added all the same.
      bool clean = s.Do([&] { r = HASH_Insert(t, keys.Stored(key), step); });
      // The returned table, not the result of s.Do, tells whether the entry went in: a failure may
      // have been absorbed on the way. A null return is accepted only if an allocation failed and
      // the key was new, since replacing the value of a present key must not depend on memory.
      if (r) {
        ASSERT_EQ(r, t);
        model[key] = step;
      } else {
        ASSERT_FALSE(clean);
        ASSERT_FALSE(present);
      }
    } else if (op < 18) {
      intptr_t v = 0;
      ASSERT_EQ(HASH_Extract(t, keys.Probe(key), &v), int(model.erase(key)));
    } else if (op == 18) {
      HashStats st = {0, 0, ArrayNewSetAlloc(0, sizeof(int))};
      bool ok = s.Do([&] { HASH_QueryStats(t, &st); });
      if (ok) {
        ASSERT_EQ(st.counts->len, t->bucketCount);
        int sum = 0;
        for (int i = 0; i < st.counts->len; ++i) sum += static_cast<int*>(st.counts->buf)[i];
        ASSERT_EQ(sum, t->entryCount);
      } else {
        // The counts are all or nothing: a failed query leaves the array empty, not filled for
        // some of the buckets, while entryCount below is right in either case.
        ASSERT_EQ(st.counts->len, 0);
      }
      ASSERT_EQ(st.entryCount, t->entryCount);
      ARRAY_Dispose(st.counts);
    } else if (step % 3 == 0) {
      // A reset that cannot get its new bucket array still empties the table, unless the
      // failure unwinds: then the table is as it was.
      if (s.Do([&] { HASH_Reset(t); }) || !s.raising) model.clear();
    }
    // An ASSERT inside CheckHash returns from CheckHash only. The wrapper ends the scenario as
    // well, so that later steps don't run on a broken table.
    ASSERT_NO_FATAL_FAILURE(CheckHash(t, keys, model)) << "step " << step;
  }
  zrtest::allocfail::Disarm();
  // Key 1000 lies outside the range the steps draw from, so this insertion needs a new entry and
  // doesn't just replace a value.
  HASH_Insert(t, keys.Stored(1000), 1);
  model[1000] = 1;
  ASSERT_NO_FATAL_FAILURE(CheckHash(t, keys, model));
  HASH_Dispose(t);
}

TEST(AllocSweep, Hash) {
  for (bool strings : {false, true}) {
    SCOPED_TRACE(strings ? "string keys" : "int keys");
    HashKeys keys(strings);
    SweepAllocFailures([&](Sweep& s) { HashScenario(s, keys); });
  }
}

// ---- arrays and value strings ----

std::vector<intptr_t> Elements(const Array* a) {
  // The braces select the vector's iterator-range constructor, because pointers don't convert to
  // intptr_t elements. The result is a copy of len elements, not a list of two.
  return {static_cast<intptr_t*>(a->buf), static_cast<intptr_t*>(a->buf) + a->len};
}

void ArrayScenario(Sweep& s) {
  Array* a = nullptr;
  if (!s.Do([&] { a = ARRAY_New(); })) return;
  std::vector<intptr_t> model;
  std::mt19937 rng(3);
  for (int step = 0; step < 80; ++step) {
    int op = Pick(rng, 6);
    intptr_t v = step * 3 + 1;
    if (op < 3) {
      int added = -1;
      // When the failure raises, added keeps its -1, so the returned count of 0 is checked only
      // for failures that return null. The model grows on success alone, and the comparison at the
      // end of the step then shows any half-done addition.
      if (s.Do([&] { added = ARRAY_AddElt(a, v); })) {
        ASSERT_EQ(added, 1);
        model.push_back(v);
      } else if (!s.raising) {
        ASSERT_EQ(added, 0);
      }
    } else if (op == 3) {
      // The extra one lets the index equal the length, which inserts at the end, and keeps the
      // range non-empty for an empty array. The values aren't in sorted order by position; the
      // call is used as a plain insertion at an index.
      int at = Pick(rng, int(model.size()) + 1);
      if (s.Do([&] { ARRAY_SortedAddIndex(a, at, v); })) model.insert(model.begin() + at, v);
    } else if (op == 4) {
      Array* c = nullptr;
      if (s.Do([&] { c = ARRAY_Clone(a); })) {
        ASSERT_EQ(Elements(c), model);
        ARRAY_Dispose(c);
      } else {
        ASSERT_EQ(c, nullptr);
      }
    } else if (!model.empty()) {
      ARRAY_RemoveIndex(a, int(model.size()) - 1);
      model.pop_back();
    }
    // A failed growth must not leave a length that the old buffer can't hold.
    ASSERT_LE(a->len, a->alloc);
    ASSERT_EQ(Elements(a), model) << "step " << step;
  }
  ARRAY_Dispose(a);
}

TEST(AllocSweep, Array) {
  SweepAllocFailures(ArrayScenario);
}

void VStrScenario(Sweep& s) {
  VStr* v = nullptr;
  if (!s.Do([&] { v = VSTR_NewSetStr("ab"); })) return;
  std::string model = "ab";
  Array* list = nullptr;
  if (!s.Do([&] { list = ARRAY_New(); })) {
    VSTR_Dispose(v);
    return;
  }
  std::vector<std::string> listModel;
  std::mt19937 rng(5);
  for (int step = 0; step < 50; ++step) {
    // Pieces have 1 to 40 characters, all of one letter that changes with the step, so that
    // lengths vary and text left over from an earlier step is recognisable.
    std::string piece(size_t(1 + Pick(rng, 40)), char('a' + step % 26));
    int op = Pick(rng, 5);
    if (op == 0) {
      if (s.Do([&] { VSTR_SetStr(v, piece.c_str()); })) model = piece;
    } else if (op == 1) {
      if (s.Do([&] { VSTR_StrCat(v, piece.c_str()); })) model += piece;
    } else if (op == 2) {
      VStr* c = nullptr;
      if (s.Do([&] { c = VSTR_Clone(v); })) {
        // The clone belongs to the scenario until the list has taken it. If the list can't grow,
        // the clone has to be disposed of here or it would leak.
        if (!s.Do([&] { ARRAY_AddElt(list, reinterpret_cast<intptr_t>(c)); })) {
          VSTR_Dispose(c);
        } else {
          // Records the text at the moment of cloning. Later changes to v must not reach the
          // clone, which the comparison of the copied list relies on.
          listModel.push_back(model);
        }
      }
    } else if (op == 3) {
      Array* copy = nullptr;
      // This clones the strings along with the array, so the failure can strike after some strings
      // have been copied. The call must then give those back and return nothing, not a shorter
      // list.
      if (s.Do([&] { copy = VSTR_ArrayClone(list); })) {
        ASSERT_EQ(copy->len, int(listModel.size()));
        for (int i = 0; i < copy->len; ++i)
          ASSERT_STREQ(VSTR_GetStr(reinterpret_cast<VStr*>(ARRAY_GetElt(copy, i))),
                       listModel[i].c_str());
        VSTR_ArrayDispose(copy);
      } else {
        ASSERT_EQ(copy, nullptr);
      }
    } else {
      VSTR_Truncate(v, int(model.size()) / 2);
      model.resize(model.size() / 2);
    }
    ASSERT_EQ(VSTR_GetLen(v), int(model.size()));
    ASSERT_STREQ(VSTR_GetStr(v), model.c_str()) << "step " << step;
  }
  VSTR_Dispose(v);
  VSTR_ArrayDispose(list);
}

TEST(AllocSweep, VStr) {
  SweepAllocFailures(VStrScenario);
}

// ---- trees ----

int CompareKeys(intptr_t a, intptr_t b) {
  // Gives -1, 0 or 1: the second comparison is 1 for greater and 0 for equal. A subtraction could
  // overflow or lose its sign when narrowed to int.
  return a < b ? -1 : a > b;
}

void AvlScenario(Sweep& s) {
  AvlTree* t = nullptr;
  if (!s.Do([&] { t = AVL_TreeNewSetCmpProc(CompareKeys); })) {
    ASSERT_EQ(t, nullptr);
    return;
  }
  std::set<intptr_t> model;
  std::mt19937 rng(13);
  for (int step = 0; step < 60; ++step) {
    intptr_t key = Pick(rng, 30);
    // The search also sets the tree's current position, on which both branches depend: the
    // extraction removes the node just found, and the insertion links the new node where the
    // search ended. No other search may come between them.
    if (AvlNode* found = AVL_TreeCurFindKey(t, key)) {
      AVL_TreeCurExtractNode(t);
      // Extraction only unlinks the node; its memory is released separately. The same holds for
      // the final loop, which asks for the first node afresh each time because the previous one is
      // gone.
      PTR_Dispose(found);
      model.erase(key);
    } else {
      AvlNode* n = nullptr;
      if (s.Do([&] { n = AVL_NodeNewSetKey(key); })) {
        AVL_TreeCurInsertNode(t, n);
        model.insert(key);
      } else {
        ASSERT_EQ(n, nullptr);
      }
    }
    ASSERT_EQ(AVL_TreeGetLen(t), int(model.size()));
    std::vector<intptr_t> keys;
    for (AvlNode* n = AVL_TreeGetFirstNode(t); n; n = AVL_NodeGetNext(n)) keys.push_back(n->key);
    ASSERT_EQ(keys, std::vector<intptr_t>(model.begin(), model.end()));
  }
  while (AvlNode* n = AVL_TreeGetFirstNode(t)) {
    AVL_TreeExtractNode(t, n);
    PTR_Dispose(n);
  }
  AVL_TreeDispose(t);
}

TEST(AllocSweep, Avl) {
  SweepAllocFailures(AvlScenario);
}

void BNameScenario(Sweep& s) {
  BTree* t = nullptr;
  if (!s.Do([&] { t = BNAME_NewTree(); })) {
    ASSERT_EQ(t, nullptr);
    return;
  }
  std::map<std::string, BNameNode*> model;
  std::mt19937 rng(17);
  for (int step = 0; step < 50; ++step) {
    std::string name =
        "n" + std::to_string(Pick(rng, 20)) + std::string(size_t(Pick(rng, 30)), 'x');
    auto it = model.find(name);
    if (it != model.end()) {
      BTREE_Find(t, reinterpret_cast<intptr_t>(name.c_str()));
      BTREE_Extract(t);
      // The name goes before its node, because the pointer to it is stored in the node.
      PTR_Dispose(it->second->name);
      PTR_Dispose(it->second);
      model.erase(it);
    } else {
      auto* n = static_cast<BNameNode*>(PTR_New(sizeof(BNameNode)));
      BNameNode* named = nullptr;
      if (s.Do([&] { named = BNAME_SetName(n, name.c_str()); })) {
        ASSERT_EQ(named, n);
        ASSERT_STREQ(n->name, name.c_str());
        // This search does more than confirm that the name is absent: it also sets the position at
        // which the following insertion links the node, so it can't be dropped.
        ASSERT_EQ(BTREE_Find(t, reinterpret_cast<intptr_t>(name.c_str())), nullptr);
        BTREE_Insert(t, &n->node);
        model[name] = n;
      } else {
        ASSERT_EQ(n->name, nullptr);
        PTR_Dispose(n);
      }
    }
    // A renamed node keeps a name it could not replace.
    if (!model.empty() && step % 5 == 0) {
      BNameNode* n = model.begin()->second;
      std::string longer = model.begin()->first + std::string(200, 'y');
      BNameNode* r = nullptr;
      // A copy of the characters, not of the pointer, since a successful renaming replaces the
      // node's own name and the copy is needed to put it back.
      std::string kept = n->name;
      if (!s.Do([&] { r = BNAME_SetName(n, longer.c_str()); })) {
        if (!s.raising) {
          ASSERT_EQ(r, nullptr);
        }
        ASSERT_STREQ(n->name, kept.c_str());
      } else {
        BNAME_SetName(n, kept.c_str());  // back, so the tree stays ordered
      }
    }
    // The length is compared before the walk, because the walk advances the model's iterator in
    // step with the nodes and has no end check for it. The cast from BNode to BNameNode requires
    // node to be the first member.
    ASSERT_EQ(t->length, int(model.size()));
    auto m = model.begin();
    for (BNode* n = BTREE_2First(t); n; n = BNODE_2Next(n), ++m)
      ASSERT_STREQ(reinterpret_cast<BNameNode*>(n)->name, m->first.c_str());
  }
  for (auto& [name, n] : model) {
    PTR_Dispose(n->name);
    PTR_Dispose(n);
  }
  BTREE_Dispose(t);
}

TEST(AllocSweep, BName) {
  SweepAllocFailures(BNameScenario);
}

// ---- lists and trees of nodes ----

void DListScenario(Sweep& s) {
  DList* list = nullptr;
  if (!s.Do([&] { list = DLIST_New(); })) {
    ASSERT_EQ(list, nullptr);
    return;
  }
  std::vector<DListNode*> model;
  std::vector<DListNode*> backups;
  std::mt19937 rng(19);
  for (int step = 0; step < 60; ++step) {
    int op = Pick(rng, 5);
    if (op < 2) {
      DListNode* n = nullptr;
      if (s.Do([&] { n = static_cast<DListNode*>(DLIST_NewSizeOf(sizeof(DListNode))); })) {
        DLIST_GotoLast(list);
        DLIST_GotoNil(list);
        DLIST_Insert(list, n);
        model.push_back(n);
      }
    } else if (op == 2) {
      // An index equal to the count is drawn too, so positions past the last node are saved as
      // well, also in an empty list.
      DLIST_GotoIndex(list, Pick(rng, int(model.size()) + 1));
      DListNode* at = list->cursor;
      DList* r = nullptr;
      if (s.Do([&] { r = DLIST_Backup(list); })) {
        ASSERT_EQ(r, list);
        backups.push_back(at);
      } else if (!s.raising) {
        ASSERT_EQ(r, nullptr);
      }
      // Saving must not move the cursor, whether it succeeds or fails.
      ASSERT_EQ(list->cursor, at);
    } else if (op == 3 && !backups.empty()) {
      DLIST_Restore(list);
      // Saved cursors come back in reverse order of saving. The steps insert nodes but never
      // extract any, so a saved node still exists when its cursor is restored.
      ASSERT_EQ(list->cursor, backups.back());
      backups.pop_back();
    }
    int depth = 0;
    for (DListSaved* b = list->saved; b; b = b->below) ++depth;
    ASSERT_EQ(depth, int(backups.size()));
    ASSERT_EQ(list->count, int(model.size()));
  }
  while (list->first) {
    DListNode* n = list->first;
    DLIST_GotoFirst(list);
    DLIST_Extract(list);
    PTR_Dispose(n);
  }
  // Cursors may still be saved at this point, as the steps needn't restore each backup. Their
  // records have to go with the list for the sweep to find no leaked block.
  DLIST_Dispose(list);
}

TEST(AllocSweep, DList) {
  SweepAllocFailures(DListScenario);
}

void DTreeScenario(Sweep& s) {
  DTreeNode* root = nullptr;
  if (!s.Do([&] { root = DTREE_New(); })) {
    ASSERT_EQ(root, nullptr);
    return;
  }
  std::vector<DTreeNode*> nodes = {root};
  int saved = 0;  // cursors saved over all nodes
  std::mt19937 rng(23);
  for (int step = 0; step < 60; ++step) {
    DTreeNode* at = nodes[size_t(Pick(rng, int(nodes.size())))];
    if (Pick(rng, 2)) {
      DTreeNode* n = nullptr;
      if (s.Do([&] { n = DTREE_New(); })) {
        DTREE_Add(at, n);
        nodes.push_back(n);
      } else {
        ASSERT_EQ(n, nullptr);
      }
    } else {
      // A backup saves a cursor on each node of the chain down to `at`.
      DTREE_GotoNode(root, at);
      // The chain's length is the number of records that one backup makes. With cursors leading
      // from root to a to b, it is 3. If the third allocation fails, the first two records must be
      // taken back, so saved stays unchanged and the depth check below would show any remainder.
      int chain = 0;
      for (DTreeNode* n = root; n; n = n->cursor) ++chain;
      DTreeNode* r = nullptr;
      if (s.Do([&] { r = DTREE_Backup(root); })) {
        ASSERT_EQ(r, root);
        saved += chain;
      } else if (!s.raising) {
        ASSERT_EQ(r, nullptr);
      }
    }
    int depth = 0;
    for (DTreeNode* n : nodes)
      for (DTreeSaved* b = n->saved; b; b = b->below) ++depth;
    ASSERT_EQ(depth, saved);
    // Each node except the root was added to exactly one parent, so the child counts add up to one
    // less than the number of nodes. A root with two children, one of which has a child, gives 2 +
    // 1 = 3 for 4 nodes.
    int count = 0;
    for (DTreeNode* n : nodes) count += n->count;
    ASSERT_EQ(count, int(nodes.size()) - 1);
  }
  // A node is always added to one that was already in the list, so going backwards disposes of
  // children before their parents.
  for (size_t i = nodes.size(); i-- > 0;) DTREE_Dispose(nodes[i]);
}

TEST(AllocSweep, DTree) {
  SweepAllocFailures(DTreeScenario);
}

// ---- notifiers ----

void Count(NfierClient* c, intptr_t by) {
  // Adds the broadcast value to the client's data, which turns that data into a count of calls
  // when the value is 1.
  NFIER_SetClientData(c, NFIER_GetClientData(c) + by);
}

void NfierScenario(Sweep& s) {
  Nfier* nf = nullptr;
  if (!s.Do([&] { nf = NFIER_New(); })) {
    ASSERT_EQ(nf, nullptr);
    return;
  }
  std::vector<NfierClient*> model;
  std::mt19937 rng(29);
  for (int step = 0; step < 60; ++step) {
    if (Pick(rng, 3) || model.empty()) {
      NfierClient* c = nullptr;
      if (s.Do([&] { c = NFIER_RegisterClientDS(nf, Count, 0); })) {
        ASSERT_NE(c, nullptr);
        model.push_back(c);
      } else {
        ASSERT_EQ(c, nullptr);
      }
    } else {
      int i = Pick(rng, int(model.size()));
      NFIER_UnregisterClient(nf, model[i]);
      model.erase(model.begin() + i);
    }
    ASSERT_EQ(nf->len, int(model.size()));
    // Starting from 0, each client must end at exactly 1 after the broadcast: 0 would mean that it
    // was missed, 2 that it was called twice, for example after a registration that failed
    // halfway.
    for (NfierClient* c : model) NFIER_SetClientData(c, 0);
    NFIER_Broadcast(nf, 1);
    for (NfierClient* c : model) ASSERT_EQ(NFIER_GetClientData(c), 1);
  }
  NFIER_Dispose(nf);
}

TEST(AllocSweep, Nfier) {
  SweepAllocFailures(NfierScenario);
}

// ---- sets and interval sets ----

std::vector<int> Elements(const IntSet* set) {
  return {set->elts, set->elts + set->count};
}

void SetScenario(Sweep& s) {
  IntSet* set = nullptr;
  if (!s.Do([&] { set = SET_New(); })) {
    ASSERT_EQ(set, nullptr);
    return;
  }
  std::set<int> model;
  std::mt19937 rng(31);
  for (int step = 0; step < 60; ++step) {
    int op = Pick(rng, 4);
    // The ranges 0 to 49, 50 to 99 and 100 to 149 don't overlap, so the three values are distinct
    // and ascending, as in 12, 73, 140. They are drawn in every step, used or not.
    int some[3] = {Pick(rng, 50), 50 + Pick(rng, 50), 100 + Pick(rng, 50)};
    if (op == 0) {
      if (s.Do([&] { SET_AddElt(set, some[0]); })) model.insert(some[0]);
    } else if (op == 1) {
      // Three elements go in together or not at all: the model is left alone on failure, so a set
      // holding one or two of the new elements fails the comparison below.
      if (s.Do([&] { SET_AddElts(set, 3, some); })) model.insert(some, some + 3);
    } else if (op == 2) {
      if (s.Do([&] { SET_RemoveElts(set, 3, some); }))
        for (int v : some) model.erase(v);
    } else {
      IntSet* c = nullptr;
      if (s.Do([&] { c = SET_Clone(set); })) {
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(SET_AreEqual(c, set));
        SET_Dispose(c);
      } else {
        ASSERT_EQ(c, nullptr);
      }
    }
    ASSERT_LE(set->count, set->alloc);
    ASSERT_EQ(Elements(set), std::vector<int>(model.begin(), model.end())) << "step " << step;
  }
  SET_Dispose(set);
}

TEST(AllocSweep, Set) {
  SweepAllocFailures(SetScenario);
}

// Points of [0, 64) inside the interval set.
std::vector<int> Inside(const IntSet* set) {
  std::vector<int> in;
  // The intervals of the scenario start at 59 at the latest and end at 63 at the latest, with the
  // end excluded. Point 63 is therefore outside in every step and would show an interval that runs
  // too far.
  for (int x = 0; x < 64; ++x)
    if (ISET_ContainsElt(set, x)) in.push_back(x);
  return in;
}

void ISetScenario(Sweep& s) {
  IntSet* set = nullptr;
  if (!s.Do([&] { set = SET_New(); })) return;
  std::vector<bool> model(64);
  std::mt19937 rng(37);
  for (int step = 0; step < 50; ++step) {
    int from = Pick(rng, 60), to = from + 1 + Pick(rng, 4);
    int b[2] = {from, to};
    bool add = Pick(rng, 3);
    if (s.Do([&] { add ? ISET_AddIntervals(set, 1, b) : ISET_RemoveIntervals(set, 1, b); }))
      for (int x = from; x < to; ++x) model[size_t(x)] = add;
    if (step % 7 == 0) {
      IntSet* c = nullptr;
      if (s.Do([&] { c = SET_New(); })) {
        if (s.Do([&] { ISET_QueryComplement(set, c); })) {
          // Both sides are 0 or 1, so being unequal means that the complement contains exactly the
          // points that the set does not.
          for (int x = 0; x < 64; ++x) ASSERT_NE(ISET_ContainsElt(c, x), int(model[size_t(x)]));
        }
        SET_Dispose(c);
      }
    }
    std::vector<int> in;
    for (int x = 0; x < 64; ++x)
      if (model[size_t(x)]) in.push_back(x);
    // The elements are the ends of the intervals in ascending order, two for each: [3, 5) and [9,
    // 10) are stored as 3, 5, 9, 10. An odd count would leave an interval without its end.
    ASSERT_EQ(set->count % 2, 0);
    ASSERT_TRUE(std::is_sorted(set->elts, set->elts + set->count));
    ASSERT_EQ(Inside(set), in) << "step " << step;
  }
  SET_Dispose(set);
}

TEST(AllocSweep, ISet) {
  ASSERT_NE(ISET_UniversalSet(), nullptr);  // made once and kept: not a block of the scenario
  SweepAllocFailures(ISetScenario);
}

// ---- lattices ----

struct Cells {
  std::map<std::pair<int, int>, intptr_t> data;  // (line, col) -> non-zero data
  int cells = 0;
};

int CountCell(Cell2* c, intptr_t into) {
  auto* seen = reinterpret_cast<Cells*>(into);
  ++seen->cells;
  // A cell may exist without data, for instance after its data was set to 0. Such cells aren't
  // recorded, since the model has no entry for them.
  if (c->data) seen->data[{c->line, c->col}] = c->data;
  return 1;
}

void CheckLattice(Lattice2* l, const std::map<std::pair<int, int>, intptr_t>& model) {
  Cells seen;
  LATT2_PerfAllDS(l, CountCell, reinterpret_cast<intptr_t>(&seen));
  ASSERT_EQ(seen.data, model);
  for (auto& [at, v] : model) {
    // The model's keys are (line, col) but a LattPoint takes the column first, hence the swap.
    // This moves the lattice's cursor, so a caller must position it again before its next
    // operation, as each step of the scenario does.
    LATT2_GoTo(l, LattPoint{int16_t(at.second), int16_t(at.first)});
    intptr_t got = 0;
    LATT2_GetClientData(l, &got);
    ASSERT_EQ(got, v);
  }
}

void LatticeScenario(Sweep& s) {
  Lattice2* l = nullptr;
  if (!s.Do([&] { l = LATT2_New(); })) {
    ASSERT_EQ(l, nullptr);
    return;
  }
  std::map<std::pair<int, int>, intptr_t> model;
  std::mt19937 rng(41);
  for (int step = 0; step < 60; ++step) {
    int line = Pick(rng, 6), col = Pick(rng, 6), op = Pick(rng, 12);
    LATT2_GoTo(l, LattPoint{int16_t(col), int16_t(line)});
    if (op < 9) {
      // The values 0 to 6 of op store step + 1, which is never zero; 7 and 8 store 0, which the
      // model treats as removing the entry.
      intptr_t v = op < 7 ? step + 1 : 0;
      if (s.Do([&] { LATT2_SetClientData(l, v); })) {
        if (v)
          model[{line, col}] = v;
        else
          model.erase({line, col});
      }
    } else if (op < 11 && line > 0) {
      // Lines below the cursor line move down by one.
      LATT2_LineInsert(l);
      std::map<std::pair<int, int>, intptr_t> moved;
      for (auto& [at, v] : model)
        moved[{at.first >= line ? at.first + 1 : at.first, at.second}] = v;
      model = moved;
    } else if (step % 4 == 0) {
      // A reset that fails leaves the lattice as it was.
      if (s.Do([&] { LATT2_Reset(l); })) model.clear();
    }
    ASSERT_NO_FATAL_FAILURE(CheckLattice(l, model)) << "step " << step;
  }
  zrtest::allocfail::Disarm();
  LATT2_GoTo(l, LattPoint{2, 3});
  LATT2_SetClientData(l, 99);
  model[{3, 2}] = 99;
  ASSERT_NO_FATAL_FAILURE(CheckLattice(l, model));
  LATT2_Dispose(l);
}

TEST(AllocSweep, Lattice) {
  SweepAllocFailures(LatticeScenario);
}

// ---- properties ----

void PropScenario(Sweep& s) {
  PropAccessInfo info = {1, 0, nullptr, nullptr, nullptr, nullptr};
  PropAccess* access = nullptr;
  if (!s.Do([&] { access = PROP_NewAccess(&info); })) {
    ASSERT_EQ(access, nullptr);
    return;
  }
  std::vector<Prop*> props;
  std::map<std::pair<int, intptr_t>, intptr_t> model;  // (id, key) -> first data word
  std::mt19937 rng(43);
  for (int step = 0; step < 60; ++step) {
    if (props.empty() || Pick(rng, 4) == 0) {
      Prop* p = nullptr;
      PropInfo big = {3, 0};
      std::string name = "p" + std::to_string(step);
      // Odd steps make properties of three data words; even steps pass no info of their own. The
      // name contains the step number, so it is never reused.
      if (s.Do([&] { p = PROP_New(access, name.c_str(), step % 2 ? &big : nullptr); })) {
        ASSERT_NE(p, nullptr);
        // Ids count up from 0 in order of creation, and a failed creation must not use one up. The
        // checks below depend on this when they take an id as an index into props.
        ASSERT_EQ(PROP_GetId(p), int(props.size()));
        props.push_back(p);
      } else {
        ASSERT_EQ(p, nullptr);
        // A creation that fails must not leave its name registered.
        ASSERT_EQ(PROP_FindPropByName(access, name.c_str()), nullptr);
      }
    } else {
      Prop* p = props[size_t(Pick(rng, int(props.size())))];
      intptr_t key = Pick(rng, 8);
      intptr_t words[3] = {step + 1, 2, 3};
      // Properties of fewer than two words take the value itself, larger ones a pointer to their
      // words. The array is local to this step while the value is checked in later ones, so
      // PROP_SetData has to copy the words.
      intptr_t data = p->dataSize < 2 ? step + 1 : reinterpret_cast<intptr_t>(words);
      Prop* r = nullptr;
      if (s.Do([&] { r = PROP_SetData(p, key, data); })) {
        ASSERT_EQ(r, p);
        model[{p->id, key}] = step + 1;
      } else if (!s.raising) {
        ASSERT_EQ(r, nullptr);
      }
    }
    // The list of properties may still be null as long as no property has been made, which counts
    // as empty.
    ASSERT_EQ(access->props ? access->props->len : 0, int(props.size()));
    for (auto& [at, first] : model) {
      Prop* p = props[size_t(at.first)];
      intptr_t d = PROP_GetData(p, at.second);
      ASSERT_EQ(p->dataSize < 2 ? d : reinterpret_cast<intptr_t*>(d)[0], first);
    }
    for (Prop* p : props) {
      int n = 0;
      for (auto& [at, first] : model) n += at.first == p->id;
      int counted = PROP_GetNumAssocs(p);
      // A negative count is taken as no associations. Comparing the counts shows an association
      // that a failed PROP_SetData left behind, which looking up the model's own keys would miss.
      ASSERT_EQ(counted < 0 ? 0 : counted, n) << "property " << p->id;
    }
  }
  PROP_DisposeAccess(access);
}

TEST(AllocSweep, Prop) {
  SweepAllocFailures(PropScenario);
}

}  // namespace
