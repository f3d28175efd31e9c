// zr translate: names through the library's translation procedures.
#include <cstdio>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

constexpr const char* kUsage = "NAME...  (exit status 0 when every name translates, else 1)";

int Translate(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zr translate %s\n", kUsage);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (const char* value = SYS_Translate(argv[i])) {
      std::printf("%s=%s\n", argv[i], value);
    } else {
      std::printf("%s: no translation\n", argv[i]);
      status = 1;
    }
  }
  return status;
}

const ZrCommand kTranslate = {"translate", kUsage, "print the translation of each name", Translate};
ZR_REGISTER_COMMAND(kTranslate);

}  // namespace
