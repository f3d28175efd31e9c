// The zr program's own commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run.h"

namespace {

using testing::HasSubstr;

TEST(ZrTest, HelpListsCommands) {
  zrtest::RunResult r = zrtest::RunZr({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("usage: zr COMMAND"));
  EXPECT_THAT(r.out, HasSubstr("version"));
  zrtest::RunResult none = zrtest::RunZr({});
  EXPECT_EQ(none.status, 2);
  EXPECT_THAT(none.err, HasSubstr("usage: zr COMMAND"));
}

TEST(ZrTest, VersionPrintsTheShippedText) {
  zrtest::RunResult r = zrtest::RunZr({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, testing::MatchesRegex("zrcore [0-9]+\\.[0-9]+\\.[0-9]+.*\n"));
  EXPECT_EQ(r.err, "");
}

TEST(ZrTest, UnknownCommandFails) {
  zrtest::RunResult r = zrtest::RunZr({"frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zr: unknown command 'frobnicate' (see zr --help)\n");
}

TEST(ZrTest, MalformedResourceFileIsReportedWithStatus2) {
  char dir[] = "/tmp/zr-res-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/zr.dat";
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs("[Zr]\nName = \"unterminated\n", f);
  std::fclose(f);
  zrtest::RunResult r = zrtest::RunZr({"version"}, "", {std::string("ZR_PATH=") + dir});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr(file + ":2: unterminated string\n"));
  EXPECT_THAT(r.err, HasSubstr("EXITING         cannot recover from error\n"));
  std::remove(file.c_str());
  rmdir(dir);
}

}  // namespace
