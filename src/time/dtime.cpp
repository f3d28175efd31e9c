// Calendar dates and spans of time: records, numbers and the default text forms.
#include <zrcore/dtime.h>

#include <cmath>
#include <ctime>

#include <sys/time.h>

#include <zrcore/format.h>

namespace {

constexpr int kMonthLen[2][13] = {{31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
constexpr int kDaysBefore[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

constexpr double kDay = 86400.0;
constexpr int kMinYear = -32768, kMaxYear = 32767;

constexpr bool IsLeap(long long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr long long FloorDiv(long long a, long long b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Leap years from year 1 up to and including y, counted so that differences work for any y.
constexpr long long Leaps(long long y) {
  return FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

constexpr long long DaysBeforeYear(long long y) {
  return 365 * (y - 1970) + Leaps(y - 1) - Leaps(1969);
}

// Month 13 to 15 is that month of the next year.
inline void SplitMonth(long long* year, int* month) {
  if (*month > 12) {
    *year += (*month - 1) / 12;
    *month = (*month - 1) % 12 + 1;
  } else if (*month < 0) {
    *year += FloorDiv(*month - 1, 12);
    *month = int((*month - 1) - 12 * FloorDiv(*month - 1, 12)) + 1;
  }
}

// Saturating conversion of a truncated double to an integer field.
template <class T>
T Clamp(double v, long lo, long hi) {
  if (!(v >= double(lo))) return T(v != v ? 0 : lo);
  if (v > double(hi)) return T(hi);
  return T(long(v));
}

}  // namespace

int DTIME_DateCheck(const CalDate* d) {
  return d->month <= 12 && d->day <= 31 && d->hour <= 23 && d->minute <= 59 && d->second <= 59;
}

int DTIME_YearMonth2MonthLen(int year, int month) {
  long long y = year;
  SplitMonth(&y, &month);
  return kMonthLen[IsLeap(y)][month];
}

double DTIME_Year2Days(double year) {
  if (!(year >= kMinYear * 4.0 && year <= kMaxYear * 4.0))
    year = year < 0 ? kMinYear * 4.0 : kMaxYear * 4.0;
  return double(DaysBeforeYear((long long)year));
}

void DTIME_Date2Double(const CalDate* d, double* value) {
  long long year = d->year;
  int month = int(d->month);
  SplitMonth(&year, &month);
  long long days = d->day - 1 + kDaysBefore[IsLeap(year)][month] + DaysBeforeYear(year);
  *value = double(d->second + 60 * d->minute + 3600 * d->hour) + kDay * double(days);
}

void DTIME_Double2Date(const double* value, CalDate* d) {
  constexpr double kLow = kDay * double(DaysBeforeYear(kMinYear));
  constexpr double kHigh = kDay * double(DaysBeforeYear(kMaxYear + 1)) - 1;
  double v = *value;
  if (!(v >= kLow)) v = v != v ? 0 : kLow;
  if (v > kHigh) v = kHigh;

  // Whole seconds, a fraction of 0.9 or more counting as the next one; the time of day counts
  // from 0 upwards even before 1970.
  long long whole = (long long)v;
  if (double(whole) > v) --whole;
  if (v - double(whole) >= 0.9) ++whole;
  // Day counts and years below are shifted by kShift cycles of 400 years, so that unsigned
  // arithmetic serves every date in range.
  constexpr uint32_t kShift = 82;
  constexpr uint32_t kDayShift = 719468 + 146097 * kShift;  // from 1 March of year -32800
  uint64_t shifted = uint64_t(whole + int64_t(86400) * kDayShift);
  uint32_t n = uint32_t(shifted / 86400);
  uint32_t s = uint32_t(shifted % 86400);
  CalDate r;
  r.hour = int8_t(s / 3600);
  r.minute = int8_t(s % 3600 / 60);
  r.second = int8_t(s % 60);

  // Gregorian year, month and day from the day count, through years that begin on 1 March.
  r.weekday = (n + 2) % 7 + 1;  // 1970-01-01 was a Thursday
  uint32_t century4 = 4 * n + 3;
  uint32_t century = century4 / 146097;
  uint32_t inCentury = century4 % 146097 / 4;
  uint64_t yearPart = uint64_t(2939745) * (4 * inCentury + 3);
  uint32_t yearOfCentury = uint32_t(yearPart >> 32);
  uint32_t dayOfYear = uint32_t(yearPart) / 2939745 / 4;  // 0 is 1 March
  uint32_t md = 2141 * dayOfYear + 197913;
  uint32_t month = md >> 16;
  bool early = dayOfYear >= 306;  // January or February: the next calendar year
  int year = int(100 * century + yearOfCentury + early) - int(400 * kShift);
  if (early) month -= 12;
  bool leap = (year & 3) == 0 && (year % 100 != 0 || (year & 15) == 0);
  r.year = int16_t(year);
  r.month = month;
  r.day = int8_t((md & 0xFFFF) / 2141 + 1);
  r.yearDay = early ? dayOfYear - 305 : dayOfYear + 60 + leap;
  *d = r;
}

void DTIME_DateFix(CalDate* d) {
  double v;
  DTIME_Date2Double(d, &v);
  DTIME_Double2Date(&v, d);
}

int DTIME_DateCmp(const CalDate* a, const CalDate* b) {
  const int x[] = {a->year, int(a->month), a->day, a->hour, a->minute, a->second};
  const int y[] = {b->year, int(b->month), b->day, b->hour, b->minute, b->second};
  for (int i = 0; i < 6; ++i)
    if (x[i] != y[i]) return x[i] > y[i] ? 1 : -1;
  return 0;
}

void DTIME_Time2Double(const CalTime* t, double* value) {
  *value =
      ((((t->years * 365.25 + t->months * 30.5 + t->days) * 24 + t->hours) * 60 + t->minutes) * 60 +
       t->seconds);
}

void DTIME_Double2Time(const double* value, CalTime* t) {
  constexpr double kYear = 365.25 * kDay;
  double v = *value;
  double years = std::trunc(v / kYear);
  t->years = Clamp<int16_t>(years, -32768, 32767);
  v -= t->years * kYear;
  t->months = 0;
  t->days = Clamp<int16_t>(std::trunc(v / kDay), -32768, 32767);
  v -= t->days * kDay;
  t->hours = Clamp<int8_t>(std::trunc(v / 3600), -128, 127);
  v -= t->hours * 3600.0;
  t->minutes = Clamp<int8_t>(std::trunc(v / 60), -128, 127);
  v -= t->minutes * 60.0;
  t->seconds = Clamp<int8_t>(std::trunc(v), -128, 127);
}

int DTIME_TimeCmp(const CalTime* a, const CalTime* b) {
  double x, y;
  DTIME_Time2Double(a, &x);
  DTIME_Time2Double(b, &y);
  return x == y ? 0 : x > y ? 1 : -1;
}

void DTIME_Now(CalDate* d) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  d->year = int16_t(tm.tm_year + 1900);
  d->month = unsigned(tm.tm_mon + 1);
  d->day = int8_t(tm.tm_mday);
  d->yearDay = unsigned(tm.tm_yday + 1);
  d->weekday = unsigned(tm.tm_wday == 0 ? 7 : tm.tm_wday);
  d->hour = int8_t(tm.tm_hour);
  d->minute = int8_t(tm.tm_min);
  d->second = int8_t(tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

void DTIME_Date2Str(CalDate* date, char* buffer, int size) {
  FMT_Date2Str(date, DTIME_DATE_OUT_FORMAT, buffer, size);
}

void DTIME_Time2Str(CalTime* time, char* buffer, int size) {
  FMT_Time2Str(time, DTIME_TIME_OUT_FORMAT, buffer, size);
}

int DTIME_Str2Date(char* text, CalDate* date) {
  return FMT_Str2Date(text, DTIME_DATE_IN_FORMAT, date);
}

int DTIME_Str2Time(char* text, CalTime* time) {
  return FMT_Str2Time(text, DTIME_TIME_IN_FORMAT, time);
}
