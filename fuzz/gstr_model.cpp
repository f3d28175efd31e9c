// Gap strings driven by the fuzzer's bytes: every operation agrees with a plain string model
// and none reads or writes outside its block.
#include <cstdio>
#include <cstdlib>

#include "../tests/text/gstr_model.h"
#include "install.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gstrmodel::Driver d;
  gstrmodel::Bytes in{data, size};
  while (!in.Empty()) {
    std::string fault = d.Step(in);
    if (!fault.empty()) {
      std::fprintf(stderr, "%s\n", fault.c_str());
      std::abort();
    }
  }
  return 0;
}
