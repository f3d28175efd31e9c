// Sets of ints as sorted arrays.
#include <zrcore/set.h>

#include <algorithm>
#include <cstring>

#include "containers/release_internal.h"
#include "containers/set_internal.h"

namespace zrset {

// Stores each set as one block of ascending, distinct ints, so lookups are binary searches and
// combinations are single merges of two arrays. Single insertions and removals shift the tail in
// place; bulk ones wrap the caller's array as a set and go through SET_MixQueryParts. The order is
// relied on rather than checked, so whatever writes the elements must keep it.
bool Reserve(IntSet* set, int n) {
  if (set->alloc >= n) return true;
  auto* elts = static_cast<int*>(PTR_SetSize(set->elts, n * sizeof(int)));
  if (!elts) return false;
  set->elts = elts;
  set->alloc = n;
  return true;
}

}  // namespace zrset

namespace {

// Room by which a full block grows on a single insertion.
constexpr int kAddStep = 6;

// Gives the end pointer when every element is smaller, so callers test for the end before reading
// through it.
const int* LowerBound(const IntSet* set, int element) {
  return std::lower_bound(set->elts, set->elts + set->count, element);
}

}  // namespace

IntSet* SET_New(void) {
  return static_cast<IntSet*>(PTR_New(sizeof(IntSet)));
}

IntSet* SET_Clone(const IntSet* set) {
  IntSet* copy = SET_New();
  if (!copy || set->count == 0) return copy;
  int* elts = zrrelease::OrRelease(
      "Set", [&] { return static_cast<int*>(PTR_New(set->count * sizeof(int))); },
      [&] { PTR_Dispose(copy); });
  if (!elts) {
    PTR_Dispose(copy);
    return nullptr;
  }
  std::memcpy(elts, set->elts, set->count * sizeof(int));
  *copy = IntSet{set->count, set->count, elts};
  return copy;
}

void SET_Dispose(IntSet* set) {
  if (set->elts) PTR_Dispose(set->elts);
  PTR_Dispose(set);
}

// One shared set, made on first use and kept in the static; disposing it would leave that pointer
// dangling.
IntSet* SET_EmptySet(void) {
  static IntSet* empty;
  if (!empty) empty = SET_New();
  return empty;
}

void SET_AddElt(IntSet* set, int element) {
  int at = 0;
  if (set->count) {
    const int* p = LowerBound(set, element);
    if (p != set->elts + set->count && *p == element) return;
    // Kept as an index because Reserve may move the block. Adding 7 to {2, 5, 9} gives 2, and one
    // int moves up.
    at = static_cast<int>(p - set->elts);
  }
  if (set->count == set->alloc && !zrset::Reserve(set, set->count + kAddStep)) return;
  std::memmove(set->elts + at + 1, set->elts + at, (set->count - at) * sizeof(int));
  set->elts[at] = element;
  set->count++;
}

void SET_RemoveElt(IntSet* set, int element) {
  if (!set->count) return;
  const int* p = LowerBound(set, element);
  if (p == set->elts + set->count || *p != element) return;
  int at = static_cast<int>(p - set->elts);
  std::memmove(set->elts + at, set->elts + at + 1, (set->count - at - 1) * sizeof(int));
  set->count--;
}

// The elements must be ascending and distinct, as the merge does not sort them. Passing set as the
// output too makes Produce build the union in a fresh block.
void SET_AddElts(IntSet* set, int n, const int* elements) {
  IntSet view = zrset::View(n, elements);
  SET_MixQueryParts(set, &view, SET_ONLY_FIRST | SET_ONLY_SECOND | SET_BOTH, set);
}

void SET_RemoveElts(IntSet* set, int n, const int* elements) {
  IntSet view = zrset::View(n, elements);
  SET_MixQueryParts(set, &view, SET_ONLY_FIRST, set);
}

int SET_GetNumElts(const IntSet* set) {
  return set->count;
}

void SET_Reset(IntSet* set) {
  set->count = 0;
}

void SET_Copy(IntSet* destination, const IntSet* source) {
  if (destination == source) return;
  SET_SetElts(destination, source->count, source->elts);
}

int SET_QueryElts(const IntSet* set, int max, int* out) {
  int n = std::max(0, std::min(max, set->count));
  if (n) std::memcpy(out, set->elts, n * sizeof(int));
  return n;
}

// Copies the elements as they come, so they must already be ascending and distinct.
void SET_SetElts(IntSet* set, int n, const int* elements) {
  if (!zrset::Reserve(set, n)) return;
  if (n) std::memmove(set->elts, elements, n * sizeof(int));
  set->count = n;
}

int SET_ContainsElt(const IntSet* set, int element) {
  if (!set->count) return 0;
  const int* p = LowerBound(set, element);
  return p != set->elts + set->count && *p == element;
}

int SET_AreEqual(const IntSet* a, const IntSet* b) {
  return a->count == b->count &&
         (a->count == 0 || std::memcmp(a->elts, b->elts, a->count * sizeof(int)) == 0);
}

// For {1, 2} and {2, 3} all three flags are returned; for two equal, nonempty sets only SET_BOTH,
// and for two empty ones 0.
int SET_MixGetPartSet(const IntSet* a, const IntSet* b) {
  int parts = 0;
  zrset::WalkUnion(a, b, [&](int, bool x, bool y) { parts |= zrset::Part(x, y); });
  return parts;
}

void SET_MixQueryParts(const IntSet* a, const IntSet* b, int flags, IntSet* out) {
  // The summed counts are the most a union can need. With {1, 4} and {4, 6}, SET_ONLY_FIRST writes
  // just 1.
  zrset::Produce(out, a->count + b->count, out == a || out == b, [&](int* result) {
    int n = 0;
    zrset::WalkUnion(a, b, [&](int v, bool x, bool y) {
      if (flags & zrset::Part(x, y)) result[n++] = v;
    });
    return n;
  });
}
