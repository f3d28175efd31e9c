// Gap buffers: editing bytes at a cursor, and the block allocation gap strings share.
#include <zrcore/gbuf.h>

#include <climits>

#include <zrcore/ptr.h>

#include "gap_internal.h"

namespace zrgap {

unsigned char* NewBlock(long long size, int& huge) {
  // The size is still 64-bit here, so an oversized total is caught before the narrowing to int
  // below.
  if (size > PTR_MAX_SIZE) return static_cast<unsigned char*>(PTR_HugeNew(INT_MAX));
  if (huge || NeedsHuge(size)) {
    auto* block = static_cast<unsigned char*>(PTR_HugeNew(int(size)));
    // Set only on success, so a failed request leaves the caller's flag as it was.
    if (block) huge = 1;
    return block;
  }
  return static_cast<unsigned char*>(PTR_New(unsigned(size)));
}

}  // namespace zrgap

using zrgap::MoveGap;
using zrgap::Reserve;

void GBUF_Init(GapBuffer* buffer) {
  buffer->huge = 0;
  // NewBlock reads huge, so it must be cleared first. If no block is had, the gap of 0 makes the
  // first insertion try again.
  buffer->data = zrgap::NewBlock(1, buffer->huge);
  buffer->before = buffer->after = buffer->cursor = 0;
  buffer->gap = buffer->data ? 1 : 0;
}

void GBUF_End(GapBuffer* buffer) {
  if (buffer->data) zrgap::FreeBlock(buffer->data, buffer->huge);
  buffer->data = nullptr;
  buffer->before = buffer->after = buffer->gap = buffer->cursor = 0;
}

GapBuffer* GBUF_New(void) {
  auto* buffer = static_cast<GapBuffer*>(PTR_New(sizeof(GapBuffer)));
  if (buffer) GBUF_Init(buffer);
  return buffer;
}

void GBUF_Dispose(GapBuffer* buffer) {
  GBUF_End(buffer);
  PTR_Dispose(buffer);
}

void GBUF_Insert(GapBuffer* buffer, int length, const void* bytes) {
  if (length <= 0 || !Reserve(*buffer, length, buffer->cursor)) return;
  // Given bytes go at the front of the gap and the cursor ends after them. With null, the gap's
  // last length bytes become text behind the cursor, contents unset, and the cursor stays.
  if (bytes) {
    std::memcpy(buffer->data + buffer->before, bytes, size_t(length));
    buffer->cursor += length;
    buffer->before = buffer->cursor;
  } else {
    buffer->after += length;
  }
  buffer->gap -= length;
}

void GBUF_Remove(GapBuffer* buffer, int count) {
  if (count == 0) return;
  MoveGap(*buffer, buffer->cursor);
  // Removed bytes just join the gap: with before 5 and gap 3, count -2 gives before 3 and gap 5.
  // The count must stay within the text on its side of the cursor.
  if (count < 0) {
    buffer->before += count;
    buffer->cursor += count;
    buffer->gap -= count;
  } else {
    buffer->after -= count;
    buffer->gap += count;
  }
}

void GBUF_Replace(GapBuffer* buffer, int count, int length, const void* bytes) {
  GBUF_Remove(buffer, count);
  GBUF_Insert(buffer, length, bytes);
}

void GBUF_Truncate(GapBuffer* buffer) {
  GBUF_Remove(buffer, buffer->before + buffer->after - buffer->cursor);
}

void GBUF_Clear(GapBuffer* buffer) {
  buffer->cursor = 0;
  GBUF_Truncate(buffer);
}

// The bytes lie in the gap uncounted, so the next insertion overwrites them.
void GBUF_TmpInsert(GapBuffer* buffer, int length, const void* bytes) {
  if (length <= 0 || !Reserve(*buffer, length, buffer->cursor)) return;
  if (bytes) std::memcpy(buffer->data + buffer->before, bytes, size_t(length));
}
