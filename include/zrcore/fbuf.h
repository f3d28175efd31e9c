/* Fill buffers: a read-ahead buffer that refills itself through a seek and a read procedure
 * of any reader; by default a named file (NFile*, nfile.h).
 *
 * A reader takes bytes from buffer[] while below buffer + length and calls FBUF_NFill with
 * its read pointer when it needs more. Bytes from length to size are zero, so a reader of
 * NUL-terminated text sees a NUL at the end of the data. Offsets are 64 bits wide. */
#ifndef ZRCORE_FBUF_H
#define ZRCORE_FBUF_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

/* Moves the client to the offset; raises as the client does. */
typedef void (*FBufSeekToProc)(intptr_t client, int64_t offset);
/* Reads up to count bytes into buffer and gives the count read: 0 at the end, and fewer than
 * count whenever it likes (the buffer asks again). A negative count is taken as the end. */
typedef int (*FBufReadProc)(intptr_t client, void* buffer, int count);

/* One block: the 32-byte head, then the buffer of size bytes. C++ has no flexible array
 * members but its compilers take them. */
#if defined(__cplusplus)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
typedef struct FBuf {
  int size;
  int length; /* bytes of data in the buffer */
  intptr_t client;
  FBufSeekToProc seekTo;
  FBufReadProc read;
  char buffer[];
} FBuf;
#if defined(__cplusplus)
#pragma GCC diagnostic pop
#endif

/* A buffer of size bytes (a negative size counts as 0) reading the named file client through
 * NFILE_SeekTo and NFILE_Read. Owned by the caller: FBUF_Dispose. Nothing is read yet. */
ZR_API FBuf* FBUF_New(intptr_t client, int size);
/* Frees the buffer, not the client. Null does nothing. */
ZR_API void FBUF_Dispose(FBuf* fbuf);
ZR_API FBuf* FBUF_SetSeekToProc(FBuf* fbuf, FBufSeekToProc proc);
ZR_API FBufSeekToProc FBUF_GetSeekToProc(const FBuf* fbuf);
ZR_API FBuf* FBUF_SetReadProc(FBuf* fbuf, FBufReadProc proc);
ZR_API FBufReadProc FBUF_GetReadProc(const FBuf* fbuf);
/* Null: seeks the client to 0 and fills the buffer; gives its start. Otherwise, when fewer
 * than size / 2 bytes of data are left from at, they move to the start and the rest of the
 * buffer is filled after them (the new start is returned); else at is returned unchanged.
 * Reads go on until the buffer is full or the reader gives 0. A pointer past the data counts
 * as none left. */
ZR_API char* FBUF_NFill(FBuf* fbuf, char* at);

ZR_END_DECLS

#endif
