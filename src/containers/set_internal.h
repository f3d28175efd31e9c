// Merging helpers shared by sets and interval sets.
#pragma once

#include <zrcore/ptr.h>
#include <zrcore/set.h>

namespace zrset {

// Grows the block to exactly n ints when it holds fewer; false, and the set unchanged, when
// the allocator's failure procedure gives no block.
bool Reserve(IntSet* set, int n);

// The combination flag of a point that is in a (x) and in b (y).
constexpr int Part(bool x, bool y) {
  return x ? (y ? SET_BOTH : SET_ONLY_FIRST) : (y ? SET_ONLY_SECOND : 0);
}

// Walks the union of two ascending arrays in order: visit(value, in a, in b).
template <class Visit>
void WalkUnion(const IntSet* a, const IntSet* b, Visit&& visit) {
  const int* pa = a->elts;
  const int* pb = b->elts;
  int i = 0, j = 0;
  while (i < a->count || j < b->count) {
    if (j >= b->count || (i < a->count && pa[i] < pb[j]))
      visit(pa[i++], true, false);
    else if (i >= a->count || pb[j] < pa[i])
      visit(pb[j++], false, true);
    else {
      visit(pa[i], true, true);
      i++, j++;
    }
  }
}

// Fills out with at most `room` ints through fill(buffer) -> count. When out is also an
// operand (alias), the result goes to a fresh block first so the operands stay intact. Out is
// left as it was when the room cannot be had.
template <class Fill>
void Produce(IntSet* out, int room, bool alias, Fill&& fill) {
  if (!alias) {
    if (Reserve(out, room)) out->count = fill(out->elts);
    return;
  }
  int* block = room ? static_cast<int*>(PTR_New(room * sizeof(int))) : nullptr;
  if (room && !block) return;
  int n = fill(block);
  if (out->elts) PTR_Dispose(out->elts);
  out->elts = block;
  out->alloc = room;
  out->count = n;
}

// A read-only view of a caller's array as a set, for merging without a copy.
inline IntSet View(int n, const int* elements) {
  return IntSet{n, n, const_cast<int*>(elements)};
}

}  // namespace zrset
