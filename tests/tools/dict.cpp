// zr dict: the command over dictionary files and the shipped sample.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "run.h"

namespace {

using testing::HasSubstr;
using zrtest::RunZr;

// Gives each test a scratch directory of its own. file_ is just a name in it at first: the tests
// create the dictionary through the command or through Write.
class ZrDict : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array,
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zrdictcmdXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/d.dict";
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  // A file that cannot be opened reads as an empty string, so the failure shows up in the
  // comparison that follows.
  std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void Write(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the data is in the file before
    // the next command runs. Existing contents are replaced.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string dir_, file_;
  const std::string sample_ = std::string(ZR_SOURCE_DIR) + "/samples/dict.txt";
};

TEST_F(ZrDict, SampleLoadsQueriesAndSavesBack) {
  auto load = RunZr({"dict", "load", file_, sample_});
  ASSERT_EQ(load.status, 0) << load.err;
  auto get = RunZr({"dict", "get", file_, "num/0042", "color/336699", "empty"});
  EXPECT_EQ(get.status, 0);
  // Values print with unprintable bytes as octal escapes, one value to a line. The first is four
  // bytes ending in 42, which is the character *. The second is 0x33, 0x66, 0x99: 3, f and octal
  // 231. The empty value leaves just its newline.
  EXPECT_EQ(get.out, "\\000\\000\\000*\n3f\\231\n\n");
  // The last argument is a key prefix; with one key to a line, counting newlines counts the
  // matching keys.
  auto list = RunZr({"dict", "list", file_, "color/33"});
  EXPECT_EQ(list.status, 0);
  EXPECT_THAT(list.out, testing::StartsWith("color/330000\ncolor/330033\n"));
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 36);
  auto stats = RunZr({"dict", "stats", file_});
  EXPECT_EQ(stats.status, 0);
  EXPECT_THAT(stats.out, HasSubstr("total size: "));
  // This count belongs to the shipped sample: adding or removing an entry there means changing it
  // here.
  EXPECT_THAT(stats.out, HasSubstr("keys (counted by a walk): 3524\n"));
  auto check = RunZr({"dict", "check", file_});
  EXPECT_EQ(check.status, 0) << check.err;
  // With no second file name, save writes to standard output, which is what gets compared with the
  // sample.
  auto save = RunZr({"dict", "save", file_});
  EXPECT_EQ(save.status, 0);
  EXPECT_EQ(save.out, Read(sample_));  // the sample is sorted and escaped as saving does
}

TEST_F(ZrDict, PutGetDeleteAndList) {
  EXPECT_EQ(RunZr({"dict", "create", file_}).status, 0);
  EXPECT_EQ(RunZr({"dict", "put", file_, "b", "two"}).status, 0);
  EXPECT_EQ(RunZr({"dict", "put", file_, "a", "one"}).status, 0);
  // The length 6 is needed because the first byte is zero; without it the string would be empty.
  std::string bin("\x00\xff\n\t\"x", 6);
  Write(dir_ + "/v", bin);
  // A command-line argument ends at its first zero byte, so this value has to go in through a
  // file.
  EXPECT_EQ(RunZr({"dict", "put", "--value-file=" + dir_ + "/v", file_, "c"}).status, 0);
  // --raw gives the bytes unescaped and without an added newline, hence the exact comparison with
  // bin.
  EXPECT_EQ(RunZr({"dict", "get", "--raw", file_, "c"}).out, bin);
  // b was stored before a, yet the list comes out in key order. The value of c shows the escapes:
  // 0 as \000, 0xff as \377, and the newline, tab and quote by their short forms.
  EXPECT_EQ(RunZr({"dict", "list", "--data", file_}).out,
            "\"a\"\t\"one\"\n\"b\"\t\"two\"\n\"c\"\t\"\\000\\377\\n\\t\\\"x\"\n");
  // A missing key does not hold back the values that were found: one is still printed, and the
  // status turns 1.
  auto missing = RunZr({"dict", "get", file_, "a", "zz"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "one\n");
  EXPECT_EQ(missing.err, "zr dict: key not found: zz\n");
  EXPECT_EQ(RunZr({"dict", "del", file_, "b"}).status, 0);
  EXPECT_EQ(RunZr({"dict", "list", file_}).out, "a\nc\n");
  // Deleting a key that is already gone is a failure, not a silent success.
  EXPECT_EQ(RunZr({"dict", "del", file_, "b"}).status, 1);
  EXPECT_EQ(RunZr({"dict", "check", file_}).status, 0);
}

TEST_F(ZrDict, FailuresAreOneLineAndUsageErrorsAddTheUsage) {
  const std::string usage = "usage: zr dict create|load|save|get|put|del|list|stats|check";
  struct Case {
    // The put row with an extra argument names a value file v that does not exist, yet expects the
    // argument-count error. So the count must be checked before the value file is opened.
    std::vector<std::string> args;
    int status;
    std::string line;  // the message line (its start for run failures)
  } cases[] = {
      {{"dict"}, 2, "zr dict: missing argument"},
      {{"dict", "frob", "x"}, 2, "zr dict: unknown action frob (see zr dict --help)"},
      {{"dict", "get", "--nope", "x", "k"}, 2, "zr dict: unknown option --nope"},
      {{"dict", "put", "--value-file"}, 2, "zr dict: option --value-file needs a value"},
      {{"dict", "get", "x"}, 2, "zr dict: wrong number of arguments for get (see zr dict --help)"},
      {{"dict", "list", "x", "y", "z"},
       2,
       "zr dict: wrong number of arguments for list (see zr dict --help)"},
      {{"dict", "put", "--value-file=v", "x", "k", "extra"},
       2,
       "zr dict: wrong number of arguments for put (see zr dict --help)"},
      {{"dict", "get", "/nonexistent/d.dict", "k"},
       1,
       "zr dict: Cannot open file /nonexistent/d.dict: No such file or directory"},
      {{"dict", "put", "--value-file=/nonexistent/v", "x", "k"},
       1,
       "zr dict: cannot open /nonexistent/v: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zrtest::RunRequest request;
    request.args = c.args;
    // Running in the scratch directory makes the relative names x and v resolve there, which the
    // check for x after the loop depends on.
    request.dir = dir_;
    zrtest::RunResult r = zrtest::Run(request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    if (c.status == 2) {
      EXPECT_THAT(r.err, testing::StartsWith(c.line + "\n" + usage));
      // Status 2 means two lines, the message and the usage; status 1 means the message alone.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    } else {
      EXPECT_THAT(r.err, testing::StartsWith(c.line));
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  // Nothing was created by the refused commands.
  EXPECT_NE(access((dir_ + "/x").c_str(), F_OK), 0);
}

TEST_F(ZrDict, HelpListsTheActionsAndOptions) {
  auto help = RunZr({"dict", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_THAT(help.out, testing::StartsWith("usage: zr dict create|load|save"));
  for (const char* text :
       {"--data", "--raw", "--value-file=FILE", "-h, --help", "  create FILE", "  check FILE"})
    EXPECT_THAT(help.out, HasSubstr(text)) << text;
  // Help wins wherever it stands, after an action too.
  EXPECT_EQ(RunZr({"dict", "get", "-h"}).out, help.out);
  EXPECT_EQ(RunZr({"help", "dict"}).out, help.out);
}

TEST_F(ZrDict, DamagedFileIsNamedOnTheFailureLine) {
  // Sixty-four equal bytes do not form a dictionary. The message must end with the file's name in
  // parentheses, since the expected text includes the closing newline.
  Write(file_, std::string(64, 'x'));
  auto r = RunZr({"dict", "get", file_, "k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("(opening dictionary file " + file_ + ")\n"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(ZrDict, WriteFailureOnStandardOutputIsOneLine) {
  ASSERT_EQ(RunZr({"dict", "create", file_}).status, 0);
  ASSERT_EQ(RunZr({"dict", "put", file_, "a", "one"}).status, 0);
  zrtest::RunRequest request;
  request.args = {"dict", "get", file_, "a"};
  // Opening /dev/full succeeds and writing to it fails for lack of space, so the key is found and
  // the failure comes from the output alone.
  request.stdoutPath = "/dev/full";
  auto r = zrtest::Run(request);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::StartsWith("zr dict: cannot write standard output: "));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // The failed output must leave the dictionary itself sound.
  EXPECT_EQ(RunZr({"dict", "check", file_}).status, 0);
}

TEST_F(ZrDict, LoadReportsTheLineAndKeepsWhatCameBefore) {
  // The second line of the file holds the value \qrst. The message quotes the backslash and the
  // three characters after it, so the t is missing there.
  Write(dir_ + "/t", "\"a\"\t\"1\"\n\"b\"\t\"\\qrst\"\n");
  auto r = RunZr({"dict", "load", file_, dir_ + "/t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zr dict: invalid escape sequence \\qrs at line 2\n");
  EXPECT_EQ(RunZr({"dict", "list", file_}).out, "a\n");
}

TEST_F(ZrDict, CheckFindsDamage) {
  ASSERT_EQ(RunZr({"dict", "load", file_, sample_}).status, 0);
  std::string good = Read(file_);
  // The offsets are tied to the layout of the file that loading the sample produces: 38 + 11 = 49,
  // 38 + 17 = 55 and 2 * 38 + 1 = 77. A change of that layout means finding them again.
  struct Case {
    size_t at;
    char byte;
  } cases[] = {
      {10, 0x4c},       // map-head size
      {38 + 11, 0x02},  // block count
      {38 + 17, 0x09},  // free extent count
      {2 * 38 + 1, 0x7f},
  };
  for (const Case& c : cases) {
    // Each case starts from the undamaged bytes, so exactly one position is overwritten at a time.
    std::string bad = good;
    bad[c.at] = c.byte;
    Write(file_, bad);
    auto r = RunZr({"dict", "check", file_});
    EXPECT_EQ(r.status, 1) << c.at;
    EXPECT_THAT(r.err, HasSubstr("is not a sound dictionary file")) << c.at;
    // A clear failure (never a crash, status 128 + signal), or the right answer when the
    // damage lies off the lookup's path.
    auto get = RunZr({"dict", "get", file_, "num/0042"});
    // check must reject every case, but a lookup may still succeed if it never reads the damaged
    // place; then the value has to be right.
    if (get.status == 0)
      EXPECT_EQ(get.out, "\\000\\000\\000*\n");
    else
      EXPECT_EQ(get.status, 1) << get.err;
  }
}

}  // namespace
