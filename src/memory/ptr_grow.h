// Growth of checked blocks without a system call, for the library's own containers (an array
// growing by one element per append). The block layout stays the allocator's own.
#pragma once

namespace zrptr {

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

// PTR_SetSize(block, size) for a growth that the block's room already holds: the same limit
// check and statistics, the new bytes cleared, no system call. False (block unchanged) when the
// full operation is needed.
bool GrowInPlace(void* block, unsigned size);

// Makes the block the one that grows by appends, settling any other first.
void MakePending(void* block);

// PTR_SetSize(block, size) for the block made pending when the growth fits its room, for a
// caller that writes every byte it grows by at once (so they are not cleared first). False
// when the full operation is needed.
inline bool GrowPending(void* block, unsigned size) {
  if (block != pending.block || size > pending.room) return false;
  pending.size = size;
  return true;
}

}  // namespace zrptr
