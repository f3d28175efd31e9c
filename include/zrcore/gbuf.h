/* Gap buffers: bytes of text with a gap of free bytes at the insertion point.
 *
 * The block holds `before` bytes of text, `gap` free bytes, then `after` bytes of text; the
 * byte at text index i lies at data[i] when i < before and at data[i + gap] otherwise. Callers
 * read the fields directly and may embed the record in their own.
 *
 * When the gap is too small for an insertion it grows: with t the text length after the
 * insertion, the block is reallocated at t + min((t + 64) / 2, (t + 1024) / 8) bytes. Blocks
 * too large for an ordinary allocation under the 64 KB limit (size + 8 >= 65520) are huge
 * blocks, whether the limit is on or off; once huge, every later block of the record is too.
 *
 * Positions, counts and lengths are not checked: callers keep the cursor within 0 to the
 * text length and removals within the text. Allocation failures go through the allocator's
 * failure procedure ("Ptr" message 0 by default); when that procedure returns instead, the
 * operation that needed room leaves the record as it was.
 */
#ifndef ZRCORE_GBUF_H
#define ZRCORE_GBUF_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct GapBuffer {
  unsigned char* data; /* before bytes of text, gap free bytes, after bytes of text */
  int before;          /* text in front of the gap */
  int after;           /* text behind the gap */
  int gap;             /* free bytes */
  int cursor;          /* insertion point, 0 to before + after */
  int huge;            /* 1 once the block is a huge block */
} GapBuffer;

/* An empty text in a 1-byte block. GBUF_End frees the block, not the record. */
ZR_API void GBUF_Init(GapBuffer* buffer);
ZR_API void GBUF_End(GapBuffer* buffer);
/* A record of the caller's, freed with GBUF_Dispose. */
ZR_API GapBuffer* GBUF_New(void);
ZR_API void GBUF_Dispose(GapBuffer* buffer);

/* Inserts length bytes at the cursor and moves the cursor past them. With null bytes the
 * text grows by length bytes of undefined content after the cursor, which stays put. The bytes
 * must not lie in the buffer's own block, which may move. */
ZR_API void GBUF_Insert(GapBuffer* buffer, int length, const void* bytes);
/* A negative count removes bytes in front of the cursor (the cursor moves back with them),
 * a positive count bytes after it. */
ZR_API void GBUF_Remove(GapBuffer* buffer, int count);
ZR_API void GBUF_Replace(GapBuffer* buffer, int count, int length, const void* bytes);
/* Removes everything after the cursor; GBUF_Clear first sets the cursor to 0. */
ZR_API void GBUF_Truncate(GapBuffer* buffer);
ZR_API void GBUF_Clear(GapBuffer* buffer);
/* Makes room for length bytes at the cursor and copies the bytes (when given) into the start
 * of the gap, where they stay visible until the next change; the text does not change. */
ZR_API void GBUF_TmpInsert(GapBuffer* buffer, int length, const void* bytes);

ZR_END_DECLS

#endif
