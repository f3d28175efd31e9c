/* Dynamic arrays: a three-field record whose first buffer lies inline after it. */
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

/* Generic operations, element size in bytes. */
ZR_API Array* ArrayNewSetAlloc(int count, int size);
ZR_API Array* ArrayNewSetLen(int count, int size);
ZR_API Array* ArrayClone(const Array* array, int size);
ZR_API void ArraySetAlloc(Array* array, int count, int size);
/* Nonzero when the buffer is the inline room of the record. */
ZR_API int ArrayIsInline(const Array* array);
/* Room for n elements by the growth rule (2n below 16383, else n). */
ZR_API void ArrayGrow(Array* array, int n, int size);

/* Word-sized elements (pointers or ints). */
ZR_API Array* ARRAY_New(void);
ZR_API Array* ARRAY_NewSetLen(int count);
ZR_API Array* ARRAY_Clone(const Array* array);
ZR_API void ARRAY_Copy(Array* destination, const Array* source);
ZR_API void ARRAY_Dispose(Array* array);
ZR_API void ARRAY_Reset(Array* array);
ZR_API int ARRAY_GetLen(const Array* array);
ZR_API intptr_t ARRAY_GetElt(const Array* array, int index);
ZR_API void ARRAY_SetElt(Array* array, int index, intptr_t element);
/* 1 when appended; 0, and the array unchanged, when the allocator's failure procedure gives no
 * room instead of raising. */
ZR_API int ARRAY_AddElt(Array* array, intptr_t element);
ZR_API void ARRAY_UniqAddElt(Array* array, intptr_t element);
ZR_API int ARRAY_LookupElt(const Array* array, intptr_t element);
ZR_API int ARRAY_FindElt(const Array* array, intptr_t element);
ZR_API int ARRAY_Contains(const Array* array, intptr_t element);
ZR_API void ARRAY_RemoveElt(Array* array, intptr_t element);
ZR_API void ARRAY_RemoveIndex(Array* array, int index);
ZR_API void ARRAY_RemoveDupls(Array* array);
ZR_API void ARRAY_SortedAddIndex(Array* array, int index, intptr_t element);
ZR_API void ARRAY_SortedRemoveIndex(Array* array, int index);
ZR_API void ARRAY_SortDS(Array* array, ArrayCmpProc compare, void* clientData);
ZR_API int ARRAY_IsSortedDS(const Array* array, ArrayCmpProc compare, void* clientData);
ZR_API int ARRAY_SortedLookupKeyDS(const Array* array, intptr_t key, ArrayCmpProc compare,
                                   void* clientData, int* index);
ZR_API int ARRAY_SortedFindKeyDS(const Array* array, intptr_t key, ArrayCmpProc compare,
                                 void* clientData);

ZR_END_DECLS

#endif
