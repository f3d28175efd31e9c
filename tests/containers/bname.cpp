// Named trees.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <cctype>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tree_check.h"

namespace {

// Checks named binary trees in three ways: the case rules of their comparison procedures, the
// buffers that hold names, and long random runs compared with a std::map. Names are passed as
// search keys by casting their C string pointers to integers, and a hit is recognised by the
// address of the node embedded in the named node. Insertion and extraction take no key, so a find
// for the name comes first and leaves the cursor that they act on. The trees own neither nodes nor
// names, so the tests release those separately.
intptr_t K(const char* s) {
  return reinterpret_cast<intptr_t>(s);
}
BNode* AsNode(BNameNode* n) {
  return &n->node;
}
// The cast is valid only while node is the first member of BNameNode, so that both share one
// address.
const char* NameOf(const BNode* n) {
  return reinterpret_cast<const BNameNode*>(n)->name;
}

// Named nodes that free their names.
struct Names {
  // The vector gets its full size here and must not grow later, because a tree keeps the addresses
  // of its elements.
  explicit Names(std::vector<const char*> names) : nodes(names.size()) {
    for (size_t i = 0; i < names.size(); i++) BNAME_SetName(&nodes[i], names[i]);
  }
  ~Names() {
    for (auto& n : nodes) PTR_Dispose(n.name);
  }
  void InsertAll(BTree* t) {
    for (auto& n : nodes) {
      // Besides proving the name absent under the tree's current case rule, this find positions
      // the cursor for the insertion.
      EXPECT_EQ(BTREE_Find(t, K(n.name)), nullptr) << n.name;
      BTREE_Insert(t, AsNode(&n));
    }
  }
  std::vector<BNameNode> nodes;
};

TEST(BName, NewTreeIsCaseInsensitiveUntilSwitched) {
  BTree* t = BNAME_NewTree();
  EXPECT_EQ(t->mode, 0);
  ASSERT_NE(t->nodeKeyProc, nullptr);
  ASSERT_NE(t->nodeNodeProc, nullptr);
  Names names({"abc", "delta", "mu"});  // the same order with and without case
  names.InsertAll(t);
  EXPECT_EQ(BTREE_Find(t, K("ABC")), AsNode(&names.nodes[0]));
  EXPECT_EQ(BTREE_Find(t, K("DeLta")), AsNode(&names.nodes[1]));

  // The tree is already filled, so the switch works only because these names sort alike under both
  // rules. With apple and Banana the order would flip and finds could take the wrong branch.
  EXPECT_EQ(BNAME_SetCaseSensitivity(t, 0), t);  // 0: case-sensitive
  EXPECT_EQ(BTREE_Find(t, K("ABC")), nullptr);
  EXPECT_EQ(BTREE_Find(t, K("abc")), AsNode(&names.nodes[0]));
  BNAME_SetCaseSensitivity(t, 5);  // any non-zero flag: case-insensitive
  EXPECT_EQ(BTREE_Find(t, K("MU")), AsNode(&names.nodes[2]));
  BTREE_Dispose(t);
}

TEST(BName, NodeNodeProceduresCompareNames) {
  Names names({"apple", "APPLE", "Banana"});
  BNode* a = AsNode(&names.nodes[0]);
  BNode* b = AsNode(&names.nodes[1]);
  BNode* c = AsNode(&names.nodes[2]);
  BTree* t = BNAME_NewTree();
  EXPECT_EQ(t->nodeNodeProc(a, b), 0);
  EXPECT_EQ(t->nodeNodeProc(a, c), -1);
  EXPECT_EQ(t->nodeNodeProc(c, a), 1);
  EXPECT_EQ(t->nodeKeyProc(c, K("banana")), 0);
  BNAME_SetCaseSensitivity(t, 0);
  EXPECT_EQ(t->nodeNodeProc(a, b), 1);  // 'a' sorts after 'A'
  EXPECT_EQ(t->nodeNodeProc(b, a), -1);
  // 'B' is 66 and 'b' is 98, so the node sorts before the key and the result is negative.
  EXPECT_EQ(t->nodeKeyProc(c, K("banana")), -1);
  BTREE_Dispose(t);
}

TEST(BName, SetNameSizesTheBufferToTheName) {
  PtrStats before, after;
  PTR_QueryStats(&before);
  BNameNode n{};
  EXPECT_EQ(BNAME_SetName(&n, "a rather long name"), &n);
  ASSERT_NE(n.name, nullptr);
  EXPECT_STREQ(n.name, "a rather long name");
  // 18 characters and the terminator.
  EXPECT_EQ(PTR_GetSize(n.name), 19);
  BNAME_SetName(&n, "short");
  EXPECT_STREQ(n.name, "short");
  EXPECT_EQ(PTR_GetSize(n.name), 6);
  BNAME_SetName(&n, "");
  EXPECT_STREQ(n.name, "");
  EXPECT_EQ(PTR_GetSize(n.name), 1);
  BNAME_SetName(&n, "grown again");
  EXPECT_STREQ(n.name, "grown again");
  EXPECT_EQ(PTR_GetSize(n.name), 12);
  // A tail of the node's own name.
  BNAME_SetName(&n, n.name + 6);
  // The source lies inside the buffer being replaced, so its text has to survive until it has been
  // copied.
  EXPECT_STREQ(n.name, "again");
  EXPECT_EQ(PTR_GetSize(n.name), 6);
  PTR_Dispose(n.name);
  PTR_QueryStats(&after);
  EXPECT_EQ(after.number, before.number);
  EXPECT_EQ(after.size, before.size);
}

// The end of a string counts as 0, so a prefix sorts first: "ab" against "ABC" compares 0 with 'c'
// at index 2 and gives -1. The unsigned char casts keep negative char values out of tolower.
int CiCompare(const std::string& a, const std::string& b) {
  for (size_t i = 0;; i++) {
    int x = i < a.size() ? std::tolower(static_cast<unsigned char>(a[i])) : 0;
    int y = i < b.size() ? std::tolower(static_cast<unsigned char>(b[i])) : 0;
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// A seeded sequence of finds, inserts and extractions of names that often differ only in
// case, against a map ordered the same way.
void RunNamedModel(uint32_t seed, bool caseInsensitive) {
  std::mt19937 rng(seed);
  // Names of one to three letters allow 6+36+216 = 258 spellings but only 3+9+27 = 39 names
  // without case, so collisions are frequent.
  const char alphabet[] = "aAbBcC";
  auto randomName = [&] {
    std::string s(std::uniform_int_distribution<int>(1, 3)(rng), ' ');
    for (char& ch : s) ch = alphabet[std::uniform_int_distribution<int>(0, 5)(rng)];
    return s;
  };
  auto less = [caseInsensitive](const std::string& a, const std::string& b) {
    return caseInsensitive ? CiCompare(a, b) < 0 : a < b;
  };
  std::map<std::string, BNameNode*, decltype(less)> model(less);
  std::vector<BNameNode*> spare;
  BTree* t = BNAME_SetCaseSensitivity(BNAME_NewTree(), caseInsensitive ? 1 : 0);
  auto nodeLess = [&](const BNode* a, const BNode* b) { return less(NameOf(a), NameOf(b)); };
  size_t peak = 0;
  for (int step = 0; step < 4000; step++) {
    std::string name = randomName();
    BNode* found = BTREE_Find(t, K(name.c_str()));
    auto it = model.find(name);
    if (it != model.end()) {
      ASSERT_EQ(found, AsNode(it->second)) << "seed " << seed << " step " << step;
      // Extracting one hit in three while inserting on every miss keeps about three quarters of
      // the names present.
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        BTREE_Extract(t);
        spare.push_back(it->second);
        model.erase(it);
      }
    } else {
      ASSERT_EQ(found, nullptr) << "seed " << seed << " step " << step;
      BNameNode* n =
          spare.empty() ? static_cast<BNameNode*>(PTR_New(sizeof(BNameNode))) : spare.back();
      if (!spare.empty()) spare.pop_back();
      BNAME_SetName(n, name.c_str());
      BTREE_Insert(t, AsNode(n));
      model.emplace(name, n);
    }
    std::vector<const BNode*> order;
    ASSERT_EQ(treecheck::CheckTree(t, nodeLess, BNODE_2Next, BNODE_2Prev, order), "")
        << "seed " << seed << " step " << step;
    // Equal sizes must be established first, since the loop below advances the map iterator
    // without testing for its end.
    ASSERT_EQ(order.size(), model.size());
    auto m = model.begin();
    for (const BNode* n : order) ASSERT_STREQ(NameOf(n), (m++)->second->name);
    peak = std::max(peak, model.size());
  }
  EXPECT_GT(peak, 30u);
  while (t->root) BTREE_Extract(BTREE_GotoElt(t, t->root));
  // The tree is empty now, so the nodes left in the map and the spare ones together are all nodes,
  // each once.
  for (auto& [k, n] : model) spare.push_back(n);
  for (BNameNode* n : spare) {
    PTR_Dispose(n->name);
    PTR_Dispose(n);
  }
  BTREE_Dispose(t);
}

TEST(BNameModel, CaseInsensitiveNamesAgainstAMap) {
  RunNamedModel(31, true);
}
TEST(BNameModel, CaseSensitiveNamesAgainstAMap) {
  RunNamedModel(32, false);
}

}  // namespace
