// The format engine: dates, times, numbers, booleans, strings and special values, both ways.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "caldate.h"
#include "texts.h"

namespace {

// Lower-case names, so that the capitalisation rules show; two eras.
void UseFmtTexts() {
  // Entry 0 is given for the short months but not for the long ones, so a date without a month
  // shows both outcomes. EmpN and EmpY pair up by index, an era's name with its start year. The
  // year within an era is year - start + 1, so 1995 is 1995 - 1990 + 1 = 6 of "Late ".
  zrtest::UseTexts({
      {"Err", "Severities", 4, "Error"},
      {"Fmt", "Errors", 0, "bad <%s>"},
      {"Fmt", "SMonths", 0, "nul"},
      {"Fmt", "SMonths", 1, "jan"},
      {"Fmt", "SMonths", 2, "feb"},
      {"Fmt", "SMonths", 3, "mar"},
      {"Fmt", "SMonths", 4, "apr"},
      {"Fmt", "SMonths", 5, "may"},
      {"Fmt", "SMonths", 6, "jun"},
      {"Fmt", "SMonths", 7, "jul"},
      {"Fmt", "SMonths", 8, "aug"},
      {"Fmt", "SMonths", 9, "sep"},
      {"Fmt", "SMonths", 10, "oct"},
      {"Fmt", "SMonths", 11, "nov"},
      {"Fmt", "SMonths", 12, "dec"},
      {"Fmt", "LMonths", 1, "january"},
      {"Fmt", "LMonths", 2, "february"},
      {"Fmt", "LMonths", 3, "march"},
      {"Fmt", "LMonths", 4, "april"},
      {"Fmt", "LMonths", 5, "may"},
      {"Fmt", "LMonths", 6, "june"},
      {"Fmt", "LMonths", 7, "july"},
      {"Fmt", "LMonths", 8, "august"},
      {"Fmt", "LMonths", 9, "september"},
      {"Fmt", "LMonths", 10, "october"},
      {"Fmt", "LMonths", 11, "november"},
      {"Fmt", "LMonths", 12, "december"},
      {"Fmt", "SDays", 1, "mon"},
      {"Fmt", "SDays", 2, "tue"},
      {"Fmt", "SDays", 3, "wed"},
      {"Fmt", "SDays", 4, "thu"},
      {"Fmt", "SDays", 5, "fri"},
      {"Fmt", "SDays", 6, "sat"},
      {"Fmt", "SDays", 7, "sun"},
      {"Fmt", "LDays", 1, "monday"},
      {"Fmt", "LDays", 2, "tuesday"},
      {"Fmt", "LDays", 3, "wednesday"},
      {"Fmt", "LDays", 4, "thursday"},
      {"Fmt", "LDays", 5, "friday"},
      {"Fmt", "LDays", 6, "saturday"},
      {"Fmt", "LDays", 7, "sunday"},
      {"Fmt", "AmPm", 1, "am"},
      {"Fmt", "AmPm", 2, "pm"},
      {"Fmt", "EmpN", 1, "Late "},
      {"Fmt", "EmpN", 2, "Early "},
      {"Fmt", "EmpN", 3, ""},
      {"Fmt", "EmpY", 1, "1990"},
      {"Fmt", "EmpY", 2, "1900"},
      {"Fmt", "EmpY", 3, ""},
  });
}

// The modes and procedures belong to the library, not to a test, so they are reset on both sides:
// a test that stops at a failed assertion must not hand its check mode or callbacks to the next.
class FormatTest : public testing::Test {
 protected:
  void SetUp() override {
    UseFmtTexts();
    FMT_SetInDB(0);
    FMT_SetCheckMode(0);
  }
  void TearDown() override {
    FMT_SetInDB(0);
    FMT_SetCheckMode(0);
    FMT_SetAddProc(nullptr, nullptr);
    FMT_SetChooseProc(nullptr, nullptr);
  }
};

using zrtest::Date;

std::string Fields(const CalDate& d) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02u-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return b;
}

// Takes the date by value because the writer works through a pointer and may change what it is
// given. The 600 bytes exceed the 511 characters at which a written date is cut, so this buffer
// does not limit a result.
std::string WriteDate(CalDate d, const char* format) {
  char buf[600];
  FMT_Date2Str(&d, format, buf, sizeof buf);
  return buf;
}

// Reads text into a buffer with room for completions; "" when no alternative matched.
std::string ReadDate(const std::string& text, const char* format, CalDate* out = nullptr) {
  std::vector<char> buf(text.begin(), text.end());
  buf.resize(text.size() + 1 + FMT_COMPLETE_ROOM, '\0');
  CalDate d{};
  int r = FMT_Str2Date(buf.data(), format, &d);
  if (out) *out = d;
  return r ? Fields(d) : "";
}

// In names, a capital first letter capitalises and a capital second one puts the whole name in
// capitals: mMm gives MAR. An "a" before the hour selects the 12-hour clock, where hour 0 is
// written 12 and 14 is written 2. "yy" shortens 1995 to 95 but leaves 2003 whole. "j" means an era
// only right before the year, and 1900, which is above no era's start, is written in full.
TEST_F(FormatTest, DateFieldsAreWritten) {
  struct Case {
    const char* format;
    CalDate date;
    const char* expected;
  } cases[] = {
      {DTIME_DATE_OUT_FORMAT, Date(1995, 3, 7, 14, 5, 9), "DATE(1995,3,7,14,5,9)"},
      {"dd/mm/yy", Date(1995, 3, 7), "07/03/95"},
      {"dd/mm/yy", Date(2003, 3, 7), "07/03/2003"},
      {"d.m.y yyy", Date(1995, 3, 7), "7.3.1995 1995"},
      {"ah:mm p", Date(1995, 3, 7, 0, 5), "12:05 am"},
      {"ah:mm p", Date(1995, 3, 7, 14, 5), "2:05 pm"},
      {"ah:mm p", Date(1995, 3, 7, 12, 5), "12:05 pm"},
      {"hh:mm:ss", Date(1995, 3, 7, 4, 5, 9), "04:05:09"},
      {"h\" h \"m", Date(1995, 3, 7, 4, 5), "4 h 5"},  // minute: only literals between
      {"h/d/m", Date(1995, 3, 7, 4, 5), "4/7/3"},      // a day in between: the month
      {"m", Date(1995, 0, 7, 4, 5), "5"},              // no month: the minute
      {"mmm Mmm mMm MMMM", Date(1995, 3, 7), "mar Mar MAR MARCH"},
      {"mmm|mmmm", Date(1995, 0, 7), "nul|"},         // entry 0, as the resources give it
      {"ddd Dddd", Date(1995, 3, 7), "tue Tuesday"},  // weekday 0: the date is fixed first
      {"jyy", Date(1995, 3, 7), "Late 6"},
      {"jyy", Date(1950, 3, 7), "Early 51"},
      {"jyy", Date(1990, 3, 7), "Early 91"},  // the first era whose start is below the year
      {"jyy", Date(1900, 3, 7), "1900"},
      {"j-y", Date(1995, 3, 7), "j-1995"},
      {"\"x;\"y*", Date(1995, 3, 7), "x;1995"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(WriteDate(c.date, c.format), c.expected);
  }
}

// Fields that the text does not give default to midnight on 1 January 1970. Era years are
// converted back: early 51 is 1900 + 51 - 1 = 1950. 29 February passes while the year is unknown,
// but 29/02/11 means 1911, which is no leap year. A weekday is compared only when the date has
// been read before it: 7 March 1995 was a Tuesday, so a closing "wed" fails and a leading one does
// not.
TEST_F(FormatTest, DateFieldsAreRead) {
  struct Case {
    const char* format;
    const char* text;
    const char* expected;  // "" when nothing matches
  } cases[] = {
      {DTIME_DATE_IN_FORMAT, "DATE(1995,3,7,14,5,9)", "1995-03-07 14:05:09"},
      {DTIME_DATE_IN_FORMAT, "date(1995,3,7)", "1995-03-07 00:00:00"},
      {"dd/mm/yy", "07/03/05", "1905-03-07 00:00:00"},
      {"dd/mm/yyyy", "29/02/1995", ""},
      {"dd/mm/yyyy", "29/02/1996", "1996-02-29 00:00:00"},
      {"mm/dd", "02/30", ""},
      {"mm/dd", "02/29", "1970-02-29 00:00:00"},
      {"dd/mm/yy", "29/02/05", "1905-02-29 00:00:00"},  // a year of 10 or below is unknown
      {"dd/mm/yy", "29/02/11", ""},
      {"*yyyy", "in the year 1995", "1995-01-01 00:00:00"},
      {"yyyy", "in 1995", ""},
      {"dd mmm yyyy", "07 MAR 1995", "1995-03-07 00:00:00"},
      {"dd mmmm yyyy", "7 march 1995", "1995-03-07 00:00:00"},
      {"dd mmm yyyy ddd", "07 mar 1995 tue", "1995-03-07 00:00:00"},
      {"dd mmm yyyy ddd", "07 mar 1995 wed", ""},
      {"ddd dd/mm/yyyy", "wed 07/03/1995", "1995-03-07 00:00:00"},  // not checked this early
      {"h:mm:ss", "14:05:09", "1970-01-01 14:05:09"},
      {"h:mm", "14:75", ""},  // 75 is no minute, and no month either
      {"hh", "24", ""},
      {"jyy", "late 6", "1995-01-01 00:00:00"},
      {"jyy", "early 51", "1950-01-01 00:00:00"},
      {"dd/mm/yyyy;yyyy", "1995", "1995-01-01 00:00:00"},
      {"!dd/mm/yyyy", "07/03/1995", "1995-03-07 00:00:00"},
      {"@n=yyyy", "1995", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
    EXPECT_EQ(ReadDate(c.text, c.format), c.expected);
  }
}

// Days that do not exist in the month and year read later in the text are refused.
TEST_F(FormatTest, DayIsCheckedAgainstTheMonthAndYearReadAfterIt) {
  EXPECT_EQ(ReadDate("31/04/1995", "dd/mm/yyyy"), "");
  EXPECT_EQ(ReadDate("30/02/1995", "dd/mm/yyyy"), "");
  EXPECT_EQ(ReadDate("31/04", "dd/mm"), "");
  EXPECT_EQ(ReadDate("30/04/1995", "dd/mm/yyyy"), "1995-04-30 00:00:00");
  EXPECT_EQ(ReadDate("29/02", "dd/mm"), "1970-02-29 00:00:00");
  // 31 April rolled over would be 1 May 1995, which was a Monday, so "mon" would match if the
  // weekday were worked out from an unchecked day.
  EXPECT_EQ(ReadDate("31 04 1995 mon", "dd mm yyyy ddd"), "");  // not rolled into May
  // A later alternative still gets its chance.
  EXPECT_EQ(ReadDate("31/04/1995", "dd/mm/yyyy;\"31/04/\"yyyy"), "1995-01-01 00:00:00");
}

// On the 12-hour clock 12 counts as 0 before the marker adds its half day: 12 AM is 0, 12 PM is 0
// + 12 = 12, and 1 PM is 13. A marker in front can take effect only once the hour has been read,
// which is what the first table covers.
TEST_F(FormatTest, MarkerBeforeOrAfterTheHourGivesTheSameHour) {
  struct Case {
    const char* text;
    int hour;  // -1: no match
  } before[] = {{"PM 12:30", 12}, {"AM 12:30", 0},  {"pm 1:30", 13},
                {"am 11:30", 11}, {"PM 11:30", 23}, {"AM 1:30", 1}},
    after[] = {{"12:30 PM", 12}, {"12:30 AM", 0},  {"1:30 pm", 13},
               {"11:30 am", 11}, {"11:30 PM", 23}, {"1:30 AM", 1}};
  for (const Case& c : before) {
    SCOPED_TRACE(c.text);
    CalDate d;
    ASSERT_NE(ReadDate(c.text, "p h:mm", &d), "");
    EXPECT_EQ(d.hour, c.hour);
    EXPECT_EQ(d.minute, 30);
  }
  for (const Case& c : after) {
    SCOPED_TRACE(c.text);
    CalDate d;
    ASSERT_NE(ReadDate(c.text, "h:mm p", &d), "");
    EXPECT_EQ(d.hour, c.hour);
  }
}

// Check mode judges text that is still being typed: running out of text counts as a match, and a
// trailing blank asks for the next literal to be filled in over it, so "12 " becomes "12/".
// FMT_GetCheck gives the verdict and switches the mode off, so the steps that need it set it
// again.
TEST_F(FormatTest, CheckModeAcceptsEarlyEndsAndCompletes) {
  FMT_SetCheckMode(1);
  char text[64] = "1";
  CalDate d;
  EXPECT_EQ(FMT_Str2Date(text, "dd/mm/yyyy", &d), 1);
  EXPECT_EQ(FMT_GetCheck(), 1);
  std::strcpy(text, "1");
  EXPECT_EQ(FMT_Str2Date(text, "dd/mm/yyyy", &d), 0) << "check mode ends with the query";

  FMT_SetCheckMode(1);
  std::strcpy(text, "12 ");
  EXPECT_EQ(FMT_Str2Date(text, "dd/mm/yyyy", &d), 1);
  EXPECT_STREQ(text, "12/");
  EXPECT_EQ(FMT_GetCheck(), 1);

  FMT_SetCheckMode(1);
  std::strcpy(text, "07 DATE ");
  EXPECT_EQ(FMT_Str2Date(text, "dd \"DATE(\"yy", &d), 1);
  EXPECT_STREQ(text, "07 DATE(");
  EXPECT_EQ(FMT_GetCheck(), 1);

  // Without check mode the same texts do not match.
  std::strcpy(text, "1");
  EXPECT_EQ(FMT_Str2Date(text, "dd/mm/yyyy", &d), 0);
  EXPECT_EQ(FMT_GetCheck(), 0);
}

// Global because the library calls Candidate and Choose as plain functions, with no argument
// through which a test could pass its own state.
std::vector<int> candidates;
int choice = -1;
// A null module opens a new round and empties the list, so candidates holds only the latest round.
// The entry is the index in the list of names, 2 for "feb".
void Candidate(const char* module, const char* list, int entry) {
  if (!module)
    candidates.clear();
  else
    candidates.push_back(entry);
}
// The library passes -2, and leaving it there means that nothing was chosen. Only a positive
// choice replaces it.
void Choose(int* c) {
  EXPECT_EQ(*c, -2);
  if (choice > 0) *c = choice;
}

TEST_F(FormatTest, CheckModeCompletesNamesThroughTheProcedures) {
  FmtAddProc oldAdd = Candidate;
  FMT_SetAddProc(Candidate, &oldAdd);
  EXPECT_EQ(oldAdd, nullptr);
  FMT_SetChooseProc(Choose, nullptr);
  CalDate d;

  FMT_SetCheckMode(1);
  // Only "feb" begins with f. choice is still -1, so the completed name cannot come from Choose.
  char text[64] = "f ";
  EXPECT_EQ(FMT_Str2Date(text, "mmm", &d), 1);
  EXPECT_STREQ(text, "feb") << "a single candidate is chosen by itself";
  EXPECT_EQ(candidates, std::vector<int>{2});

  FMT_SetCheckMode(1);
  // Both "mar" and "may" fit, so Choose decides, and its 5 picks "may".
  std::strcpy(text, "ma ");
  choice = 5;
  EXPECT_EQ(FMT_Str2Date(text, "mmm", &d), 1);
  EXPECT_EQ(candidates, (std::vector<int>{3, 5}));
  EXPECT_STREQ(text, "may");

  FMT_SetCheckMode(1);
  std::strcpy(text, "ma ");
  choice = -1;
  EXPECT_EQ(FMT_Str2Date(text, "mmm", &d), 0) << "nothing chosen, nothing completed";
  EXPECT_STREQ(text, "ma ");

  FMT_SetCheckMode(1);
  std::strcpy(text, "ma");
  EXPECT_EQ(FMT_Str2Date(text, "mmm", &d), 1) << "a name that is only begun is acceptable";
  FmtAddProc previous = nullptr;
  FMT_SetAddProc(nullptr, &previous);
  EXPECT_EQ(previous, Candidate);
}

// A leading ! marks an alternative that database mode passes over, in reading and writing alike.
// Writing has to produce something, so when all alternatives are marked the last one serves.
TEST_F(FormatTest, DatabaseModeSkipsMarkedAlternatives) {
  const char* format = "!\"x\";\"y\"";
  EXPECT_EQ(WriteDate(Date(1995, 3, 7), format), "x");
  EXPECT_NE(ReadDate("x", format), "");
  FMT_SetInDB(1);
  EXPECT_EQ(WriteDate(Date(1995, 3, 7), format), "y");
  EXPECT_EQ(ReadDate("x", format), "");
  EXPECT_NE(ReadDate("y", format), "");
  EXPECT_EQ(WriteDate(Date(1995, 3, 7), "!\"x\";!\"z\""), "z") << "the last is used anyway";
}

TEST_F(FormatTest, TimesBothWays) {
  CalTime t{0, 0, 3, 4, 5, 6};
  char buf[64];
  FMT_Time2Str(&t, DTIME_TIME_OUT_FORMAT, buf, sizeof buf);
  EXPECT_STREQ(buf, "TIME(0,0,3,4,5,6)");
  FMT_Time2Str(&t, "hh:mm:sss", buf, sizeof buf);
  EXPECT_STREQ(buf, "04:05:006");

  // The writer normalises the span and stores the result back: with a month of 30 days, 29 days
  // become 1 month and -1 day, since 30 - 1 = 29. A caller that still needs the original must keep
  // a copy.
  CalTime month{0, 0, 29, 0, 0, 0};
  FMT_Time2Str(&month, "m\"/\"d", buf, sizeof buf);
  EXPECT_STREQ(buf, "1/-1");
  EXPECT_EQ(month.months, 1);
  EXPECT_EQ(month.days, -1);

  CalTime neg{0, 0, -3, 0, 0, 0};
  FMT_Time2Str(&neg, "ddd", buf, sizeof buf);
  EXPECT_STREQ(buf, "-03");

  // Three numbers are read as hours, minutes and seconds, six as the full span; two fit neither
  // form. The table accepts 32767 days and 127 for the smaller units, while 128 seconds or 32768
  // years are refused.
  struct Case {
    const char* text;
    int ok, years, months, days, hours, minutes, seconds;
  } cases[] = {
      {"TIME(1,2,3,4,5,6)", 1, 1, 2, 3, 4, 5, 6},
      {"time(4,5,6)", 1, 0, 0, 0, 4, 5, 6},
      {"TIME(0,0,32767,127,127,127)", 1, 0, 0, 32767, 127, 127, 127},
      {"TIME(4,5,128)", 0, 0, 0, 0, 0, 0, 0},
      {"TIME(32768,0,0,0,0,0)", 0, 0, 0, 0, 0, 0, 0},
      {"TIME(4,5)", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[64];
    std::strcpy(text, c.text);
    CalTime r{};
    ASSERT_EQ(FMT_Str2Time(text, DTIME_TIME_IN_FORMAT, &r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.years, c.years);
    EXPECT_EQ(r.months, c.months);
    EXPECT_EQ(r.days, c.days);
    EXPECT_EQ(r.hours, c.hours);
    EXPECT_EQ(r.minutes, c.minutes);
    EXPECT_EQ(r.seconds, c.seconds);
  }
}

// The 8 extra bytes hold # and must keep it: size counts the terminator, so a write at or past
// buf[size] shows as a changed byte.
std::string WriteDouble(double v, const char* format, int size = 300) {
  std::vector<char> buf(size_t(size) + 8, '#');
  FMT_Double2Str(&v, format, buf.data(), size);
  for (size_t i = size_t(size); i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "written past";
  return buf.data();
}

// Rounding works on decimal digits: 2.675 is stored slightly below that value, yet gives 2.68. %
// scales by 100 only ahead of the digits, so %0 turns 0.25 into 25 while 0% leaves it to round to
// 0. A d shows its decimal only when needed: 1.996 under 0.0d rounds to 2.00 and is written 2.0. A
// negative number takes the second alternative without its sign, or the first with a minus when
// the second is empty.
TEST_F(FormatTest, DoublesAreWritten) {
  struct Case {
    double value;
    const char* format;
    const char* expected;
  } cases[] = {
      {1234567.891, "k,0.00", "1,234,567.89"},
      {2.675, "0.00", "2.68"},
      {9.995, "0.00", "10.00"},
      {-9.995, "0.00", "-10.00"},
      {0.5, "0", "1"},
      {0.25, "%0", "25"},
      {0.25, "0%", "0"},
      {1.5, "0.0d", "1.5"},
      {1.25, "0.0d", "1.25"},
      {1.2, "0.dd", "1.2"},
      {1.0, "0.dd", "1"},
      {1.996, "0.0d", "2.0"},
      {1e20, "0.00", "1.00e+20"},
      {1e20, "0", "1e+20"},
      {-3, "0.00;(0.00)", "(3.00)"},
      {-3, "0.00;", "-3.00"},
      {-3, "0;(0)", "(3"},
      {1234.5, "k.0,00", "1.234,50"},
      {12, "u000.00", "012.00"},
      {0.125, "%0.0\"%\"", "12.5%"},
      {7, "\"$\"0.00*", "$7.00"},
      // Rounding carries through separators and padding zeros.
      {999999.999, "k,0.00", "1,000,000.00"},
      {9.96, "000.0", "010.0"},
      {99.96, "k,00000.0", "00100.0"},
      {-0.999, "0.00;(0.00)", "(1.00)"},
      {HUGE_VAL, "k,0.00", "inf"},
      {-HUGE_VAL, "0.00;(0.00)", "(inf)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(WriteDouble(c.value, c.format), c.expected) << c.value;
  }
}

struct ReadCase {
  const char* format;
  const char* text;
  int ok;
  double value;
  int accept;
};

// Reading undoes the format: separators are dropped, % divides by 100 so that 25 is 0.25, and the
// second alternative turns (3.00) into -3. An exponent needs digits on both sides, so 12e and e3
// fail. Leftover text fails too, unless a literal or * takes it.
TEST_F(FormatTest, DoublesAreRead) {
  ReadCase cases[] = {
      {"k.0,00", "1.234,5", 1, 1234.5, 1},
      {"0.00;(0.00)", "(3.00)", 1, -3, 1},
      {"0.00;(0.00)", "3.00", 1, 3, 1},
      {"0.00", "12.", 1, 12, 1},
      {"0.00", "12e", 0, 0, 0},
      {"0.00", "-1.5e3", 1, -1500, 1},
      {"0.00", "e3", 0, 0, 0},
      {"%0.00", "25", 1, 0.25, 1},
      {"\"$\"0.00", "$7.25", 1, 7.25, 1},
      {"\"$\"0.00", "7.25", 0, 0, 0},
      {"*0.00", "about 7.25", 1, 7.25, 1},
      {"0.00", "7.25 kg", 0, 0, 0},
      {"0.00*", "7.25 kg", 1, 7.25, 1},
      {"0.00\" kg\"", "7.25 kg", 1, 7.25, 1},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
    char text[64];
    std::strcpy(text, c.text);
    double v = 0;
    ASSERT_EQ(FMT_Str2Double(text, c.format, &v), c.ok);
    EXPECT_EQ(FMT_GetCheck(), c.accept);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
  char text[64] = "x 1.234,5 y";
  double v;
  // After the match 1.234,5 is rewritten in place as 1234.5 and the closing y is cut off, so the
  // text no longer fits the format it was read with.
  ASSERT_EQ(FMT_Str2Double(text, "\"x \"k.0,00\" y\"", &v), 1);
  EXPECT_STREQ(text, "x 1234.5") << "the number is left in the text";

  FMT_SetCheckMode(1);
  std::strcpy(text, "12e");
  EXPECT_EQ(FMT_Str2Double(text, "0.00", &v), 1);
  EXPECT_EQ(FMT_GetCheck(), 1);
}

// Hexadecimal shows the two's complement bits, so -1 is sixteen f's; these texts hold for a 64-bit
// long. A number field may occur twice: in x"/"0 both write the 7. The case of x sets that of the
// digits.
TEST_F(FormatTest, LongsBothWays) {
  struct Case {
    long value;
    const char* format;
    const char* expected;
  } cases[] = {
      {255, "x00", "ff"},    {255, "X0000", "00FF"},        {-5, "d000", "-005"},
      {-5, "d;(d)", "(5)"},  {-1, "x", "ffffffffffffffff"}, {42, "\"#\"000", "#042"},
      {7, "x\"/\"0", "7/7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char buf[64];
    FMT_Long2Str(c.value, c.format, buf, sizeof buf);
    EXPECT_STREQ(buf, c.expected);
  }
  // The decimal limits are tried from both sides: 9223372036854775808 is one above LONG_MAX and
  // refused, but with a minus it is LONG_MIN and accepted. In hexadecimal a seventeenth digit is
  // too many.
  struct Read {
    const char* format;
    const char* text;
    int ok;
    long value;
  } reads[] = {
      {"*d", "abc12", 1, 12},
      {"d", "12abc", 0, 0},
      {"d*", "12abc", 1, 12},
      {"x", "ff", 1, 255},
      {"d;(d)", "(5)", 1, -5},
      {"d", "-17", 1, -17},
      {"x", "fffffffffffffffb", 1, -5},
      {"d", "99999999999999999999", 0, 0},
      {"d", "9223372036854775807", 1, LONG_MAX},
      {"d", "-9223372036854775808", 1, LONG_MIN},
      {"d", "9223372036854775808", 0, 0},
      {"x", "10000000000000000", 0, 0},
      {"\"#\"000", "#042", 1, 42},
  };
  for (const Read& c : reads) {
    SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
    char text[64];
    std::strcpy(text, c.text);
    long v = 0;
    ASSERT_EQ(FMT_Str2Long(text, c.format, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST_F(FormatTest, BooleansStringsAndSpecials) {
  char text[64], buf[64];
  int v = -1;
  std::strcpy(text, "YES");
  EXPECT_EQ(FMT_Str2Bool(text, "yes;no", &v), 1);
  EXPECT_EQ(v, 1);
  std::strcpy(text, "no");
  EXPECT_EQ(FMT_Str2Bool(text, "yes;no", &v), 1);
  EXPECT_EQ(v, 0);
  std::strcpy(text, "maybe");
  EXPECT_EQ(FMT_Str2Bool(text, "yes;no", &v), 0);
  FMT_Bool2Str(0, "\"on\";*off", buf, sizeof buf);
  EXPECT_STREQ(buf, "*off") << "written as it stands";
  FMT_Bool2Str(1, "\"on\";*off", buf, sizeof buf);
  EXPECT_STREQ(buf, "\"on\"");
  zrtest::Failure f;
  // The format has no second alternative, so there is nothing to write for 0. The error text is
  // the registered "bad <%s>" with the whole format put in.
  EXPECT_TRUE(zrtest::Raises([&] { FMT_Bool2Str(0, "yes", buf, sizeof buf); }, &f));
  EXPECT_EQ(f.module, "Fmt");
  EXPECT_EQ(f.text, "bad <yes>");

  std::strcpy(text, "Name: Joe");
  char s[64];
  EXPECT_EQ(FMT_Str2String(text, "\"Name: \"s", s), 1);
  EXPECT_STREQ(s, "Joe");
  std::strcpy(text, "Age: 3");
  EXPECT_EQ(FMT_Str2String(text, "\"Name: \"s", s), 0);
  FMT_String2Str("Joe", "\"<\"s*\">\"", buf, sizeof buf);
  EXPECT_STREQ(buf, "<Joe>");

  // @n= gives the text for special value 1 and @u= the one for 0; ordinary alternatives such as
  // 0.00 are passed over.
  const char* special = "0.00;@n=\"n/a\";@u=\"?\"";
  EXPECT_EQ(FMT_Special2Str(0, special, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "?");
  EXPECT_EQ(FMT_Special2Str(1, special, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "n/a");
  std::strcpy(buf, "kept");
  EXPECT_EQ(FMT_Special2Str(1, "0.00;@u=\"?\"", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "kept");
  FMT_SetInDB(1);
  EXPECT_EQ(FMT_Special2Str(1, "0.00;!@n=\"n/a\"", buf, sizeof buf), 0);
  FMT_SetInDB(0);
  std::strcpy(text, "N/A");
  EXPECT_EQ(FMT_Str2Special(text, special, &v), 1);
  EXPECT_EQ(v, 1);
  std::strcpy(text, "?");
  EXPECT_EQ(FMT_Str2Special(text, special, &v), 1);
  EXPECT_EQ(v, 0);
  std::strcpy(text, "1.00");
  EXPECT_EQ(FMT_Str2Special(text, special, &v), 0);
  // An unknown letter after @ raises an error instead of counting as a failed match, and so does a
  // missing =.
  EXPECT_TRUE(zrtest::Raises([&] { FMT_Str2Special(text, "@x=\"?\"", &v); }, &f));
  EXPECT_EQ(f.text, "bad <@x=\"?\">");
  EXPECT_TRUE(zrtest::Raises([&] { FMT_Special2Str(1, "@n\"?\"", buf, sizeof buf); }));
}

// Writers stay inside the caller's size and their work buffer whatever they are given.
TEST_F(FormatTest, WritersStayInsideTheirBuffers) {
  // Builds 31 groups of 8 characters, 248 in all, which stays within the 254 a format may have.
  // Each group becomes SEPTEMBERTHURSDAY, 17 characters, so uncut output would be 31 * 17 = 527.
  std::string names;
  while (names.size() + 8 <= 254) names += "MMMMDDDD";
  std::string out = WriteDate(Date(1995, 9, 7), names.c_str());
  EXPECT_EQ(out.size(), 511u);
  EXPECT_EQ(out.substr(0, 26), "SEPTEMBERTHURSDAYSEPTEMBER");

  CalDate d = Date(1995, 9, 7);
  char small[16];
  std::memset(small, '#', sizeof small);
  // Size 10 is nine letters and a terminator, just the first name; small[10] is the first byte the
  // writer must not touch.
  FMT_Date2Str(&d, names.c_str(), small, 10);
  EXPECT_STREQ(small, "SEPTEMBER");
  EXPECT_EQ(small[10], '#');

  std::string zeros = std::string(250, '0') + ".0000";
  std::string number = WriteDouble(1e15, ("k," + zeros).c_str());
  EXPECT_EQ(number.size(), 255u);
  EXPECT_EQ(WriteDouble(-123456789012345.0, "k,0.00", 8), "-123,45");
  std::string fraction = WriteDouble(1.5, ("0." + std::string(200, '0')).c_str());
  EXPECT_EQ(fraction, "1.5" + std::string(199, '0'));

  char buf[300];
  std::string longs(254, 'x');
  FMT_Long2Str(-1, longs.c_str(), buf, sizeof buf);
  EXPECT_EQ(std::strlen(buf), 255u);
  // One value is 16 digits, so a seventeenth f shows that the next x has started a value of its
  // own.
  EXPECT_EQ(std::string(buf, 17), "fffffffffffffffff");
  CalTime t{1, 0, 0, 0, 0, 0};
  std::string wide = "y" + std::string(253, 'Y');
  FMT_Time2Str(&t, wide.c_str(), buf, sizeof buf);
  EXPECT_EQ(std::strlen(buf), 254u);
}

// Readers look no further than their text, and a format past 254 characters is cut.
TEST_F(FormatTest, ReadersStayInsideTheirText) {
  std::string digits(1000, '7');
  std::vector<char> text(digits.begin(), digits.end());
  text.push_back('\0');
  double v;
  EXPECT_EQ(FMT_Str2Double(text.data(), "0.00", &v), 0);
  long l;
  EXPECT_EQ(FMT_Str2Long(text.data(), "d", &l), 0);
  CalDate d;
  EXPECT_EQ(FMT_Str2Date(text.data(), "yyyy", &d), 0);

  // Completion writes at most 49 characters and a NUL over the trailing blank.
  FMT_SetCheckMode(1);
  // A blank, its terminator, the promised room, then 8 guard bytes that must still be #
  // afterwards.
  std::vector<char> room(2 + FMT_COMPLETE_ROOM + 8, '#');
  std::memcpy(room.data(), " ", 2);
  std::string literal = "\"" + std::string(80, 'z') + "\"";
  EXPECT_EQ(FMT_Str2Date(room.data(), literal.c_str(), &d), 1);
  EXPECT_EQ(std::string(room.data()), std::string(49, 'z'));
  for (size_t i = 2 + FMT_COMPLETE_ROOM; i < room.size(); ++i) EXPECT_EQ(room[i], '#');
  // Ends check mode; left on, it would accept the early end of the text below and hide whether the
  // format was cut.
  FMT_GetCheck();

  std::string format = std::string(254, 'x') + "yyyy";
  std::string input = std::string(254, 'x');
  EXPECT_NE(ReadDate(input, format.c_str()), "") << "the year lies past the cut";
}

}  // namespace
