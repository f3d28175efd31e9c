// Calendar dates and spans: numbers, normalisation, comparison and the default text forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <zrcore/zrcore.h>

#include "caldate.h"
#include "texts.h"

namespace {

using zrtest::Date;

// Checks the calendar code through its conversion to and from a count of seconds, in which
// 1970-01-01 00:00 is 0. Most tests build a date with the helper Date, turn it into a number with
// Number or back with FromNumber, and look at single fields or compare whole records with
// DTIME_DateCmp. Others cover fields out of range, spans of time, the current local time and the
// text forms. The zone and the texts are state of the whole process, so the tests that depend on
// them set them first.
double Number(CalDate d) {
  double v;
  DTIME_Date2Double(&d, &v);
  return v;
}

CalDate FromNumber(double v) {
  CalDate d;
  DTIME_Double2Date(&v, &d);
  return d;
}

TEST(DtimeTest, RecordsKeepTheirLayout) {
  // Month, weekday and yearDay must all fit into the four bytes before day. The values below are
  // the largest each one takes, stored together, so a field that is too narrow or overlaps another
  // shows up.
  EXPECT_EQ(offsetof(CalDate, day), 4u);
  EXPECT_EQ(sizeof(CalDate), 8u);
  CalDate d{};
  d.month = 12;
  d.weekday = 7;
  d.yearDay = 366;
  EXPECT_EQ(d.month, 12u);
  EXPECT_EQ(d.weekday, 7u);
  EXPECT_EQ(d.yearDay, 366u);
}

TEST(DtimeTest, YearsAndMonths) {
  EXPECT_EQ(DTIME_Year2Days(1970), 0);
  EXPECT_EQ(DTIME_Year2Days(1900), -25567);
  // Thirty years of 365 days make 10950, and the seven leap days from 1972 to 1996 bring it to
  // 10957. The year 2000 is itself a leap year, so 2001 lies 366 days further on.
  EXPECT_EQ(DTIME_Year2Days(2000), 10957);
  EXPECT_EQ(DTIME_Year2Days(2001), 11323);
  EXPECT_EQ(DTIME_Year2Days(1969), -365);
  EXPECT_EQ(DTIME_Year2Days(1601), -134774);
  EXPECT_EQ(DTIME_YearMonth2MonthLen(2000, 2), 29);
  EXPECT_EQ(DTIME_YearMonth2MonthLen(1900, 2), 28);
  EXPECT_EQ(DTIME_YearMonth2MonthLen(1996, 2), 29);
  EXPECT_EQ(DTIME_YearMonth2MonthLen(1995, 4), 30);
  EXPECT_EQ(DTIME_YearMonth2MonthLen(1995, 0), 31);
}

TEST(DtimeTest, NumbersBothWays) {
  EXPECT_EQ(Number(Date(1970, 1, 1)), 0);
  EXPECT_EQ(Number(Date(1970, 1, 2)), 86400);
  EXPECT_EQ(Number(Date(1969, 12, 31, 23)), -3600);
  CalDate d = FromNumber(-3600);
  EXPECT_EQ(d.year, 1969);
  EXPECT_EQ(d.month, 12u);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.hour, 23);
  // Weekdays run from Monday as 1 to Sunday as 7; the last day of 1969 was a Wednesday.
  EXPECT_EQ(d.weekday, 3u);
  EXPECT_EQ(d.yearDay, 365u);
  EXPECT_EQ(Number(Date(2001, 1, 1)) - Number(Date(2000, 12, 31)), 86400);
  EXPECT_EQ(FromNumber(Number(Date(2001, 1, 1))).weekday, 1u);
  EXPECT_EQ(Number(Date(1995, 0, 7)), Number(Date(1995, 1, 7))) << "month 0 counts as January";
  EXPECT_EQ(Number(Date(1995, 13, 7)), Number(Date(1996, 1, 7)));

  // Fractions of a second: 0.9 or more is the next second.
  CalDate up = FromNumber(Number(Date(1995, 3, 7, 14, 5, 59)) + 0.95);
  EXPECT_EQ(up.minute, 6);
  EXPECT_EQ(up.second, 0);
  CalDate midnight = FromNumber(Number(Date(1995, 12, 31, 23, 59, 59)) + 0.95);
  EXPECT_EQ(DTIME_DateCmp(&midnight, &(const CalDate&)Date(1996, 1, 1)), 0);
  EXPECT_EQ(FromNumber(Number(Date(1995, 3, 7, 14, 5, 9)) + 0.85).second, 9);
  // Just below zero the whole second is -1 and the fraction 0.95, so rounding up lands on
  // 1970-01-01 00:00:00 and not in 1969.
  EXPECT_EQ(FromNumber(-0.05).second, 0);
  EXPECT_EQ(FromNumber(-0.05).year, 1970);
}

// Every day from 1601 to 2400 against the C library's calendar arithmetic.
TEST(DtimeTest, EveryDayAgreesWithTheCLibrary) {
  // The first day is 1601-01-01. The upper bound is 2400-01-01 and is excluded, so the last day
  // compared is 2399-12-31.
  for (long long day = -134774; day < 157054; day += 1) {
    // 3723 seconds are 01:02:03. For days before 1970 the sum is mostly negative, so the split
    // into day and time must round down, not towards zero.
    double v = double(day) * 86400 + 3723;
    CalDate d = FromNumber(v);
    time_t t = time_t(day) * 86400 + 3723;
    struct tm tm;
    gmtime_r(&t, &tm);
    ASSERT_EQ(d.year, tm.tm_year + 1900) << day;
    ASSERT_EQ(int(d.month), tm.tm_mon + 1) << day;
    ASSERT_EQ(d.day, tm.tm_mday) << day;
    ASSERT_EQ(int(d.yearDay), tm.tm_yday + 1) << day;
    // The C library counts Sunday as 0, the record as 7.
    ASSERT_EQ(int(d.weekday), tm.tm_wday == 0 ? 7 : tm.tm_wday) << day;
    ASSERT_EQ(d.hour * 3600 + d.minute * 60 + d.second, 3723);
    ASSERT_EQ(Number(d), v);
  }
}

TEST(DtimeTest, FarYearsRoundTrip) {
  // The outer years are the limits of a signed 16-bit number; those around 0, 100 and 400 exercise
  // the leap year rules.
  for (int year : {-32768, -32000, -1, 0, 1, 4, 100, 400, 32000, 32767}) {
    for (int month : {1, 2, 3, 12}) {
      CalDate d = Date(year, month, month == 2 ? 28 : 31, 23, 59, 59);
      CalDate back = FromNumber(Number(d));
      EXPECT_EQ(DTIME_DateCmp(&back, &d), 0) << year << "-" << month;
    }
  }
  EXPECT_EQ(FromNumber(1e300).year, 32767) << "clamped";
  EXPECT_EQ(FromNumber(-1e300).year, -32768);
}

TEST(DtimeTest, FixCarriesFieldsOver) {
  struct Case {
    CalDate in, out;
    int yearDay;
  } cases[] = {
      {Date(1995, 1, 32), Date(1995, 2, 1), 32},
      {Date(1995, 3, 0), Date(1995, 2, 28), 59},
      {Date(1900, 2, 29), Date(1900, 3, 1), 60},
      {Date(2000, 2, 29), Date(2000, 2, 29), 60},
      {Date(1995, 12, 31, 24), Date(1996, 1, 1), 1},
      {Date(1995, 3, 7, 0, -1), Date(1995, 3, 6, 23, 59), 65},
  };
  for (Case& c : cases) {
    // The date is corrected in place. For example, minute -1 on 7 March becomes 23:59 on 6 March,
    // which is day 31 + 28 + 6 = 65 of the year.
    DTIME_DateFix(&c.in);
    EXPECT_EQ(DTIME_DateCmp(&c.in, &c.out), 0)
        << c.in.year << "-" << c.in.month << "-" << int(c.in.day);
    EXPECT_EQ(int(c.in.yearDay), c.yearDay);
  }
}

TEST(DtimeTest, CheckAndCompare) {
  // Each field is checked against its own range only: 0 passes for month and day, and 31 passes
  // even in February. Reading a date from text is stricter and refuses 31 April.
  EXPECT_EQ(DTIME_DateCheck(&(const CalDate&)Date(1995, 0, 0)), 1);
  EXPECT_EQ(DTIME_DateCheck(&(const CalDate&)Date(1995, 2, 31, 23, 59, 59)), 1);
  EXPECT_EQ(DTIME_DateCheck(&(const CalDate&)Date(1995, 3, 7, 24)), 0);
  EXPECT_EQ(DTIME_DateCheck(&(const CalDate&)Date(1995, 3, 32)), 0);
  EXPECT_EQ(DTIME_DateCheck(&(const CalDate&)Date(1995, 3, 7, 0, 60)), 0);

  CalDate a = Date(1995, 3, 7, 14), b = Date(1995, 3, 7, 15), c = Date(1994, 12, 31, 23);
  EXPECT_EQ(DTIME_DateCmp(&a, &b), -1);
  EXPECT_EQ(DTIME_DateCmp(&b, &a), 1);
  EXPECT_EQ(DTIME_DateCmp(&c, &a), -1);
  b = a;
  b.weekday = 5;
  EXPECT_EQ(DTIME_DateCmp(&a, &b), 0) << "weekday is ignored";
  CalDate neg = Date(1995, 3, -1);
  EXPECT_EQ(DTIME_DateCmp(&neg, &a), -1) << "fields compare as signed numbers";
}

TEST(DtimeTest, Spans) {
  CalTime t;
  // One day, one hour, one minute and one second: 86400 + 3600 + 60 + 1.
  double v = 90061;
  DTIME_Double2Time(&v, &t);
  EXPECT_EQ(t.years, 0);
  EXPECT_EQ(t.months, 0);
  EXPECT_EQ(t.days, 1);
  EXPECT_EQ(t.hours, 1);
  EXPECT_EQ(t.minutes, 1);
  EXPECT_EQ(t.seconds, 1);
  // A year in a span is 365.25 days of 86400 seconds.
  v = 31557600;
  DTIME_Double2Time(&v, &t);
  EXPECT_EQ(t.years, 1);
  EXPECT_EQ(t.days, 0);
  EXPECT_EQ(t.seconds, 0);
  v = -90061;
  DTIME_Double2Time(&v, &t);
  EXPECT_EQ(t.days, -1);
  EXPECT_EQ(t.seconds, -1);

  CalTime a{1, 2, 3, 4, 5, 6};
  DTIME_Time2Double(&a, &v);
  // Two months count as 61 days, so a month is 30.5 days here.
  EXPECT_DOUBLE_EQ(v, (((365.25 + 61 + 3) * 24 + 4) * 60 + 5) * 60 + 6);
  // Spans compare by their total length: 61 seconds equal one minute and one second, though the
  // fields differ.
  CalTime b{0, 0, 0, 0, 0, 61}, c{0, 0, 0, 0, 1, 1};
  EXPECT_EQ(DTIME_TimeCmp(&b, &c), 0);
  EXPECT_EQ(DTIME_TimeCmp(&a, &b), 1);
  EXPECT_EQ(DTIME_TimeCmp(&b, &a), -1);
}

TEST(DtimeTest, NowIsTheLocalTime) {
  // In a POSIX zone string the sign is reversed: UTC-3 lies three hours east of UTC.
  setenv("TZ", "UTC-3", 1);
  tzset();
  CalDate d;
  time_t before = time(nullptr);
  DTIME_Now(&d);
  double v = Number(d);
  // A local number, three hours ahead of the seconds since 1970 UTC.
  EXPECT_NEAR(v - double(before), 3 * 3600, 2);
  // The weekday and day of the year that DTIME_Now filled in must match what DTIME_DateFix works
  // out from the date.
  CalDate fixed = d;
  DTIME_DateFix(&fixed);
  EXPECT_EQ(fixed.weekday, d.weekday);
  EXPECT_EQ(fixed.yearDay, d.yearDay);
  unsetenv("TZ");
  tzset();
}

TEST(DtimeTest, DefaultTextForms) {
  zrtest::UseTexts({});
  CalDate d = Date(1995, 3, 7, 14, 5, 9);
  char buf[64];
  DTIME_Date2Str(&d, buf, sizeof buf);
  EXPECT_STREQ(buf, "DATE(1995,3,7,14,5,9)");
  CalDate r;
  EXPECT_EQ(DTIME_Str2Date(buf, &r), 1);
  EXPECT_EQ(DTIME_DateCmp(&r, &d), 0);
  std::strcpy(buf, "DATE(1995,3,7)");
  EXPECT_EQ(DTIME_Str2Date(buf, &r), 1);
  EXPECT_EQ(r.hour, 0);
  std::strcpy(buf, "DATE(1995,4,31)");
  EXPECT_EQ(DTIME_Str2Date(buf, &r), 0);

  CalTime t{0, 0, 3, 4, 5, 6};
  DTIME_Time2Str(&t, buf, sizeof buf);
  EXPECT_STREQ(buf, "TIME(0,0,3,4,5,6)");
  CalTime u;
  EXPECT_EQ(DTIME_Str2Time(buf, &u), 1);
  EXPECT_EQ(DTIME_TimeCmp(&t, &u), 0);
  // Three numbers are taken as hours, minutes and seconds; the longer form starts with years.
  std::strcpy(buf, "TIME(4,5,6)");
  EXPECT_EQ(DTIME_Str2Time(buf, &u), 1);
  EXPECT_EQ(u.hours, 4);
  EXPECT_EQ(u.seconds, 6);
}

}  // namespace
