/* Binary trees: the AVL tree of avl.h behind a smaller interface and its own record.
 *
 * Nodes have the five fields of an AVL node, in the same order; search, insertion at the
 * cursor, extraction, the cursor and the walk behave as in avl.h (including its no-ops for
 * out-of-domain moves). The differences: mode 0 always calls nodeKeyProc, and the record's
 * last field is a node-node procedure that this module stores for its clients (the named
 * trees of bname.h) but never calls. Clients read the record's fields directly. */
#ifndef ZRCORE_BTREE_H
#define ZRCORE_BTREE_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct BNode BNode;
struct BNode {
  intptr_t key;
  BNode* left;
  BNode* right;
  BNode* parent;
  int8_t balance;
};

typedef int (*BTreeNodeKeyProc)(BNode* node, intptr_t key);
typedef int (*BTreeNodeNodeProc)(BNode* a, BNode* b);
typedef int (*BTreeActionProc)(BNode* node, intptr_t clientData);

typedef struct BTree {
  int length;
  BNode* root;
  BNode* curNode;
  int curPos; /* -1, 0 or +1 */
  int mode;   /* 0 to 4 */
  BTreeNodeKeyProc nodeKeyProc;
  BTreeNodeNodeProc nodeNodeProc;
} BTree;

/* Null when the allocator's failure procedure returns null (by default it raises "Ptr" 0). */
ZR_API BTree* BTREE_New(void);
ZR_API BTree* BTREE_NewSetMode(int mode);
ZR_API BTree* BTREE_SetMode(BTree* tree, int mode);
ZR_API void BTREE_Dispose(BTree* tree);

ZR_API BNode* BNODE_2First(BNode* node);
ZR_API BNode* BNODE_2Last(BNode* node);
ZR_API BNode* BNODE_2Next(BNode* node);
ZR_API BNode* BNODE_2Prev(BNode* node);
ZR_API BNode* BTREE_2First(const BTree* tree);
ZR_API BNode* BTREE_2Last(const BTree* tree);
ZR_API BNode* BTREE_2Nearest(const BTree* tree, int* position);

ZR_API BTree* BTREE_GotoElt(BTree* tree, BNode* node);
ZR_API BTree* BTREE_GotoFirst(BTree* tree);
ZR_API BTree* BTREE_GotoLast(BTree* tree);
ZR_API BTree* BTREE_GotoNext(BTree* tree);
ZR_API BTree* BTREE_GotoPrev(BTree* tree);

ZR_API BNode* BTREE_Find(BTree* tree, intptr_t key);
ZR_API BTree* BTREE_Insert(BTree* tree, BNode* node);
ZR_API BTree* BTREE_Extract(BTree* tree);
ZR_API int BTREE_PerfDS(BTree* tree, BTreeActionProc proc, intptr_t clientData);

ZR_END_DECLS

#endif
