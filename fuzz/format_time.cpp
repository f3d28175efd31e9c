// FMT_Str2Time and FMT_Time2Str over arbitrary formats and texts, inside their buffers.
#include <zrres/zrres.h>

#include "format_input.h"

// Reads the text as a time, then writes the resulting value through the same format into a small
// guarded buffer.
FUZZFMT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfmt::Input in;
  if (!fuzzfmt::Split(data, size, &in)) return 0;
  // Zeroed so the writer has defined fields even if the read stores nothing.
  CalTime t{};
  fuzzfmt::CheckedRead(
      in, [&](char* text, const char* format) { return FMT_Str2Time(text, format, &t); });
  // CheckedRead's own guarded copy is already destroyed here.
  fuzzfmt::Guarded format(in.format, in.formatLen, 0);
  fuzzfmt::CheckedWrite(in.outSize,
                        [&](char* buf, int n) { FMT_Time2Str(&t, format.Data(), buf, n); });
  format.CheckGuards();
  return 0;
}
