// Every date field against the C library's strftime, written and read back, in the C locale's
// names.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include <zrcore/zrcore.h>

namespace {

// Name lists made from strftime itself, so both sides use the same words.
std::map<std::pair<std::string, int>, std::string> names;

const char* Names(const char* module, const char* list, int index) {
  if (std::strcmp(module, "Fmt") != 0) return nullptr;
  auto it = names.find({list, index});
  return it == names.end() ? nullptr : it->second.c_str();
}

std::string Strftime(const char* format, const struct tm& tm) {
  char buf[128];
  size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

void UseCNames() {
  std::setlocale(LC_TIME, "C");
  struct tm tm = {};
  for (int m = 1; m <= 12; ++m) {
    tm.tm_mon = m - 1;
    names[{"SMonths", m}] = Strftime("%b", tm);
    names[{"LMonths", m}] = Strftime("%B", tm);
  }
  for (int d = 1; d <= 7; ++d) {
    tm.tm_wday = d % 7;
    names[{"SDays", d}] = Strftime("%a", tm);
    names[{"LDays", d}] = Strftime("%A", tm);
  }
  tm.tm_hour = 1;
  names[{"AmPm", 1}] = Strftime("%p", tm);
  tm.tm_hour = 13;
  names[{"AmPm", 2}] = Strftime("%p", tm);
  STR_SetStrLLoadProcDS(Names, nullptr);
}

struct Field {
  const char* ours;
  const char* theirs;
  bool reads;  // the text alone gives the field back
};

// Fields are written between fixed ones, so that reading has all it needs to check them.
constexpr Field kFields[] = {
    {"d", "%-d", true},
    {"dd", "%d", true},
    {"ddd", "%a", true},
    {"dddd", "%A", true},
    {"m", "%-m", true},
    {"mm", "%m", true},
    {"mmm", "%b", true},
    {"mmmm", "%B", true},
    {"Mmm", "%b", true},
    {"MMM", "%^b", true},
    {"DDDD", "%^A", true},
    {"yyyy", "%Y", true},
    {"y", "%Y", true},
    {"yy", "%y", true},
    {"h", "%-H", true},
    {"hh", "%H", true},
    {"h:m", "%-H:%-M", true},
    {"hh:mm", "%H:%M", true},
    {"s", "%-S", true},
    {"ss", "%S", true},
    {"ahh", "%I", false},
    {"ah", "%-I", false},
    {"hh p", "%H %p", true},
    {"ahh:mm p", "%I:%M %p", true},
    {"dd/mm/yyyy hh:mm:ss", "%d/%m/%Y %H:%M:%S", true},
};

TEST(FieldsTest, EveryFieldAgreesWithStrftime) {
  UseCNames();
  // Every 3 days and 1 hour 1 minute 1 second from 1900 to 2000.
  double start = DTIME_Year2Days(1900) * 86400, end = DTIME_Year2Days(2000) * 86400;
  int checked = 0;
  for (double v = start; v < end; v += 3 * 86400 + 3661) {
    CalDate d;
    DTIME_Double2Date(&v, &d);
    struct tm tm = {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = int(d.month) - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    tm.tm_wday = int(d.weekday) % 7;
    tm.tm_yday = int(d.yearDay) - 1;
    for (const Field& f : kFields) {
      std::string format = std::string("\"<\"") + f.ours + "\">\"";
      char ours[128];
      CalDate copy = d;
      FMT_Date2Str(&copy, format.c_str(), ours, sizeof ours);
      std::string theirs = "<" + Strftime(f.theirs, tm) + ">";
      ASSERT_EQ(ours, theirs) << f.ours << " at " << v;
      if (!f.reads) continue;
      // Read back after the date it belongs to, so that names are checked against it; the
      // time of day is what the field gives.
      std::string full = std::string("yyyy-mm-dd ") + format;
      char text[256];
      std::snprintf(text, sizeof text, "%s %s", Strftime("%Y-%m-%d", tm).c_str(), theirs.c_str());
      CalDate back, expected = d;
      std::string letters = f.ours;
      if (letters.find('h') == std::string::npos) expected.hour = 0;
      if (letters.find(":m") == std::string::npos) expected.minute = 0;
      if (letters.find('s') == std::string::npos) expected.second = 0;
      ASSERT_EQ(FMT_Str2Date(text, full.c_str(), &back), 1) << f.ours << " <- " << theirs;
      ASSERT_EQ(DTIME_DateCmp(&back, &expected), 0) << f.ours << " <- " << theirs;
      // And alone, for the fields it holds.
      std::snprintf(text, sizeof text, "%s", theirs.c_str());
      ASSERT_EQ(FMT_Str2Date(text, format.c_str(), &back), 1) << f.ours << " <- " << theirs;
      ASSERT_EQ(FMT_GetCheck(), 1);
      ++checked;
    }
  }
  EXPECT_GT(checked, 100000);
}

}  // namespace
