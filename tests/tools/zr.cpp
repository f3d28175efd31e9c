// The zr program's common layer: the command list, help, option syntax, usage errors, the
// checked standard output, and resource files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using zrtest::RunZr;

// Entries of env have the form NAME=value.
zrtest::RunResult RunArgs(const std::vector<std::string>& args, const std::string& input = "",
                          const std::vector<std::string>& env = {}) {
  zrtest::RunRequest request;
  request.args = args;
  request.input = input;
  request.env = env;
  return zrtest::Run(request);
}

class ZrTest : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zr-layer-XXXXXX";
    // A failed assertion here skips the test body, so no test runs without its directory.
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A missing file reads as an empty string. The option test uses this to notice a run that wrote
  // no output.
  std::string Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void Write(const std::string& name, const std::string& data) const {
    // The stream closes at the end of the statement, so a zr started afterwards sees the complete
    // file.
    std::ofstream(Path(name), std::ios::binary) << data;
  }
  std::string dir_;
};

TEST_F(ZrTest, HelpListsCommandsAndVersionPrintsTheShippedText) {
  zrtest::RunResult r = RunZr({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith("usage: zr COMMAND"));
  // The newline and two blanks before the name and the blank after it make this a match for a
  // whole list entry. Otherwise "pack" would also be found inside "unpack".
  for (const char* name :
       {"decrypt", "encrypt", "fmgr", "fname", "help", "pack", "translate", "unpack", "version"})
    EXPECT_THAT(r.out, HasSubstr("\n  " + std::string(name) + " ")) << name;
  EXPECT_EQ(RunZr({"-h"}).out, r.out);
  EXPECT_EQ(RunZr({"help"}).out, r.out);
  // Without a command the same help text goes to standard error with status 2, so a script does
  // not take it for output.
  zrtest::RunResult none = RunZr({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, r.out);

  for (const char* v : {"version", "--version"}) {
    zrtest::RunResult ver = RunZr({v});
    EXPECT_EQ(ver.status, 0);
    // MatchesRegex must match the whole text: three numbers, anything after them, and a final
    // newline.
    EXPECT_THAT(ver.out, testing::MatchesRegex("zrcore [0-9]+\\.[0-9]+\\.[0-9]+.*\n"));
    EXPECT_EQ(ver.err, "");
  }
}

TEST_F(ZrTest, EveryCommandAnswersHelpTheSameThreeWays) {
  for (const char* name :
       {"decrypt", "encrypt", "fmgr", "fname", "help", "pack", "translate", "unpack", "version"}) {
    SCOPED_TRACE(name);
    zrtest::RunResult r = RunZr({name, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith(std::string("usage: zr ") + name));
    EXPECT_THAT(r.out, HasSubstr("-h, --help"));
    // The -h and help forms are compared with the --help text, so the checks above hold for them
    // too.
    EXPECT_EQ(RunZr({name, "-h"}).out, r.out);
    EXPECT_EQ(RunZr({"help", name}).out, r.out);
    // Help wins over whatever else the command line holds.
    EXPECT_EQ(RunZr({name, "--help", "extra", "operands"}).status, 0);
  }
}

TEST_F(ZrTest, OptionsTakeTheirValuesInEveryForm) {
  Write("in", "some data to pack, some data to pack");
  Write("-dash", "a file whose name looks like an option");
  // Packed through the standard streams, this is the reference for the runs on files below.
  const std::string expected = RunZr({"pack", "-m", "rle"}, Read("in")).out;
  // An empty reference would equal the result of reading a missing output file, and each case
  // would then pass without writing anything.
  ASSERT_FALSE(expected.empty());
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"pack", "--method=rle", "--output=" + Path("out"), Path("in")}},
      {{"pack", "--method", "rle", "--output", Path("out"), Path("in")}},
      {{"pack", "-mrle", "-o" + Path("out"), Path("in")}},
      {{"pack", Path("in"), "-m", "rle", "-o", Path("out")}},            // operands before options
      {{"pack", "--meth=rle", "--out", Path("out"), "--", Path("in")}},  // unambiguous prefixes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Each case has to create the file itself; a leftover from the previous case would hide one
    // that wrote nothing.
    std::remove(Path("out").c_str());
    zrtest::RunResult r = RunArgs(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("out"), expected);
  }
  // After "--" an operand that looks like an option is a file name.
  zrtest::RunRequest request;
  request.args = {"pack", "-m", "rle", "--", "-dash"};
  // The file must be named relative to its directory: a full path starts with a slash and could
  // not be mistaken for an option.
  request.dir = dir_;
  zrtest::RunResult r = zrtest::Run(request);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, RunZr({"pack", "-m", "rle"}, Read("-dash")).out);
  // The same operand without "--" is parsed as options and refused, which shows that the separator
  // made the difference above.
  request.args = {"pack", "-m", "rle", "-dash"};
  EXPECT_EQ(zrtest::Run(request).status, 2);
}

// Errors inside a command name that command and add its usage line. Errors in choosing a command
// start with plain "zr:" and have no usage line. An unknown option is reported without its value,
// so --frob=1 gives the same message as --frob.
TEST_F(ZrTest, UsageErrorsGiveOneStyleAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string line;   // the message line
    std::string usage;  // the usage line after it; empty for none
  } cases[] = {
      {{"version", "foo"}, "zr version: unexpected argument foo", "usage: zr version"},
      {{"translate"}, "zr translate: missing argument", "usage: zr translate NAME..."},
      {{"help", "pack", "unpack"},
       "zr help: unexpected argument unpack",
       "usage: zr help [COMMAND]"},
      {{"help", "nosuch"},
       "zr help: unknown command 'nosuch' (see zr --help)",
       "usage: zr help [COMMAND]"},
      {{"pack", "a", "b"}, "zr pack: unexpected argument b", "usage: zr pack [-m rle|packbits"},
      {{"pack", "--frob"}, "zr pack: unknown option --frob", "usage: zr pack"},
      {{"pack", "--frob=1"}, "zr pack: unknown option --frob", "usage: zr pack"},
      {{"pack", "-q"}, "zr pack: unknown option -q", "usage: zr pack"},
      {{"pack", "--lsb=1"}, "zr pack: option --lsb takes no value", "usage: zr pack"},
      {{"pack", "--output"}, "zr pack: option --output needs a value", "usage: zr pack"},
      {{"pack", "-o"}, "zr pack: option -o needs a value", "usage: zr pack"},
      {{"unpack", "--lsb"}, "zr unpack: unknown option --lsb", "usage: zr unpack [-o OUTPUT]"},
      {{"encrypt", "-q"}, "zr encrypt: unknown option -q", "usage: zr encrypt"},
      {{"-x"}, "zr: unknown option -x", ""},
      {{"frobnicate"}, "zr: unknown command 'frobnicate' (see zr --help)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zrtest::RunResult r = RunArgs(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // With no usage expected the whole error text is compared, so an extra line fails the test.
    // Otherwise a prefix is enough, because more usage text may follow.
    if (c.usage.empty())
      EXPECT_EQ(r.err, c.line + "\n");
    else
      EXPECT_THAT(r.err, StartsWith(c.line + "\n" + c.usage));
  }
}

TEST_F(ZrTest, TranslatePrintsEachNameAndFailsWhenOneHasNoTranslation) {
  // The second value contains an equals sign itself, so the name must end at the first one and the
  // rest must be kept.
  zrtest::RunResult all =
      RunZr({"translate", "ZR_T_A", "ZR_T_B"}, "", {"ZR_T_A=one", "ZR_T_B=two=2"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, "ZR_T_A=one\nZR_T_B=two=2\n");
  EXPECT_EQ(all.err, "");
  // The untranslated name comes first to show that the remaining names are still printed. Its
  // notice goes to standard output in its place, and just the status tells of the failure.
  zrtest::RunResult some = RunZr({"translate", "ZR_T_UNSET_NAME", "ZR_T_A"}, "", {"ZR_T_A=one"});
  EXPECT_EQ(some.status, 1);
  EXPECT_EQ(some.out, "ZR_T_UNSET_NAME: no translation\nZR_T_A=one\n");
  // The name begins with a dash, so "--" is needed to keep it from being read as an option.
  zrtest::RunResult dashed = RunZr({"translate", "--", "-ZR_T_NAME"}, "", {"-ZR_T_NAME=x"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(dashed.out, "-ZR_T_NAME=x\n");
}

// Output can fail after a command has done its work, and help and version texts count as output
// too. Each case must end with status 1, not 0.
TEST_F(ZrTest, AFullStandardOutputIsAFailure) {
  Write("pw", "pw\n");
  // The err field is the expected prefix. It shows who reports the error: --version counts as the
  // version command, while a bare --help reports as zr itself.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } cases[] = {
      {{"version"}, "", "zr version: "},
      {{"--version"}, "", "zr version: "},
      {{"--help"}, "", "zr: "},
      {{"help", "pack"}, "", "zr help: "},
      {{"pack", "--help"}, "", "zr pack: "},
      {{"translate", "ZR_T_A"}, "", "zr translate: "},
      {{"fname", "syntax", "/a"}, "", "zr fname: "},
      {{"fmgr", "type", "/"}, "", "zr fmgr: "},
      {{"pack"}, "data", "zr pack: "},
      {{"unpack"}, RunZr({"pack"}, "data").out, "zr unpack: "},
      {{"encrypt", "--password-file", Path("pw")}, "data", "zr encrypt: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    zrtest::RunRequest request;
    request.args = c.args;
    request.input = c.input;
    // Just the translate case needs this variable: with no translation it would end with status 1
    // for another reason.
    request.env = {"ZR_T_A=one"};
    // On Linux, opening /dev/full works but each write fails with ENOSPC, which gives the message
    // expected below.
    request.stdoutPath = "/dev/full";
    zrtest::RunResult r = zrtest::Run(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err + "cannot write standard output: No space left on device\n");
  }
}

// Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. An ordinary
// status 1 with a message shows that the program gets the write error instead.
TEST_F(ZrTest, VanishedReaderIsAWriteErrorNotAnException) {
  Write("data", std::string(1 << 20, 'x'));
  Write("pw", "abc\n");
  // One packing and one encrypting command, so both are held to the same behaviour. The first
  // argument also names the command in the expected message.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pack", "-m", "rle", Path("data")},
        std::vector<std::string>{"encrypt", "--password-file", Path("pw"), Path("data")}}) {
    zrtest::RunRequest request;
    request.args = args;
    request.stdoutUnread = true;
    zrtest::RunResult r = zrtest::Run(request);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "zr " + args[0] + ": cannot write standard output: Broken pipe\n");
  }
}

TEST_F(ZrTest, MalformedResourceFileIsReportedWithStatus2) {
  // The quote opened on the second line is not closed before the line ends, hence the ":2:" in the
  // expected message.
  Write("zr.dat", "[Zr]\nName = \"unterminated\n");
  // ZR_PATH makes zr find the file in the test's directory. The version command needs no input or
  // operands, so the resource file is what makes the run fail.
  zrtest::RunResult r = RunZr({"version"}, "", {"ZR_PATH=" + dir_});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr(Path("zr.dat") + ":2: unterminated string\n"));
  EXPECT_THAT(r.err, HasSubstr("EXITING         cannot recover from error\n"));
}

}  // namespace
