// Ordered trees whose nodes keep the list of their children with a cursor.
#include <zrcore/dtree.h>
#include <zrcore/ptr.h>

#include "containers/dlist_internal.h"
#include "containers/release_internal.h"

namespace {

// True for direct children only; a null child or a grandchild gives false.
bool IsChildOf(const DTreeNode* child, const DTreeNode* node) {
  return child && child->parent == node;
}

}  // namespace

DTreeNode* DTREE_New(void) {
  return static_cast<DTreeNode*>(PTR_New(sizeof(DTreeNode)));
}

void* DTREE_NewSizeOf(int size) {
  // The cast keeps the comparison signed, so a negative size also yields a full DTreeNode.
  unsigned n =
      size < static_cast<int>(sizeof(DTreeNode)) ? sizeof(DTreeNode) : static_cast<unsigned>(size);
  return PTR_New(n);
}

// Children are not freed or detached, and the node is not unlinked from its parent; the caller
// does both where needed.
void DTREE_Dispose(DTreeNode* node) {
  zrchain::DropAll(&node->saved);
  PTR_Dispose(node);
}

DTreeNode* DTREE_Add(DTreeNode* node, DTreeNode* child) {
  zrchain::LinkBefore(node, node->cursor, child);
  child->parent = node;
  node->cursor = child;
  return node;
}

// The removed child keeps its own children and becomes the root of a separate tree. The cursor
// passes to the next sibling, or to null after the last.
DTreeNode* DTREE_Remove(DTreeNode* node) {
  if (DTreeNode* child = node->cursor) {
    node->cursor = zrchain::Unlink(node, child);
    child->parent = nullptr;
  }
  return node;
}

DTreeNode* DTREE_GoSelf(DTreeNode* node) {
  node->cursor = nullptr;
  return node;
}

// The child reached keeps its own cursor, so the path below it is resumed; DTREE_GoNextChild
// clears that cursor and stops at the child itself.
DTreeNode* DTREE_GoNextBranch(DTreeNode* node) {
  node->cursor = node->cursor ? node->cursor->next : node->first;
  return node;
}

DTreeNode* DTREE_GoPrevBranch(DTreeNode* node) {
  node->cursor = node->cursor ? node->cursor->prev : node->last;
  return node;
}

DTreeNode* DTREE_GoNextChild(DTreeNode* node) {
  DTREE_GoNextBranch(node);
  if (node->cursor) DTREE_GoSelf(node->cursor);
  return node;
}

DTreeNode* DTREE_GoPrevChild(DTreeNode* node) {
  DTREE_GoPrevBranch(node);
  if (node->cursor) DTREE_GoSelf(node->cursor);
  return node;
}

DTreeNode* DTREE_GoFirstChild(DTreeNode* node) {
  return DTREE_GoNextChild(DTREE_GoSelf(node));
}

DTreeNode* DTREE_GoLastChild(DTreeNode* node) {
  return DTREE_GoPrevChild(DTREE_GoSelf(node));
}

DTreeNode* DTREE_GotoChild(DTreeNode* node, DTreeNode* child) {
  if (!IsChildOf(child, node)) return node;
  // The check above guarantees that the walk meets child. It clears the cursor of each sibling
  // passed and of child itself, whereas DTREE_GotoBranch leaves them as they are.
  DTREE_GoFirstChild(node);
  while (node->cursor != child) DTREE_GoNextChild(node);
  return node;
}

DTreeNode* DTREE_GotoBranch(DTreeNode* node, DTreeNode* child) {
  if (IsChildOf(child, node)) node->cursor = child;
  return node;
}

DTreeNode* DTREE_GotoNode(DTreeNode* root, DTreeNode* node) {
  const DTreeNode* up = node;
  while (up && up != root) up = up->parent;
  // The climb ran past the top, so node is not under root and no cursor has been touched.
  if (!up) return root;
  // Without this, an old cursor in node would carry DTREE_Current further down. The loop then
  // points each ancestor at the next node on the path.
  DTREE_GoSelf(node);
  for (DTreeNode* n = node; n != root; n = n->parent) DTREE_GotoBranch(n->parent, n);
  return root;
}

namespace {

// One pre-order step: the current node and then each ancestor try to advance their cursor.
template <DTreeNode* (*Advance)(DTreeNode*)>
DTreeNode* StepNode(DTreeNode* root) {
  DTreeNode* n = DTREE_Current(root);
  for (;;) {
    Advance(n);
    // Take root R with children A and B, and A1 under A. From A1, neither A1 nor A finds a further
    // child, then R moves from A to B. After B, R's cursor becomes null and root is current again,
    // which marks the end of the walk.
    if (n->cursor || n == root) return root;
    n = n->parent;
  }
}

}  // namespace

DTreeNode* DTREE_GoNextNode(DTreeNode* root) {
  return StepNode<DTREE_GoNextChild>(root);
}

// Not the reverse of DTREE_GoNextNode: parents still come before their children, only siblings run
// from last to first.
DTreeNode* DTREE_GoPrevNode(DTreeNode* root) {
  return StepNode<DTREE_GoPrevChild>(root);
}

DTreeNode* DTREE_Current(DTreeNode* node) {
  while (node->cursor) node = node->cursor;
  return node;
}

// Null when the cursor path stops at a node that has children.
DTreeNode* DTREE_Leaf(DTreeNode* node) {
  for (DTreeNode* n = node; n; n = n->cursor)
    if (n->count == 0) return n;
  return nullptr;
}

int DTREE_IsLeaf(const DTreeNode* node) {
  return node->count == 0;
}

int DTREE_DepthChild(const DTreeNode* node) {
  int depth = 0;
  for (const DTreeNode* n = node->cursor; n; n = n->cursor) depth++;
  return depth;
}

int DTREE_DepthParent(const DTreeNode* node) {
  int depth = 0;
  for (const DTreeNode* n = node->parent; n; n = n->parent) depth++;
  return depth;
}

int DTREE_Child2Index(const DTreeNode* node, const DTreeNode* child) {
  return zrchain::IndexOf(node, child);
}

// An index out of range leaves the cursor unchanged.
DTreeNode* DTREE_GotoIndex(DTreeNode* node, int index) {
  if (DTreeNode* c = zrchain::AtIndex(node, index)) node->cursor = c;
  return node;
}

namespace {

// Takes back the cursors that a backup pushed on the nodes from `node` down to `end`.
void DropPushed(DTreeNode* node, DTreeNode* end) {
  for (DTreeNode* n = node; n != end; n = n->cursor) {
    DTreeNode* ignored;
    // Popping into a throwaway variable leaves n->cursor intact, which the loop needs to find the
    // next node.
    zrchain::Pop(&n->saved, &ignored);
  }
}

}  // namespace

DTreeNode* DTREE_Backup(DTreeNode* node) {
  // Each node on the cursor path saves its own cursor, including the last one, whose saved null
  // later ends the restore.
  for (DTreeNode* n = node; n; n = n->cursor) {
    DTreeNode* pushed = zrrelease::OrRelease(
        "DTree", [&] { return zrchain::Push(&n->saved, n->cursor) ? n : nullptr; },
        [&] { DropPushed(node, n); });
    if (!pushed) {
      // The push on n failed, so only the nodes above it are undone.
      DropPushed(node, n);
      return nullptr;
    }
  }
  return node;
}

void DTREE_Restore(DTreeNode* node) {
  // The saved child is restored before its parent's cursor takes it back; restoring top-down
  // gives the same result without recursion.
  for (DTreeNode* n = node; n;) {
    DTreeNode* saved;
    if (!zrchain::Pop(&n->saved, &saved)) return;
    n->cursor = saved;
    // Follows the saved path, not the present one, because those are the nodes the backup pushed
    // on.
    n = saved;
  }
}
