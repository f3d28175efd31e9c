// zr translate: names through the library's translation procedures.
#include <cstdio>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

// Prints NAME=VALUE for each operand that SYS_Translate can translate and a "no translation" line
// for the others, which set the exit status to 1 without stopping the loop, so later names are
// still looked up.
int Translate(const ZrArgs* a) {
  int status = 0;
  for (int i = 0; i < a->operandCount; ++i) {
    const char* name = a->operands[i];
    if (const char* value = SYS_Translate(name)) {
      std::printf("%s=%s\n", name, value);
    } else {
      std::printf("%s: no translation\n", name);
      status = 1;
    }
  }
  return status;
}

const ZrCommand kTranslate = {
    "translate",
    "NAME...",
    "print the translation of each name",
    nullptr,
    1,
    -1,
    "Each name is looked up in the environment first, then through the registered translation\n"
    "procedures. The exit status is 0 when every name translates, else 1.\n",
    Translate};
ZR_REGISTER_COMMAND(kTranslate);

}  // namespace
