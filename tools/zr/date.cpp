// zr date: dates and spans of time written and read under format texts.
#include <cstdio>
#include <cstring>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

// Converts both ways between numbers and formatted text, for dates and for spans of time. Run
// gathers the options into one Options record, refuses combinations that make no sense, and passes
// the record to Read when a text was given and to Write otherwise. Both choose between the date
// and the span routines by the same flag, and failures leave through ERR_Fail.
constexpr const char* kModule = "ZrDate";

// "ZrDate" errors; those below 10 are usage errors (status 2).
enum Message {
  kNotANumber = 3,
  kCheckNeedsRead = 4,
  // Numbered from 10 up because a text that fails to match is an ordinary failure with status 1,
  // not a usage error.
  kNoMatch = 10,
  kTextTooLong = 11,
};

constexpr int kMaxText = 4096;

struct Options {
  bool time;
  bool check;
  const char* format;  // null: the library's default for the direction
  const char* read;    // the text to read; null to write
  const char* value;   // the number to write, or "now"
};

// A missing operand counts as "now"; any other value must parse as a number before a record is
// filled from it.
void Write(const Options& o) {
  char out[1024];
  double number = 0;
  bool now = !o.value || std::strcmp(o.value, "now") == 0;
  if (!now && !STR_StrToDoubleNoFail(o.value, &number)) ERR_Fail(kModule, kNotANumber, o.value);
  if (o.time) {
    CalTime t;
    // A span has no current moment, so "now" means a span of zero seconds.
    if (now) number = 0;
    DTIME_Double2Time(&number, &t);
    FMT_Time2Str(&t, o.format ? o.format : DTIME_TIME_OUT_FORMAT, out, sizeof out);
  } else {
    CalDate d;
    if (now)
      DTIME_Now(&d);
    else
      DTIME_Double2Date(&number, &d);
    FMT_Date2Str(&d, o.format ? o.format : DTIME_DATE_OUT_FORMAT, out, sizeof out);
  }
  std::printf("%s\n", out);
}

// Prints the number and the normalised record; raises when no alternative matches.
void Read(const Options& o) {
  // FMT_COMPLETE_ROOM leaves space behind the longest text and its terminator, since check mode
  // may lengthen the text in place.
  static char text[kMaxText + 1 + FMT_COMPLETE_ROOM];
  // Must come before the strcpy: 4096 characters still pass, 4097 are refused.
  if (std::strlen(o.read) > size_t(kMaxText)) ERR_Fail(kModule, kTextTooLong, kMaxText);
  std::memset(text, 0, sizeof text);
  std::strcpy(text, o.read);
  const char* format = o.format ? o.format : o.time ? DTIME_TIME_IN_FORMAT : DTIME_DATE_IN_FORMAT;
  // Set on every call, off as well as on, and before the parse that depends on it.
  FMT_SetCheckMode(o.check);
  double number;
  int matched;
  CalDate d;
  CalTime t;
  if (o.time) {
    matched = FMT_Str2Time(text, format, &t);
    DTIME_Time2Double(&t, &number);
  } else {
    matched = FMT_Str2Date(text, format, &d);
    // Normalises the record first, so that the number and the printed fields agree.
    DTIME_DateFix(&d);
    DTIME_Date2Double(&d, &number);
  }
  int accepted = FMT_GetCheck();
  // Nothing has been printed yet, so a refused text leaves no partial result on standard output.
  if (!matched) ERR_Fail(kModule, kNoMatch, format, o.read);
  std::printf("number   %.15g\n", number);
  if (o.time) {
    std::printf("time     %d years %d months %d days %d hours %d minutes %d seconds\n", t.years,
                t.months, t.days, t.hours, t.minutes, t.seconds);
  } else {
    std::printf("date     %04d-%02u-%02d %02d:%02d:%02d\n", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
    std::printf("weekday  %u\nyearday  %u\n", d.weekday, d.yearDay);
  }
  // Incomplete acceptance is only reported here; the exit status stays 0.
  std::printf("accepted %d\n", accepted);
  // Prints the buffer rather than o.read, because completion changes the buffer.
  if (o.check) std::printf("text     %s\n", text);
}

int Run(const ZrArgs* a) {
  Options o = {};
  // A repeated option overrides the earlier one.
  for (int i = 0; i < a->optionCount; ++i) {
    const ZrArg& arg = a->options[i];
    switch (arg.key) {
      case 'f':
        o.format = arg.value;
        break;
      case 'r':
        o.read = arg.value;
        break;
      case 'c':
        o.check = true;
        break;
      case 't':
        o.time = true;
        break;
    }
  }
  // Reading takes its text from --read, so the number operand goes with writing only.
  if (o.read && a->operandCount) ERR_Fail(kZrModule, kZrUnexpectedArgument, a->operands[0]);
  if (o.check && !o.read) ERR_Fail(kModule, kCheckNeedsRead);
  o.value = a->operandCount ? a->operands[0] : nullptr;
  if (o.read)
    Read(o);
  else
    Write(o);
  return 0;
}

// The empty entry ends the table.
const ZrOption kOptions[] = {
    {"format", 'f', "FORMAT", "the format text (default: DATE(...) or TIME(...))"},
    {"read", 'r', "TEXT", "read TEXT under the format instead of writing"},
    {"check", 'c', nullptr, "read in check mode"},
    {"time", 't', nullptr, "spans of time instead of dates"},
    {},
};

constexpr const char* kNotes =
    "NUMBER is a date number, seconds since 1970-01-01 00:00 of the local calendar (default:\n"
    "now), or with --time a span in seconds. --read prints the number, the normalised record\n"
    "and whether the text was taken completely; in check mode incomplete text is accepted, a\n"
    "trailing blank is completed and the text is printed as completion left it. The exit\n"
    "status is 1 when no alternative of the format matches the text.\n";

const ZrCommand kDate = {
    "date",
    "[--time] [--format=FORMAT] [NUMBER|now] | [--time] [--check] [--format=FORMAT] --read=TEXT",
    "write or read dates and spans under format texts",
    kOptions,
    0,
    1,
    kNotes,
    Run};
ZR_REGISTER_COMMAND(kDate);

}  // namespace
