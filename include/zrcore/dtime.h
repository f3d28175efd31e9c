/* Calendar dates and spans of time as records and as numbers.
 *
 * A date number counts the seconds since 1970-01-01 00:00:00 of the same local calendar: no
 * time zone is applied in either direction. A time number is the length of a span in seconds.
 * Nothing here raises; the text conversions go through the format engine (format.h). */
#ifndef ZRCORE_DTIME_H
#define ZRCORE_DTIME_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct CalDate {
  int16_t year;             /* Gregorian year */
  unsigned int month : 4;   /* 1 to 12 (0 counts as January) */
  unsigned int weekday : 3; /* output: 1 Monday ... 7 Sunday */
  unsigned int yearDay : 9; /* output: 1 to 366 */
  int8_t day;               /* 1 to 31; other values carry over when converted */
  int8_t hour;
  int8_t minute;
  int8_t second;
} CalDate;

typedef struct CalTime {
  int16_t years;
  int8_t months;
  int16_t days;
  int8_t hours;
  int8_t minutes;
  int8_t seconds;
} CalTime;

/* The default formats of the text conversions below. */
#define DTIME_DATE_OUT_FORMAT "\"DATE(\"yyyy\",\"m\",\"d\",\"h\",\"m\",\"s\")\""
#define DTIME_DATE_IN_FORMAT \
  "\"DATE(\"yyyy\",\"m\",\"d\",\"h\",\"m\",\"s\")\";\"DATE(\"yyyy\",\"m\",\"d\")\""
#define DTIME_TIME_OUT_FORMAT "\"TIME(\"y\",\"m\",\"d\",\"h\",\"m\",\"s\")\""
#define DTIME_TIME_IN_FORMAT \
  "\"TIME(\"y\",\"m\",\"d\",\"h\",\"m\",\"s\")\";\"TIME(\"h\",\"m\",\"s\")\""

/* 1 when month <= 12, day <= 31, hour <= 23, minute and second <= 59; no lower bounds and no
 * check of the day against the month's length. */
ZR_API int DTIME_DateCheck(const CalDate* date);
/* Month 1 to 12 (0 counts as January; others are taken modulo 12). */
ZR_API int DTIME_YearMonth2MonthLen(int year, int month);
/* Days from 1970-01-01 to January 1 of a whole year, negative before 1970. */
ZR_API double DTIME_Year2Days(double year);
/* Fields outside their ranges add up (day 0 is the last day of the month before, hour 24
 * midnight of the next day); weekday and yearDay are ignored. A month of 13 to 15 counts as
 * that month of the next year. */
ZR_API void DTIME_Date2Double(const CalDate* date, double* value);
/* Fills every field, weekday and yearDay included; a fraction of a second of 0.9 or more
 * counts as the next second. Numbers beyond the years -32768 to 32767 are clamped to them and
 * a NaN gives 1970-01-01. */
ZR_API void DTIME_Double2Date(const double* value, CalDate* date);
/* Normalises in place through the number: out-of-range fields carry over. */
ZR_API void DTIME_DateFix(CalDate* date);
/* -1, 0 or 1 over year, month, day, hour, minute, second (weekday and yearDay ignored). */
ZR_API int DTIME_DateCmp(const CalDate* a, const CalDate* b);
/* A year counts 365.25 days and a month 30.5. */
ZR_API void DTIME_Time2Double(const CalTime* time, double* value);
/* months is always 0; a negative span gives negative fields; spans too long for the fields
 * are clamped to their ranges. */
ZR_API void DTIME_Double2Time(const double* value, CalTime* time);
ZR_API int DTIME_TimeCmp(const CalTime* a, const CalTime* b);
/* The host's local time of day. */
ZR_API void DTIME_Now(CalDate* date);

/* Text under the default formats above (FMT_Date2Str and friends). The writers cut to the
 * buffer size less one; they may normalise the date in place (FMT_Date2Str). The readers
 * return 1 when the text matched one of the two alternatives. */
ZR_API void DTIME_Date2Str(CalDate* date, char* buffer, int size);
ZR_API void DTIME_Time2Str(CalTime* time, char* buffer, int size);
ZR_API int DTIME_Str2Date(char* text, CalDate* date);
ZR_API int DTIME_Str2Time(char* text, CalTime* time);

ZR_END_DECLS

#endif
