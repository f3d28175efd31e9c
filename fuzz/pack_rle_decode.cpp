// Run-length decoding of arbitrary data: two bytes of plain length, then the packed bytes.
#include "pack_codecs.h"

#include "install.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  packfuzz::FuzzByteCodec(PACK_METHOD_RLE, data, size);
  return 0;
}
