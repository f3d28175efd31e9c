// Ordered trees with cursors, backups and index conversions.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Client records begin with the tree node and add their own fields.
struct Rec {
  // Must stay the first member: Id and Forest cast between DTreeNode and Rec pointers, which holds
  // only while the node sits at offset zero.
  DTreeNode node;
  int id;
};

// Null gives -1, the model's mark for no node, so a cursor or parent compares directly with the
// model. A non-null node must lie inside a Rec, because a bare DTreeNode has no id to read.
int Id(const DTreeNode* n) {
  return n ? reinterpret_cast<const Rec*>(n)->id : -1;
}

PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

// Checks sibling links, ends, counts, parents and cursors below a node.
std::string CheckTree(const DTreeNode* node, int* visited) {
  // Holds the child visited last. It gives the expected prev link inside the loop and the expected
  // last child after it, which is null for an empty list.
  const DTreeNode* prev = nullptr;
  int n = 0;
  bool cursorFound = node->cursor == nullptr;
  for (const DTreeNode* c = node->first; c; c = c->next) {
    // The counter is shared by the whole recursion, so the caller starts it at zero. The limit
    // turns a loop in broken links into an error instead of an endless walk.
    if (++*visited > 100000) return "cycle";
    if (c->prev != prev) return "prev link broken under " + std::to_string(Id(node));
    if (c->parent != node) return "parent of " + std::to_string(Id(c)) + " is wrong";
    if (c == node->cursor) cursorFound = true;
    // Recursion stops at the first fault, and its text passes up unchanged through the callers.
    std::string err = CheckTree(c, visited);
    if (!err.empty()) return err;
    prev = c;
    n++;
  }
  if (node->last != prev) return "last child of " + std::to_string(Id(node)) + " is wrong";
  if (node->count != n) return "count of " + std::to_string(Id(node)) + " is wrong";
  if (!cursorFound) return "cursor of " + std::to_string(Id(node)) + " is not a child";
  return "";
}

struct Forest {
  // Builds n separate roots whose ids equal their positions. Only the id is written here, so the
  // links keep the state DTREE_NewSizeOf gave them.
  explicit Forest(int n) : recs(n) {
    for (int i = 0; i < n; i++) {
      recs[i] = static_cast<Rec*>(DTREE_NewSizeOf(sizeof(Rec)));
      recs[i]->id = i;
    }
  }
  // Records go one by one in index order, whatever tree they hang in. This relies on DTREE_Dispose
  // leaving children alone, since each of them has its own turn here.
  ~Forest() {
    for (Rec* r : recs) DTREE_Dispose(&r->node);
  }
  DTreeNode* operator[](int i) { return &recs[i]->node; }
  std::vector<Rec*> recs;
};

// root 0 with children 1 (with child 3) and 2.
struct SmallTree : testing::Test {
  SmallTree() : f(4) {
    DTREE_Add(f[0], f[1]);
    // Adding 1 made it the cursor child, and a second add would land before it. Clearing the
    // cursor first makes 2 go to the end.
    DTREE_GoSelf(f[0]);
    DTREE_Add(f[0], f[2]);
    DTREE_Add(f[1], f[3]);
    // Each add also moved a cursor, so both inner nodes are reset and every test starts with node
    // 0 current.
    DTREE_GoSelf(f[0]);
    DTREE_GoSelf(f[1]);
  }
  // Applies the step to the root n times and notes the current node after each. A count above four
  // shows what follows the return to the root.
  std::vector<int> Walk(DTreeNode* (*step)(DTreeNode*), int n) {
    std::vector<int> seen;
    for (int i = 0; i < n; i++) seen.push_back(Id(DTREE_Current(step(f[0]))));
    return seen;
  }
  Forest f;
};

TEST_F(SmallTree, AddAppendsWhenTheCursorIsNullAndInsertsBeforeIt) {
  std::vector<int> order;
  for (DTreeNode* c = f[0]->first; c; c = c->next) order.push_back(Id(c));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  Forest g(3);
  DTREE_Add(g[0], g[1]);
  DTREE_Add(g[0], g[2]);  // before the cursor child 1
  EXPECT_EQ(Id(g[0]->first), 2);
  EXPECT_EQ(Id(g[0]->cursor), 2);
  EXPECT_EQ(g[0]->count, 2);
  int visited = 0;
  EXPECT_EQ(CheckTree(g[0], &visited), "");
}

TEST_F(SmallTree, NextNodeWalksPreOrderAndComesBackToTheRoot) {
  // From node 0 the walk enters 1, then 3. Node 3 has no children and 1 has no further child, so
  // it climbs to 0 and takes 2. After 2 nothing is left, which makes 0 current again.
  EXPECT_EQ(Walk(DTREE_GoNextNode, 5), (std::vector<int>{1, 3, 2, 0, 1}));
}

TEST_F(SmallTree, PrevNodeWalksTheMirroredPreOrder) {
  // Siblings come in reverse, but a parent still comes before its children: 2, then 1, then 3
  // below it.
  EXPECT_EQ(Walk(DTREE_GoPrevNode, 5), (std::vector<int>{2, 1, 3, 0, 2}));
}

TEST_F(SmallTree, GotoNodeMakesADeepNodeCurrent) {
  // Sets the cursor of 0 to 1 and that of 1 to 3. The two links followed are the depth of 2, the
  // same number DepthParent counts upwards from 3.
  DTREE_GotoNode(f[0], f[3]);
  EXPECT_EQ(DTREE_Current(f[0]), f[3]);
  EXPECT_EQ(DTREE_DepthChild(f[0]), 2);
  EXPECT_EQ(DTREE_DepthParent(f[3]), 2);
  EXPECT_EQ(DTREE_DepthParent(f[0]), 0);
  EXPECT_EQ(DTREE_Leaf(f[0]), f[3]);
  DTREE_GotoNode(f[0], f[2]);
  EXPECT_EQ(DTREE_Current(f[0]), f[2]);
  EXPECT_EQ(DTREE_DepthChild(f[0]), 1);
}

TEST_F(SmallTree, LeafIsNullWhenTheChainStopsAtAnInnerNode) {
  DTREE_GoSelf(f[0]);
  EXPECT_EQ(DTREE_Leaf(f[0]), nullptr);
  // Node 1 has child 3 but no cursor, so the chain ends at a node that is not a leaf. Node 2 has
  // no children, so the later move to it does give a leaf.
  DTREE_GotoBranch(f[0], f[1]);
  EXPECT_EQ(DTREE_Leaf(f[0]), nullptr);
  DTREE_GotoBranch(f[0], f[2]);
  EXPECT_EQ(DTREE_Leaf(f[0]), f[2]);
  EXPECT_EQ(DTREE_IsLeaf(f[2]), 1);
  EXPECT_EQ(DTREE_IsLeaf(f[1]), 0);
}

TEST_F(SmallTree, GotoChildResetsTheChildrenPassedButGotoBranchKeepsTheirCursors) {
  // The lower cursor is set first, so that the move at the root shows whether it survives.
  DTREE_GotoBranch(f[1], f[3]);
  DTREE_GotoBranch(f[0], f[1]);
  EXPECT_EQ(DTREE_Current(f[0]), f[3]);  // the branch move kept 1's cursor
  DTREE_GotoChild(f[0], f[1]);
  EXPECT_EQ(f[0]->cursor, f[1]);
  EXPECT_EQ(f[1]->cursor, nullptr);
  DTREE_GotoChild(f[0], f[2]);
  EXPECT_EQ(f[0]->cursor, f[2]);
}

TEST_F(SmallTree, IndexOperationsCountFromTheFirstChild) {
  EXPECT_EQ(DTREE_Child2Index(f[0], f[1]), 0);
  EXPECT_EQ(DTREE_Child2Index(f[0], f[2]), 1);
  // Node 3 is a grandchild, and the index covers direct children only.
  EXPECT_EQ(DTREE_Child2Index(f[0], f[3]), -1);
  DTREE_GotoBranch(f[1], f[3]);
  DTREE_GotoIndex(f[0], 0);
  EXPECT_EQ(f[0]->cursor, f[1]);
  EXPECT_EQ(f[1]->cursor, f[3]);  // its own cursor is kept
  DTREE_GotoIndex(f[0], 1);
  EXPECT_EQ(f[0]->cursor, f[2]);
}

TEST_F(SmallTree, OutOfDomainMovesChangeNothing) {
  // A separate one-node tree supplies a node that is neither a child nor a descendant of f[0].
  Forest other(1);
  DTREE_GotoBranch(f[1], f[3]);
  DTREE_GotoBranch(f[0], f[1]);
  // Only 0 and 1 have children, so their two cursors are the whole position within the tree.
  auto cursors = [&] { return std::vector<int>{Id(f[0]->cursor), Id(f[1]->cursor)}; };
  const std::vector<int> start = cursors();
  // The valid indexes are 0 and 1, so 2 and -1 lie just beyond each end.
  DTREE_GotoIndex(f[0], 2);
  DTREE_GotoIndex(f[0], -1);
  DTREE_GotoChild(f[0], f[3]);  // a grandchild
  DTREE_GotoBranch(f[0], other[0]);
  DTREE_GotoNode(f[0], other[0]);
  DTREE_Restore(f[0]);  // empty stack
  EXPECT_EQ(cursors(), start);
  DTREE_Remove(f[2]);  // no cursor child
  EXPECT_EQ(f[2]->count, 0);
  int visited = 0;
  EXPECT_EQ(CheckTree(f[0], &visited), "");
}

TEST_F(SmallTree, RemoveDetachesTheChildWithItsSubtree) {
  DTREE_GotoBranch(f[0], f[1]);
  DTREE_Remove(f[0]);
  // The cursor passes to the next sibling of the removed child, so a second remove takes 2.
  EXPECT_EQ(f[0]->cursor, f[2]);
  EXPECT_EQ(f[0]->count, 1);
  EXPECT_EQ(f[0]->first, f[2]);
  EXPECT_EQ(f[1]->parent, nullptr);
  EXPECT_EQ(f[1]->next, nullptr);
  EXPECT_EQ(f[1]->first, f[3]);
  EXPECT_EQ(f[3]->parent, f[1]);
  DTREE_Remove(f[0]);  // the last child: no next sibling
  EXPECT_EQ(f[0]->cursor, nullptr);
  EXPECT_EQ(f[0]->first, nullptr);
}

TEST_F(SmallTree, BackupAndRestoreBringBackTheWholeChain) {
  DTREE_GotoNode(f[0], f[3]);
  // Taken before the backup, so that equal numbers at the end prove the restore freed what the
  // backup allocated.
  PtrStats before = Stats();
  // One record is saved for each node on the chain: 0 saves 1, 1 saves 3 and 3 saves null. Both
  // inner cursors are then disturbed, so restoring only the root's would leave 3 unreached.
  DTREE_Backup(f[0]);
  DTREE_GotoNode(f[0], f[2]);
  DTREE_GoSelf(f[1]);
  DTREE_Restore(f[0]);
  EXPECT_EQ(DTREE_Current(f[0]), f[3]);
  EXPECT_EQ(DTREE_DepthChild(f[0]), 2);
  EXPECT_EQ(f[0]->saved, nullptr);
  EXPECT_EQ(f[1]->saved, nullptr);
  EXPECT_EQ(f[3]->saved, nullptr);
  EXPECT_EQ(Stats().number, before.number);
}

TEST(Tree, DisposeFreesTheRecordAndItsSavedCursors) {
  PtrStats before = Stats();
  DTreeNode* n = DTREE_New();
  // Lives on the stack and has no id, so it must not be given to DTREE_Dispose or Id. It is
  // unlinked from n before n goes.
  DTreeNode child{};
  DTREE_Add(n, &child);
  DTREE_GoSelf(n);  // the chain stops at n: only n's stack grows
  DTREE_Backup(n);
  DTREE_Backup(n);
  DTREE_GotoBranch(n, &child);
  DTREE_Remove(n);
  DTREE_Dispose(n);
  PtrStats after = Stats();
  EXPECT_EQ(after.number, before.number);
  EXPECT_EQ(after.size, before.size);
  // Even a request for one byte must yield room for a whole node, because the links are stored in
  // the block.
  void* small = DTREE_NewSizeOf(1);
  EXPECT_GE(PTR_GetSize(small), static_cast<int>(sizeof(DTreeNode)));
  DTREE_Dispose(static_cast<DTreeNode*>(small));
}

// The model keeps, per node, its parent, its children in order, its cursor (a child id or -1)
// and its stack of saved cursors.
struct Model {
  struct Node {
    int parent = -1;
    std::vector<int> kids;
    int cursor = -1;
    // Oldest first, so the back is the top of the stack and the next one to be restored.
    std::vector<int> saved;
  };
  explicit Model(int n) : nodes(n) {}
  int Index(int node, int kid) const {
    const auto& k = nodes[node].kids;
    auto it = std::find(k.begin(), k.end(), kid);
    return it == k.end() ? -1 : static_cast<int>(it - k.begin());
  }
  // Without a cursor the move enters at the near end, and past the far end it falls back to none.
  // With children 1 and 2 and the cursor on 2, next gives index 2, hence -1, and another next
  // gives 1.
  void Branch(int n, int dir) {  // dir +1 next, -1 prev
    Node& x = nodes[n];
    if (x.kids.empty()) {
      x.cursor = -1;
      return;
    }
    if (x.cursor < 0) {
      x.cursor = dir > 0 ? x.kids.front() : x.kids.back();
      return;
    }
    int i = Index(n, x.cursor) + dir;
    x.cursor = i >= 0 && i < static_cast<int>(x.kids.size()) ? x.kids[i] : -1;
  }
  // Clearing the cursor of the child reached ends the chain there. Otherwise Step would jump to an
  // old position below it and miss the nodes before that.
  void Child(int n, int dir) {
    Branch(n, dir);
    if (nodes[n].cursor >= 0) nodes[nodes[n].cursor].cursor = -1;
  }
  int Current(int n) const {
    while (nodes[n].cursor >= 0) n = nodes[n].cursor;
    return n;
  }
  // Tries the children of the current node first, then climbs and tries the next sibling at each
  // level. The loop ends because Current(root) lies below root, so the climb must arrive there.
  void Step(int root, int dir) {
    for (int n = Current(root);; n = nodes[n].parent) {
      Child(n, dir);
      if (nodes[n].cursor >= 0 || n == root) return;
    }
  }
  // A node counts as inside its own subtree, which the add case needs to refuse adding a node to
  // itself.
  bool Inside(int node, int top) const {  // node in the subtree of top
    for (int n = node; n >= 0; n = nodes[n].parent)
      if (n == top) return true;
    return false;
  }
  std::vector<Node> nodes;
};

TEST(Tree, RandomOperationsAgreeWithAModel) {
  constexpr int kNodes = 40;
  // A fixed seed repeats the same operations on every run, so the step in a failure message can be
  // reached again.
  std::mt19937 rng(7151);
  PtrStats before = Stats();
  {
    // The inner block destroys the forest before the final count of allocations is compared.
    Forest f(kNodes);
    Model m(kNodes);
    // Runs after each step on all nodes, not just the one touched, so that side effects elsewhere
    // show up. An ASSERT leaves only this lambda, so the caller tests HasFatalFailure.
    auto check = [&](int step, int op) {
      for (int i = 0; i < kNodes; i++) {
        const DTreeNode* n = f[i];
        const Model::Node& x = m.nodes[i];
        std::vector<int> kids;
        for (const DTreeNode* c = n->first; c; c = c->next) kids.push_back(Id(c));
        ASSERT_EQ(kids, x.kids) << "node " << i << " step " << step << " op " << op;
        ASSERT_EQ(Id(n->cursor), x.cursor) << "node " << i << " step " << step << " op " << op;
        ASSERT_EQ(Id(n->parent), x.parent) << "node " << i << " step " << step;
        std::vector<int> saved;
        // The list runs from the newest record down, so inserting at the front yields the model's
        // oldest-first order.
        for (const DTreeSaved* s = n->saved; s; s = s->below)
          saved.insert(saved.begin(), Id(s->cursor));
        ASSERT_EQ(saved, x.saved) << "node " << i << " step " << step << " op " << op;
        // CheckTree descends by itself, so starting at the roots covers each tree once.
        if (!n->parent) {
          int visited = 0;
          ASSERT_EQ(CheckTree(n, &visited), "") << "step " << step << " op " << op;
        }
      }
    };
    for (int step = 0; step < 20000; step++) {
      int op = rng() % 14;
      int a = rng() % kNodes;
      // Operations that act on a tree start mostly from node 0, the main root.
      int root = rng() % 4 ? 0 : a;
      while (m.nodes[root].parent >= 0) root = m.nodes[root].parent;
      Model::Node& x = m.nodes[a];
      switch (op) {
        case 0:
        case 1: {  // add a detached tree that does not hold a
          int b = rng() % kNodes;
          // Adding b when a is in its subtree would close a ring of parents, and a node that has a
          // parent cannot hang in a second place.
          if (m.nodes[b].parent >= 0 || m.Inside(a, b)) break;
          // With children 5 and 9 and the cursor on 9, the place is 1 and the new order is 5, b,
          // 9. Without a cursor the place is the end.
          int at = x.cursor < 0 ? static_cast<int>(x.kids.size()) : m.Index(a, x.cursor);
          x.kids.insert(x.kids.begin() + at, b);
          x.cursor = b;
          m.nodes[b].parent = a;
          DTREE_Add(f[a], f[b]);
          break;
        }
        case 2: {  // remove, unless a saved cursor still names the child
          if (x.cursor >= 0) {
            if (std::find(x.saved.begin(), x.saved.end(), x.cursor) != x.saved.end()) break;
            int i = m.Index(a, x.cursor);
            m.nodes[x.cursor].parent = -1;
            x.kids.erase(x.kids.begin() + i);
            // After the erase the same index names the next sibling. With children 4, 7, 8 and
            // cursor 7, index 1 now holds 8.
            x.cursor = i < static_cast<int>(x.kids.size()) ? x.kids[i] : -1;
          }
          DTREE_Remove(f[a]);
          break;
        }
        case 3:
          if (rng() % 2) {
            m.Branch(a, 1);
            DTREE_GoNextBranch(f[a]);
          } else {
            m.Branch(a, -1);
            DTREE_GoPrevBranch(f[a]);
          }
          break;
        case 4:
          m.Child(a, 1);
          DTREE_GoNextChild(f[a]);
          break;
        case 5:
          m.Child(a, -1);
          DTREE_GoPrevChild(f[a]);
          break;
        case 6:
          if (rng() % 2) {
            // Going to the first child is modelled as next from no cursor, and going to the last
            // as previous from no cursor.
            x.cursor = -1;
            m.Child(a, 1);
            DTREE_GoFirstChild(f[a]);
          } else {
            x.cursor = -1;
            m.Child(a, -1);
            DTREE_GoLastChild(f[a]);
          }
          break;
        case 7: {
          // Ranges from -1 to the number of children, so three children give -1 to 3 and both
          // invalid ends occur.
          int i = static_cast<int>(rng() % (x.kids.size() + 2)) - 1;
          if (i >= 0 && i < static_cast<int>(x.kids.size())) x.cursor = x.kids[i];
          DTREE_GotoIndex(f[a], i);
          break;
        }
        case 8: {  // goto child or branch, sometimes with a node that is not a child
          int b = rng() % kNodes;
          bool child = m.nodes[b].parent == a;
          if (rng() % 2) {
            if (child) {
              // Clears the cursors from the first child up to b itself and leaves later siblings
              // alone. With children 4, 7, 8 and b 7, node 8 keeps its cursor.
              for (int k : x.kids) {
                m.nodes[k].cursor = -1;
                if (k == b) break;
              }
              x.cursor = b;
            }
            DTREE_GotoChild(f[a], f[b]);
          } else {
            if (child) x.cursor = b;
            DTREE_GotoBranch(f[a], f[b]);
          }
          break;
        }
        case 9: {
          int b = rng() % kNodes;
          if (m.Inside(b, root)) {
            // Clears b's own cursor so the chain ends at b, then points each ancestor at the node
            // the climb came from. If b is the root, only the clearing happens.
            m.nodes[b].cursor = -1;
            for (int n = b; n != root; n = m.nodes[n].parent) m.nodes[m.nodes[n].parent].cursor = n;
          }
          DTREE_GotoNode(f[root], f[b]);
          ASSERT_EQ(Id(DTREE_Current(f[root])), m.Current(root));
          break;
        }
        case 10:
        case 11: {
          int dir = op == 10 ? 1 : -1;
          m.Step(root, dir);
          if (dir > 0)
            DTREE_GoNextNode(f[root]);
          else
            DTREE_GoPrevNode(f[root]);
          ASSERT_EQ(Id(DTREE_Current(f[root])), m.Current(root)) << "step " << step;
          break;
        }
        case 12:
          // The last node on the chain pushes -1, so a restore knows to end there.
          for (int n = a; n >= 0; n = m.nodes[n].cursor)
            m.nodes[n].saved.push_back(m.nodes[n].cursor);
          DTREE_Backup(f[a]);
          break;
        case 13: {  // restore only when every popped cursor is still a child
          bool valid = true;
          // A trial walk that pops nothing, because a bad cursor may turn up only after several
          // good ones. It ends at a null cursor or an empty stack.
          for (int n = a; n >= 0 && !m.nodes[n].saved.empty();) {
            int c = m.nodes[n].saved.back();
            if (c >= 0 && m.nodes[c].parent != n) valid = false;
            n = c;
          }
          if (!valid) break;
          // The cursor just popped names the next node, so the restore follows the saved chain and
          // not the present one.
          for (int n = a; n >= 0 && !m.nodes[n].saved.empty();) {
            int c = m.nodes[n].saved.back();
            m.nodes[n].saved.pop_back();
            m.nodes[n].cursor = c;
            n = c;
          }
          DTREE_Restore(f[a]);
          break;
        }
      }
      check(step, op);
      if (HasFatalFailure()) return;
      // The root was picked before the operation and may have gained a parent since. Counting
      // downwards from it still holds.
      ASSERT_EQ(DTREE_DepthChild(f[root]), [&] {
        int d = 0;
        for (int n = m.nodes[root].cursor; n >= 0; n = m.nodes[n].cursor) d++;
        return d;
      }());
    }
  }
  // Records left on saved stacks at the end must be freed along with their nodes for this to
  // match.
  EXPECT_EQ(Stats().number, before.number);
}

}  // namespace
