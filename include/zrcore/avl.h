/* AVL trees: intrusive height-balanced search trees with parent links and a cursor.
 *
 * The client owns the records; each begins with the five fields of AvlNode (in that order)
 * and may add its own fields after them. The tree links and unlinks them and never frees them.
 * A search leaves the cursor where a missing key belongs, so a caller finds first and then
 * inserts at the cursor without a second search.
 *
 * The cursor is (curNode, curPos):
 *   (node, 0)   on that node
 *   (node, -1)  a missing key belongs just before node, as its new left child
 *   (node, +1)  a missing key belongs just after node, as its new right child
 *   (null, -1)  before the first node (new tree, or moved off the start)
 *   (null, +1)  after the last node (moved off the end, and after every extraction)
 *
 * Modes (how a node's key is compared with a searched key):
 *   0  client values: keyKeyProc(node's key, key) when set, else nodeKeyProc(node, key)
 *   1  NUL-terminated strings, STR_Cmp        2  the same with STR_ICmp
 *   3  node keys are value strings (VStr *), searched keys plain strings, STR_Cmp
 *   4  the same with STR_ICmp
 * Every comparison returns exactly -1, 0 or +1: +1 when the node's key sorts after the key.
 *
 * Moves outside the domain are defined no-ops:
 *   - a search in a mode other than 0 to 4, or in mode 0 with neither procedure set, returns
 *     null and leaves the cursor as it was;
 *   - AVL_TreeGoNextNode / AVL_TreeGoPrevNode / AVL_TreeCurExtractNode with the cursor not on
 *     a node leave tree and cursor unchanged;
 *   - AVL_TreeCurInsertNode does nothing when the cursor is on a node (the key is present),
 *     when its node is null in a non-empty tree, or when the child it names is already taken
 *     (a stale cursor or position record); AVL_TreeInsertNode with a null record does nothing;
 *   - the node walks return null for a null node.
 */
#ifndef ZRCORE_AVL_H
#define ZRCORE_AVL_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct AvlNode AvlNode;
struct AvlNode {
  intptr_t key;    /* client value, string or value string, by the tree's mode */
  AvlNode* left;   /* keys that sort before */
  AvlNode* right;  /* keys that sort after */
  AvlNode* parent; /* null at the root */
  int8_t balance;  /* height of right minus height of left: -1, 0 or +1 */
};

typedef int (*AvlNodeKeyProc)(AvlNode* node, intptr_t key);
typedef int (*AvlKeyKeyProc)(intptr_t nodeKey, intptr_t key);
/* Walk procedure: 1 goes on, any other value stops the walk and is returned. */
typedef int (*AvlActionProc)(AvlNode* node, intptr_t clientData);

typedef struct AvlTree {
  int length;                 /* linked nodes */
  AvlNode* root;              /* null when empty */
  AvlNode* curNode;           /* cursor node */
  int curPos;                 /* cursor position: -1, 0 or +1 */
  int mode;                   /* 0 to 4 */
  AvlNodeKeyProc nodeKeyProc; /* mode 0 without keyKeyProc; clients set it directly */
  AvlKeyKeyProc keyKeyProc;   /* mode 0 when non-null */
} AvlTree;

/* A copy of the cursor, from AVL_TreeLookupKey for AVL_TreeInsertNode. */
typedef struct AvlPosition {
  AvlNode* node;
  int position;
} AvlPosition;

/* The allocating operations raise the checked allocator's failure ("Ptr" 0 by default), or
 * give null when its failure procedure returns null. */
ZR_API AvlTree* AVL_TreeNew(void);
ZR_API AvlTree* AVL_TreeNewSetMode(int mode);
ZR_API AvlTree* AVL_TreeNewSetCmpProc(AvlKeyKeyProc proc);
/* Does not reorder the nodes already linked. */
ZR_API AvlTree* AVL_TreeSetMode(AvlTree* tree, int mode);
/* Frees the tree record only; the nodes stay the client's. */
ZR_API void AVL_TreeDispose(AvlTree* tree);

/* A zero-filled bare node (PTR_New; the client frees it with PTR_Dispose). */
ZR_API AvlNode* AVL_NodeNewSetKey(intptr_t key);
/* Clears the five node fields of a client record and stores the key. */
ZR_API AvlNode* AVL_NodeInitSetKey(AvlNode* node, intptr_t key);

ZR_API int AVL_TreeGetLen(const AvlTree* tree);
ZR_API AvlNode* AVL_NodeGetFirstLeaf(AvlNode* node);
ZR_API AvlNode* AVL_NodeGetLastLeaf(AvlNode* node);
ZR_API AvlNode* AVL_NodeGetNext(AvlNode* node);
ZR_API AvlNode* AVL_NodeGetPrev(AvlNode* node);
ZR_API AvlNode* AVL_TreeGetFirstNode(const AvlTree* tree);
ZR_API AvlNode* AVL_TreeGetLastNode(const AvlTree* tree);

/* The cursor node when the cursor is on it, else null. */
ZR_API AvlNode* AVL_TreeCurGetNode(const AvlTree* tree);
/* The cursor node whatever the position (may be null); the position through *position. */
ZR_API AvlNode* AVL_TreeCurGetNearestNode(const AvlTree* tree, int* position);
ZR_API AvlTree* AVL_TreeGoNode(AvlTree* tree, AvlNode* node);
ZR_API AvlTree* AVL_TreeGoFirstNode(AvlTree* tree);
ZR_API AvlTree* AVL_TreeGoLastNode(AvlTree* tree);
ZR_API AvlTree* AVL_TreeGoNextNode(AvlTree* tree);
ZR_API AvlTree* AVL_TreeGoPrevNode(AvlTree* tree);

/* Searches from the root and sets the cursor; the first equal node met, or null. */
ZR_API AvlNode* AVL_TreeCurFindKey(AvlTree* tree, intptr_t key);
/* The same; an absent key raises module "Avl" message 0 (the cursor as the search left it). */
ZR_API AvlNode* AVL_TreeCurFindKeyKey(AvlTree* tree, intptr_t key);
/* The same as AVL_TreeCurFindKey, and copies the cursor into *position when given. */
ZR_API AvlNode* AVL_TreeLookupKey(AvlTree* tree, intptr_t key, AvlPosition* position);

/* Links node at the cursor left by a search that missed; cursor := (node, 0). */
ZR_API void AVL_TreeCurInsertNode(AvlTree* tree, AvlNode* node);
ZR_API void AVL_TreeInsertNode(AvlTree* tree, AvlNode* node, const AvlPosition* position);
/* Unlinks the cursor node and clears its links; cursor := (null, +1). */
ZR_API void AVL_TreeCurExtractNode(AvlTree* tree);
ZR_API void AVL_TreeExtractNode(AvlTree* tree, AvlNode* node);

/* In-order walk; returns 1 when it completes, else the value that stopped it. The procedure
 * must not link or unlink nodes of this tree. */
ZR_API int AVL_TreePropagateActionDS(AvlTree* tree, AvlActionProc proc, intptr_t clientData);

ZR_END_DECLS

#endif
