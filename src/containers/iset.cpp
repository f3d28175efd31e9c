// Interval sets: sorted boundaries of half-open intervals.
#include <zrcore/iset.h>

#include <algorithm>
#include <climits>

#include "containers/release_internal.h"
#include "containers/set_internal.h"

namespace {

constexpr int kAllFlags = SET_ONLY_FIRST | SET_ONLY_SECOND | SET_BOTH;

// Merges set with the caller's intervals into a fresh block that then replaces the set's: one
// allocation, so a failure leaves the set as it was.
void CombineWith(IntSet* set, int n, const int* boundaries, int flags) {
  IntSet view = zrset::View(2 * n, boundaries);
  ISET_MixQueryParts(set, &view, flags, set);
}

}  // namespace

IntSet* ISET_UniversalSet(void) {
  static IntSet* all;
  if (!all) {
    const int bounds[2] = {INT_MIN, INT_MAX};
    IntSet* s = SET_New();
    if (!s) return nullptr;
    zrrelease::OrRelease(
        "ISet", [&] { return (SET_SetElts(s, 2, bounds), s); }, [&] { SET_Dispose(s); });
    if (s->count != 2) {
      SET_Dispose(s);
      return nullptr;
    }
    all = s;
  }
  return all;
}

void ISET_AddIntervals(IntSet* set, int n, const int* boundaries) {
  CombineWith(set, n, boundaries, kAllFlags);
}

void ISET_RemoveIntervals(IntSet* set, int n, const int* boundaries) {
  CombineWith(set, n, boundaries, SET_ONLY_FIRST);
}

int ISET_QueryIntervals(const IntSet* set, int max, int* out) {
  int n = max > set->count / 2 ? set->count / 2 : max;
  return SET_QueryElts(set, 2 * n, out) / 2;
}

void ISET_SetIntervals(IntSet* set, int n, const int* boundaries) {
  SET_SetElts(set, 2 * n, boundaries);
}

int ISET_GetNumIntervals(const IntSet* set) {
  return set->count / 2;
}

int ISET_IsAll(const IntSet* set) {
  return set->count == 2 && set->elts[0] == INT_MIN && set->elts[1] == INT_MAX;
}

int ISET_GetMinElt(const IntSet* set) {
  return set->count ? set->elts[0] : INT_MAX;
}

int ISET_GetMaxElt(const IntSet* set) {
  return set->count ? set->elts[set->count - 1] : INT_MIN;
}

int ISET_ContainsElt(const IntSet* set, int x) {
  if (!set->count) return 0;
  // Inside when an odd number of boundaries lie at or below x.
  const int* p = std::upper_bound(set->elts, set->elts + set->count, x);
  return static_cast<int>(p - set->elts) & 1;
}

void ISET_QueryComplement(const IntSet* set, IntSet* out) {
  if (!set->count) {
    if (const IntSet* all = ISET_UniversalSet()) SET_Copy(out, all);
    return;
  }
  zrset::Produce(out, set->count + 2, out == set, [&](int* result) {
    const int* b = set->elts;
    int from = 0, to = set->count, n = 0;
    if (b[0] == INT_MIN)
      from++;
    else
      result[n++] = INT_MIN;
    bool endsAtMax = b[to - 1] == INT_MAX;
    if (endsAtMax) to--;
    for (int i = from; i < to; i++) result[n++] = b[i];
    if (!endsAtMax) result[n++] = INT_MAX;
    return n;
  });
}

void ISET_MixQueryParts(const IntSet* a, const IntSet* b, int flags, IntSet* out) {
  // A boundary is kept where the selection of the point changes: membership in each operand
  // flips at each of its boundaries.
  zrset::Produce(out, a->count + b->count, out == a || out == b, [&](int* result) {
    int n = 0;
    bool inA = false, inB = false;
    zrset::WalkUnion(a, b, [&](int v, bool x, bool y) {
      bool before = flags & zrset::Part(inA, inB);
      inA ^= x;
      inB ^= y;
      if (before != static_cast<bool>(flags & zrset::Part(inA, inB))) result[n++] = v;
    });
    return n;
  });
}

int ISET_MixGetPartSet(const IntSet* a, const IntSet* b) {
  // Each stretch from one boundary to the next is non-empty and has one membership state.
  int parts = 0;
  bool inA = false, inB = false;
  zrset::WalkUnion(a, b, [&](int, bool x, bool y) {
    inA ^= x;
    inB ^= y;
    parts |= zrset::Part(inA, inB);
  });
  return parts;
}

int ISET_ContainsIntervals(const IntSet* set, int n, const int* boundaries) {
  IntSet view = zrset::View(2 * n, boundaries);
  return (ISET_MixGetPartSet(&view, set) & SET_ONLY_FIRST) == 0;
}
