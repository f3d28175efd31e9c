// AVL trees: cursors, insertion, extraction with rebalancing, walks and the comparison modes.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "texts.h"
#include "tree_check.h"

namespace {

// The node's key comes first: -1 means the node is smaller and the search goes right. Comparing
// instead of subtracting avoids overflow for keys far apart.
int IntCmp(intptr_t nodeKey, intptr_t key) {
  return nodeKey < key ? -1 : nodeKey > key ? 1 : 0;
}
int NodeIntCmp(AvlNode* node, intptr_t key) {
  return IntCmp(node->key, key);
}

// Returns an empty string for a sound tree, so tests compare with "" and a failure prints what was
// returned. The height is handed back for callers that pass a pointer.
std::string Check(const AvlTree* t, int* height = nullptr) {
  std::vector<const AvlNode*> order;
  return treecheck::CheckTree(
      t, [](const AvlNode* a, const AvlNode* b) { return a->key < b->key; }, AVL_NodeGetNext,
      AVL_NodeGetPrev, order, height);
}

// Client records put the node first and add their own fields.
struct Record {
  // The node must stay the first member: a record and its node then share one address, and client
  // code can turn one pointer into the other.
  AvlNode node;
  int payload;
};

// A tree of int keys over client records it does not own.
struct IntTree {
  // The records vector gets its full size up front because the tree links point into it; growing
  // it later would move the nodes and leave those links dangling.
  explicit IntTree(std::vector<int> keys) : records(keys.size()) {
    tree = AVL_TreeNewSetCmpProc(IntCmp);
    for (size_t i = 0; i < keys.size(); i++) {
      AVL_NodeInitSetKey(&records[i].node, keys[i]);
      records[i].payload = keys[i] * 10;
      // The search is needed as well as checked: it leaves the cursor where the next call links
      // the node. The keys must be distinct, since a repeated one would be found here and not
      // inserted.
      EXPECT_EQ(AVL_TreeCurFindKey(tree, keys[i]), nullptr);
      AVL_TreeCurInsertNode(tree, &records[i].node);
    }
  }
  // The records are destroyed after this body has run, so the nodes still exist while the tree is
  // disposed of.
  ~IntTree() { AVL_TreeDispose(tree); }
  // Scans the records rather than the tree, so expected nodes do not depend on the search under
  // test, the cursor stays put, and extracted nodes are found too.
  AvlNode* Node(int key) {
    for (auto& r : records)
      if (r.node.key == key) return &r.node;
    return nullptr;
  }
  std::vector<intptr_t> Keys() {
    std::vector<intptr_t> out;
    for (AvlNode* n = AVL_TreeGetFirstNode(tree); n; n = AVL_NodeGetNext(n)) out.push_back(n->key);
    return out;
  }
  AvlTree* tree;
  std::vector<Record> records;
};

// Both ends are included: Range(1, 20) has 20 keys.
std::vector<int> Range(int from, int to) {
  std::vector<int> v(to - from + 1);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(AvlTree, NewTreeIsEmptyWithCursorBeforeStart) {
  AvlTree* t = AVL_TreeNew();
  EXPECT_EQ(t->length, 0);
  EXPECT_EQ(t->root, nullptr);
  EXPECT_EQ(t->curNode, nullptr);
  EXPECT_EQ(t->curPos, -1);
  EXPECT_EQ(t->mode, 0);
  EXPECT_EQ(t->nodeKeyProc, nullptr);
  EXPECT_EQ(t->keyKeyProc, nullptr);
  AVL_TreeDispose(t);

  t = AVL_TreeNewSetMode(3);
  EXPECT_EQ(t->mode, 3);
  EXPECT_EQ(t->curPos, -1);
  AVL_TreeDispose(t);

  t = AVL_TreeNewSetCmpProc(IntCmp);
  EXPECT_EQ(t->mode, 0);
  EXPECT_EQ(t->keyKeyProc, IntCmp);
  // Setting the mode returns the tree, so the call can be nested in another.
  EXPECT_EQ(AVL_TreeSetMode(t, 2), t);
  EXPECT_EQ(t->mode, 2);
  AVL_TreeDispose(t);
}

TEST(AvlTree, DisposeFreesOnlyTheRecord) {
  PtrStats before, after;
  PTR_QueryStats(&before);
  AvlNode* bare = AVL_NodeNewSetKey(7);
  EXPECT_EQ(bare->key, 7);
  EXPECT_EQ(bare->left, nullptr);
  EXPECT_EQ(bare->right, nullptr);
  EXPECT_EQ(bare->parent, nullptr);
  EXPECT_EQ(bare->balance, 0);
  {
    IntTree it(Range(1, 20));
    AVL_TreeCurFindKey(it.tree, 7);
    // The search for 7 has left the cursor on the tree's own node, so this insert does nothing and
    // the key of the unlinked node may still be changed below.
    AVL_TreeCurInsertNode(it.tree, bare);  // present: not linked
    AVL_TreeCurFindKey(it.tree, 100);
    // The search for 100 has set the cursor to the right of 20, the largest key. The node has to
    // carry the key that was searched for, or it would be linked out of order.
    bare->key = 100;
    AVL_TreeCurInsertNode(it.tree, bare);
    EXPECT_EQ(it.tree->length, 21);
    // The client's records outlive the tree; extract the bare node before freeing it.
    AVL_TreeExtractNode(it.tree, bare);
  }
  // The tree has been disposed of at the end of the inner block without freeing this node, so it
  // is freed here, once, and both statistics return to the first snapshot.
  PTR_Dispose(bare);
  PTR_QueryStats(&after);
  EXPECT_EQ(after.number, before.number);
  EXPECT_EQ(after.size, before.size);
}

TEST(AvlTree, NodeInitClearsLinksAndKeepsClientFields) {
  Record r;
  // A non-zero fill makes any link the initialiser forgets show up, and lets the last check prove
  // that the client's field behind the node was not touched.
  std::memset(&r, 0xAB, sizeof r);
  EXPECT_EQ(AVL_NodeInitSetKey(&r.node, 42), &r.node);
  EXPECT_EQ(r.node.key, 42);
  EXPECT_EQ(r.node.left, nullptr);
  EXPECT_EQ(r.node.right, nullptr);
  EXPECT_EQ(r.node.parent, nullptr);
  EXPECT_EQ(r.node.balance, 0);
  EXPECT_EQ(static_cast<unsigned>(r.payload), 0xABABABABu);
}

TEST(AvlTree, EmptySearchThenFirstInsertMakesTheRoot) {
  AvlTree* t = AVL_TreeNewSetCmpProc(IntCmp);
  EXPECT_EQ(AVL_TreeCurFindKey(t, 5), nullptr);
  EXPECT_EQ(t->curNode, nullptr);
  EXPECT_EQ(t->curPos, -1);
  AvlNode n;
  AVL_NodeInitSetKey(&n, 5);
  // In an empty tree a null cursor node is a valid place and means the root. In a tree with nodes
  // it is not, and an insert there does nothing.
  AVL_TreeCurInsertNode(t, &n);
  EXPECT_EQ(t->root, &n);
  EXPECT_EQ(AVL_TreeGetLen(t), 1);
  EXPECT_EQ(AVL_TreeCurGetNode(t), &n);
  EXPECT_EQ(AVL_TreeCurFindKey(t, 5), &n);
  EXPECT_EQ(Check(t), "");
  AVL_TreeDispose(t);
}

// Sorted insertion is the worst case for an unbalanced tree.
TEST(AvlTree, MonotonicInsertionStaysWithinTheAvlBound) {
  // Ascending keys keep loading the right side and descending keys the left, so rebalancing is
  // exercised in both directions.
  for (bool ascending : {true, false}) {
    std::vector<int> keys = Range(1, 1000);
    if (!ascending) std::reverse(keys.begin(), keys.end());
    IntTree it(keys);
    int height = 0;
    ASSERT_EQ(Check(it.tree, &height), "");
    EXPECT_LE(height, treecheck::AvlHeightBound(1000));
    std::vector<intptr_t> walked;
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the client value. Returning 1 keeps the walk going; the order must come out as 1 to 1000 for
    // both insertion orders.
    int r = AVL_TreePropagateActionDS(
        it.tree,
        [](AvlNode* n, intptr_t cd) {
          reinterpret_cast<std::vector<intptr_t>*>(cd)->push_back(n->key);
          return 1;
        },
        reinterpret_cast<intptr_t>(&walked));
    EXPECT_EQ(r, 1);
    std::vector<intptr_t> expect(1000);
    std::iota(expect.begin(), expect.end(), 1);
    EXPECT_EQ(walked, expect);
  }
}

TEST(AvlTree, MissLeavesTheCursorOnTheWouldBeParent) {
  // This order fills the levels from the top, so no rotation occurs: 20 is the root, 10 and 30 are
  // its children, and 5, 15, 25 and 35 are the leaves.
  IntTree it({20, 10, 30, 5, 15, 25, 35});
  struct Case {
    int key;
    int parent;
    int position;
  } cases[] = {{1, 5, -1}, {99, 35, 1}, {12, 15, -1}, {16, 15, 1}, {26, 25, 1}, {31, 35, -1}};
  // Searching 12 goes left at 20, right at 10 and left at 15, so the cursor ends at (15, -1): a
  // new node would become the left child of 15.
  for (const Case& c : cases) {
    EXPECT_EQ(AVL_TreeCurFindKey(it.tree, c.key), nullptr) << c.key;
    // Starts at a value that is not a position, so the check shows the call wrote it.
    int pos = 7;
    AvlNode* near = AVL_TreeCurGetNearestNode(it.tree, &pos);
    ASSERT_NE(near, nullptr) << c.key;
    EXPECT_EQ(near->key, c.parent) << c.key;
    EXPECT_EQ(pos, c.position) << c.key;
    // After a miss the cursor does hold a node, the would-be parent, but its position is not 0,
    // and so no node counts as current.
    EXPECT_EQ(AVL_TreeCurGetNode(it.tree), nullptr) << c.key;
  }
  // Smaller than all: (first, -1); larger than all: (last, +1).
  AVL_TreeCurFindKey(it.tree, -5);
  EXPECT_EQ(it.tree->curNode, AVL_TreeGetFirstNode(it.tree));
  EXPECT_EQ(it.tree->curPos, -1);
  AVL_TreeCurFindKey(it.tree, 500);
  EXPECT_EQ(it.tree->curNode, AVL_TreeGetLastNode(it.tree));
  EXPECT_EQ(it.tree->curPos, 1);
}

TEST(AvlTree, InsertAtACursorOnANodeChangesNothing) {
  IntTree it(Range(1, 7));
  AvlNode* present = AVL_TreeCurFindKey(it.tree, 4);
  ASSERT_NE(present, nullptr);
  AvlNode dup;
  AVL_NodeInitSetKey(&dup, 4);
  AVL_TreeCurInsertNode(it.tree, &dup);
  EXPECT_EQ(it.tree->length, 7);
  EXPECT_EQ(it.tree->curNode, present);
  EXPECT_EQ(it.tree->curPos, 0);
  // The refused node stays unlinked and belongs to the client as before.
  EXPECT_EQ(dup.parent, nullptr);
  EXPECT_EQ(Check(it.tree), "");
}

TEST(AvlTree, ExtractingTheOnlyNodeEmptiesTheTree) {
  IntTree it({9});
  AVL_TreeCurFindKey(it.tree, 9);
  AVL_TreeCurExtractNode(it.tree);
  EXPECT_EQ(it.tree->root, nullptr);
  EXPECT_EQ(AVL_TreeGetLen(it.tree), 0);
  EXPECT_EQ(it.tree->curNode, nullptr);
  // An emptied tree leaves the cursor past the end, unlike a new tree, whose cursor is before the
  // start. The root is null in both, and the search below sets the cursor up for the insert.
  EXPECT_EQ(it.tree->curPos, 1);
  EXPECT_EQ(AVL_TreeGetFirstNode(it.tree), nullptr);
  // The node is the client's again and can go back in.
  AVL_TreeCurFindKey(it.tree, 9);
  AVL_TreeCurInsertNode(it.tree, &it.records[0].node);
  EXPECT_EQ(it.tree->root, &it.records[0].node);
}

TEST(AvlTree, ExtractingANodeWithTwoChildrenPromotesItsSuccessor) {
  IntTree it({4, 2, 6, 1, 3, 5, 7});
  AvlNode* root = it.tree->root;
  ASSERT_EQ(root->key, 4);
  // Kept because the successor takes over the removed node's place in the tree. Here 6 loses its
  // left child 5 but keeps 7, so the right side is as high as before and the balance stays the
  // same.
  int8_t balance = root->balance;
  AVL_TreeExtractNode(it.tree, root);
  ASSERT_NE(it.tree->root, nullptr);
  // The successor of 4 is 5, the leftmost node of the right subtree. It is relinked as the root,
  // and the removed node gets back null links.
  EXPECT_EQ(it.tree->root->key, 5);
  EXPECT_EQ(it.tree->root->balance, balance);
  EXPECT_EQ(it.tree->root->left->key, 2);
  EXPECT_EQ(it.tree->root->right->key, 6);
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(root->right, nullptr);
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(Check(it.tree), "");
  EXPECT_EQ(it.Keys(), (std::vector<intptr_t>{1, 2, 3, 5, 6, 7}));
  // Its direct right child as successor.
  AVL_TreeExtractNode(it.tree, it.Node(2));
  EXPECT_EQ(it.tree->root->left->key, 3);
  EXPECT_EQ(Check(it.tree), "");
}

TEST(AvlTree, CursorMovesStopOffTheEnds) {
  IntTree it(Range(1, 5));
  AVL_TreeGoLastNode(it.tree);
  EXPECT_EQ(AVL_TreeCurGetNode(it.tree)->key, 5);
  AVL_TreeGoNextNode(it.tree);
  // Walking off the end gives a null node with position 1, off the start a null node with position
  // -1. The sign tells on which side the cursor left.
  EXPECT_EQ(it.tree->curNode, nullptr);
  EXPECT_EQ(it.tree->curPos, 1);
  EXPECT_EQ(AVL_TreeCurGetNode(it.tree), nullptr);

  AVL_TreeGoFirstNode(it.tree);
  EXPECT_EQ(AVL_TreeCurGetNode(it.tree)->key, 1);
  AVL_TreeGoPrevNode(it.tree);
  EXPECT_EQ(it.tree->curNode, nullptr);
  EXPECT_EQ(it.tree->curPos, -1);

  EXPECT_EQ(AVL_TreeGoNode(it.tree, it.Node(3)), it.tree);
  AVL_TreeGoNextNode(it.tree);
  EXPECT_EQ(AVL_TreeCurGetNode(it.tree)->key, 4);
  // The moves return the tree, so they nest: the cursor goes from 4 to 3 and then to 2.
  AVL_TreeGoPrevNode(AVL_TreeGoPrevNode(it.tree));
  EXPECT_EQ(AVL_TreeCurGetNode(it.tree)->key, 2);

  AvlTree* empty = AVL_TreeNew();
  // In an empty tree, going to the first or last node gives the same two cursor states as walking
  // off the start or the end.
  AVL_TreeGoFirstNode(empty);
  EXPECT_EQ(empty->curNode, nullptr);
  EXPECT_EQ(empty->curPos, -1);
  AVL_TreeGoLastNode(empty);
  EXPECT_EQ(empty->curNode, nullptr);
  EXPECT_EQ(empty->curPos, 1);
  EXPECT_EQ(AVL_TreeGetFirstNode(empty), nullptr);
  EXPECT_EQ(AVL_TreeGetLastNode(empty), nullptr);
  AVL_TreeDispose(empty);
}

TEST(AvlTree, NodeWalksWithinASubtree) {
  IntTree it({4, 2, 6, 1, 3, 5, 7});
  AvlNode* two = it.Node(2);
  EXPECT_EQ(AVL_NodeGetFirstLeaf(two)->key, 1);
  EXPECT_EQ(AVL_NodeGetLastLeaf(two)->key, 3);
  // A node without children is its own first leaf.
  EXPECT_EQ(AVL_NodeGetFirstLeaf(it.Node(1)), it.Node(1));
  // Node 3 has no right child, so the next node is found by climbing: past 2, whose right child it
  // is, up to 4.
  EXPECT_EQ(AVL_NodeGetNext(it.Node(3))->key, 4);
  EXPECT_EQ(AVL_NodeGetPrev(it.Node(5))->key, 4);
  EXPECT_EQ(AVL_NodeGetNext(it.Node(7)), nullptr);
  EXPECT_EQ(AVL_NodeGetPrev(it.Node(1)), nullptr);
  // A null node gives null back, so loops and nested calls need no check of their own.
  EXPECT_EQ(AVL_NodeGetNext(nullptr), nullptr);
  EXPECT_EQ(AVL_NodeGetFirstLeaf(nullptr), nullptr);
}

TEST(AvlTree, WalkStopsAtTheFirstResultOtherThanOne) {
  IntTree it(Range(1, 6));
  struct Probe {
    int calls = 0;
    int stopAt;
    int result;
  };
  // Any value but 1 ends the walk, including 0 and a negative one, and comes back unchanged. The
  // keys are visited in order, so stopping at key 3 takes 3 calls.
  for (int result : {0, 7, -1}) {
    Probe p{0, 3, result};
    int r = AVL_TreePropagateActionDS(
        it.tree,
        [](AvlNode* n, intptr_t cd) {
          auto* pr = reinterpret_cast<Probe*>(cd);
          pr->calls++;
          return n->key == pr->stopAt ? pr->result : 1;
        },
        reinterpret_cast<intptr_t>(&p));
    EXPECT_EQ(r, result);
    EXPECT_EQ(p.calls, 3);
  }
  AvlTree* empty = AVL_TreeNew();
  // The callback would return 0, but an empty tree has nothing to call it for, so the walk reports
  // 1 as a finished one does.
  EXPECT_EQ(AVL_TreePropagateActionDS(
                empty, [](AvlNode*, intptr_t) { return 0; }, 0),
            1);
  AVL_TreeDispose(empty);
}

// Builds a tree of string-keyed nodes in the given mode.
struct StrTree {
  // In modes 3 and 4 the nodes hold VStr keys, while the search key is a plain C string in all
  // four string modes. That is why the search below passes keys[i] and not k.
  StrTree(int mode, std::vector<const char*> keys) : nodes(keys.size()) {
    tree = AVL_TreeNewSetMode(mode);
    for (size_t i = 0; i < keys.size(); i++) {
      intptr_t k = reinterpret_cast<intptr_t>(keys[i]);
      if (mode >= 3) {
        VStr* v = VSTR_NewSetStr(keys[i]);
        vstrs.push_back(v);
        k = reinterpret_cast<intptr_t>(v);
      }
      AVL_NodeInitSetKey(&nodes[i], k);
      AVL_TreeCurFindKey(tree, reinterpret_cast<intptr_t>(keys[i]));
      AVL_TreeCurInsertNode(tree, &nodes[i]);
    }
  }
  // The node keys point into these strings, so the tree goes first and the strings after it.
  ~StrTree() {
    AVL_TreeDispose(tree);
    for (VStr* v : vstrs) VSTR_Dispose(v);
  }
  // Moves the cursor like any search; the test relies on that when it compares curNode with the
  // result.
  AvlNode* Find(const char* key) {
    return AVL_TreeCurFindKey(tree, reinterpret_cast<intptr_t>(key));
  }
  AvlTree* tree;
  std::vector<AvlNode> nodes;
  std::vector<VStr*> vstrs;
};

TEST(AvlTree, StringModesCompareTextsWithOrWithoutCase) {
  struct Case {
    int mode;
    const char* search;
    bool found;
  } cases[] = {
      {1, "ABC", true},  {1, "abc", false}, {2, "abc", true},  {2, "aBc", true},   {3, "ABC", true},
      {3, "abc", false}, {4, "abc", true},  {4, "Zeta", true}, {1, "ZETA", false},
  };
  // Modes 1 and 3 tell upper from lower case, modes 2 and 4 do not: "Zeta" finds "zeta" in mode 4,
  // and "ZETA" misses it in mode 1.
  for (const Case& c : cases) {
    StrTree st(c.mode, {"ABC", "delta", "Mu", "zeta", "beta"});
    AvlNode* n = st.Find(c.search);
    EXPECT_EQ(n != nullptr, c.found) << "mode " << c.mode << " " << c.search;
    if (n) {
      EXPECT_EQ(st.tree->curNode, n);
    }
    EXPECT_EQ(st.tree->length, 5);
  }
  // In mode 4 the walk follows case-insensitive order.
  StrTree ci(4, {"b", "C", "a", "D"});
  std::string order;
  for (AvlNode* n = AVL_TreeGetFirstNode(ci.tree); n; n = AVL_NodeGetNext(n))
    order += VSTR_GetStr(reinterpret_cast<VStr*>(n->key));
  // A case-sensitive order would put the capitals first and give "CDab".
  EXPECT_EQ(order, "abCD");
}

TEST(AvlTree, ModeZeroPrefersTheKeyKeyProcedure) {
  // Static, because the counting lambda must convert to a plain function pointer and so cannot
  // capture a local. It is reset by hand, since its initial value is set just once per process.
  static int nodeKeyCalls;
  nodeKeyCalls = 0;
  auto countingNodeKey = [](AvlNode* n, intptr_t key) {
    nodeKeyCalls++;
    return IntCmp(n->key, key);
  };
  IntTree it(Range(1, 15));  // built with the key-key procedure
  // Clients set the node-key procedure directly; the key-key procedure still wins.
  it.tree->nodeKeyProc = countingNodeKey;
  EXPECT_NE(AVL_TreeCurFindKey(it.tree, 9), nullptr);
  EXPECT_EQ(nodeKeyCalls, 0);
  // With the key-key procedure gone, the same tree is searched through the node-key procedure.
  // Both order the keys alike, so the existing links remain valid.
  it.tree->keyKeyProc = nullptr;
  EXPECT_NE(AVL_TreeCurFindKey(it.tree, 9), nullptr);
  EXPECT_GT(nodeKeyCalls, 0);
  EXPECT_EQ(AVL_TreeCurFindKey(it.tree, 99), nullptr);
  EXPECT_EQ(it.tree->curNode->key, 15);
}

TEST(AvlTree, SearchesThatCannotCompareLeaveTheCursor) {
  IntTree it(Range(1, 7));
  AVL_TreeGoNode(it.tree, it.Node(3));
  struct Setup {
    int mode;
    bool procs;
  } cases[] = {{5, true}, {-1, true}, {0, false}};
  // Modes 5 and -1 have no comparison, and mode 0 has none once both procedures are null. That
  // case must come last, because it clears the procedure for good. The cursor must stay at (3, 0)
  // in all three.
  for (const Setup& c : cases) {
    AVL_TreeSetMode(it.tree, c.mode);
    if (!c.procs) it.tree->keyKeyProc = nullptr;
    EXPECT_EQ(AVL_TreeCurFindKey(it.tree, 5), nullptr) << c.mode;
    EXPECT_EQ(it.tree->curNode, it.Node(3)) << c.mode;
    EXPECT_EQ(it.tree->curPos, 0) << c.mode;
  }
}

TEST(AvlTree, LookupFillsAPositionRecordForALaterInsert) {
  IntTree it({10, 20, 30});
  // Both fields start at values the first lookup must overwrite.
  AvlPosition pos{nullptr, 9};
  EXPECT_EQ(AVL_TreeLookupKey(it.tree, 20, &pos), it.Node(20));
  EXPECT_EQ(pos.node, it.Node(20));
  EXPECT_EQ(pos.position, 0);
  EXPECT_EQ(AVL_TreeLookupKey(it.tree, 25, nullptr), nullptr);
  // After three ascending inserts 20 is the root, so 25 goes right to 30 and would be its left
  // child: (30, -1). The lookup before it shows that the record is optional.
  EXPECT_EQ(AVL_TreeLookupKey(it.tree, 25, &pos), nullptr);
  EXPECT_EQ(pos.node, it.Node(30));
  EXPECT_EQ(pos.position, -1);

  AvlNode n25;
  AVL_NodeInitSetKey(&n25, 25);
  AVL_TreeGoFirstNode(it.tree);  // the record, not the cursor, says where
  AVL_TreeInsertNode(it.tree, &n25, &pos);
  // Inserting through a record also moves the cursor onto the new node.
  EXPECT_EQ(it.tree->curNode, &n25);
  EXPECT_EQ(it.tree->length, 4);
  EXPECT_EQ(Check(it.tree), "");

  // The same record again names a child that is now taken: nothing happens.
  AvlNode n26;
  AVL_NodeInitSetKey(&n26, 26);
  // The record still says left of 30, where 25 now sits. Linking 26 there would drop 25 from the
  // tree, so the insert must refuse; a null record is refused as well.
  AVL_TreeInsertNode(it.tree, &n26, &pos);
  AVL_TreeInsertNode(it.tree, &n26, nullptr);
  EXPECT_EQ(it.tree->length, 4);
  EXPECT_EQ(n26.parent, nullptr);
  EXPECT_EQ(Check(it.tree), "");
  EXPECT_EQ(it.Keys(), (std::vector<intptr_t>{10, 20, 25, 30}));
}

TEST(AvlTree, OutOfDomainMovesAreNoOps) {
  IntTree it(Range(1, 7));
  AvlNode extra;
  AVL_NodeInitSetKey(&extra, 100);
  // A null cursor node in a non-empty tree (after walking off the end) inserts nothing.
  AVL_TreeGoLastNode(it.tree);
  AVL_TreeGoNextNode(it.tree);
  // The cursor is (null, 1), past the last node. A null node names a place just in an empty tree.
  AVL_TreeCurInsertNode(it.tree, &extra);
  EXPECT_EQ(it.tree->length, 7);
  // Off a node: next, previous and extraction leave everything.
  AVL_TreeGoNextNode(it.tree);
  EXPECT_EQ(it.tree->curNode, nullptr);
  EXPECT_EQ(it.tree->curPos, 1);
  // The key 50 lies beyond 7, so the cursor becomes (7, 1): a real node with a non-zero position.
  // The calls below must look at the position too, or they would step from 7 or extract it.
  AVL_TreeCurFindKey(it.tree, 50);
  AvlNode* parent = it.tree->curNode;
  AVL_TreeGoPrevNode(it.tree);
  AVL_TreeCurExtractNode(it.tree);
  EXPECT_EQ(it.tree->curNode, parent);
  EXPECT_EQ(it.tree->curPos, 1);
  EXPECT_EQ(it.tree->length, 7);
  AVL_TreeExtractNode(it.tree, nullptr);
  EXPECT_EQ(it.tree->length, 7);
  EXPECT_EQ(Check(it.tree), "");
}

// The defaults match no real report, so a report that never came cannot be taken for one.
struct Caught {
  const char* module = nullptr;
  int message = -1;
};
// Global because the report procedure has no client value to carry a pointer; the test clears it
// before use.
Caught caught;

// Reads the frame through CORE->top and not through its argument. The module and message are
// copied out here because the test looks at them after its frame has been closed.
void RecordReport(ErrFrame*) {
  caught.module = CORE->top->module;
  caught.message = CORE->top->messageId;
}

TEST(AvlTree, FindKeyKeyRaisesOnAnAbsentKey) {
  IntTree it({10, 20, 30});
  EXPECT_EQ(AVL_TreeCurFindKeyKey(it.tree, 20), it.Node(20));
  caught = Caught();
  volatile int failed = 0;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  // Set before the guarded block, so that the failing search is reported to RecordReport.
  fr.reportProc = RecordReport;
  ERR_TRY(fr) {
    AVL_TreeCurFindKeyKey(it.tree, 35);
  }
  ERR_CATCH(fr) {
    failed = 1;
    // Marks the error as handled before the frame is closed; the test then goes on to its checks.
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  EXPECT_EQ(failed, 1);
  EXPECT_STREQ(caught.module, "Avl");
  EXPECT_EQ(caught.message, 0);
  // The cursor is where the search left it.
  EXPECT_EQ(it.tree->curNode, it.Node(30));
  EXPECT_EQ(it.tree->curPos, 1);
}

TEST(AvlTree, FindKeyKeyWithoutACatcherEndsTheProcess) {
  // The statement runs in a child process, so the texts installed there do not reach the other
  // tests. The child must end with code 2, and its error output must match the pattern.
  EXPECT_EXIT(
      {
        zrtest::UseTexts({{"Avl", "Errors", 0, "no such key"}, {"Err", "Severities", 4, "ERROR"}});
        ERR_ResIsReady();
        IntTree it({1});
        AVL_TreeCurFindKeyKey(it.tree, 2);
      },
      testing::ExitedWithCode(2), "\nERROR +no such key\n.*cannot recover from error\n");
}

TEST(AvlTree, ShippedTextsHaveTheMessage) {
  // Looks up the same module and number that the failed search raises, this time in the shipped
  // texts and not in a table made up by a test.
  zrtest::UseShippedTexts();
  const char* text = STR_FindNthStr("Avl", "Errors", 0);
  ASSERT_NE(text, nullptr);
  EXPECT_GT(std::string(text).size(), 0u);
}

// The family adapters for the model test: cursor operations with the key-key procedure, and
// position records with a client-set node-key procedure.
struct AvlCursorFamily {
  using Tree = AvlTree;
  using Node = AvlNode;
  static Tree* New() { return AVL_TreeNewSetCmpProc(IntCmp); }
  static void Dispose(Tree* t) { AVL_TreeDispose(t); }
  // Find and Insert form a pair: the search leaves the cursor at the place where Insert then links
  // the node. Extract likewise acts on the node under the cursor.
  static Node* Find(Tree* t, int key) { return AVL_TreeCurFindKey(t, key); }
  static void Insert(Tree* t, Node* n) { AVL_TreeCurInsertNode(t, n); }
  static void Extract(Tree* t) { AVL_TreeCurExtractNode(t); }
  static void ExtractNode(Tree* t, Node* n) { AVL_TreeExtractNode(t, n); }
  static Node* Next(Node* n) { return AVL_NodeGetNext(n); }
  static Node* Prev(Node* n) { return AVL_NodeGetPrev(n); }
  static void GoFirst(Tree* t) { AVL_TreeGoFirstNode(t); }
  static void GoLast(Tree* t) { AVL_TreeGoLastNode(t); }
  static void GoNext(Tree* t) { AVL_TreeGoNextNode(t); }
  static void GoPrev(Tree* t) { AVL_TreeGoPrevNode(t); }
  // The keys came in as int through InitNode, so narrowing them back loses nothing.
  static int KeyOf(const Node* n) { return static_cast<int>(n->key); }
  static void InitNode(Node* n, int key) { AVL_NodeInitSetKey(n, key); }
};

// Inherits the moves and walks and hides New, Find, Insert and Extract with its own versions. The
// hiding works because the family is a template argument and its members are static.
struct AvlRecordFamily : AvlCursorFamily {
  // Carries the place from Find to Insert. It holds good for the key last looked up, as long as
  // the tree has not changed in between.
  static inline AvlPosition last;
  static Tree* New() {
    Tree* t = AVL_TreeNew();
    // AVL_TreeNew leaves mode 0 and no key-key procedure, so searches fall to this one and the
    // second comparison path gets tested.
    t->nodeKeyProc = NodeIntCmp;
    return t;
  }
  static Node* Find(Tree* t, int key) { return AVL_TreeLookupKey(t, key, &last); }
  static void Insert(Tree* t, Node* n) {
    // Move the cursor away first: the record alone must say where the node goes.
    AVL_TreeGoNode(t, nullptr);
    AVL_TreeInsertNode(t, n, &last);
  }
  static void Extract(Tree* t) {
    // With the cursor on a node, the node is extracted by pointer. Off a node there is none to
    // pass, and the cursor form is called, which then leaves the tree alone.
    AvlNode* n = AVL_TreeCurGetNode(t);
    if (n)
      AVL_TreeExtractNode(t, n);
    else
      AVL_TreeCurExtractNode(t);
  }
};

TEST(AvlTreeModel, CursorOperationsAgainstASet) {
  // Fixed seeds make a failing run repeatable.
  for (uint32_t seed : {1u, 2u, 3u}) treecheck::RunModel<AvlCursorFamily>(seed, 300, 6000);
}

TEST(AvlTreeModel, PositionRecordsAgainstASet) {
  for (uint32_t seed : {11u, 12u}) treecheck::RunModel<AvlRecordFamily>(seed, 300, 6000);
}

}  // namespace
