// Binary trees: the older tree family on the shared balanced-tree engine.
#include <zrcore/btree.h>
#include <zrcore/ptr.h>

#include "containers/avl_internal.h"

namespace eng = zr::avl;

BTree* BTREE_New(void) {
  auto* t = static_cast<BTree*>(PTR_New(sizeof(BTree)));
  // The compare procedures are not set here; BNAME_SetCaseSensitivity fills nodeKeyProc and
  // nodeNodeProc for trees keyed by names.
  t->curPos = -1;
  return t;
}

BTree* BTREE_NewSetMode(int mode) {
  return BTREE_SetMode(BTREE_New(), mode);
}

BTree* BTREE_SetMode(BTree* tree, int mode) {
  tree->mode = mode;
  return tree;
}

// Only the tree record is handed back. The nodes are not walked, so the caller must deal with
// them, and must do so while the root can still be reached.
void BTREE_Dispose(BTree* tree) {
  PTR_Dispose(tree);
}

BNode* BNODE_2First(BNode* node) {
  return eng::FirstLeaf(node);
}
BNode* BNODE_2Last(BNode* node) {
  return eng::LastLeaf(node);
}
BNode* BNODE_2Next(BNode* node) {
  return eng::Next(node);
}
BNode* BNODE_2Prev(BNode* node) {
  return eng::Prev(node);
}
// Starts from the root and leaves the tree's cursor alone, unlike BTREE_GotoFirst.
BNode* BTREE_2First(const BTree* tree) {
  return eng::FirstLeaf(tree->root);
}
BNode* BTREE_2Last(const BTree* tree) {
  return eng::LastLeaf(tree->root);
}
BNode* BTREE_2Nearest(const BTree* tree, int* position) {
  return eng::Nearest(tree, position);
}

BTree* BTREE_GotoElt(BTree* tree, BNode* node) {
  eng::SetCursor(tree, node, 0);
  return tree;
}

BTree* BTREE_GotoFirst(BTree* tree) {
  eng::GoFirst(tree);
  return tree;
}

BTree* BTREE_GotoLast(BTree* tree) {
  eng::GoLast(tree);
  return tree;
}

BTree* BTREE_GotoNext(BTree* tree) {
  eng::GoNext(tree);
  return tree;
}

BTree* BTREE_GotoPrev(BTree* tree) {
  eng::GoPrev(tree);
  return tree;
}

BNode* BTREE_Find(BTree* tree, intptr_t key) {
  return eng::Find(tree, key);
}

// No key or position is passed: the place comes from the cursor, which the caller must have set
// first.
BTree* BTREE_Insert(BTree* tree, BNode* node) {
  eng::InsertAtCursor(tree, node);
  return tree;
}

// Returns the tree, not the node, so a caller who still needs the node must keep its pointer
// beforehand.
BTree* BTREE_Extract(BTree* tree) {
  eng::ExtractAtCursor(tree);
  return tree;
}

int BTREE_PerfDS(BTree* tree, BTreeActionProc proc, intptr_t clientData) {
  return eng::Walk(tree, proc, clientData);
}
