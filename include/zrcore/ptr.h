/* Checked allocation: zero-filled blocks with exact statistics and a replaceable failure
 * procedure. Sizes from 0 to PTR_MAX_SIZE are accepted; anything else goes to the failure
 * procedure with code 0. */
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

ZR_API void* PTR_New(unsigned int size);
ZR_API void* PTR_HugeNew(int size);
ZR_API void* PTR_SetSize(void* block, unsigned int size);
ZR_API void* PTR_HugeSetSize(void* block, int size);
ZR_API void PTR_Dispose(void* block);
ZR_API void PTR_HugeDispose(void* block);
ZR_API void PTR_SetFailProc(PtrFailProc proc);
ZR_API PtrFailProc PTR_GetFailProc(void);
ZR_API void* PTR_DefFailProc(int code, int size);
ZR_API void PTR_SetMemFailProc(PtrMemFailProc proc);
ZR_API void PTR_QueryStats(PtrStats* stats);
ZR_API void PTR_StatsOutput(void);
ZR_API void PTR_Init(void);
ZR_API void PTR_SetLimit64K(int on);
ZR_API int PTR_GetLimit64K(void);
/* The size a caller asked for when the block was made or last resized. */
ZR_API int PTR_GetSize(const void* block);

ZR_API void PTR_InvertBytes(unsigned char* buffer, int length);
ZR_API void PTR_SwapBits(unsigned char* buffer, int length);
ZR_API void PTR_SwapHalfBytes(unsigned char* buffer, int length);
ZR_API void PTR_SwapBytes(unsigned char* buffer, int length);
ZR_API void PTR_SwapDoubleBytes(unsigned char* buffer, int length);

ZR_END_DECLS

#endif
