/* Interval sets: unions of half-open int intervals [start, end), kept in an IntSet as an even
 * number of strictly ascending boundaries. Records are made and freed with the SET_
 * operations. The universal set is [-2147483648, 2147483647); the largest int is never a
 * member. Boundary arrays passed in hold 2n ascending values for n intervals; they are not
 * checked. Allocation failures behave as in set.h; ISET_UniversalSet is null while it could
 * not be made. */
#ifndef ZRCORE_ISET_H
#define ZRCORE_ISET_H

#include <zrcore/set.h>

ZR_BEGIN_DECLS

/* A shared universal set, made on first use and never freed; callers must not change it. */
ZR_API IntSet* ISET_UniversalSet(void);
ZR_API void ISET_AddIntervals(IntSet* set, int n, const int* boundaries);
ZR_API void ISET_RemoveIntervals(IntSet* set, int n, const int* boundaries);
/* Copies the first min(2 * max, count) boundaries and returns the number of intervals copied. */
ZR_API int ISET_QueryIntervals(const IntSet* set, int max, int* out);
ZR_API void ISET_SetIntervals(IntSet* set, int n, const int* boundaries);
ZR_API int ISET_GetNumIntervals(const IntSet* set);
ZR_API int ISET_IsAll(const IntSet* set);
/* First boundary, 2147483647 when empty. */
ZR_API int ISET_GetMinElt(const IntSet* set);
/* Last boundary (the exclusive end), -2147483648 when empty. */
ZR_API int ISET_GetMaxElt(const IntSet* set);
ZR_API int ISET_ContainsElt(const IntSet* set, int x);
/* out gets the complement within the universal set; out may be the set. */
ZR_API void ISET_QueryComplement(const IntSet* set, IntSet* out);
/* out gets the points the combination flags select; out may be a or b. */
ZR_API void ISET_MixQueryParts(const IntSet* a, const IntSet* b, int flags, IntSet* out);
/* The combination flags that have points, as SET_MixGetPartSet: 2 for points only in a, 4
 * only in b, 8 in both; 0 when both are empty. */
ZR_API int ISET_MixGetPartSet(const IntSet* a, const IntSet* b);
/* 1 when the n intervals have no point outside the set (always for n = 0). */
ZR_API int ISET_ContainsIntervals(const IntSet* set, int n, const int* boundaries);

ZR_END_DECLS

#endif
