// zr date: writing and reading dates and spans, check mode, and its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "run.h"

namespace {

using testing::MatchesRegex;

// Date numbers count seconds from 1970: 794585109 is 794534400 (midnight of 7 March 1995) plus
// 50709, which is 14:05:09. A span is split the same way, so 90061 = 86400 + 3600 + 60 + 1 gives
// one day, hour, minute and second. The -3600 row needs the -- before it, or the number would be
// read as an option.
TEST(ZrDateTest, WritesNumbersUnderFormats) {
  struct Case {
    // The array behind each list lives as long as cases. A Case returned from a function or kept
    // past this scope would refer to a dead array.
    std::initializer_list<std::string> args;
    const char* out;
  } cases[] = {
      {{"date", "794585109"}, "DATE(1995,3,7,14,5,9)\n"},
      {{"date", "--format=dddd, d mmmm yyyy ah:mm p", "794585109"},
       "Tuesday, 7 March 1995 2:05 PM\n"},
      {{"date", "-f", "dd/mm/yy", "--", "-3600"}, "31/12/69\n"},
      {{"date", "--time", "90061"}, "TIME(0,0,1,1,1,1)\n"},
      {{"date", "-t", "-f", "hh:mm:ss", "3723"}, "01:02:03\n"},
  };
  for (const Case& c : cases) {
    zrtest::RunResult r = zrtest::RunZr(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // The current time can't be compared with a fixed text, so the output is checked for its shape.
  // MatchesRegex has to match the whole string, so extra output fails too.
  zrtest::RunResult now = zrtest::RunZr({"date", "now"}, "", {"TZ=UTC"});
  EXPECT_EQ(now.status, 0);
  EXPECT_THAT(now.out, MatchesRegex("DATE\\([0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+\\)\n"));
}

TEST(ZrDateTest, ReadsTextAndPrintsTheRecord) {
  // Weekday counts from Sunday as 0, so Tuesday is 2; yearday counts from 1: 31 + 28 + 7 = 66.
  zrtest::RunResult r = zrtest::RunZr({"date", "--read=date(1995,3,7)"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "number   794534400\ndate     1995-03-07 00:00:00\nweekday  2\nyearday  66\n"
            "accepted 1\n");

  // April has 30 days, so a text of the right shape is still refused, with nothing on standard
  // output.
  r = zrtest::RunZr({"date", "-f", "dd/mm/yyyy", "--read", "31/04/1995"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zr date: no alternative of the format dd/mm/yyyy matches 31/04/1995\n");

  // Under --check an unfinished date is accepted, and the text comes back with the typed space
  // turned into the separator the format has there.
  r = zrtest::RunZr({"date", "--check", "-f", "dd/mm/yyyy", "--read=12 "});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, testing::HasSubstr("accepted 1\ntext     12/\n"));

  // 4 * 3600 + 5 * 60 + 6 = 14706.
  r = zrtest::RunZr({"date", "--time", "--read=TIME(4,5,6)"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "number   14706\ntime     0 years 0 months 0 days 4 hours 5 minutes 6 seconds\n"
            "accepted 1\n");

  r = zrtest::RunZr({"date", "-f", "yyyy", "--read=1995 and more"});
  EXPECT_EQ(r.status, 0) << "left-over text shows in the accept flag only";
  EXPECT_THAT(r.out, testing::HasSubstr("accepted 0\n"));
}

TEST(ZrDateTest, TooLongATextIsOneLineOfError) {
  // 5000 characters exceed the limit of 4096; the message leaves the text out, which keeps it to
  // one short line.
  zrtest::RunResult r = zrtest::RunZr({"date", "--read=" + std::string(5000, '1')});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zr date: the text is longer than 4096 characters\n");
}

TEST(ZrDateTest, UsageErrors) {
  const std::string usage =
      "usage: zr date [--time] [--format=FORMAT] [NUMBER|now] | "
      "[--time] [--check] [--format=FORMAT] --read=TEXT\n";
  struct Case {
    std::initializer_list<std::string> args;
    const char* err;
  } cases[] = {
      {{"date", "--bogus"}, "zr date: unknown option --bogus\n"},
      {{"date", "1", "2"}, "zr date: unexpected argument 2\n"},
      {{"date", "soon"}, "zr date: soon is not a number (give a date number or now)\n"},
      {{"date", "--format"}, "zr date: option --format needs a value\n"},
      {{"date", "--time=1", "1"}, "zr date: option --time takes no value\n"},
      {{"date", "--check", "1"}, "zr date: --check applies to reading: give --read=TEXT\n"},
      {{"date", "--read=x", "extra"}, "zr date: unexpected argument extra\n"},
      {{"date", "extra", "--read=x"}, "zr date: unexpected argument extra\n"},
  };
  for (const Case& c : cases) {
    zrtest::RunResult r = zrtest::RunZr(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    // The whole of standard error is compared, so any change to the usage text must be made in the
    // string above as well.
    EXPECT_EQ(r.err, c.err + usage);
    EXPECT_EQ(r.out, "");
  }
  zrtest::RunResult help = zrtest::RunZr({"date", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, testing::StartsWith(usage));
  for (const char* option : {"--format=FORMAT", "--read=TEXT", "--check", "--time"})
    EXPECT_THAT(help.out, testing::HasSubstr(option));
  EXPECT_EQ(help.err, "");
}

}  // namespace
