// zr pack and zr unpack over pipes and files, and their refusal of damaged input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"

namespace {

using zrtest::RunZr;

std::string Sample() {
  std::mt19937 rng(5);
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  while (s.size() < 40000) {
    s += "some text that repeats itself now and then " + std::to_string(rng() % 50) + "\n";
    s.append(rng() % 300, char(rng()));
  }
  return s;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void Spit(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

class ZrPackTest : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zr-pack-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    for (const std::string& name : Entries()) std::remove((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  std::string dir_;
};

TEST_F(ZrPackTest, RoundTripsThroughPipes) {
  const std::string plain = Sample();
  const std::vector<std::vector<std::string>> methods = {{"-m", "rle"},
                                                         {"-m", "packbits"},
                                                         {"-m", "lzw"},
                                                         {},
                                                         {"-m", "lzw", "--lsb"},
                                                         {"-m", "lzw", "--early"},
                                                         {"--lsb", "--early", "--bits", "9"}};
  for (const auto& m : methods) {
    SCOPED_TRACE(testing::PrintToString(m));
    zrtest::RunResult packed = m.empty()       ? RunZr({"pack"}, plain)
                               : m.size() == 2 ? RunZr({"pack", m[0], m[1]}, plain)
                               : m.size() == 3 ? RunZr({"pack", m[0], m[1], m[2]}, plain)
                                               : RunZr({"pack", m[0], m[1], m[2], m[3]}, plain);
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    EXPECT_LT(packed.out.size(), plain.size());
    zrtest::RunResult back = RunZr({"unpack"}, packed.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.out == plain);
  }
  // Empty input packs and unpacks too.
  for (const char* method : {"rle", "packbits", "lzw"}) {
    zrtest::RunResult packed = RunZr({"pack", "-m", method, "-"});
    ASSERT_EQ(packed.status, 0);
    zrtest::RunResult back = RunZr({"unpack", "-"}, packed.out);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.out, "");
  }
}

TEST_F(ZrPackTest, HeaderLayout) {
  zrtest::RunResult r = RunZr({"pack", "-m", "rle"}, "AAAAA");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            std::string("ZRPK\x01\x00\x00\x00\x05\x00\x00\x00\x03\x00\x00\x00\x80\x05\x41", 19));
  r = RunZr({"pack", "--early", "--bits", "7"}, "A");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 8), std::string("ZRPK\x01\x02\x07\x04", 8));
}

TEST_F(ZrPackTest, FilesInPlaceOfStreams) {
  const std::string plain = Sample();
  Spit(Path("in"), plain);
  Spit(Path("packed"), "old contents");
  zrtest::RunResult r = RunZr({"pack", "-m", "packbits", Path("in"), "-o", Path("packed")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunZr({"unpack", "--output", Path("out"), Path("packed")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Slurp(Path("out")) == plain);
  // No temporary file is left beside the outputs.
  EXPECT_THAT(Entries(), testing::UnorderedElementsAre("in", "packed", "out"));
  r = RunZr({"unpack", Path("missing")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zr unpack: " + Path("missing") + ": No such file or directory\n");
}

TEST_F(ZrPackTest, DamagedInputIsRefusedAndWritesNothing) {
  const std::string good = RunZr({"pack", "--lsb"}, Sample()).out;
  const std::string rle = RunZr({"pack", "-m", "rle"}, "AAAAABBBBBB").out;
  ASSERT_GT(good.size(), 100u);
  std::string badVersion = rle, badMethod = rle, badBits = good, garbled = good, longer = good;
  badVersion[4] = 2;
  badMethod[5] = 3;
  badBits[6] = 12;
  for (size_t i = 40; i < 80; ++i) garbled[i] = char(0xFF);
  longer[8] = char(longer[8] + 1);  // one more plain byte than the data hold
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"", "not a packed file"},
      {"hello, world, this is text", "not a packed file"},
      {badVersion, "packed file version 2 is not supported"},
      {badMethod, "unknown packing method in the header"},
      {badBits, "unknown packing method in the header"},
      {good.substr(0, good.size() - 10), "truncated: " + std::to_string(good.size() - 26) + " of " +
                                             std::to_string(good.size() - 16) + " packed bytes"},
      {good + "x", "trailing bytes after the packed data"},
      {garbled, "the packed data are malformed"},
      {longer, "the packed data do not match the plain length in the header"},
      {rle.substr(0, 12) + std::string("\x02\x00\x00\x00\x80\x05", 6),
       "the packed data end before the plain data are complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    zrtest::RunResult r = RunZr({"unpack"}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zr unpack: standard input: " + c.message + "\n");
    Spit(Path("damaged"), c.input);
    r = RunZr({"unpack", Path("damaged"), "-o", Path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zr unpack: " + Path("damaged") + ": " + c.message + "\n");
    EXPECT_THAT(Entries(), testing::ElementsAre("damaged"));
  }
}

TEST_F(ZrPackTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"pack", "-m", "zip"}, "unknown method 'zip'"},
      {{"pack", "-m"}, "-m needs a method"},
      {{"pack", "--bits", "11"}, "--bits takes a number from 2 to 10"},
      {{"pack", "-m", "rle", "--lsb"}, "--bits, --lsb and --early go with -m lzw"},
      {{"pack", "a", "b"}, "more than one input"},
      {{"unpack", "--lsb"}, "unknown option '--lsb'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto& a = c.args;
    zrtest::RunResult r = a.size() == 2   ? RunZr({a[0], a[1]})
                          : a.size() == 3 ? RunZr({a[0], a[1], a[2]})
                                          : RunZr({a[0], a[1], a[2], a[3]});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err,
                testing::StartsWith("zr " + a[0] + ": " + c.message + "\nusage: zr " + a[0]));
  }
  zrtest::RunResult r = RunZr({"pack", "--bits", "4"}, "\x01\x02\x30");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zr pack: standard input: holds byte 48, which 4 LZW symbol bits cannot hold\n");
  r = RunZr({"unpack", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "usage: zr unpack [-o OUTPUT] [INPUT]\n");
}

}  // namespace
