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

class ZrDict : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zrdictcmdXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/d.dict";
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void Write(const std::string& path, const std::string& text) {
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
  EXPECT_EQ(get.out, "\\000\\000\\000*\n3f\\231\n\n");
  auto list = RunZr({"dict", "list", file_, "color/33"});
  EXPECT_EQ(list.status, 0);
  EXPECT_THAT(list.out, testing::StartsWith("color/330000\ncolor/330033\n"));
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 36);
  auto stats = RunZr({"dict", "stats", file_});
  EXPECT_EQ(stats.status, 0);
  EXPECT_THAT(stats.out, HasSubstr("total size: "));
  EXPECT_THAT(stats.out, HasSubstr("keys (counted by a walk): 3524\n"));
  auto check = RunZr({"dict", "check", file_});
  EXPECT_EQ(check.status, 0) << check.err;
  auto save = RunZr({"dict", "save", file_});
  EXPECT_EQ(save.status, 0);
  EXPECT_EQ(save.out, Read(sample_));  // the sample is sorted and escaped as saving does
}

TEST_F(ZrDict, PutGetDeleteAndList) {
  EXPECT_EQ(RunZr({"dict", "create", file_}).status, 0);
  EXPECT_EQ(RunZr({"dict", "put", file_, "b", "two"}).status, 0);
  EXPECT_EQ(RunZr({"dict", "put", file_, "a", "one"}).status, 0);
  std::string bin("\x00\xff\n\t\"x", 6);
  Write(dir_ + "/v", bin);
  EXPECT_EQ(RunZr({"dict", "put", "--value-file=" + dir_ + "/v", file_, "c"}).status, 0);
  EXPECT_EQ(RunZr({"dict", "get", "--raw", file_, "c"}).out, bin);
  EXPECT_EQ(RunZr({"dict", "list", "--data", file_}).out,
            "\"a\"\t\"one\"\n\"b\"\t\"two\"\n\"c\"\t\"\\000\\377\\n\\t\\\"x\"\n");
  auto missing = RunZr({"dict", "get", file_, "a", "zz"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "one\n");
  EXPECT_EQ(missing.err, "zr dict: key not found: zz\n");
  EXPECT_EQ(RunZr({"dict", "del", file_, "b"}).status, 0);
  EXPECT_EQ(RunZr({"dict", "list", file_}).out, "a\nc\n");
  EXPECT_EQ(RunZr({"dict", "del", file_, "b"}).status, 1);
  EXPECT_EQ(RunZr({"dict", "check", file_}).status, 0);
}

TEST_F(ZrDict, FailuresAreOneLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // substring of the error output
  } cases[] = {
      {{"dict"}, 2, "no action given"},
      {{"dict", "frob", "x"}, 2, "unknown action frob"},
      {{"dict", "get", "--nope", "x", "k"}, 2, "unknown option --nope"},
      {{"dict", "get", "x"}, 2, "wrong number of arguments for get"},
      {{"dict", "list", "x", "y", "z"}, 2, "wrong number of arguments for list"},
      {{"dict", "get", "/nonexistent/d.dict", "k"}, 1, "zr dict: "},
  };
  for (const Case& c : cases) {
    zrtest::RunResult r;
    switch (c.args.size()) {
      case 1:
        r = RunZr({c.args[0]});
        break;
      case 3:
        r = RunZr({c.args[0], c.args[1], c.args[2]});
        break;
      case 4:
        r = RunZr({c.args[0], c.args[1], c.args[2], c.args[3]});
        break;
      default:
        r = RunZr({c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]});
        break;
    }
    EXPECT_EQ(r.status, c.status) << c.args[1 < c.args.size() ? 1 : 0];
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(ZrDict, LoadReportsTheLineAndKeepsWhatCameBefore) {
  Write(dir_ + "/t", "\"a\"\t\"1\"\n\"b\"\t\"\\qrst\"\n");
  auto r = RunZr({"dict", "load", file_, dir_ + "/t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zr dict: invalid escape sequence \\qrs at line 2\n");
  EXPECT_EQ(RunZr({"dict", "list", file_}).out, "a\n");
}

TEST_F(ZrDict, CheckFindsDamage) {
  ASSERT_EQ(RunZr({"dict", "load", file_, sample_}).status, 0);
  std::string good = Read(file_);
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
    std::string bad = good;
    bad[c.at] = c.byte;
    Write(file_, bad);
    auto r = RunZr({"dict", "check", file_});
    EXPECT_EQ(r.status, 1) << c.at;
    EXPECT_THAT(r.err, HasSubstr("is not a sound dictionary file")) << c.at;
    // A clear failure (never a crash, status 128 + signal), or the right answer when the
    // damage lies off the lookup's path.
    auto get = RunZr({"dict", "get", file_, "num/0042"});
    if (get.status == 0)
      EXPECT_EQ(get.out, "\\000\\000\\000*\n");
    else
      EXPECT_EQ(get.status, 1) << get.err;
  }
}

}  // namespace
