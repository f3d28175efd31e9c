// Clean-up of partly built containers when the allocator raises.
#pragma once

#include <zrcore/err.h>

namespace zrrelease {

// Runs take(), which allocates and returns a pointer; when the allocator raises inside it,
// release() gives back what the caller had taken before, and the failure passes on.
template <class Take, class Release>
auto OrRelease(const char* module, Take take, Release release) {
  // Before installation nothing can raise (and there is no frame stack).
  if (!CORE) return take();
  decltype(take()) volatile result = nullptr;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, module);
  ERR_TRY(fr) {
    result = take();
  }
  ERR_CATCH(fr) {
    release();
  }
  ERR_TRACEOUT(fr);
  return result;
}

}  // namespace zrrelease
