/* Dynamic arrays: a three-field record whose first buffer lies inline after it.
 *
 * The creator owns an array (New and Clone operations) and frees it with ARRAY_Dispose, which
 * releases the record and a separate buffer; elements are words (pointers or ints) that the
 * array never frees. An array grown past its first room moves to a separate buffer and keeps
 * the inline room unused until it is disposed of.
 *
 * Growth follows one rule: room for n elements becomes 2n while n is below 16383, else n.
 * Memory comes from the checked allocator: with its default failure procedure a shortage raises
 * "Ptr" message 0 and a block over the 64 KB limit (when that is switched on) "Ptr" message 1,
 * before the array changes. With a failure procedure that returns null instead, New and Clone
 * return null and an operation that needed more room leaves the array as it was.
 *
 * Indexes are checked only where a message says so; the other operations take an index the
 * caller knows to be valid, and an array pointer that is not null. */
#ifndef ZRCORE_ARRAY_H
#define ZRCORE_ARRAY_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct Array {
  int len;   /* elements in use */
  int alloc; /* elements the buffer can hold */
  void* buf; /* element buffer; inline when it points just past the record */
} Array;

/* Compare procedure of the DS operations: exactly -1, 0 or 1. */
typedef int (*ArrayCmpProc)(intptr_t a, intptr_t b);

/* Generic operations, element size in bytes. A count or size below 0, or a product the
 * allocator cannot hold, goes to its failure procedure as a shortage. */
/* An empty array with inline room for count elements. */
ZR_API Array* ArrayNewSetAlloc(int count, int size);
/* count zero elements, inline. */
ZR_API Array* ArrayNewSetLen(int count, int size);
/* A new inline array holding a copy of the source's elements, with no spare room. */
ZR_API Array* ArrayClone(const Array* array, int size);
/* Room for exactly count elements: a separate buffer is resized (it may shrink); inline room
 * moves to a separate buffer only to grow. count must not be below len. */
ZR_API void ArraySetAlloc(Array* array, int count, int size);
/* 1 when the buffer is the inline room of the record. */
ZR_API int ArrayIsInline(const Array* array);
/* Room for n elements by the growth rule; nothing when the array has it already. */
ZR_API void ArrayGrow(Array* array, int n, int size);

/* Word-sized elements (pointers or ints). Elements are compared as whole words. The DS
 * operations accept a client-data pointer and do not pass it to the compare procedure. */
/* An empty array (no room yet). */
ZR_API Array* ARRAY_New(void);
/* count zero elements, inline. */
ZR_API Array* ARRAY_NewSetLen(int count);
ZR_API Array* ARRAY_Clone(const Array* array);
/* The destination takes the source's elements, growing by the growth rule when needed. */
ZR_API void ARRAY_Copy(Array* destination, const Array* source);
ZR_API void ARRAY_Dispose(Array* array);
/* Empties the array and keeps its room. */
ZR_API void ARRAY_Reset(Array* array);
ZR_API int ARRAY_GetLen(const Array* array);
/* Raise "Array" message 0 (index, length) for an index outside 0 to len - 1. */
ZR_API intptr_t ARRAY_GetElt(const Array* array, int index);
ZR_API void ARRAY_SetElt(Array* array, int index, intptr_t element);
/* Appends by the growth rule. */
ZR_API void ARRAY_AddElt(Array* array, intptr_t element);
/* Appends only an element not present yet. */
ZR_API void ARRAY_UniqAddElt(Array* array, intptr_t element);
/* The index of the first equal element, or -1. */
ZR_API int ARRAY_LookupElt(const Array* array, intptr_t element);
/* As ARRAY_LookupElt; raises "Array" message 1 when the element is absent. */
ZR_API int ARRAY_FindElt(const Array* array, intptr_t element);
ZR_API int ARRAY_Contains(const Array* array, intptr_t element);
/* Removes the first equal element as ARRAY_RemoveIndex does; raises "Array" message 1 when
 * it is absent. */
ZR_API void ARRAY_RemoveElt(Array* array, intptr_t element);
/* The last element takes the removed one's place: order is not kept. Index unchecked. */
ZR_API void ARRAY_RemoveIndex(Array* array, int index);
/* Keeps the first occurrence of each value, in order; time grows with the square of len. */
ZR_API void ARRAY_RemoveDupls(Array* array);
/* Inserts at index (0 to len, unchecked), moving the tail up. */
ZR_API void ARRAY_SortedAddIndex(Array* array, int index, intptr_t element);
/* Removes at index (unchecked), moving the tail down: order is kept. */
ZR_API void ARRAY_SortedRemoveIndex(Array* array, int index);
/* Sorts in place, not stable. Input already in order, or strictly descending, costs len - 1
 * comparisons; otherwise a quicksort whose ranges nested too deep finish by heapsort. */
ZR_API void ARRAY_SortDS(Array* array, ArrayCmpProc compare, void* clientData);
/* 1 unless some element compares 1 against its successor. */
ZR_API int ARRAY_IsSortedDS(const Array* array, ArrayCmpProc compare, void* clientData);
/* Binary search of an array sorted by compare, called as (element, key): 1 and the index of a
 * match (any of several equal ones), or 0 and the index where the key would be inserted. */
ZR_API int ARRAY_SortedLookupKeyDS(const Array* array, intptr_t key, ArrayCmpProc compare,
                                   void* clientData, int* index);
/* The index of a match; raises "Array" message 1 when there is none. */
ZR_API int ARRAY_SortedFindKeyDS(const Array* array, intptr_t key, ArrayCmpProc compare,
                                 void* clientData);

ZR_END_DECLS

#endif
