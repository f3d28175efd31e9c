/* Ordered trees of client records. Every node holds the doubly linked list of its children,
 * a cursor over them and a stack of saved cursors; following cursors from a root designates
 * the current node (DTREE_Current).
 *
 * The tree is intrusive: a client record begins with the DTreeNode fields and may extend
 * them. The module never allocates or frees nodes apart from DTREE_New, DTREE_NewSizeOf and
 * DTREE_Dispose.
 *
 * Moves whose target is absent are defined no-ops that leave every cursor unchanged:
 * DTREE_GotoIndex outside 0 to count - 1, DTREE_GotoChild and DTREE_GotoBranch with a node
 * that is not a child, DTREE_GotoNode with a node outside the root's tree, DTREE_Remove with a
 * null cursor, DTREE_Restore with an empty stack. */
#ifndef ZRCORE_DTREE_H
#define ZRCORE_DTREE_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct DTreeNode DTreeNode;

/* One saved cursor on a node's stack. */
typedef struct DTreeSaved {
  struct DTreeSaved* below;
  DTreeNode* cursor;
} DTreeSaved;

struct DTreeNode {
  DTreeNode* next;   /* next sibling */
  DTreeNode* prev;   /* previous sibling */
  DTreeNode* first;  /* first child */
  DTreeNode* last;   /* last child */
  DTreeNode* parent; /* null for a root or a detached node */
  DTreeSaved* saved; /* stack of saved cursors */
  DTreeNode* cursor; /* current child; null when the node itself is current at its level */
  int count;         /* number of children */
};

ZR_API DTreeNode* DTREE_New(void);
/* A zero-filled record of the given size, at least a DTreeNode. */
ZR_API void* DTREE_NewSizeOf(int size);
/* Frees the record and its saved cursors; children and siblings are left alone. */
ZR_API void DTREE_Dispose(DTreeNode* node);

/* Links the child before the cursor child, or last when the cursor is null; the cursor
 * becomes the child. */
ZR_API DTreeNode* DTREE_Add(DTreeNode* node, DTreeNode* child);
/* Unlinks the cursor child (it keeps its own children); the cursor moves to its next sibling. */
ZR_API DTreeNode* DTREE_Remove(DTreeNode* node);

ZR_API DTreeNode* DTREE_GoSelf(DTreeNode* node);
ZR_API DTreeNode* DTREE_GoNextBranch(DTreeNode* node);
ZR_API DTreeNode* DTREE_GoPrevBranch(DTreeNode* node);
/* As the Branch moves, then the new cursor child (if any) gets DTREE_GoSelf. */
ZR_API DTreeNode* DTREE_GoNextChild(DTreeNode* node);
ZR_API DTreeNode* DTREE_GoPrevChild(DTreeNode* node);
ZR_API DTreeNode* DTREE_GoFirstChild(DTreeNode* node);
ZR_API DTreeNode* DTREE_GoLastChild(DTreeNode* node);
/* The cursor becomes the child; the children up to it (it included) get DTREE_GoSelf. */
ZR_API DTreeNode* DTREE_GotoChild(DTreeNode* node, DTreeNode* child);
/* The cursor becomes the child; the child's own cursor is kept. */
ZR_API DTreeNode* DTREE_GotoBranch(DTreeNode* node, DTreeNode* child);
/* Makes the node current below the root. */
ZR_API DTreeNode* DTREE_GotoNode(DTreeNode* root, DTreeNode* node);
/* Pre-order steps from the current node; after the last node the root is current again.
 * DTREE_GoPrevNode walks the mirrored pre-order (children from last to first). */
ZR_API DTreeNode* DTREE_GoNextNode(DTreeNode* root);
ZR_API DTreeNode* DTREE_GoPrevNode(DTreeNode* root);

ZR_API DTreeNode* DTREE_Current(DTreeNode* node);
/* The first node along the cursor chain (the node included) without children; null when the
 * chain ends at a node that has children. */
ZR_API DTreeNode* DTREE_Leaf(DTreeNode* node);
ZR_API int DTREE_IsLeaf(const DTreeNode* node);
ZR_API int DTREE_DepthChild(const DTreeNode* node);
ZR_API int DTREE_DepthParent(const DTreeNode* node);
/* Position counted from 0, -1 when it is not a child. */
ZR_API int DTREE_Child2Index(const DTreeNode* node, const DTreeNode* child);
ZR_API DTreeNode* DTREE_GotoIndex(DTreeNode* node, int index);

/* Saves the cursor of the node and of every node down the cursor chain. Null, and nothing
 * saved, when the allocator's failure procedure gives no block instead of raising ("Ptr" 0 by
 * default); DTREE_New and DTREE_NewSizeOf give null then too. */
ZR_API DTreeNode* DTREE_Backup(DTreeNode* node);
/* Pops the node's saved cursor and, when it is a child, restores that child first. */
ZR_API void DTREE_Restore(DTreeNode* node);

ZR_END_DECLS

#endif
