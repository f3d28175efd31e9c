// AVL trees: the adapter of the shared balanced-tree engine for AvlNode records.
#include <zrcore/avl.h>
#include <zrcore/err.h>
#include <zrcore/ptr.h>

#include "containers/avl_internal.h"

namespace eng = zr::avl;

AvlTree* AVL_TreeNew(void) {
  auto* t = static_cast<AvlTree*>(PTR_New(sizeof(AvlTree)));
  // Searching an empty tree leaves the cursor alone, so this nonzero position is what lets the
  // first insertion make its node the root.
  if (t) t->curPos = -1;
  return t;
}

AvlTree* AVL_TreeNewSetMode(int mode) {
  AvlTree* t = AVL_TreeNew();
  return t ? AVL_TreeSetMode(t, mode) : nullptr;
}

AvlTree* AVL_TreeNewSetCmpProc(AvlKeyKeyProc proc) {
  AvlTree* t = AVL_TreeNew();
  // Mode 0 prefers this procedure to nodeKeyProc; modes 1 to 4 ignore it.
  if (t) t->keyKeyProc = proc;
  return t;
}

AvlTree* AVL_TreeSetMode(AvlTree* tree, int mode) {
  // Existing nodes are not reordered, so a non-empty tree must already be sorted by the new mode's
  // comparison.
  tree->mode = mode;
  return tree;
}

void AVL_TreeDispose(AvlTree* tree) {
  // Releases the tree record alone, not its nodes.
  PTR_Dispose(tree);
}

AvlNode* AVL_NodeNewSetKey(intptr_t key) {
  auto* n = static_cast<AvlNode*>(PTR_New(sizeof(AvlNode)));
  if (n) n->key = key;
  return n;
}

AvlNode* AVL_NodeInitSetKey(AvlNode* node, intptr_t key) {
  node->key = key;
  node->left = nullptr;
  node->right = nullptr;
  node->parent = nullptr;
  node->balance = 0;
  return node;
}

int AVL_TreeGetLen(const AvlTree* tree) {
  return tree->length;
}
AvlNode* AVL_NodeGetFirstLeaf(AvlNode* node) {
  return eng::FirstLeaf(node);
}
AvlNode* AVL_NodeGetLastLeaf(AvlNode* node) {
  return eng::LastLeaf(node);
}
AvlNode* AVL_NodeGetNext(AvlNode* node) {
  return eng::Next(node);
}
AvlNode* AVL_NodeGetPrev(AvlNode* node) {
  return eng::Prev(node);
}
AvlNode* AVL_TreeGetFirstNode(const AvlTree* tree) {
  return eng::FirstLeaf(tree->root);
}
AvlNode* AVL_TreeGetLastNode(const AvlTree* tree) {
  return eng::LastLeaf(tree->root);
}

AvlNode* AVL_TreeCurGetNode(const AvlTree* tree) {
  // After a missed search curNode is the would-be parent, not a match, hence the test of curPos.
  return tree->curPos == 0 ? tree->curNode : nullptr;
}

AvlNode* AVL_TreeCurGetNearestNode(const AvlTree* tree, int* position) {
  return eng::Nearest(tree, position);
}

AvlTree* AVL_TreeGoNode(AvlTree* tree, AvlNode* node) {
  eng::SetCursor(tree, node, 0);
  return tree;
}

AvlTree* AVL_TreeGoFirstNode(AvlTree* tree) {
  eng::GoFirst(tree);
  return tree;
}

AvlTree* AVL_TreeGoLastNode(AvlTree* tree) {
  eng::GoLast(tree);
  return tree;
}

AvlTree* AVL_TreeGoNextNode(AvlTree* tree) {
  eng::GoNext(tree);
  return tree;
}

AvlTree* AVL_TreeGoPrevNode(AvlTree* tree) {
  eng::GoPrev(tree);
  return tree;
}

AvlNode* AVL_TreeCurFindKey(AvlTree* tree, intptr_t key) {
  return eng::Find(tree, key);
}

AvlNode* AVL_TreeCurFindKeyKey(AvlTree* tree, intptr_t key) {
  AvlNode* n = eng::Find(tree, key);
  if (!n) ERR_Fail("Avl", 0);
  return n;
}

AvlNode* AVL_TreeLookupKey(AvlTree* tree, intptr_t key, AvlPosition* position) {
  AvlNode* n = eng::Find(tree, key);
  if (position) {
    // With 10 as the only key in a numeric order, looking up 5 gives node 10 and position -1, the
    // free left side.
    position->node = tree->curNode;
    position->position = tree->curPos;
  }
  return n;
}

void AVL_TreeCurInsertNode(AvlTree* tree, AvlNode* node) {
  // Order is not checked here: the cursor must come from a missed search for this node's key.
  eng::InsertAtCursor(tree, node);
}

void AVL_TreeInsertNode(AvlTree* tree, AvlNode* node, const AvlPosition* position) {
  if (!position) return;
  // A position of 0 or an occupied side makes the insertion do nothing, and the caller is not
  // told.
  eng::SetCursor(tree, position->node, position->position);
  eng::InsertAtCursor(tree, node);
}

void AVL_TreeCurExtractNode(AvlTree* tree) {
  eng::ExtractAtCursor(tree);
}

void AVL_TreeExtractNode(AvlTree* tree, AvlNode* node) {
  // The node must belong to this tree, whose root and length change without a check.
  eng::SetCursor(tree, node, 0);
  eng::ExtractAtCursor(tree);
}

int AVL_TreePropagateActionDS(AvlTree* tree, AvlActionProc proc, intptr_t clientData) {
  // The successor is read after proc returns, so proc must not free or unlink its node. Any result
  // but 1 ends the walk and is returned.
  return eng::Walk(tree, proc, clientData);
}
