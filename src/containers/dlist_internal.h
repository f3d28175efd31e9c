// Chain and cursor-stack helpers shared by the list and the tree modules.
//
// An owner (a list record, or a tree node as the parent of its children) has the fields
// first, last, count and cursor; its nodes have next and prev. A saved-cursor record has
// below and cursor. Only allocation of saved-cursor records can raise, and it happens before
// anything changes.
#pragma once

#include <zrcore/ptr.h>

namespace zrchain {

// Links n before `at`, or at the end when `at` is null.
template <class Owner, class Node>
inline void LinkBefore(Owner* owner, Node* at, Node* n) {
  n->next = at;
  n->prev = at ? at->prev : owner->last;
  if (n->prev)
    n->prev->next = n;
  else
    owner->first = n;
  if (at)
    at->prev = n;
  else
    owner->last = n;
  owner->count++;
}

// Unlinks n, clears its links and returns the node that followed it.
template <class Owner, class Node>
inline Node* Unlink(Owner* owner, Node* n) {
  Node* after = n->next;
  if (n->prev)
    n->prev->next = after;
  else
    owner->first = after;
  if (after)
    after->prev = n->prev;
  else
    owner->last = n->prev;
  n->next = nullptr;
  n->prev = nullptr;
  owner->count--;
  return after;
}

template <class Owner, class Node>
inline int IndexOf(const Owner* owner, const Node* n) {
  int i = 0;
  for (const Node* p = owner->first; p; p = p->next, i++)
    if (p == n) return i;
  return -1;
}

// The node at position i, walking from the nearer end; null outside 0 to count - 1.
template <class Owner>
inline auto AtIndex(const Owner* owner, int i) -> decltype(owner->first) {
  if (i < 0 || i >= owner->count) return nullptr;
  auto p = owner->first;
  if (i < owner->count / 2) {
    while (i-- > 0) p = p->next;
  } else {
    p = owner->last;
    for (int k = owner->count - 1; k > i; k--) p = p->prev;
  }
  return p;
}

// False, and the stack unchanged, when the allocator's failure procedure gives no block.
template <class Saved, class Node>
inline bool Push(Saved** top, Node* cursor) {
  Saved* s = static_cast<Saved*>(PTR_New(sizeof(Saved)));
  if (!s) return false;
  s->below = *top;
  s->cursor = cursor;
  *top = s;
  return true;
}

// Pops the top saved cursor into *cursor; false (and nothing changes) when the stack is empty.
template <class Saved, class Node>
inline bool Pop(Saved** top, Node** cursor) {
  Saved* s = *top;
  if (!s) return false;
  *cursor = s->cursor;
  *top = s->below;
  PTR_Dispose(s);
  return true;
}

template <class Saved>
inline void DropAll(Saved** top) {
  while (Saved* s = *top) {
    *top = s->below;
    PTR_Dispose(s);
  }
}

}  // namespace zrchain
