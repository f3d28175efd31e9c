/* Fragment pools: zero-filled elements of one fixed size, carved out of large fragments.
 *
 * Each slot is an 8-byte header (the owning fragment while in use, the free-list link while
 * free) followed by the element. Fragments sit on one of three lists by how full they are;
 * a fragment that still has elements in use stays on the full list, so its freed slots are
 * reused only once it has become empty. Taking and returning an element is constant time.
 *
 * Counts below 1 are taken as 1 and a negative element size as 0. Elements are not checked:
 * never return one twice or to another pool.
 *
 * Allocation failures are the checked allocator's (by default a raise of "Ptr" 0); an
 * operation that fails gives back what it had taken and leaves the pool as it was. */
#ifndef ZRCORE_POOL_H
#define ZRCORE_POOL_H

#include <zrcore/array.h>

ZR_BEGIN_DECLS

/* What POOL_New takes and POOL_QueryInfo gives back. */
typedef struct PoolInfo {
  int eltSize;    /* element size in bytes */
  int firstCount; /* elements of the first fragment */
  int nextCount;  /* elements of every later fragment */
  int threshold;  /* free elements of the available fragments that let empty fragments go;
                     negative: never release them */
} PoolInfo;

typedef struct PoolFrag PoolFrag;
struct PoolFrag {
  int state;      /* 0 empty, 1 available, 2 full */
  int blockSize;  /* capacity * slot size */
  int capacity;   /* slots */
  int fresh;      /* slots handed out from the never-used end of the block */
  int live;       /* slots in use */
  char* block;    /* the slots, zero-filled when made */
  void* freeHead; /* first returned slot */
  PoolFrag* next;
  PoolFrag* prev;
};

typedef struct Pool {
  PoolInfo info;
  int slotSize; /* element size rounded up to 8, plus the header */
  PoolFrag* full;
  PoolFrag* avail; /* at least one slot free */
  PoolFrag* empty; /* no slot in use */
} Pool;

/* One per fragment, a block of PTR_New appended to PoolStats.frags. */
typedef struct PoolFragStats {
  int capacity;
  int live;
} PoolFragStats;

typedef struct PoolStats {
  int capacity; /* over all fragments */
  int live;
  Array* frags; /* null, or a word array receiving PoolFragStats pointers */
} PoolStats;

/* Null when the allocator's failure procedure returns null. */
/* Bytes of the slot header in front of every element. */
#define POOL_SLOT_HEADER 8

/* The fragment that owns an element in use: the record POOL_DisposePtr reads first, for
 * callers that fetch it ahead of a disposal. Only for elements of a pool, in use. */
static inline PoolFrag* POOL_GetEltFrag(const void* element) {
  return *(PoolFrag* const*)((const char*)element - POOL_SLOT_HEADER);
}

ZR_API Pool* POOL_New(const PoolInfo* info);
ZR_API void POOL_QueryInfo(const Pool* pool, PoolInfo* info);
/* A zero-filled element; null only when the allocator's failure procedure returns null. */
ZR_API void* POOL_NewPtr(Pool* pool);
ZR_API void POOL_DisposePtr(Pool* pool, void* element);
/* Frees every fragment; elements still in use become invalid. */
ZR_API void POOL_Dispose(Pool* pool);
/* Fragments in the order full, available, empty. A fragment whose record (or room for it in
 * the array) cannot be had under a failure procedure that returns null is left out of the
 * array; the totals count every fragment, and are complete before the first record is made. */
ZR_API void POOL_QueryStats(const Pool* pool, PoolStats* stats);
ZR_API void POOL_ResetStats(PoolStats* stats);

ZR_END_DECLS

#endif
