// The block header and statistics of the checked allocator, for the library's own hot paths
// (an array growing by one element per append) that may resize a block in place without a
// call. Nothing outside src/ includes this.
#pragma once

#include <zrcore/ptr.h>

namespace zrptr {

struct alignas(alignof(max_align_t)) Header {
  int size;           // what the caller asked for
  int zero;           // stays zero
  unsigned capacity;  // caller bytes the system block holds; bytes past size are zero
};
static_assert(sizeof(Header) == 16);

struct Stats {
  long long size = 0, number = 0, peakSize = 0, peakNumber = 0;
};

extern Stats stats;
extern int limit64k;

inline Header* HeaderOf(void* block) {
  return static_cast<Header*>(block) - 1;
}

inline bool OverLimit(unsigned size) {
  return limit64k && size + 8u >= 65520u;
}

inline void CountSize(long long delta) {
  stats.size += delta;
  if (stats.size > stats.peakSize) stats.peakSize = stats.size;
}

// PTR_SetSize(block, size) for a growth that fits the block's room: the same limit check and
// statistics, no system call. False when the full operation is needed.
inline bool GrowInPlace(void* block, unsigned size) {
  Header* h = HeaderOf(block);
  if (size > h->capacity || size < unsigned(h->size) || OverLimit(size)) return false;
  CountSize((long long)size - h->size);
  h->size = int(size);
  return true;
}

// The same for a caller that knows the block's current size (an array's buffer is always
// alloc elements long), so that the header's size need not be read back.
inline bool GrowInPlaceFrom(void* block, unsigned oldSize, unsigned size) {
  Header* h = HeaderOf(block);
  if (size > h->capacity || OverLimit(size)) return false;
  CountSize((long long)size - oldSize);
  h->size = int(size);
  return true;
}

}  // namespace zrptr
