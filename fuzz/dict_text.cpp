// Arbitrary text forms loaded into a fresh dictionary: malformed texts fail with a line
// number, never a crash; what loaded saves to a text that loads again and saves the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <zrcore/zrcore.h>

#include "install.h"

namespace {

char dictPath[64], textPath[64], savedPath[64], againPath[64];

using zrfuzz::Survives;

bool SameFiles(const char* a, const char* b) {
  FILE* fa = std::fopen(a, "rb");
  FILE* fb = std::fopen(b, "rb");
  bool same = fa && fb;
  while (same) {
    int ca = std::fgetc(fa), cb = std::fgetc(fb);
    same = ca == cb;
    if (ca == EOF) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  int pid = int(getpid());
  std::snprintf(dictPath, sizeof dictPath, "/tmp/zrfuzz-text-%d.dict", pid);
  std::snprintf(textPath, sizeof textPath, "/tmp/zrfuzz-text-%d.txt", pid);
  std::snprintf(savedPath, sizeof savedPath, "/tmp/zrfuzz-text-%d.saved", pid);
  std::snprintf(againPath, sizeof againPath, "/tmp/zrfuzz-text-%d.again", pid);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(textPath, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Dict* volatile d = DICT_New(dictPath);
  bool created = Survives([&] { DICT_Create(d); });
  if (!created) std::abort();
  bool loaded = Survives([&] { DICT_TextLoad(d, textPath); });
  if (!Survives([&] { DICT_TextSave(d, savedPath); })) std::abort();
  if (!Survives([&] { DICT_Close(d); })) std::abort();
  char msg[256];
  if (!DICT_CheckFile(dictPath, msg, sizeof msg)) std::abort();
  // The saved form loads back without a failure and saves the same text.
  if (!Survives([&] {
        DICT_Create(d);
        DICT_TextLoad(d, savedPath);
        DICT_TextSave(d, againPath);
        DICT_Close(d);
      }))
    std::abort();
  if (!SameFiles(savedPath, againPath)) std::abort();
  (void)loaded;
  DICT_Dispose(d);
  unlink(textPath);
  unlink(savedPath);
  unlink(againPath);
  unlink(dictPath);
  return 0;
}
