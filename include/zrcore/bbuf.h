/* Buffered page streams: a byte stream with an in-memory window that clients read and write
 * directly, refilled through procedures stored in the stream.
 *
 * A memory stream's window is the caller's whole buffer and it has no procedures. A file
 * stream's window is one page of a small cache of fixed-size pages over a file object
 * (file.h), replaced least recently used first, modified pages written back when they leave
 * the cache, on a flush and at the end. Clients move `current` within [start, end] themselves
 * and call the procedures when the window runs out:
 *
 *   seekProc(s, x)          the window covers stream offset x, current at it
 *   readProc(s, dst, n)     n bytes from current on into dst (null: skip them)
 *   writeProc(s, src, n)    n bytes from src stored from current on (null: move only)
 *   flushProc(s)            every modified page written back, the file flushed
 *   endProc(s)              a flush when the file is open for writing, then the pages and the
 *                           cache freed; the file object stays open and the caller's
 *
 * A client that writes into the window directly sets `modified`. The stream offset of current
 * is windowOffset + (current - start). Offsets and sizes are ints: file streams reach 2 GB.
 *
 * Failures: those of the file object (open, seek, read, write, flush) and of the allocator
 * pass through. Raised here (module "BBuf", list "Errors"): 0 a write past the end of a memory
 * stream (the count), 1 a page size or page count below 1 (the value), 2 a seek to a negative
 * offset (the offset). Nothing is changed before any of these. */
#ifndef ZRCORE_BBUF_H
#define ZRCORE_BBUF_H

#include <zrcore/defs.h>
#include <zrcore/file.h>

ZR_BEGIN_DECLS

typedef struct BBufCache BBufCache; /* private to file streams */
typedef struct BBuf BBuf;
typedef void (*BBufSeekProc)(BBuf* stream, int offset);
typedef void (*BBufReadProc)(BBuf* stream, void* destination, int count);
typedef void (*BBufWriteProc)(BBuf* stream, const void* source, int count);
typedef void (*BBufFlushProc)(BBuf* stream);
typedef void (*BBufEndProc)(BBuf* stream);

/* The stream record; fields in this order. The initialisers clear it first. */
struct BBuf {
  BBufCache* cache;       /* null for a memory stream */
  intptr_t clientWord;    /* cleared, not used here */
  int size;               /* file size at initialisation, raised by writes past it */
  int windowOffset;       /* stream offset of start */
  unsigned char* start;   /* the window */
  unsigned char* end;     /* one past it */
  unsigned char* current; /* start <= current <= end */
  int modified;           /* bytes of the current page written since it became current */
  BBufSeekProc seekProc;
  BBufReadProc readProc;
  BBufWriteProc writeProc;
  BBufFlushProc flushProc;
  BBufEndProc endProc;
  intptr_t clientWord2; /* cleared, not used here */
};

/* A file stream with up to maxPages pages of pageSize bytes. An open file goes to its start;
 * a closed one is opened in mode 3 (read and write), binary. The window starts empty (the
 * first access seeks to 0). The cache belongs to the stream until its end procedure. */
ZR_API BBuf* BBUF_InitSetFile(BBuf* stream, FileObj* file, int maxPages, int pageSize);
/* A memory stream over the caller's buffer of length bytes. */
ZR_API BBuf* BBUF_InitSetBuf(BBuf* stream, void* buffer, int length);
/* Writes count bytes (null source: moves only) at current: in the window when they fit,
 * else through the write procedure. */
ZR_API BBuf* BBUF_WriteNBytes(BBuf* stream, const void* source, int count);

/* The stream offset of current. */
static inline int BBUF_Tell(const BBuf* stream) {
  return stream->windowOffset + (int)(stream->current - stream->start);
}

ZR_END_DECLS

#endif
