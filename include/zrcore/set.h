/* Finite sets of ints kept as strictly ascending arrays, combined by merging.
 *
 * The same record holds the interval sets of iset.h. Combination flags: 2 selects elements
 * only in the first operand, 4 those only in the second, 8 those in both (14 union,
 * 8 intersection, 2 difference, 6 symmetric difference). Arrays passed in must be ascending
 * and distinct; they are not checked.
 *
 * Allocation failures are the checked allocator's (by default a raise of "Ptr" 0); an
 * operation that fails leaves its result set as it was. Under a failure procedure that
 * returns null, SET_New, SET_Clone and SET_EmptySet give null, and the other operations leave
 * the set unchanged (check the count when it matters). */
#ifndef ZRCORE_SET_H
#define ZRCORE_SET_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct IntSet {
  int alloc; /* ints the element block can hold */
  int count; /* ints in use */
  int* elts; /* element block, null while nothing was ever stored */
} IntSet;

#define SET_ONLY_FIRST 2
#define SET_ONLY_SECOND 4
#define SET_BOTH 8

ZR_API IntSet* SET_New(void);
ZR_API IntSet* SET_Clone(const IntSet* set);
ZR_API void SET_Dispose(IntSet* set);
/* A shared empty set, made on first use and never freed; callers must not change it. */
ZR_API IntSet* SET_EmptySet(void);
/* When the block is full it grows to count + 6 ints. */
ZR_API void SET_AddElt(IntSet* set, int element);
ZR_API void SET_RemoveElt(IntSet* set, int element);
ZR_API void SET_AddElts(IntSet* set, int n, const int* elements);
ZR_API void SET_RemoveElts(IntSet* set, int n, const int* elements);
ZR_API int SET_GetNumElts(const IntSet* set);
/* Empties the set and keeps its block. */
ZR_API void SET_Reset(IntSet* set);
ZR_API void SET_Copy(IntSet* destination, const IntSet* source);
/* Copies the first min(max, count) elements and returns how many were copied. */
ZR_API int SET_QueryElts(const IntSet* set, int max, int* out);
ZR_API void SET_SetElts(IntSet* set, int n, const int* elements);
ZR_API int SET_ContainsElt(const IntSet* set, int element);
ZR_API int SET_AreEqual(const IntSet* a, const IntSet* b);
/* The combination flags that have elements: 0 when both are empty. */
ZR_API int SET_MixGetPartSet(const IntSet* a, const IntSet* b);
/* out gets the elements the flags select; out may be a or b. */
ZR_API void SET_MixQueryParts(const IntSet* a, const IntSet* b, int flags, IntSet* out);

ZR_END_DECLS

#endif
