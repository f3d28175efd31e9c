// Dictionary files from arbitrary images: the verifier, then an open that walks every key and
// datum, looks keys up and makes a few changes. Damage must give a clean failure, never a
// crash, a hang or an access out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <zrcore/zrcore.h>

#include "install.h"

namespace {

char path[64];

using zrfuzz::Survives;

void Walk(Dict* d) {
  char key[128];
  int n = 0;
  for (DICT_GoFirst(d); DICT_IsOn(d) && n < 100000; DICT_GoNext(d), ++n) {
    DICT_CurQueryKey(d, key);
    if (std::strlen(key) > 127) std::abort();
    unsigned char* data;
    int len;
    DICT_CurQueryData(d, &data, &len);
    if (len < 0 || len > 32767 || (len > 0) != (data != nullptr)) std::abort();
    if (data) PTR_Dispose(data);
  }
  for (DICT_GoLast(d); DICT_IsOn(d) && n > 0; DICT_GoPrev(d), --n) DICT_CurQueryKey(d, key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  std::snprintf(path, sizeof path, "/tmp/zrfuzz-dict-%d", int(getpid()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char msg[256];
  DICT_CheckImage(data, long(size), msg, sizeof msg);
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Dict* volatile d = DICT_New(path);
  Survives([&] {
    DICT_Open(d, 0);
    Walk(d);
    DICT_Lookup(d, "k050");
    DICT_LookupPrefix(d, "k0509");
  });
  Survives([&] { DICT_Close(d); });
  // Changes on the same image; whatever they do, the object must come back cleanly.
  Survives([&] {
    DICT_Open(d, 1);
    DICT_Add(d, "k050", "changed", 7);
    DICT_Add(d, "new", "0123456789abcdef", 16);
    DICT_GoFirst(d);
    if (DICT_IsOn(d)) DICT_CurRemove(d);
    Walk(d);
  });
  DICT_Dispose(d);
  unlink(path);
  return 0;
}
