// The block header and statistics of the checked allocator.
#pragma once

#include <zrcore/ptr.h>

#include "ptr_grow.h"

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

void SettlePendingBlock();

inline void SettlePending() {
  if (pending.block) SettlePendingBlock();
}

}  // namespace zrptr
