// The number readers and writers over arbitrary formats and texts: inside their buffers, and a
// number left in the text is the one read.
#include <cmath>

#include <zrres/zrres.h>

#include "format_input.h"

FUZZFMT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfmt::Input in;
  if (!fuzzfmt::Split(data, size, &in)) return 0;
  double v = 0;
  fuzzfmt::CheckedRead(
      in, [&](char* text, const char* format) { return FMT_Str2Double(text, format, &v); });
  long l = 0;
  fuzzfmt::CheckedRead(
      in, [&](char* text, const char* format) { return FMT_Str2Long(text, format, &l); });

  // Values from the text's bytes as well as the ones read.
  double raw = 0;
  long rawLong = 0;
  std::memcpy(&raw, in.text, in.textLen < sizeof raw ? in.textLen : sizeof raw);
  std::memcpy(&rawLong, in.text, in.textLen < sizeof rawLong ? in.textLen : sizeof rawLong);
  fuzzfmt::Guarded format(in.format, in.formatLen, 0);
  for (double x : {v, raw, -raw, std::nextafter(raw, 0.0)}) {
    fuzzfmt::CheckedWrite(in.outSize,
                          [&](char* buf, int n) { FMT_Double2Str(&x, format.Data(), buf, n); });
    fuzzfmt::CheckedWrite(300, [&](char* buf, int n) {
      FMT_Double2Str(&x, format.Data(), buf, n);
      if (std::strlen(buf) > 255) std::abort();
    });
  }
  for (long x : {l, rawLong}) {
    fuzzfmt::CheckedWrite(in.outSize,
                          [&](char* buf, int n) { FMT_Long2Str(x, format.Data(), buf, n); });
  }
  format.CheckGuards();
  return 0;
}
