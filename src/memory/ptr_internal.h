// The block header and statistics of the checked allocator, for the library's own hot paths
// (an array growing by one element per append) that may resize a block in place without a
// call. Nothing outside src/ includes this.
#pragma once

#include <cstring>

#include <zrcore/ptr.h>

namespace zrptr {

struct alignas(alignof(max_align_t)) Header {
  int size;           // what the caller asked for
  int zero;           // stays zero
  unsigned capacity;  // caller bytes the system block holds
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

// One block at a time may grow by appends without its header and the statistics being
// written at every step: its size is kept here and settled before any other operation of the
// allocator, so that every observer (statistics, sizes, resizes) sees exact values. While a
// block is pending its size only grows, so the peak reached is the settled size.
struct Pending {
  void* block = nullptr;
  unsigned size = 0;
  unsigned room = 0;  // largest size it may reach without the full operation
};

extern Pending pending;

void SettlePendingBlock();

inline void SettlePending() {
  if (pending.block) SettlePendingBlock();
}

// Makes the block the pending one (settling any other first).
void MakePending(void* block);

// PTR_SetSize(block, size) for the pending block when the growth fits its room, for a caller
// that writes every byte it grows by at once (so they are not cleared first).
inline bool GrowPending(void* block, unsigned size) {
  if (block != pending.block || size > pending.room) return false;
  pending.size = size;
  return true;
}

// PTR_SetSize(block, size) for a growth that fits the block's room: the same limit check and
// statistics, no system call. False when the full operation is needed.
inline bool GrowInPlace(void* block, unsigned size) {
  SettlePending();
  Header* h = HeaderOf(block);
  if (size > h->capacity || size < unsigned(h->size) || OverLimit(size)) return false;
  std::memset(reinterpret_cast<char*>(block) + h->size, 0, size - unsigned(h->size));
  CountSize((long long)size - h->size);
  h->size = int(size);
  return true;
}

}  // namespace zrptr
