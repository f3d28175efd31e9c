// Growth of checked blocks without a system call, for the library's own containers (an array
// growing by one element per append).
#pragma once

namespace zrptr {

// PTR_SetSize(block, size) for a growth that the block's room already holds: the same limit
// check and statistics, the new bytes cleared, no system call. False (block unchanged) when the
// full operation is needed.
bool GrowInPlace(void* block, unsigned size);

// Makes the block the one that grows by appends, settling any other first.
void MakePending(void* block);

// PTR_SetSize(block, size) for the block made pending when the growth fits its room, for a
// caller that writes every byte it grows by at once (so they are not cleared first). False
// when the full operation is needed.
bool GrowPending(void* block, unsigned size);

}  // namespace zrptr
