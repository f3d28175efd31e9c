/* Checked allocation: zero-filled blocks with exact statistics and a replaceable failure
 * procedure. Sizes from 0 to PTR_MAX_SIZE are accepted; anything else goes to the failure
 * procedure with code 0.
 *
 * Blocks are aligned for any type and belong to the caller until disposed of with the
 * matching Dispose; blocks of the plain and Huge forms are the same kind of block. Every
 * failure goes to the failure procedure (code, size) and the operation returns what it
 * returns: the default one, PTR_DefFailProc, raises, so callers see no null; a procedure
 * that returns null leaves a block being resized as it was. */
#ifndef ZRCORE_PTR_H
#define ZRCORE_PTR_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

#define PTR_MAX_SIZE 2147483639 /* 2^31 - 9 */

typedef struct PtrStats {
  int size;       /* sum of the sizes of the live blocks */
  int number;     /* number of live blocks */
  int peakSize;   /* highest size reached */
  int peakNumber; /* highest number reached */
} PtrStats;

/* Codes: 0 out of memory, 1 over the 64 KB limit, 2 null block disposed, 3-5 reserved. */
typedef void* (*PtrFailProc)(int code, int size);
typedef void (*PtrMemFailProc)(void);

/* A zero-filled block. With the 64 KB limit on, size + 8 of 65520 or more fails with code 1;
 * a system shortage calls the memory-failure procedure, then fails with code 0. */
ZR_API void* PTR_New(unsigned int size);
/* As PTR_New without the 64 KB limit; a negative size fails with code 0. */
ZR_API void* PTR_HugeNew(int size);
/* Resizes a block, which may move; bytes gained are zero. A null block is allocated as by
 * PTR_New. Fails as PTR_New, leaving the block as it was. */
ZR_API void* PTR_SetSize(void* block, unsigned int size);
ZR_API void* PTR_HugeSetSize(void* block, int size);
/* A null block fails with code 2 (nothing is freed). */
ZR_API void PTR_Dispose(void* block);
ZR_API void PTR_HugeDispose(void* block);
/* The failure procedure; null makes every failure return null silently. */
ZR_API void PTR_SetFailProc(PtrFailProc proc);
ZR_API PtrFailProc PTR_GetFailProc(void);
/* Raises "Ptr" message 1 (with the size) for code 1, "Ptr" message code for codes 0 and 2 to
 * 5; returns null for any other code. */
ZR_API void* PTR_DefFailProc(int code, int size);
/* Called on a system shortage before the failure procedure (null: none), for example to free
 * caches; the allocation is not retried. */
ZR_API void PTR_SetMemFailProc(PtrMemFailProc proc);
/* Sizes and counts of the live blocks and their peaks, each capped at INT_MAX. */
ZR_API void PTR_QueryStats(PtrStats* stats);
/* Prints the statistics on standard output. */
ZR_API void PTR_StatsOutput(void);
/* Makes PTR_DefFailProc the failure procedure (run at installation). */
ZR_API void PTR_Init(void);
/* The 64 KB limit on the plain forms: installation sets it from KVT_ENFORCE64KLIMIT ("TRUE"
 * in any case switches it on); any nonzero value switches it on. */
ZR_API void PTR_SetLimit64K(int on);
ZR_API int PTR_GetLimit64K(void);
/* The size a caller asked for when the block was made or last resized; block not null. */
ZR_API int PTR_GetSize(const void* block);

/* Byte utilities over length bytes (nothing for a length of 0 or less): every byte inverted;
 * the bits of each byte mirrored (bit 0 to 7, 1 to 6, ...); the halves of each byte exchanged;
 * the bytes of each pair exchanged, and of each group of four reversed (a trailing part that
 * makes no whole pair or group stays as it is). */
ZR_API void PTR_InvertBytes(unsigned char* buffer, int length);
ZR_API void PTR_SwapBits(unsigned char* buffer, int length);
ZR_API void PTR_SwapHalfBytes(unsigned char* buffer, int length);
ZR_API void PTR_SwapBytes(unsigned char* buffer, int length);
ZR_API void PTR_SwapDoubleBytes(unsigned char* buffer, int length);

ZR_END_DECLS

#endif
