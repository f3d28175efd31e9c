// CRYPT_AllocUnPrintable on arbitrary text: refuses what is not hexadecimal pairs, and what it
// accepts comes back unchanged through CRYPT_AllocPrintable.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <zrcore/zrcore.h>

#include "install.h"

namespace {

// Decodes the input as text inside an error frame that reports nothing, then checks the outcome
// against an independent test of validity and encodes it back.
void Quiet(ErrFrame*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  size_t len = std::strlen(text);
  static unsigned char* volatile bytes;
  // Stays null if the call raises, which is how refusal is recognised below.
  bytes = nullptr;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Fuzz");
  fr.reportProc = Quiet;
  ERR_TRY(fr) {
    bytes = CRYPT_AllocUnPrintable(text);
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  // Lower-case digits are invalid; empty text is valid and must yield a block.
  bool valid = len % 2 == 0 && std::strspn(text, "0123456789ABCDEF") == len;
  if (valid != (bytes != nullptr)) std::abort();
  if (bytes) {
    // For "4142" the block has 5 bytes: two decoded, then three zeros.
    if (PTR_GetSize(bytes) != int(len + 1)) std::abort();
    for (size_t i = len / 2; i <= len; ++i)
      if (bytes[i]) std::abort();
    char* again = CRYPT_AllocPrintable(bytes, int(len / 2));
    if (std::strcmp(again, text) != 0) std::abort();
    PTR_HugeDispose(again);
    PTR_HugeDispose(bytes);
  }
  std::free(text);
  return 0;
}
