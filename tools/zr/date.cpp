// zr date: dates and spans of time written and read under format texts.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

constexpr const char* kModule = "ZrDate";

// "ZrDate" errors; those below kFirstRunError are usage errors (status 2).
enum Message {
  kUnknownOption = 0,
  kMissingValue = 1,
  kExtraArgument = 2,
  kNotANumber = 3,
  kCheckNeedsRead = 4,
  kFirstRunError = 10,
  kNoMatch = 10,
  kTextTooLong = 11,
};

constexpr int kMaxText = 4096;

struct Options {
  bool time;
  bool check;
  bool help;
  const char* format;  // null: the library's default for the direction
  const char* read;    // the text to read; null to write
  const char* value;   // the number to write, or "now"
};

int failedMessage = -1;
int failedModuleIsOurs = 0;

void ReportBrief(ErrFrame*) {
  ErrFrame* top = CORE->top;
  char text[1024];
  ERR_Format(top, text, sizeof text);
  failedModuleIsOurs = top->module && std::strcmp(top->module, kModule) == 0;
  failedMessage = top->messageId;
  std::fflush(stdout);
  std::fprintf(stderr, "zr date: %s\n", text);
}

void ParseOptions(int argc, char** argv, Options* o) {
  *o = Options{};
  static const option kLong[] = {
      {"format", required_argument, nullptr, 'f'}, {"read", required_argument, nullptr, 'r'},
      {"check", no_argument, nullptr, 'c'},        {"time", no_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
  optind = 0;
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv, ":f:r:cth", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f':
        o->format = optarg;
        break;
      case 'r':
        o->read = optarg;
        break;
      case 'c':
        o->check = true;
        break;
      case 't':
        o->time = true;
        break;
      case 'h':
        o->help = true;
        break;
      case ':':
        ERR_Fail(kModule, kMissingValue, argv[optind - 1]);
      default:
        ERR_Fail(kModule, kUnknownOption, argv[optind - 1]);
    }
  }
  if (optind < argc && !o->read) o->value = argv[optind++];
  if (optind < argc) ERR_Fail(kModule, kExtraArgument, argv[optind]);
  if (o->check && !o->read) ERR_Fail(kModule, kCheckNeedsRead);
}

void Write(const Options& o) {
  char out[1024];
  double number = 0;
  bool now = !o.value || std::strcmp(o.value, "now") == 0;
  if (!now && !STR_StrToDoubleNoFail(o.value, &number)) ERR_Fail(kModule, kNotANumber, o.value);
  if (o.time) {
    CalTime t;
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
  static char text[kMaxText + 1 + FMT_COMPLETE_ROOM];
  if (std::strlen(o.read) > size_t(kMaxText)) ERR_Fail(kModule, kTextTooLong, kMaxText);
  std::memset(text, 0, sizeof text);
  std::strcpy(text, o.read);
  const char* format = o.format ? o.format : o.time ? DTIME_TIME_IN_FORMAT : DTIME_DATE_IN_FORMAT;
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
    DTIME_DateFix(&d);
    DTIME_Date2Double(&d, &number);
  }
  int accepted = FMT_GetCheck();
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
  std::printf("accepted %d\n", accepted);
  if (o.check) std::printf("text     %s\n", text);
}

constexpr const char* kUsage =
    "[--time] [--format=FORMAT] [NUMBER|now] | [--time] [--check] [--format=FORMAT] --read=TEXT";

void PrintHelp() {
  std::printf(
      "usage: zr date %s\n"
      "  NUMBER             a date number (seconds since 1970-01-01 00:00 of the local\n"
      "                     calendar; default: now), or with --time a span in seconds\n"
      "  -f, --format=F     the format text (default: the library's own, DATE(...) or TIME(...))\n"
      "  -r, --read=TEXT    read TEXT under the format and print the number, the normalised\n"
      "                     record and whether the text was taken completely\n"
      "  -c, --check        read in check mode: incomplete text is accepted and a trailing\n"
      "                     blank completed; the text is printed as completion left it\n"
      "  -t, --time         spans of time instead of dates\n"
      "Exit status 1 when no alternative of the format matches the text.\n",
      kUsage);
}

int Run(int argc, char** argv) {
  static Options o;
  failedMessage = -1;
  failedModuleIsOurs = 0;
  volatile int status = 0;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.reportProc = ReportBrief;
  ERR_TRY(fr) {
    ParseOptions(argc, argv, &o);
    if (o.help)
      PrintHelp();
    else if (o.read)
      Read(o);
    else
      Write(o);
    if (std::fflush(stdout) != 0) status = 1;
  }
  ERR_CATCH(fr) {
    FMT_SetCheckMode(0);
    status = failedModuleIsOurs && failedMessage < kFirstRunError ? 2 : 1;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return status;
}

const ZrCommand kDate = {"date", kUsage, "write or read dates and spans under format texts", Run};
ZR_REGISTER_COMMAND(kDate);

}  // namespace
