// LZW decoding of arbitrary data: a parameter byte (symbol bits, flags), two bytes of plain
// capacity, then the stream. A stream the bounded decoder completes decodes the same through
// the plain decoder.
#include "pack_codecs.h"

#include "install.h"

using packfuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int bits = PACK_LZW_MIN_BITS + data[0] % (PACK_LZW_MAX_BITS - PACK_LZW_MIN_BITS + 1);
  const int flags = (data[0] >> 4) & (PACK_LZW_LSB_FIRST | PACK_LZW_EARLY_CHANGE);
  const int cap = data[1] | data[2] << 8;
  const size_t n = size - 3;
  unsigned char* packed = packfuzz::Copy(data + 3, n);
  auto* plain = static_cast<unsigned char*>(std::malloc(size_t(cap) + 1));
  PackRec r = {plain, packed, cap, int(n)};
  const int status = PACK_LzwDecodeBounded(&r, bits, flags);
  Check(status >= PACK_DONE && status <= PACK_FULL);
  Check(r.plainLen >= 0 && r.plainLen <= cap && r.packedLen >= 0 && r.packedLen <= int(n));
  Check(status != PACK_FULL || r.plainLen == cap);
  if (status == PACK_DONE) {
    auto* again = static_cast<unsigned char*>(std::malloc(size_t(r.plainLen) + 1));
    PackRec p = {again, packed, 0, -1};
    PACK_LzwDecode(&p, bits, flags);
    Check(p.packedLen == r.packedLen);
    Check(std::memcmp(plain, again, size_t(r.plainLen)) == 0);
    std::free(again);
  }
  std::free(plain);
  std::free(packed);
  return 0;
}
