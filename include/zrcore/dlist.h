/* Doubly linked lists of client records, with a cursor and a stack of saved cursors.
 *
 * The list is intrusive: a client record begins with the DListNode fields and may extend
 * them. The list links and unlinks records and never allocates or frees them.
 *
 * A null cursor stands for "no node" (before the first or after the last). Moves whose target
 * is absent are defined no-ops: DLIST_GotoIndex outside 0 to count - 1, DLIST_Extract with a
 * null cursor and DLIST_Restore with an empty stack leave the list unchanged. */
#ifndef ZRCORE_DLIST_H
#define ZRCORE_DLIST_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct DListNode {
  intptr_t client; /* left to the client */
  struct DListNode* next;
  struct DListNode* prev;
} DListNode;

/* One saved cursor on the stack. */
typedef struct DListSaved {
  struct DListSaved* below;
  DListNode* cursor;
} DListSaved;

typedef struct DList {
  DListNode* first; /* null when empty */
  DListNode* last;
  int count;         /* number of linked nodes */
  DListSaved* saved; /* top of the saved cursors, null when empty */
  DListNode* cursor; /* current node, null for none */
} DList;

ZR_API DList* DLIST_New(void);
/* A zero-filled record of the given size (at least a DList) for records that begin with the
 * list fields. */
ZR_API void* DLIST_NewSizeOf(int size);
/* Frees the record and its saved cursors; linked nodes are left alone. */
ZR_API void DLIST_Dispose(DList* list);
/* Links the node before the cursor node, or at the end when the cursor is null; the cursor
 * becomes the node. */
ZR_API DList* DLIST_Insert(DList* list, DListNode* node);
/* Unlinks the cursor node (its links are cleared); the cursor moves to the node after it. */
ZR_API DList* DLIST_Extract(DList* list);
ZR_API DList* DLIST_GotoNil(DList* list);
ZR_API DList* DLIST_GotoFirst(DList* list);
ZR_API DList* DLIST_GotoLast(DList* list);
/* From a null cursor these go to the first / last node. */
ZR_API DList* DLIST_GotoNext(DList* list);
ZR_API DList* DLIST_GotoPrev(DList* list);
ZR_API DList* DLIST_GotoElt(DList* list, DListNode* node);
/* Position counted from 0, -1 when the node is not in the list. */
ZR_API int DLIST_Link2Index(const DList* list, const DListNode* node);
ZR_API DList* DLIST_GotoIndex(DList* list, int index);
/* Null, and no cursor saved, when the allocator's failure procedure gives no block instead of
 * raising ("Ptr" 0 by default); DLIST_New and DLIST_NewSizeOf give null then too. */
ZR_API DList* DLIST_Backup(DList* list);
ZR_API void DLIST_Restore(DList* list);

ZR_END_DECLS

#endif
