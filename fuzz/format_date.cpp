// FMT_Str2Date and FMT_Date2Str over arbitrary formats and texts: nothing is read or written
// outside the text, the format or the caller's buffer, and what is read is a valid date.
#include <zrres/zrres.h>

#include "format_input.h"

FUZZFMT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfmt::Input in;
  if (!fuzzfmt::Split(data, size, &in)) return 0;
  CalDate d{};
  int r = fuzzfmt::CheckedRead(
      in, [&](char* text, const char* format) { return FMT_Str2Date(text, format, &d); });
  if (r && (d.month < 1 || d.day < 1 || !DTIME_DateCheck(&d) ||
            d.day > DTIME_YearMonth2MonthLen(2000, int(d.month))))
    std::abort();
  fuzzfmt::Guarded format(in.format, in.formatLen, 0);
  fuzzfmt::CheckedWrite(in.outSize,
                        [&](char* buf, int n) { FMT_Date2Str(&d, format.Data(), buf, n); });
  format.CheckGuards();
  return 0;
}
