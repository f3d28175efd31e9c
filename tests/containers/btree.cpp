// Binary trees.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <vector>

#include "tree_check.h"

namespace {

// Tests binary trees with integer and string keys, whose nodes belong to the caller and are only
// linked by the tree. NodeIntCmp orders the integer nodes, both in the hand-written cases and in
// the model run driven by treecheck. A find moves the tree's cursor, and insertion and extraction
// act at that cursor, so the cases here search for a key before inserting it. curPos tells where
// the cursor stands: 0 on a node, -1 before the first and 1 after the last.
int NodeIntCmp(BNode* node, intptr_t key) {
  return node->key < key ? -1 : node->key > key ? 1 : 0;
}

struct IntTree {
  // Nodes are sized once and stay put because the tree links to them by address. The keys must be
  // distinct, or the find expectation fails.
  explicit IntTree(std::vector<int> keys) : nodes(keys.size()) {
    tree = BTREE_New();
    // A new tree is in mode 0 without a comparison procedure, so this must be set before the first
    // find.
    tree->nodeKeyProc = NodeIntCmp;
    for (size_t i = 0; i < keys.size(); i++) {
      nodes[i].key = keys[i];
      EXPECT_EQ(BTREE_Find(tree, keys[i]), nullptr);
      EXPECT_EQ(BTREE_Insert(tree, &nodes[i]), tree);
    }
  }
  // Disposes the tree record only; the nodes go afterwards with the vector.
  ~IntTree() { BTREE_Dispose(tree); }
  // Scans the storage instead of the tree, so the expected address doesn't depend on the links
  // under test.
  BNode* Node(int key) {
    for (auto& n : nodes)
      if (n.key == key) return &n;
    return nullptr;
  }
  BTree* tree;
  std::vector<BNode> nodes;
};

// An empty result means the tree passed; the collected order is dropped.
std::string Check(const BTree* t) {
  std::vector<const BNode*> order;
  return treecheck::CheckTree(
      t, [](const BNode* a, const BNode* b) { return a->key < b->key; }, BNODE_2Next, BNODE_2Prev,
      order);
}

TEST(BTree, NewRecordIsZeroWithCursorBeforeStart) {
  BTree* t = BTREE_New();
  EXPECT_EQ(t->length, 0);
  EXPECT_EQ(t->root, nullptr);
  EXPECT_EQ(t->curNode, nullptr);
  EXPECT_EQ(t->curPos, -1);
  EXPECT_EQ(t->mode, 0);
  EXPECT_EQ(t->nodeKeyProc, nullptr);
  EXPECT_EQ(t->nodeNodeProc, nullptr);
  EXPECT_EQ(BTREE_SetMode(t, 1), t);
  EXPECT_EQ(t->mode, 1);
  BTREE_Dispose(t);
  t = BTREE_NewSetMode(4);
  EXPECT_EQ(t->mode, 4);
  BTREE_Dispose(t);
}

TEST(BTree, ModeZeroUsesTheNodeKeyProcedureAndNeverTheNodeNodeOne) {
  IntTree it({50, 20, 70, 10, 30});
  it.tree->nodeNodeProc = [](BNode*, BNode*) -> int {
    ADD_FAILURE() << "node-node procedure called";
    return 0;
  };
  EXPECT_EQ(BTREE_Find(it.tree, 30), it.Node(30));
  EXPECT_EQ(BTREE_Find(it.tree, 35), nullptr);
  int pos = 0;
  EXPECT_EQ(BTREE_2Nearest(it.tree, &pos), it.Node(30));
  // The position is relative to the nearest node: the missing key 35 comes after 30.
  EXPECT_EQ(pos, 1);
  BNode n35{35, nullptr, nullptr, nullptr, 0};
  BTREE_Insert(it.tree, &n35);
  // Places the cursor by node, without a key search. The order left is 10, 20, 30, 35, 70.
  BTREE_GotoElt(it.tree, it.Node(50));
  BTREE_Extract(it.tree);
  EXPECT_EQ(Check(it.tree), "");
}

TEST(BTree, InsertOnAPresentKeyAndExtractOfTheOnlyNode) {
  IntTree it({5});
  BNode dup{5, nullptr, nullptr, nullptr, 0};
  ASSERT_EQ(BTREE_Find(it.tree, 5), it.Node(5));
  // The find has put the cursor on a node, so the insertion is refused and dup stays out of the
  // tree.
  EXPECT_EQ(BTREE_Insert(it.tree, &dup), it.tree);
  EXPECT_EQ(it.tree->length, 1);
  EXPECT_EQ(it.tree->curNode, it.Node(5));
  EXPECT_EQ(it.tree->curPos, 0);

  EXPECT_EQ(BTREE_Extract(it.tree), it.tree);
  EXPECT_EQ(it.tree->length, 0);
  EXPECT_EQ(it.tree->root, nullptr);
  EXPECT_EQ(it.tree->curNode, nullptr);
  // There is no following node, so the cursor ends up past the end, not before the start.
  EXPECT_EQ(it.tree->curPos, 1);
  // Off a node, extraction does nothing.
  EXPECT_EQ(BTREE_Extract(it.tree), it.tree);
  EXPECT_EQ(it.tree->curPos, 1);
}

TEST(BTree, CursorAndNodeWalks) {
  IntTree it({4, 2, 6, 1, 3, 5, 7});
  EXPECT_EQ(BTREE_2First(it.tree)->key, 1);
  EXPECT_EQ(BTREE_2Last(it.tree)->key, 7);
  // These two stay within the subtree of the given node: 5 is the lowest key under 6, and 3 the
  // highest under 2.
  EXPECT_EQ(BNODE_2First(it.Node(6))->key, 5);
  EXPECT_EQ(BNODE_2Last(it.Node(2))->key, 3);
  EXPECT_EQ(BNODE_2Next(it.Node(3))->key, 4);
  EXPECT_EQ(BNODE_2Prev(it.Node(4))->key, 3);

  BTREE_GotoLast(it.tree);
  EXPECT_EQ(it.tree->curNode->key, 7);
  BTREE_GotoNext(it.tree);
  EXPECT_EQ(it.tree->curNode, nullptr);
  EXPECT_EQ(it.tree->curPos, 1);
  BTREE_GotoFirst(it.tree);
  BTREE_GotoPrev(it.tree);
  EXPECT_EQ(it.tree->curNode, nullptr);
  EXPECT_EQ(it.tree->curPos, -1);
  BTREE_GotoNext(BTREE_GotoElt(it.tree, it.Node(5)));
  EXPECT_EQ(it.tree->curNode->key, 6);

  int seen = 0;
  EXPECT_EQ(BTREE_PerfDS(
                it.tree,
                [](BNode* n, intptr_t cd) {
                  int* s = reinterpret_cast<int*>(cd);
                  // The counter arrives through the client data and goes from 1 to 7, matching the
                  // keys only if the visit is in ascending order.
                  EXPECT_EQ(n->key, ++*s);
                  return 1;
                },
                reinterpret_cast<intptr_t>(&seen)),
            1);
  EXPECT_EQ(seen, 7);
  // A single zero from the callback, at key 3, makes the whole walk return 0.
  EXPECT_EQ(BTREE_PerfDS(
                it.tree, [](BNode* n, intptr_t) { return n->key == 3 ? 0 : 1; }, 0),
            0);
}

TEST(BTree, StringModes) {
  BTree* t = BTREE_NewSetMode(2);
  BNode a{reinterpret_cast<intptr_t>("Alpha"), nullptr, nullptr, nullptr, 0};
  BNode b{reinterpret_cast<intptr_t>("beta"), nullptr, nullptr, nullptr, 0};
  for (BNode* n : {&a, &b}) {
    BTREE_Find(t, n->key);
    BTREE_Insert(t, n);
  }
  EXPECT_EQ(BTREE_Find(t, reinterpret_cast<intptr_t>("ALPHA")), &a);
  // Changing from caseless to exact comparison keeps the order valid here, since "Alpha" precedes
  // "beta" either way.
  BTREE_SetMode(t, 1);
  EXPECT_EQ(BTREE_Find(t, reinterpret_cast<intptr_t>("ALPHA")), nullptr);
  EXPECT_EQ(BTREE_Find(t, reinterpret_cast<intptr_t>("beta")), &b);
  BTREE_Dispose(t);
}

// Adapts the BTREE and BNODE calls to the static names that the shared model is written against.
struct BTreeFamily {
  using Tree = BTree;
  using Node = BNode;
  static Tree* New() {
    Tree* t = BTREE_New();
    t->nodeKeyProc = NodeIntCmp;
    return t;
  }
  static void Dispose(Tree* t) { BTREE_Dispose(t); }
  static Node* Find(Tree* t, int key) { return BTREE_Find(t, key); }
  static void Insert(Tree* t, Node* n) { BTREE_Insert(t, n); }
  static void Extract(Tree* t) { BTREE_Extract(t); }
  static void ExtractNode(Tree* t, Node* n) { BTREE_Extract(BTREE_GotoElt(t, n)); }
  static Node* Next(Node* n) { return BNODE_2Next(n); }
  static Node* Prev(Node* n) { return BNODE_2Prev(n); }
  static void GoFirst(Tree* t) { BTREE_GotoFirst(t); }
  static void GoLast(Tree* t) { BTREE_GotoLast(t); }
  static void GoNext(Tree* t) { BTREE_GotoNext(t); }
  static void GoPrev(Tree* t) { BTREE_GotoPrev(t); }
  static int KeyOf(const Node* n) { return static_cast<int>(n->key); }
  // Overwrites the whole node, so one used before starts again without old links.
  static void InitNode(Node* n, int key) { *n = BNode{key, nullptr, nullptr, nullptr, 0}; }
};

TEST(BTreeModel, AgainstASet) {
  for (uint32_t seed : {21u, 22u, 23u}) treecheck::RunModel<BTreeFamily>(seed, 300, 6000);
}

}  // namespace
