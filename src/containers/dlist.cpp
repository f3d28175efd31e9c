// Doubly linked lists with a cursor and saved cursors.
#include <zrcore/dlist.h>
#include <zrcore/ptr.h>

#include "containers/dlist_internal.h"

DList* DLIST_New(void) {
  // No field is set here: an empty list (null ends and cursor, count 0) relies on PTR_New giving
  // zeroed memory.
  return static_cast<DList*>(PTR_New(sizeof(DList)));
}

void* DLIST_NewSizeOf(int size) {
  // A smaller record would be overrun as soon as it is used as a list.
  unsigned n = size < static_cast<int>(sizeof(DList)) ? sizeof(DList) : static_cast<unsigned>(size);
  return PTR_New(n);
}

// Drops the saved-cursor records, which only the list can reach, before the list itself. The nodes
// stay with the caller.
void DLIST_Dispose(DList* list) {
  zrchain::DropAll(&list->saved);
  PTR_Dispose(list);
}

// With the cursor on B in A, B, inserting N gives A, N, B; a null cursor appends. The cursor ends
// on N, so repeated inserts build the list backwards.
DList* DLIST_Insert(DList* list, DListNode* node) {
  zrchain::LinkBefore(list, list->cursor, node);
  list->cursor = node;
  return list;
}

// The cursor moves to the follower, or to null after the last node. The node is not freed.
DList* DLIST_Extract(DList* list) {
  if (list->cursor) list->cursor = zrchain::Unlink(list, list->cursor);
  return list;
}

DList* DLIST_GotoNil(DList* list) {
  list->cursor = nullptr;
  return list;
}

DList* DLIST_GotoFirst(DList* list) {
  list->cursor = list->first;
  return list;
}

DList* DLIST_GotoLast(DList* list) {
  list->cursor = list->last;
  return list;
}

// Null acts as a position between last and first, so stepping on from it wraps around.
DList* DLIST_GotoNext(DList* list) {
  list->cursor = list->cursor ? list->cursor->next : list->first;
  return list;
}

DList* DLIST_GotoPrev(DList* list) {
  list->cursor = list->cursor ? list->cursor->prev : list->last;
  return list;
}

DList* DLIST_GotoElt(DList* list, DListNode* node) {
  list->cursor = node;
  return list;
}

int DLIST_Link2Index(const DList* list, const DListNode* node) {
  return zrchain::IndexOf(list, node);
}

DList* DLIST_GotoIndex(DList* list, int index) {
  if (DListNode* n = zrchain::AtIndex(list, index)) list->cursor = n;
  return list;
}

DList* DLIST_Backup(DList* list) {
  return zrchain::Push(&list->saved, list->cursor) ? list : nullptr;
}

// Saved cursors are plain pointers, so the saved node must still be in the list.
void DLIST_Restore(DList* list) {
  zrchain::Pop(&list->saved, &list->cursor);
}
