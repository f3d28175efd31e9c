// Helpers shared by the compression codecs.
#pragma once

#include <cstddef>

#include <zrcore/pack.h>

namespace zrpack {

// What a decoding pass did: a PACK_ result and the bytes read and written.
struct DecodeResult {
  int status;
  size_t consumed;
  size_t produced;
};

// Record lengths are ints; a negative one counts as 0.
inline size_t Length(int n) {
  return n > 0 ? size_t(n) : 0;
}

// Completes a record after bounded decoding.
inline int Report(PackRec* pack, const DecodeResult& r) {
  pack->packedLen = int(r.consumed);
  pack->plainLen = int(r.produced);
  return r.status;
}

}  // namespace zrpack
