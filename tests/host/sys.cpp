// Host services: translation, user and directories, searches, files, timer and system errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

#include "env.h"
#include "raises.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;
using zrtest::Failure;
using zrtest::Raises;

using zrtest::EnvVar;

// A fresh directory, removed afterwards, with the texts of module "Sys" that the tests need.
class SysTest : public testing::Test {
 protected:
  void SetUp() override {
    // The numbers in UnixErrors leave gaps on purpose of the cases below: ENOENT and 79 have
    // texts, EACCES lies between them without one, and 79 is the highest, so 80 falls outside the
    // list. Number 0 holds the generic format for such numbers.
    zrtest::UseTexts({
        {"Sys", "Errors", 0, "%s: %s"},
        {"Sys", "Errors", 1, "no user name"},
        {"Sys", "UnixErrors", 0, "Error %d"},
        {"Sys", "UnixErrors", ENOENT, "No such file"},
        {"Sys", "UnixErrors", 79, "Last one"},
    });
    ERR_ResIsReady();
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/zrsys.XXXXXX";
    // A fatal failure here skips the test body, but TearDown still runs, with dir_ still empty.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // remove_all deletes symbolic links themselves and does not follow them, which matters for the
  // tests that put links into the directory.
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The temporary stream is closed at the end of its statement, so the byte is written before the
  // mode changes. Setting the mode explicitly makes it independent of the umask, which the access
  // tests rely on.
  void Touch(const std::string& name, fs::perms perms = fs::perms(0644)) const {
    std::ofstream(Path(name)) << "x";
    fs::permissions(Path(name), perms);
  }

  // Held without a trailing slash. Path() adds the separator, and tests that need a directory name
  // in the library's form append "/" themselves.
  std::string dir_;
};

// ---- translation ----

const char* FrontX(const char* name) {
  // Returning nullptr means "no answer" and lets the search go on to the next procedure, so this
  // one takes over a single name and leaves the others alone.
  return std::strcmp(name, "ZR_T_NAME") == 0 ? "x" : nullptr;
}
const char* BackLast(const char* name) {
  return std::strcmp(name, "ZR_T_BACK") == 0 ? "last" : nullptr;
}

// Registered procedures are process-wide state, so each test's additions have to be dropped before
// the next test runs.
class TranslateTest : public SysTest {
 protected:
  void TearDown() override {
    // Exit discards the list with whatever the test registered, and Init then builds the default
    // one again; the other order would leave no list. Exit may also meet a list that is already
    // gone, since one test ends with its own Exit.
    SYS_TranslateExit();
    SYS_TranslateInit();
    SysTest::TearDown();
  }
};

TEST_F(TranslateTest, EnvironmentIsTheDefault) {
  EnvVar set("ZR_T_NAME", "from env");
  // A nullptr value stands for a variable that is not set, as opposed to one set to the empty
  // string.
  EnvVar unset("ZR_T_BACK", nullptr);
  EXPECT_STREQ(SYS_Translate("ZR_T_NAME"), "from env");
  EXPECT_STREQ(SYS_DefTranslate("ZR_T_NAME"), "from env");
  EXPECT_EQ(SYS_Translate("ZR_T_BACK"), nullptr);
}

TEST_F(TranslateTest, FrontProcedureOverridesTheEnvironmentForItsNames) {
  EnvVar set("ZR_T_NAME", "from env");
  EnvVar other("ZR_T_OTHER", "other");
  // A second argument of 1 puts the procedure ahead of the environment, 0 puts it behind. FrontX
  // therefore hides "from env", while ZR_T_OTHER gets nullptr from it and passes on to the
  // environment.
  SYS_RegisterTranslateCBack(FrontX, 1);
  EXPECT_STREQ(SYS_Translate("ZR_T_NAME"), "x");
  EXPECT_STREQ(SYS_Translate("ZR_T_OTHER"), "other");
  EXPECT_EQ(SYS_Translate("ZR_T_UNSET_NAME"), nullptr);
}

TEST_F(TranslateTest, AppendedProcedureAnswersOnlyWhatTheEnvironmentLacks) {
  SYS_RegisterTranslateCBack(BackLast, 0);
  {
    // The inner scope ends this guard before the next one sets the same variable, so the two do
    // not overlap.
    EnvVar unset("ZR_T_BACK", nullptr);
    EXPECT_STREQ(SYS_Translate("ZR_T_BACK"), "last");
  }
  EnvVar set("ZR_T_BACK", "env wins");
  EXPECT_STREQ(SYS_Translate("ZR_T_BACK"), "env wins");
}

TEST_F(TranslateTest, NoListOrASingleProcedureConsultsTheEnvironment) {
  EnvVar unset("ZR_T_BACK", nullptr);
  EnvVar set("ZR_T_NAME", "from env");
  PtrStats before, after;
  SYS_TranslateExit();
  // The baseline is taken with the default list already gone, so the final comparison covers just
  // the blocks made by the registration below.
  PTR_QueryStats(&before);
  EXPECT_STREQ(SYS_Translate("ZR_T_NAME"), "from env");
  SYS_RegisterTranslateCBack(BackLast, 0);
  // BackLast would answer "last" for this name. The nullptr shows that a list holding one
  // procedure is not walked and the environment is asked directly.
  EXPECT_EQ(SYS_Translate("ZR_T_BACK"), nullptr);
  EXPECT_STREQ(SYS_Translate("ZR_T_NAME"), "from env");
  SYS_TranslateExit();
  PTR_QueryStats(&after);
  EXPECT_EQ(after.number, before.number);
  EXPECT_EQ(after.size, before.size);
}

// ---- user and home directory ----

TEST_F(SysTest, UserNameComesFromLognameThenUser) {
  struct Case {
    const char* logname;
    const char* user;
    const char* expected;
  };
  // An unset LOGNAME passes on to USER, but an empty one counts as set: the third case yields ""
  // and not "us".
  for (const Case& c : {Case{"lg", "us", "lg"}, Case{nullptr, "us", "us"}, Case{"", "us", ""}}) {
    EnvVar l("LOGNAME", c.logname), u("USER", c.user);
    char buffer[32] = "?";
    SYS_QueryUserName(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.expected) << (c.logname ? c.logname : "(unset)");
  }
}

TEST_F(SysTest, UserNameWithNeitherVariableRaises) {
  EnvVar l("LOGNAME", nullptr), u("USER", nullptr);
  char buffer[32];
  Failure failure;
  EXPECT_TRUE(Raises([&] { SYS_QueryUserName(buffer, sizeof buffer); }, &failure));
  EXPECT_EQ(failure.module, "Sys");
  EXPECT_EQ(failure.message, 1);
  EXPECT_EQ(failure.text, "no user name");
}

TEST_F(SysTest, UserNameStaysWithinTheCapacity) {
  EnvVar l("LOGNAME", "abcdef");
  char buffer[8] = "#######";
  // The capacity counts the terminator: 4 gives three characters and a NUL at index 3, so the '#'
  // at index 4 must survive.
  SYS_QueryUserName(buffer, 4);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], '#');
  // With a capacity of 0 there is no room even for a terminator, so nothing at all may be written.
  SYS_QueryUserName(buffer + 5, 0);
  EXPECT_EQ(buffer[5], '#');
}

TEST_F(SysTest, HomeDirFallsBackToTheUserDatabase) {
  EnvVar home("HOME", "/some/home");
  char buffer[256];
  SYS_QueryHomeDir(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/some/home");

  EnvVar noHome("HOME", nullptr);
  {
    EnvVar noUser("USER", nullptr);
    const passwd* self = getpwuid(getuid());
    ASSERT_NE(self, nullptr);
    // Copied at once, because the record from getpwuid lives in static storage that a lookup
    // inside SYS_QueryHomeDir may overwrite. The same goes for the "root" record below.
    std::string expected = self->pw_dir;
    SYS_QueryHomeDir(buffer, sizeof buffer);
    EXPECT_EQ(buffer, expected);
  }
  {
    const passwd* root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    std::string expected = root->pw_dir;
    // Without HOME, a USER that is set decides the lookup; the user id serves only when USER is
    // missing too.
    EnvVar user("USER", "root");
    SYS_QueryHomeDir(buffer, sizeof buffer);
    EXPECT_EQ(buffer, expected);
  }
  // A USER that the database does not know gives an empty name. It does not fall back to the entry
  // for the user id.
  EnvVar stranger("USER", "zr-no-such-user-here");
  SYS_QueryHomeDir(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
}

// ---- directory names ----

class WorkingDir {
 public:
  WorkingDir() : old_(fs::current_path()) {}
  // Runs at the end of the test body, so the process has left the temporary directory before
  // TearDown deletes it.
  ~WorkingDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(SysTest, DirNameIsTheWorkingDirectoryWithASlash) {
  WorkingDir keep;
  char buffer[SYS_NAME_SIZE];
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  SYS_QueryDirName(buffer);
  EXPECT_EQ(buffer, dir_ + "/");
  // The root already ends in a slash, so a second one must not be appended.
  ASSERT_EQ(chdir("/"), 0);
  SYS_QueryDirName(buffer);
  EXPECT_STREQ(buffer, "/");
}

TEST_F(SysTest, DirNameNeverOutgrowsItsBuffer) {
  // Working directories of 253 and 254 characters: the first fits with its "/", the second
  // would need 256 bytes and is given as the relative name instead.
  WorkingDir keep;
  std::string deep = dir_;
  // Each round adds 11 characters. From the 17 of "/tmp/zrsys.XXXXXX" it stops at 248, and the
  // last component then takes a slash and four letters to reach exactly 253. Stopping at 253 - 11
  // keeps a round from overshooting.
  while (deep.size() < 253 - 11) {
    deep += "/" + std::string(10, 'd');
    fs::create_directory(deep);
  }
  std::string fits = deep + "/" + std::string(253 - deep.size() - 1, 'f');
  std::string tooLong = fits + "g";
  ASSERT_EQ(fits.size(), 253u);
  fs::create_directory(fits);
  fs::create_directory(tooLong);
  char buffer[SYS_NAME_SIZE + 1];
  // A guard byte just past the size the library may use; it must still be '#' after the longest
  // names.
  buffer[SYS_NAME_SIZE] = '#';
  ASSERT_EQ(chdir(fits.c_str()), 0);
  SYS_QueryDirName(buffer);
  EXPECT_EQ(buffer, fits + "/");
  ASSERT_EQ(chdir(tooLong.c_str()), 0);
  SYS_QueryDirName(buffer);
  EXPECT_STREQ(buffer, "./");
  EXPECT_EQ(buffer[SYS_NAME_SIZE], '#');
}

TEST_F(SysTest, PathsSplitAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* dir;
    const char* file;
  };
  for (const Case& c : {Case{"a/b/c.txt", "a/b/", "c.txt"}, Case{"c.txt", "", "c.txt"},
                        Case{"/x", "/", "x"}, Case{"dir/", "dir/", ""}, Case{"", "", ""}}) {
    // Starting from "?" makes an empty result provable: a call that forgot to write would leave
    // the mark behind.
    char device[8] = "?", dir[SYS_NAME_SIZE] = "?", file[SYS_NAME_SIZE] = "?";
    SYS_FileName2DevDirFile(c.path, device, dir, file);
    EXPECT_STREQ(device, "");
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(file, c.file) << c.path;
    // Both calls should give the same parts, so the first call's results are wiped; otherwise they
    // could pass for the second's.
    std::strcpy(dir, "?");
    std::strcpy(file, "?");
    SYS_FileName2FullDirFile(c.path, dir, file);
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(file, c.file) << c.path;
  }
}

TEST_F(SysTest, LongPathsAreCutToTheNameSize) {
  // The only "/" stands at index 260: the full split finds it, the other looks at the first
  // 254 characters only.
  std::string path = std::string(260, 'd') + "/" + std::string(300, 'f');
  char device[4], dir[SYS_NAME_SIZE + 1], file[SYS_NAME_SIZE + 1];
  dir[SYS_NAME_SIZE] = file[SYS_NAME_SIZE] = '#';
  SYS_FileName2DevDirFile(path.c_str(), device, dir, file);
  // The directory part is 261 characters with its slash. Cut to 254 it loses the slash as well,
  // and the 300 letters of the file part are cut to 254 separately.
  EXPECT_EQ(dir, std::string(254, 'd'));
  EXPECT_EQ(file, std::string(254, 'f'));
  SYS_FileName2FullDirFile(path.c_str(), dir, file);
  // The first 254 characters hold no slash, so they all count as file name and the directory stays
  // empty.
  EXPECT_STREQ(dir, "");
  EXPECT_EQ(file, std::string(254, 'd'));
  EXPECT_EQ(dir[SYS_NAME_SIZE], '#');
  EXPECT_EQ(file[SYS_NAME_SIZE], '#');
}

TEST_F(SysTest, SplitMayWriteIntoThePathsOwnBuffer) {
  char buffer[SYS_NAME_SIZE] = "a/b/c.txt";
  char file[SYS_NAME_SIZE];
  // The directory "a/b/" ends with a NUL at index 4, just where "c.txt" begins in the same buffer.
  // The file part therefore has to be taken before the directory is terminated.
  SYS_FileName2FullDirFile(buffer, buffer, file);
  EXPECT_STREQ(buffer, "a/b/");
  EXPECT_STREQ(file, "c.txt");
}

TEST_F(SysTest, ParentDirectories) {
  struct Case {
    const char* dir;
    const char* parent;
  };
  // The trailing slash is passed over and the name is cut after the slash before it. Where there
  // is no earlier slash, as in "lib/" and also "/", the answer is the relative "../".
  for (const Case& c : {Case{"/usr/lib/", "/usr/"}, Case{"/usr/", "/"}, Case{"lib/", "../"},
                        Case{"/", "../"}, Case{"a/b/c/", "a/b/"}}) {
    char parent[SYS_NAME_SIZE] = "?";
    SYS_Dir2ParentDir(c.dir, parent);
    EXPECT_STREQ(parent, c.parent) << c.dir;
  }
}

TEST_F(SysTest, SubDirectoriesAreCutToTheNameSize) {
  char result[SYS_NAME_SIZE + 1];
  SYS_Dir2SubDir("/usr/", "lib", result);
  EXPECT_STREQ(result, "/usr/lib/");
  std::string dir = std::string(250, 'd') + "/";
  result[SYS_NAME_SIZE] = '#';
  // The directory uses 251 of the 254 characters available, so three letters of the name fit, and
  // the closing slash is lost with the rest.
  SYS_Dir2SubDir(dir.c_str(), "abcdef", result);
  EXPECT_EQ(result, dir + "abc");
  EXPECT_EQ(result[SYS_NAME_SIZE], '#');
}

// ---- searches ----

std::vector<std::string> FindAll(const std::string& pattern) {
  std::vector<std::string> names;
  char name[SYS_NAME_SIZE];
  // A null handle starts a new search; the library keeps its position in it between calls, so the
  // same variable must go to each call until the end.
  void* handle = nullptr;
  while (SYS_FindFile(pattern.c_str(), name, &handle)) names.push_back(name);
  // One call past the end checks that an exhausted search reports 0 again and does not start over.
  EXPECT_EQ(SYS_FindFile(pattern.c_str(), name, &handle), 0) << "stays exhausted";
  // Ending is needed after exhaustion as well: the caller compares block counts and expects the
  // search to have given back its memory.
  SYS_FindFileEnd(&handle);
  return names;
}

TEST_F(SysTest, FindFileExpandsWildcardsInSortedOrder) {
  for (const char* name : {"b.txt", "a.txt", "c.dat", "sp ace.txt", "semi;colon.txt"}) Touch(name);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  // The expected names are listed in sorted order and compared without sorting, so the order of
  // the results is part of the check. A name without wildcards is found only if it exists.
  const std::vector<Case> cases = {
      {"*.txt", {"a.txt", "b.txt", "semi;colon.txt", "sp ace.txt"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"[ab].*", {"a.txt", "b.txt"}},
      {"c.dat", {"c.dat"}},
      {"sp ace.txt", {"sp ace.txt"}},
      {"*.none", {}},
      {"missing", {}},
  };
  PtrStats before, after;
  PTR_QueryStats(&before);
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& n : c.names) expected.push_back(Path(n));
    EXPECT_EQ(FindAll(Path(c.pattern)), expected) << c.pattern;
  }
  PTR_QueryStats(&after);
  EXPECT_EQ(after.number, before.number);
}

TEST_F(SysTest, FindFileHandsNothingToAShell) {
  Touch("a.txt");
  // Each pattern would create the file "pwned" if a shell ever saw it. Taken as plain file names
  // they match nothing, so the result is empty and the file stays absent.
  for (std::string bad : {"$(touch " + Path("pwned") + ")", "*; touch " + Path("pwned"),
                          "`touch " + Path("pwned") + "`", "a.txt | touch " + Path("pwned")})
    EXPECT_EQ(FindAll(Path(bad)), std::vector<std::string>()) << bad;
  EXPECT_FALSE(fs::exists(Path("pwned")));
}

TEST_F(SysTest, FindFileCutsThePatternTo220Characters) {
  Touch("a.txt");
  // Whole, the pattern asks for a name ending in NOPE; cut, it ends in stars.
  std::string head = Path("a");
  // The stars fill the pattern to exactly 220 characters, so "NOPE" starts at the first one cut
  // off. What is left means "a" followed by anything, which matches a.txt.
  std::string pattern = head + std::string(220 - head.size(), '*') + "NOPE";
  EXPECT_EQ(FindAll(pattern), std::vector<std::string>{Path("a.txt")});
}

TEST_F(SysTest, FindSubDirSkipsFilesAndDotDotNames) {
  for (const char* d : {"s1", "s2", ".dot", "..hidden"}) fs::create_directory(Path(d));
  Touch("plain");
  // The link counts as a subdirectory because the type check follows it to s1.
  fs::create_directory_symlink(Path("s1"), Path("link"));
  std::vector<std::string> names;
  char name[SYS_NAME_SIZE];
  void* handle = nullptr;
  std::string dir = dir_ + "/";
  while (SYS_FindSubDir(dir.c_str(), name, &handle)) names.push_back(name);
  // Running out of names leaves the handle set; it is SYS_FindSubDirEnd that clears it.
  EXPECT_NE(handle, nullptr);
  SYS_FindSubDirEnd(&handle);
  EXPECT_EQ(handle, nullptr);
  // Directory entries come in no particular order, unlike the results of SYS_FindFile, so they are
  // sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".dot", "link", "s1", "s2"}));
}

TEST_F(SysTest, FindSubDirRaisesForFailedCalls) {
  // A missing directory, and one holding a link to nowhere (which stat cannot follow).
  fs::create_directory(Path("sub"));
  fs::create_symlink(Path("nowhere"), Path("sub/broken"));
  const std::string missing = Path("missing/"), sub = Path("sub/");
  for (const auto& [dir, text] :
       {std::pair{missing, "opendir: No such file"}, std::pair{sub, "stat: No such file"}}) {
    char name[SYS_NAME_SIZE];
    void* handle = nullptr;
    Failure failure;
    EXPECT_TRUE(Raises([&] { SYS_FindSubDir(dir.c_str(), name, &handle); }, &failure));
    EXPECT_EQ(failure.module, "Sys");
    EXPECT_EQ(failure.message, 0);
    EXPECT_EQ(failure.text, text);
    // The search is ended after a raise too: in the second case the directory had been opened
    // before stat failed.
    SYS_FindSubDirEnd(&handle);
  }
}

// ---- files ----

TEST_F(SysTest, TmpFileNamesAreFreshNamesInTheTemporaryDirectory) {
  EnvVar tmp("TMPDIR", dir_.c_str());
  char a[256], b[256];
  SYS_TmpFileName(nullptr, a, sizeof a);
  SYS_TmpFileName("dat", b, sizeof b);
  std::string prefix = dir_ + "/zr";
  EXPECT_EQ(std::string(a).substr(0, prefix.size()), prefix);
  EXPECT_EQ(std::string(b).substr(0, prefix.size()), prefix);
  EXPECT_EQ(std::string(b).substr(std::strlen(b) - 4), ".dat");
  // The ".dat" is stripped so that the stems are compared; with it, two equal stems would still
  // look different.
  EXPECT_NE(std::string(a), std::string(b, std::strlen(b) - 4));
  EXPECT_FALSE(fs::exists(a));
}

TEST_F(SysTest, TmpFileNameStaysWithinTheCapacity) {
  EnvVar tmp("TMPDIR", dir_.c_str());
  char full[256];
  SYS_TmpFileName("dat", full, sizeof full);
  const int length = int(std::strlen(full));
  // Cut inside the name, at the dot, and inside the extension.
  for (int capacity : {0, 1, 5, length - 3, length - 1}) {
    char buffer[260];
    std::memset(buffer, '#', sizeof buffer);
    SYS_TmpFileName("dat", buffer, capacity);
    if (capacity == 0) {
      EXPECT_EQ(buffer[0], '#');
      continue;
    }
    EXPECT_EQ(std::strlen(buffer), size_t(capacity - 1)) << capacity;
    EXPECT_EQ(buffer[capacity], '#') << capacity;
  }
}

TEST_F(SysTest, AccessTests) {
  Touch("file", fs::perms(0644));
  Touch("script", fs::perms(0755));
  fs::create_directory(Path("dir"));
  struct Case {
    const char* name;
    int exists, readable, writable, dirWritable, runnable;
  };
  // The functions test existence and permission bits, not the kind of file: SYS_IsDir is 1 for a
  // plain file, and the script passes as a writable directory because that asks for write and
  // execute together.
  for (const Case& c : {Case{"file", 1, 1, 1, 0, 0}, Case{"script", 1, 1, 1, 1, 1},
                        Case{"dir", 1, 1, 1, 1, 1}, Case{"missing", 0, 0, 0, 0, 0}}) {
    std::string p = Path(c.name);
    EXPECT_EQ(SYS_IsDir(p.c_str()), c.exists) << c.name;
    EXPECT_EQ(SYS_IsReadable(p.c_str()), c.readable) << c.name;
    EXPECT_EQ(SYS_IsFileWritable(p.c_str()), c.writable) << c.name;
    EXPECT_EQ(SYS_IsDirWritable(p.c_str()), c.dirWritable) << c.name;
    EXPECT_EQ(SYS_IsRunnable(p.c_str()), c.runnable) << c.name;
  }
}

TEST_F(SysTest, CreateDirMakesEveryMissingParent) {
  // The doubled and the trailing slash must not produce empty components.
  SYS_CreateDir(Path("a/b//c/").c_str());
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  SYS_CreateDir(Path("a/b").c_str());  // existing: nothing happens, nothing raised
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
}

TEST_F(SysTest, CreateDirTakesThePathLiterally) {
  // The text contains dir_ with its slashes, so this makes several nested directories, the first
  // named "x $(touch ". Path("pwned") itself would appear only if a shell had run the command.
  std::string odd = Path("x $(touch " + Path("pwned") + ");y");
  SYS_CreateDir(odd.c_str());
  EXPECT_TRUE(fs::is_directory(odd));
  EXPECT_FALSE(fs::exists(Path("pwned")));
}

TEST_F(SysTest, CreateDirKeepsParentsUsableUnderAStrictUmask) {
  // This mask strips every permission bit. The parent must still get write and search permission
  // for its owner (0300), or q could not be created inside p.
  mode_t old = umask(0777);
  SYS_CreateDir(Path("p/q").c_str());
  // The mask belongs to the whole process, so it is restored before any check can leave the test.
  umask(old);
  struct stat status;
  ASSERT_EQ(stat(Path("p").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0300u);
  EXPECT_TRUE(fs::is_directory(Path("p/q")));
}

// ---- processes, timer and host ----

TEST_F(SysTest, SpawnRunsACommandLine) {
  std::string out = Path("out");
  // The redirection needs a shell, and the file is read right afterwards, so the call has to wait
  // for the command to finish.
  SYS_Spawn(("echo hi > '" + out + "'").c_str(), 0, 0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "hi");
}

TEST_F(SysTest, SpawnRaisesForANonZeroStatus) {
  Failure failure;
  EXPECT_TRUE(Raises([] { SYS_Spawn("exit 3", 0, 0); }, &failure));
  EXPECT_EQ(failure.module, "Sys");
  EXPECT_EQ(failure.message, 0);
  // The first 8 characters are the call's name and separator; the text after them depends on the
  // error list and is not compared.
  EXPECT_EQ(failure.text.substr(0, 8), "system: ");
}

// The timer procedure is a plain function without access to the fixture, so it reports through
// these two variables.
int timerCalls = 0;
int timerValue = 0;
void OnTimer(int argument) {
  ++timerCalls;
  timerValue = argument;
}

// The whole seconds an armed alarm will take, rounded up.
long AlarmSeconds() {
  itimerval value;
  getitimer(ITIMER_REAL, &value);
  // The timer is already running when it is read, so one armed for 3 seconds shows 2 and a
  // fraction; rounding up gives 3 again. A disarmed timer reads zero in both fields and gives 0.
  return value.it_value.tv_sec + (value.it_value.tv_usec > 0 ? 1 : 0);
}

TEST_F(SysTest, TimerArmsWholeSecondsAndCallsItsProcedure) {
  // Milliseconds are cut to whole seconds, 2500 to 2, but never below 1, so 0 and 500 both arm one
  // second.
  for (auto [ms, seconds] :
       {std::pair{500, 1L}, std::pair{2500, 2L}, std::pair{0, 1L}, std::pair{3000, 3L}}) {
    SYS_SetTimer(ms, OnTimer, ms);
    EXPECT_EQ(AlarmSeconds(), seconds) << ms;
  }
  timerCalls = 0;
  // Raising the signal runs the handler before raise returns, so no waiting is needed. The value
  // must be 3000, the argument of the last SYS_SetTimer call, which replaced the earlier ones.
  std::raise(SIGALRM);
  EXPECT_EQ(timerCalls, 1);
  EXPECT_EQ(timerValue, 3000);
  SYS_CancelTimer(0);
  EXPECT_EQ(AlarmSeconds(), 0);
  // The default action of SIGALRM ends the process, so reaching the next line already shows that
  // cancelling did not restore it.
  std::raise(SIGALRM);  // ignored now
  EXPECT_EQ(timerCalls, 1);
}

TEST_F(SysTest, HostNameIsTheNodeName) {
  utsname names;
  ASSERT_EQ(uname(&names), 0);
  char buffer[256];
  SYS_QueryHostName(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, names.nodename);
  char small[4] = "###";
  SYS_QueryHostName(small, 2);
  EXPECT_EQ(small[0], names.nodename[0]);
  EXPECT_EQ(small[1], '\0');
  EXPECT_EQ(small[2], '#');
  SYS_QueryHostName(small + 2, 0);
  EXPECT_EQ(small[2], '#');
}

// ---- system errors ----

TEST_F(SysTest, ErrMsgTakesTheListOrTheGenericFormat) {
  struct Case {
    int errnum;
    const char* text;
  };
  // EACCES lies inside the list but has no text, so it gives an empty string and not "Error 13".
  // The generic format is for 0 and for numbers outside 1 to 79.
  for (const Case& c : {Case{ENOENT, "No such file"}, Case{79, "Last one"}, Case{0, "Error 0"},
                        Case{80, "Error 80"}, Case{-5, "Error -5"}, Case{EACCES, ""}}) {
    char buffer[64] = "?";
    SYS_QueryErrMsg(c.errnum, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text) << c.errnum;
  }
}

TEST_F(SysTest, GenericErrMsgThatWantsOtherArgumentsIsNotFormatted) {
  // The format may be used only if it wants exactly one integer. With "%s" the error number would
  // be read as a pointer, so such texts come back as they are, percent signs included.
  for (const char* text : {"Error %s", "Error %d%n", "Error %d %d"}) {
    zrtest::UseTexts({{"Sys", "UnixErrors", 0, text}});
    char buffer[64] = "?";
    SYS_QueryErrMsg(500, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, text);
  }
}

TEST_F(SysTest, ErrMsgIsCutToCapacityAndTo254Characters) {
  std::string long300(300, 'e');
  zrtest::UseTexts(
      {{"Sys", "UnixErrors", 1, long300.c_str()}, {"Sys", "UnixErrors", 2, "No such file"}});
  char buffer[400];
  std::memset(buffer, '#', sizeof buffer);
  SYS_QueryErrMsg(1, buffer, sizeof buffer);
  // The buffer has room for all 300 characters, so the cut at 254 comes from the library's own
  // limit and not from the capacity.
  EXPECT_EQ(buffer, std::string(254, 'e'));
  std::memset(buffer, '#', sizeof buffer);
  SYS_QueryErrMsg(2, buffer, 3);
  EXPECT_STREQ(buffer, "No");
  EXPECT_EQ(buffer[3], '#');
  SYS_QueryErrMsg(2, buffer + 10, 0);
  EXPECT_EQ(buffer[10], '#');
}

TEST_F(SysTest, FailSysCallRaisesWithTheCallAndTheErrorText) {
  Failure failure;
  EXPECT_TRUE(Raises(
      [] {
        // The call reads errno, so it is set immediately before, with nothing between that could
        // change it.
        errno = ENOENT;
        SYS_FailSysCall("stat");
      },
      &failure));
  EXPECT_EQ(failure.module, "Sys");
  EXPECT_EQ(failure.message, 0);
  EXPECT_EQ(failure.text, "stat: No such file");
}

TEST_F(SysTest, ShippedErrorTextsFollowThisHostsNumbering) {
  zrtest::UseShippedTexts();
  // Compares each shipped text with the C library's own, so a list numbered for another system
  // fails at the first number that differs.
  for (int n = 1; n <= 79; ++n) {
    char buffer[256];
    SYS_QueryErrMsg(n, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, std::strerror(n)) << n;
  }
  char buffer[256];
  SYS_QueryErrMsg(80, buffer, sizeof buffer);
  // Number 80 lies past the list and takes the generic format. Only the number is looked for, as
  // the shipped wording may change.
  EXPECT_NE(std::string(buffer).find("80"), std::string::npos) << buffer;
}

}  // namespace
