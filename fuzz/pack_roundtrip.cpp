// Encoding then decoding gives back the plain bytes for every method and LZW parameter set,
// within the documented packed sizes. The first byte picks the method and parameters.
#include "pack_codecs.h"

#include "install.h"

using packfuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int method = data[0] % 3;
  const int bits = PACK_LZW_MIN_BITS + (data[0] >> 2) % (PACK_LZW_MAX_BITS - PACK_LZW_MIN_BITS + 1);
  const int flags = (data[0] >> 5) & (PACK_LZW_LSB_FIRST | PACK_LZW_EARLY_CHANGE);
  const size_t n = size - 1;
  unsigned char* plain = packfuzz::Copy(data + 1, n);
  if (method == PACK_METHOD_LZW && bits < 8)
    for (size_t i = 0; i < n; ++i) plain[i] &= static_cast<unsigned char>((1u << bits) - 1);
  const size_t bound = method == PACK_METHOD_RLE        ? 2 * n
                       : method == PACK_METHOD_PACKBITS ? n + (n + 127) / 128
                                                        : n * 3 / 2 + 4;
  auto* packed = static_cast<unsigned char*>(std::malloc(bound ? bound : 1));
  PackRec r = {plain, packed, int(n), -1};
  if (method == PACK_METHOD_LZW)
    PACK_LzwEncode(&r, bits, flags);
  else
    PACK_Encode(&r, method);
  Check(r.packedLen >= 0 && size_t(r.packedLen) <= bound);
  auto* back = static_cast<unsigned char*>(std::malloc(n + 1));
  PackRec d = {back, packed, int(n), r.packedLen};
  const int status = method == PACK_METHOD_LZW ? PACK_LzwDecodeBounded(&d, bits, flags)
                                               : PACK_DecodeBounded(&d, method);
  Check(status == PACK_DONE && d.plainLen == int(n));
  Check(std::memcmp(back, plain, n) == 0);
  // The plain decoders read the same stream to the same result.
  std::memset(back, 0, n);
  PackRec p = {back, packed, int(n), -1};
  if (method == PACK_METHOD_LZW)
    PACK_LzwDecode(&p, bits, flags);
  else
    PACK_Decode(&p, method);
  Check(std::memcmp(back, plain, n) == 0 && p.packedLen == d.packedLen);
  std::free(back);
  std::free(packed);
  std::free(plain);
  return 0;
}
