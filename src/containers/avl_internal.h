// The AVL engine shared by the AVL tree (avl.h) and the binary tree (btree.h) families.
//
// Both families have a node of five fields (key, left, right, parent, balance) and a tree
// record that starts with length, root, curNode, curPos, mode and nodeKeyProc; they differ
// only in what mode 0 compares with. Everything here is a template over the tree record, so
// there is one search, one insertion, one extraction and one rebalancing for both.
#pragma once

#include <zrcore/str.h>
#include <zrcore/vstr.h>

#include <cstdint>
#include <type_traits>

namespace zr::avl {

template <class T>
using NodeOf = std::remove_pointer_t<decltype(T::root)>;

// ---- node walks ----

template <class N>
inline N* FirstLeaf(N* n) {
  if (n)
    while (n->left) n = n->left;
  return n;
}

template <class N>
inline N* LastLeaf(N* n) {
  if (n)
    while (n->right) n = n->right;
  return n;
}

template <class N>
inline N* Next(N* n) {
  if (!n) return nullptr;
  if (n->right) return FirstLeaf(n->right);
  N* p = n->parent;
  while (p && p->right == n) {
    n = p;
    p = p->parent;
  }
  return p;
}

template <class N>
inline N* Prev(N* n) {
  if (!n) return nullptr;
  if (n->left) return LastLeaf(n->left);
  N* p = n->parent;
  while (p && p->left == n) {
    n = p;
    p = p->parent;
  }
  return p;
}

// ---- cursor moves ----

template <class T>
inline void SetCursor(T* t, NodeOf<T>* n, int pos) {
  t->curNode = n;
  t->curPos = pos;
}

template <class T>
inline void GoFirst(T* t) {
  NodeOf<T>* n = FirstLeaf(t->root);
  SetCursor(t, n, n ? 0 : -1);
}

template <class T>
inline void GoLast(T* t) {
  NodeOf<T>* n = LastLeaf(t->root);
  SetCursor(t, n, n ? 0 : 1);
}

// Off a node the cursor stays where it is.
template <class T>
inline void GoNext(T* t) {
  if (t->curPos != 0 || !t->curNode) return;
  NodeOf<T>* n = Next(t->curNode);
  SetCursor(t, n, n ? 0 : 1);
}

template <class T>
inline void GoPrev(T* t) {
  if (t->curPos != 0 || !t->curNode) return;
  NodeOf<T>* n = Prev(t->curNode);
  SetCursor(t, n, n ? 0 : -1);
}

template <class T>
inline NodeOf<T>* Nearest(const T* t, int* position) {
  if (position) *position = t->curPos;
  return t->curNode;
}

// ---- search ----

// From the root: stop at the first equal node, or at the node a missing key would hang from.
// cmp(node, key) is +1 when the node sorts after the key. Kept inline so that each comparison
// is a direct call in the caller's loop.
template <class T, class Cmp>
__attribute__((always_inline)) inline NodeOf<T>* Search(T* t, intptr_t key, Cmp cmp) {
  NodeOf<T>* n = t->root;
  if (!n) return nullptr;
  for (;;) {
    int c = cmp(n, key);
    if (c == 0) {
      SetCursor(t, n, 0);
      return n;
    }
    NodeOf<T>* child = c > 0 ? n->left : n->right;
    if (!child) {
      SetCursor(t, n, c > 0 ? -1 : 1);
      return nullptr;
    }
    n = child;
  }
}

inline const char* KeyText(intptr_t key) {
  return reinterpret_cast<const char*>(key);
}
inline const char* VStrText(intptr_t key) {
  return VSTR_GetStr(reinterpret_cast<const VStr*>(key));
}

// The comparison of the tree's mode. Mode 0 of a tree record with a keyKeyProc field uses it
// when set; otherwise mode 0 is the node-key procedure.
template <class T>
inline NodeOf<T>* Find(T* t, intptr_t key) {
  using N = NodeOf<T>;
  switch (t->mode) {
    case 0:
      if constexpr (requires { t->keyKeyProc; }) {
        if (auto proc = t->keyKeyProc)
          return Search(t, key, [proc](N* n, intptr_t k) { return proc(n->key, k); });
      }
      if (auto proc = t->nodeKeyProc)
        return Search(t, key, [proc](N* n, intptr_t k) { return proc(n, k); });
      return nullptr;
    case 1:
      return Search(t, key, [](N* n, intptr_t k) { return STR_Cmp(KeyText(n->key), KeyText(k)); });
    case 2:
      return Search(t, key, [](N* n, intptr_t k) { return STR_ICmp(KeyText(n->key), KeyText(k)); });
    case 3:
      return Search(t, key, [](N* n, intptr_t k) { return STR_Cmp(VStrText(n->key), KeyText(k)); });
    case 4:
      return Search(t, key,
                    [](N* n, intptr_t k) { return STR_ICmp(VStrText(n->key), KeyText(k)); });
    default:
      return nullptr;
  }
}

// ---- rebalancing ----

template <class N>
inline N*& Child(N* n, int side) {
  return side < 0 ? n->left : n->right;
}

template <class N>
inline void SetParent(N* child, N* parent) {
  if (child) child->parent = parent;
}

// nw takes old's place under old's parent (or as the root).
template <class T, class N>
inline void Replace(T* t, N* old, N* nw) {
  N* p = old->parent;
  SetParent(nw, p);
  if (!p)
    t->root = nw;
  else if (p->left == old)
    p->left = nw;
  else
    p->right = nw;
}

// K, p's child on side b, rises above p. Balances are the caller's.
template <class T, class N>
inline void RotateSingle(T* t, N* p, N* k, int b) {
  Replace(t, p, k);
  N* inner = Child(k, -b);
  Child(p, b) = inner;
  SetParent(inner, p);
  Child(k, -b) = p;
  p->parent = k;
}

// G, the inner child of k (p's child on side b), rises above both. The balances that follow
// are the same after an insertion and after an extraction. Returns G.
template <class T, class N>
inline N* RotateDouble(T* t, N* p, N* k, int b) {
  N* g = Child(k, -b);
  int h = g->balance;
  Replace(t, p, g);
  N* outer = Child(g, -b);
  N* inner = Child(g, b);
  Child(p, b) = outer;
  SetParent(outer, p);
  Child(k, -b) = inner;
  SetParent(inner, k);
  Child(g, -b) = p;
  p->parent = g;
  Child(g, b) = k;
  k->parent = g;
  g->balance = 0;
  p->balance = static_cast<int8_t>(h == b ? -b : 0);
  k->balance = static_cast<int8_t>(h == -b ? b : 0);
  return g;
}

// After n was linked as a leaf: at most one rotation.
template <class T, class N>
inline void RetraceInsert(T* t, N* n) {
  N* child = n;
  N* p = n->parent;
  while (p) {
    int side = p->left == child ? -1 : 1;
    if (p->balance == 0) {
      p->balance = static_cast<int8_t>(side);
      child = p;
      p = p->parent;
      continue;
    }
    if (p->balance != side) {  // arrived on the lighter side
      p->balance = 0;
      return;
    }
    if (child->balance == side) {
      RotateSingle(t, p, child, side);
      p->balance = 0;
      child->balance = 0;
    } else {
      RotateDouble(t, p, child, side);
    }
    return;
  }
}

// Side s of n lost a level (s = -1 left, +1 right, 0 the whole subtree of n did).
template <class T, class N>
inline void RetraceExtract(T* t, N* n, int s) {
  while (n) {
    if (s == 0) {
      N* p = n->parent;
      if (!p) return;
      s = p->right == n ? 1 : -1;
      n = p;
      continue;
    }
    int old = n->balance;
    if (old == s) {
      n->balance = 0;
      s = 0;
      continue;
    }
    if (old == 0) {
      n->balance = static_cast<int8_t>(-s);
      return;
    }
    N* h = Child(n, old);
    int hb = h->balance;
    if (hb == s) {
      n = RotateDouble(t, n, h, old);
      s = 0;
      continue;
    }
    RotateSingle(t, n, h, old);
    if (hb == 0) {  // the height did not change
      h->balance = static_cast<int8_t>(s);
      n->balance = static_cast<int8_t>(old);
      return;
    }
    h->balance = 0;
    n->balance = 0;
    n = h;
    s = 0;
  }
}

// ---- insertion and extraction at the cursor ----

// Links n where the last search missed. On a node, with a null node in a non-empty tree, or
// where the named child is already taken (a stale cursor), nothing happens.
template <class T>
inline void InsertAtCursor(T* t, NodeOf<T>* n) {
  using N = NodeOf<T>;
  if (t->curPos == 0) return;
  N* p = t->curNode;
  if (p) {
    N*& slot = Child(p, t->curPos);
    if (slot) return;
    slot = n;
  } else {
    if (t->root) return;
    t->root = n;
  }
  n->parent = p;
  n->left = nullptr;
  n->right = nullptr;
  n->balance = 0;
  SetCursor(t, n, 0);
  t->length++;
  RetraceInsert(t, n);
}

// Unlinks the cursor node; its in-order successor, if any, takes its place and balance.
template <class T>
inline void ExtractAtCursor(T* t) {
  using N = NodeOf<T>;
  N* x = t->curNode;
  if (t->curPos != 0 || !x) return;
  N* from;
  int side;
  if (N* s = x->right) {
    if (!s->left) {
      s->left = x->left;
      SetParent(s->left, s);
      Replace(t, x, s);
      s->balance = x->balance;
      from = s;
      side = 1;
    } else {
      s = FirstLeaf(s->left);
      N* q = s->parent;
      q->left = s->right;
      SetParent(q->left, q);
      s->left = x->left;
      SetParent(s->left, s);
      s->right = x->right;
      SetParent(s->right, s);
      Replace(t, x, s);
      s->balance = x->balance;
      from = q;
      side = -1;
    }
  } else {
    from = x->parent;
    side = from && from->right == x ? 1 : -1;
    Replace(t, x, x->left);
  }
  x->left = nullptr;
  x->right = nullptr;
  x->parent = nullptr;
  x->balance = 0;
  SetCursor(t, static_cast<N*>(nullptr), 1);
  t->length--;
  RetraceExtract(t, from, side);
}

// ---- walk ----

// In order, by successor links (the same order as the recursive walk, without the stack).
template <class T, class Proc>
inline int Walk(T* t, Proc proc, intptr_t clientData) {
  for (NodeOf<T>* n = FirstLeaf(t->root); n; n = Next(n)) {
    int r = proc(n, clientData);
    if (r != 1) return r;
  }
  return 1;
}

}  // namespace zr::avl
