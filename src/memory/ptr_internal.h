// The block header, statistics and pending growth of the checked allocator.
#pragma once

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

}  // namespace zrptr
