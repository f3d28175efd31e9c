// The zr fmgr command: each action on names a shell would take apart, its exit status and its
// usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run.h"

namespace {

namespace fs = std::filesystem;
using zrtest::RunZr;

// Gives each test an empty scratch directory, removed afterwards with all that is in it. Path
// makes full names, so a file called -x;$* never reaches the command with its dash in front.
class ZrFMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zrfmgrcmd.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(ZrFMgrTest, CopyInfoMoveDeleteAndPurge) {
  fs::create_directories(Path("a b/c"));
  // Spaces, a semicolon, a dollar sign and a star would be split or expanded if a name went
  // through a shell on the way.
  std::ofstream(Path("a b/c/-x;$*")) << "hi\n";
  // The modes are set explicitly so that the umask of the test run has no say in what info prints
  // later.
  fs::permissions(Path("a b/c/-x;$*"), fs::perms(0640));
  fs::permissions(Path("a b/c"), fs::perms(0750));

  zrtest::RunResult r = RunZr({"fmgr", "copy", Path("a b"), Path("copy")});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunZr({"fmgr", "info", Path("copy/c/-x;$*"), Path("copy/c")});
  // info prints type, octal mode, size and name; hi and its newline make 3 bytes. Modes 640 and
  // 750 show that copy carried over the permissions of both file and directory.
  EXPECT_EQ(r.status, 0);
  // A directory's size depends on the file system.
  EXPECT_EQ(r.out.rfind("file 640 3 " + Path("copy/c/-x;$*") + "\ndirectory 750 ", 0), 0u) << r.out;

  // The target exists, so the move must be refused instead of merging or replacing, and the source
  // has to stay whole.
  r = RunZr({"fmgr", "move", Path("copy"), Path("a b")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zr fmgr: move: renameat2 failed for " + Path("copy") + ": File exists\n");
  EXPECT_TRUE(fs::exists(Path("copy/c/-x;$*")));

  // old~ goes under the default pattern. With --pattern=c the directory c goes along with the file
  // in it, while copy itself stays, as the pattern must match a whole name.
  std::ofstream(Path("copy/old~")) << "";
  r = RunZr({"fmgr", "purge", Path("copy")});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(Path("copy/old~")));
  r = RunZr({"fmgr", "purge", "--pattern=c", Path("copy")});
  EXPECT_FALSE(fs::exists(Path("copy/c")));

  r = RunZr({"fmgr", "delete", Path("copy"), Path("a b")});
  EXPECT_EQ(r.status, 0) << r.err;
  // An empty directory also proves that none of the actions left a temporary file behind.
  EXPECT_TRUE(fs::is_empty(dir_));
  r = RunZr({"fmgr", "delete", Path("copy")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zr fmgr: delete: unlink failed for " + Path("copy") + ": No such file or directory\n");
}

TEST_F(ZrFMgrTest, UsageErrors) {
  struct Case {
    std::initializer_list<std::string> args;
    const char* err;
  } cases[] = {
      {{"fmgr"}, "missing argument"},
      {{"fmgr", "chmod", "x"},
       "unknown action 'chmod' (use info, type, copy, move, delete or purge)"},
      {{"fmgr", "copy", "x"}, "missing argument"},
      {{"fmgr", "move", "x", "y", "z"}, "unexpected argument z"},
      {{"fmgr", "purge", "x", "y"}, "unexpected argument y"},
      {{"fmgr", "delete", "--force", "x"}, "unknown option --force"},
      {{"fmgr", "purge", "--pattern"}, "option --pattern needs a value"},
      {{"fmgr", "delete", "--pattern=*", "x"}, "option --pattern does not go with delete"},
  };
  for (const Case& c : cases) {
    zrtest::RunResult r = RunZr(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    // rfind with position 0 can match at the start only, so this is a prefix test that spans the
    // message and the beginning of the usage line.
    EXPECT_EQ(r.err.rfind(std::string("zr fmgr: ") + c.err + "\nusage: zr fmgr info|", 0), 0u)
        << r.err;
  }
  // A refused option leaves the names alone.
  std::ofstream(Path("x")) << "";
  // The name is valid and the file exists, so a command that deleted before checking its options
  // would be caught here.
  EXPECT_EQ(RunZr({"fmgr", "delete", "--pattern=*", Path("x")}).status, 2);
  EXPECT_TRUE(fs::exists(Path("x")));
  zrtest::RunResult help = RunZr({"fmgr", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: zr fmgr ", 0), 0u);
  // The newline and indentation tie the match to the option list; the usage line may mention the
  // option as well.
  EXPECT_NE(help.out.find("\n      --pattern=P "), std::string::npos) << help.out;
}

}  // namespace
