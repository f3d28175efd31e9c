// Shared by the compression fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <zrcore/zrcore.h>

namespace packfuzz {

// Exactly-sized heap copies, so that any access past them is caught.
inline unsigned char* Copy(const uint8_t* data, size_t size) {
  auto* p = static_cast<unsigned char*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(p, data, size);
  return p;
}

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// RLE and PackBits: the bounded decoder on arbitrary input, then the plain decoder on input it
// accepted, which must agree.
inline void FuzzByteCodec(int method, const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int cap = data[0] | (data[1] & 0x3F) << 8;
  unsigned char* packed = Copy(data + 2, size - 2);
  auto* plain = static_cast<unsigned char*>(std::malloc(size_t(cap) + 1));
  PackRec r = {plain, packed, cap, int(size - 2)};
  const int status = PACK_DecodeBounded(&r, method);
  Check(status == PACK_DONE || status == PACK_TRUNCATED);
  Check((status == PACK_DONE) == (r.plainLen == cap));
  Check(r.plainLen >= 0 && r.plainLen <= cap && r.packedLen >= 0 && r.packedLen <= int(size - 2));
  if (status == PACK_DONE) {
    auto* again = static_cast<unsigned char*>(std::malloc(size_t(cap) + 1));
    PackRec p = {again, packed, cap, -1};
    PACK_Decode(&p, method);
    Check(std::memcmp(plain, again, size_t(cap)) == 0);
    Check(p.packedLen >= r.packedLen);
    std::free(again);
  }
  std::free(plain);
  std::free(packed);
}

}  // namespace packfuzz
