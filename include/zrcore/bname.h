/* Named trees: binary trees (btree.h) of named nodes ordered by their names, case-insensitive
 * by default. The tree stays in mode 0 with the name procedures in its two procedure fields;
 * searches take the name as the key. The key field of a named node is the client's. */
#ifndef ZRCORE_BNAME_H
#define ZRCORE_BNAME_H

#include <zrcore/btree.h>

ZR_BEGIN_DECLS

/* The node fields first, so that a BNameNode * is a BNode * to the tree. */
typedef struct BNameNode {
  BNode node;
  char* name; /* owned by the node (a checked block), set by BNAME_SetName */
} BNameNode;

/* Null when the allocator's failure procedure returns null (by default it raises "Ptr" 0). */
ZR_API BTree* BNAME_NewTree(void);
/* Non-zero selects the case-insensitive procedures, 0 the case-sensitive ones. The nodes
 * already linked are not reordered. */
ZR_API BTree* BNAME_SetCaseSensitivity(BTree* tree, int flag);
/* Stores a copy of name in the node's buffer, resized to fit exactly (allocated when the node
 * has none). Renaming a linked node does not move it: rename nodes outside a tree.
 * Null, with the node's name as it was, when the copy cannot be had under a failure procedure
 * that returns null. */
ZR_API BNameNode* BNAME_SetName(BNameNode* node, const char* name);

ZR_END_DECLS

#endif
