// File manager: node tests and information, creating, copying, moving, deleting and purging
// trees (links never followed), directory walks and file types.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;
using zrtest::Failure;
using zrtest::Raises;

// Runs the FMGR calls on real nodes in a scratch directory made anew for each test, and checks the
// outcome through the standard library or direct system calls. Try calls are judged by their
// result of 1 or 0 and by the error record; Last refers to the live record, so it is read right
// after the call under test. Raising calls run under Raises, which fills a Failure with the text.
// Tests that copy, delete or purge place links to a directory or file outside the tree and then
// check that the outside is untouched. Callbacks for the walks receive their state as an address
// in an intptr_t.
const ErrFuncCallRec& Last() {
  return *ERR_GetErrFuncCallPtr();
}

// The count includes the descriptor the iterator itself holds on /proc/self/fd, so a single figure
// means little; two counts are compared to find a leak.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Holds the scratch directory and the list of entries made immutable. Path, Put and Dir take names
// relative to dir_, and Put and Dir return the full path so that calls can be nested, while Get
// expects a full path.
class FMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    zrtest::UseTexts({
        {"Sys", "Errors", 0, "call %s: %s"},
        {"Sys", "UnixErrors", ENOENT, "No such file or directory"},
        {"Sys", "UnixErrors", EISDIR, "Is a directory"},
    });
    ERR_ResIsReady();
    char pattern[] = "/tmp/zrfmgr.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The flags have to go first, since an immutable entry would make remove_all fail. Clearing a
    // flag adds nothing to immutable_, so the loop does not change the vector it walks.
    for (const std::string& path : immutable_) SetImmutable(path, false);
    fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Creates missing parent directories and replaces the content of an existing file.
  std::string Put(const std::string& name, const std::string& content = "x") const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  std::string Get(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Dir(const std::string& name) const {
    fs::create_directories(Path(name));
    return Path(name);
  }
  // An entry even root cannot delete, where the file system allows it.
  bool SetImmutable(const std::string& path, bool on) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a pipe.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit of the flags just read, so the other attributes of the file are kept.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    // Recorded only once the flag is really set. A false result lets the caller skip the test
    // where the file system or the process's rights do not allow it.
    if (ok && on) immutable_.push_back(path);
    return ok;
  }

  std::string dir_;
  std::vector<std::string> immutable_;
};

// ---- tests and node information ----

TEST_F(FMgrTest, NodeTypes) {
  Put("file");
  Dir("dir");
  mkfifo(Path("pipe").c_str(), 0600);
  fs::create_directory_symlink(Path("dir"), Path("link"));
  struct Case {
    std::string name;
    int type;
  } cases[] = {
      {Path("missing"), FMGR_NODE_NONE}, {Path("file"), FMGR_NODE_FILE},
      {Path("dir"), FMGR_NODE_DIR},      {"/dev/null", FMGR_NODE_CHAR_DEV},
      {Path("pipe"), FMGR_NODE_PIPE},    {Path("link"), FMGR_NODE_DIR},  // a query follows
  };
  for (const Case& c : cases) EXPECT_EQ(FMGR_GetNodeType(c.name.c_str()), c.type) << c.name;
}

TEST_F(FMgrTest, NodeInfoAndSetters) {
  std::string file = Put("ten", "0123456789");
  FMGR_SetNodeAccess(file.c_str(), 0640);
  // Of these values 1000000 comes back as the access time and 2000000 as the modification time,
  // while the creation time reads 0.
  FMgrNodeTimes times{123, 1000000, 2000000, 0};
  FMGR_SetNodeTimes(file.c_str(), &times);
  // Setting the owner to the process's own ids needs no special rights, so this also runs for an
  // ordinary user.
  FMgrOwner owner{int(getuid()), int(getgid())};
  FMGR_SetNodeOwner(file.c_str(), &owner);
  FMgrNodeInfo info;
  ASSERT_EQ(FMGR_QueryNodeInfo(file.c_str(), &info), 1);
  EXPECT_EQ(info.type, FMGR_NODE_FILE);
  EXPECT_EQ(info.links, 1);
  EXPECT_EQ(info.uid, int(getuid()));
  EXPECT_EQ(info.times.creationTime, 0);
  EXPECT_EQ(info.times.accessTime, 1000000);
  EXPECT_EQ(info.times.modTime, 2000000);
  EXPECT_EQ(info.access, 0640);
  EXPECT_EQ(info.macId1, 0x3F3F3F3F);
  EXPECT_EQ(info.macId2, 0);
  EXPECT_EQ(info.size, 10);
  EXPECT_EQ(info.size2, 10);
  FMGR_TouchNode(file.c_str());
  FMGR_QueryNodeInfo(file.c_str(), &info);
  EXPECT_GT(info.times.modTime, 2000000);
  EXPECT_EQ(FMGR_QueryNodeInfo(Path("missing").c_str(), &info), 0);
  // Setters ignore failures.
  EXPECT_EQ(FMGR_SetNodeAccess(Path("missing").c_str(), 0600), std::string(Path("missing")));
  EXPECT_EQ(FMGR_GetMacCreator(file.c_str()), FMGR_MAC_UNKNOWN);
  EXPECT_EQ(FMGR_GetMacType(file.c_str()), 0);
}

TEST_F(FMgrTest, SizesBeyondFourGigabytes) {
  std::string file = Put("sparse", "");
  // The length is 5368709121 bytes, but the file is sparse and takes almost no disk space. Cut to
  // 32 bits the size would read 1073741825.
  ASSERT_EQ(truncate(file.c_str(), (int64_t(5) << 30) + 1), 0);
  FMgrNodeInfo info;
  ASSERT_EQ(FMGR_QueryNodeInfo(file.c_str(), &info), 1);
  EXPECT_EQ(info.size, (int64_t(5) << 30) + 1);
}

TEST_F(FMgrTest, ExistsRecordsTheFailureButKeepsTheCategory) {
  EXPECT_EQ(FMGR_Exists(Put("here").c_str()), 1);
  // A planted value that the failing call must leave alone, although it fills in errnum, callName
  // and text.
  ERR_GetErrFuncCallPtr()->category = 42;
  EXPECT_EQ(FMGR_Exists(Path("gone").c_str()), 0);
  EXPECT_EQ(Last().category, 42);
  EXPECT_EQ(Last().errnum, ENOENT);
  EXPECT_STREQ(Last().callName, "access");
  EXPECT_EQ(Last().text, Path("gone"));
  EXPECT_EQ(FMGR_IsReadable(Path("here").c_str()), 1);
  EXPECT_EQ(FMGR_IsReadable(Path("gone").c_str()), 0);
}

// ---- creating ----

TEST_F(FMgrTest, CreateUsesTheModeAndReportsFailures) {
  // With the mask cleared the permissions on disk are exactly those asked for: 0664 for a
  // directory created without attributes, 0600 for the file. The mask is process-wide, so it is
  // restored before anything is checked.
  mode_t old = umask(0);
  EXPECT_EQ(FMGR_TryCreateDir(Path("d").c_str(), nullptr), 1);
  FMgrCreateAttr attr{0600, 0, 0};
  EXPECT_EQ(FMGR_TryCreateFile(Path("f").c_str(), &attr), 1);
  umask(old);
  EXPECT_EQ(fs::status(Path("d")).permissions(), fs::perms(0664));
  EXPECT_EQ(fs::status(Path("f")).permissions(), fs::perms(0600));

  EXPECT_EQ(FMGR_TryCreateDir(Path("d").c_str(), nullptr), 0);
  EXPECT_EQ(Last().category, FMGR_CAT_OTHER);
  EXPECT_STREQ(Last().callName, "mkdir");
  EXPECT_EQ(Last().errnum, EEXIST);
  Failure failure;
  // Both paths are built outside the lambdas, so no string is under construction where a raise
  // unwinds.
  std::string noSuch = Path("no/such"), d = Path("d");
  EXPECT_TRUE(Raises([&] { FMGR_CreateDir(noSuch.c_str(), nullptr); }, &failure));
  EXPECT_EQ(failure.text, "Error calling mkdir for file " + Path("no/such") +
                              "\nReturned error code " + std::to_string(ENOENT));
  EXPECT_EQ(Last().category, FMGR_CAT_NOT_FOUND);
  EXPECT_TRUE(Raises([&] { FMGR_CreateFile(d.c_str(), nullptr); }, &failure));
  // The raising calls word their errors differently: a failed mkdir gives the file name and error
  // number, a failed creat the "call %s: %s" text from the fixture.
  EXPECT_EQ(failure.text, "call creat: Is a directory");
  EXPECT_EQ(Last().category, FMGR_CAT_DENIED);
}

// ---- copying ----

TEST_F(FMgrTest, CopyFileTakesContentsAccessBitsAndTimes) {
  // Names a command interpreter would take apart are plain names here.
  for (const char* name : {"plain", "a b", "-rf", "semi;colon", "$HOME", "*", "q'u\"ote"}) {
    std::string content(300000, 'c');
    // The name at the end makes each content distinct, so a copy taken from the wrong source would
    // show.
    content += name;
    std::string source = Put(std::string("src/") + name, content);
    chmod(source.c_str(), 0751);
    FMgrNodeTimes times{0, 1111111, 2222222, 0};
    FMGR_SetNodeTimes(source.c_str(), &times);
    std::string copy = Dir("dst") + "/" + name;
    ASSERT_EQ(FMGR_TryCopyFile(source.c_str(), copy.c_str()), 1) << name;
    FMgrNodeInfo info;
    FMGR_QueryNodeInfo(copy.c_str(), &info);  // before reading it moves the access time
    EXPECT_EQ(info.access, 0751);
    EXPECT_EQ(info.times.modTime, 2222222);
    EXPECT_EQ(info.times.accessTime, 1111111);
    EXPECT_EQ(Get(copy), content);
  }
  EXPECT_EQ(fs::directory_entry(Path("src")).exists(), true);
  // One entry for each of the seven names: a "*" that was expanded or an "a b" that was split
  // would change the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("dst")), {}), 7);
}

TEST_F(FMgrTest, CopyFileReplacesAndDropsSpecialBits) {
  std::string source = Put("s", "new");
  // The leading 4 is the set-user-ID bit, which the copy must lose: 04755 becomes 0755.
  chmod(source.c_str(), 04755);
  // Longer than the new content, so a target that was not cut to length would keep a visible tail.
  std::string copy = Put("d", "an older and longer content");
  ASSERT_EQ(FMGR_TryCopyFile(source.c_str(), copy.c_str()), 1);
  EXPECT_EQ(Get(copy), "new");
  EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0755));
}

TEST_F(FMgrTest, FailedCopyIsReportedAndLeavesNoPartialFile) {
  std::string source = Put("s", std::string(100000, 'x'));
  EXPECT_EQ(FMGR_TryCopyFile(source.c_str(), "/dev/full"), 0);
  EXPECT_EQ(Last().category, FMGR_CAT_NO_SPACE);
  EXPECT_EQ(Last().errnum, ENOSPC);
  EXPECT_STREQ(Last().text, "/dev/full");
  // Cleaning up after a failed copy must not extend to a target that is a device, which a process
  // running as root could really remove.
  EXPECT_TRUE(fs::exists("/dev/full"));

  EXPECT_EQ(FMGR_TryCopyFile(Path("missing").c_str(), Path("copy").c_str()), 0);
  EXPECT_EQ(Last().category, FMGR_CAT_NOT_FOUND);
  // When the source cannot be opened the record names the source, and the target is not created.
  EXPECT_EQ(Last().text, Path("missing"));
  EXPECT_FALSE(fs::exists(Path("copy")));
  // A directory is refused as a source with EISDIR, again before the target comes into being.
  EXPECT_EQ(FMGR_TryCopyFile(Dir("adir").c_str(), Path("copy").c_str()), 0);
  EXPECT_EQ(Last().category, FMGR_CAT_DENIED);
  EXPECT_EQ(Last().errnum, EISDIR);
  EXPECT_FALSE(fs::exists(Path("copy")));

  Failure failure;
  std::string noDir = Path("no/dir/copy");
  EXPECT_TRUE(Raises([&] { FMGR_CopyFile(source.c_str(), noDir.c_str()); }, &failure));
  EXPECT_EQ(failure.text, "Error calling open for file " + Path("no/dir/copy") +
                              "\nReturned error code " + std::to_string(ENOENT));
}

TEST_F(FMgrTest, CopyDirCopiesTheTreeAndLinksAsLinks) {
  std::string outside = Put("outside/secret", "outside");
  Put("tree/a", "A");
  Put("tree/sub/b", "B");
  Put("tree/sub/deeper/c", "C");
  Dir("tree/empty");
  fs::create_directory_symlink(Path("outside"), Path("tree/sub/to-outside"));
  fs::create_symlink("dangling-target", Path("tree/dangling"));
  mkfifo(Path("tree/pipe").c_str(), 0640);
  chmod(Path("tree/sub").c_str(), 0750);
  FMgrNodeTimes times{0, 3333333, 4444444, 0};
  // Set after the directory has been filled, because adding entries changes its modification time.
  // The copy faces the same order: times applied before the entries were written would not survive
  // to the check below.
  FMGR_SetNodeTimes(Path("tree/sub").c_str(), &times);

  ASSERT_EQ(FMGR_TryCopyDir(Path("tree").c_str(), Path("copy").c_str()), 1);
  EXPECT_EQ(Get(Path("copy/a")), "A");
  EXPECT_EQ(Get(Path("copy/sub/b")), "B");
  EXPECT_EQ(Get(Path("copy/sub/deeper/c")), "C");
  EXPECT_TRUE(fs::is_directory(Path("copy/empty")));
  EXPECT_TRUE(fs::is_symlink(Path("copy/sub/to-outside")));
  // The link text must be carried over unchanged; the dangling link shows that its target need not
  // exist.
  EXPECT_EQ(fs::read_symlink(Path("copy/sub/to-outside")), Path("outside"));
  EXPECT_EQ(fs::read_symlink(Path("copy/dangling")), "dangling-target");
  // symlink_status looks at the node without opening it; the pipe must be made anew, as reading
  // from it could block.
  EXPECT_EQ(fs::symlink_status(Path("copy/pipe")).type(), fs::file_type::fifo);
  FMgrNodeInfo info;
  FMGR_QueryNodeInfo(Path("copy/sub").c_str(), &info);
  EXPECT_EQ(info.access, 0750);
  EXPECT_EQ(info.times.modTime, 4444444);
  // The link was copied, not what it points to.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("outside")), {}), 1);
}

TEST_F(FMgrTest, CopyDirIntoATreeReplacesLinksInsteadOfWritingThroughThem) {
  Put("tree/f", "new");
  Put("outside", "keep");
  Dir("copy");
  // The target tree already holds a link where the file f is to go. Writing through it would turn
  // the content of outside from "keep" into "new".
  fs::create_symlink(Path("outside"), Path("copy/f"));
  ASSERT_EQ(FMGR_TryCopyDir(Path("tree").c_str(), Path("copy").c_str()), 1);
  EXPECT_FALSE(fs::is_symlink(Path("copy/f")));
  EXPECT_EQ(Get(Path("copy/f")), "new");
  EXPECT_EQ(Get(Path("outside")), "keep");
}

// The target lies inside the source, so the walk meets its own output. If it did not leave
// tree/copy out, it would copy it into tree/copy/copy and onwards.
TEST_F(FMgrTest, CopyDirIntoItselfStopsAtTheCopy) {
  Put("tree/a", "A");
  ASSERT_EQ(FMGR_TryCopyDir(Path("tree").c_str(), Path("tree/copy").c_str()), 1);
  EXPECT_EQ(Get(Path("tree/copy/a")), "A");
  EXPECT_FALSE(fs::exists(Path("tree/copy/copy")));
}

TEST_F(FMgrTest, CopyNodeChoosesByTheNodeItself) {
  Put("tree/a", "A");
  fs::create_directory_symlink(Path("tree"), Path("link"));
  Put("file", "F");
  EXPECT_EQ(FMGR_TryCopyNode(Path("tree").c_str(), Path("tree2").c_str()), 1);
  EXPECT_EQ(Get(Path("tree2/a")), "A");
  // FMGR_GetNodeType would call this link a directory, since a query follows links; the copy must
  // look at the link itself and make another link.
  EXPECT_EQ(FMGR_TryCopyNode(Path("link").c_str(), Path("link2").c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(Path("link2")));
  EXPECT_EQ(FMGR_TryCopyNode(Path("file").c_str(), Path("file2").c_str()), 1);
  EXPECT_EQ(Get(Path("file2")), "F");
}

// ---- moving ----

TEST_F(FMgrTest, MoveRenamesFilesAndDirectoriesWithoutReplacing) {
  Put("tree/a", "A");
  ASSERT_EQ(FMGR_TryMoveDir(Path("tree").c_str(), Path("moved").c_str()), 1);
  EXPECT_EQ(Get(Path("moved/a")), "A");
  EXPECT_FALSE(fs::exists(Path("tree")));
  Put("f", "new");
  Put("g", "kept");
  // A plain rename would silently replace g. Here the move fails with EEXIST, both files keep
  // their content, and the record names the source, not the target in the way.
  EXPECT_EQ(FMGR_TryMoveFile(Path("f").c_str(), Path("g").c_str()), 0);
  EXPECT_EQ(Last().errnum, EEXIST);
  EXPECT_STREQ(Last().callName, "renameat2");
  EXPECT_EQ(Last().text, Path("f"));
  EXPECT_EQ(Get(Path("g")), "kept");
  EXPECT_EQ(Get(Path("f")), "new");
  ASSERT_EQ(FMGR_TryMoveNode(Path("f").c_str(), Path("h").c_str()), 1);
  EXPECT_EQ(Get(Path("h")), "new");
}

TEST_F(FMgrTest, MoveToAnotherFileSystemLeavesTheSource) {
  struct stat here, there;
  // The move has to cross between two devices, so the test is skipped if /dev/shm is absent or has
  // the same device number as the scratch directory.
  if (stat(dir_.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::string source = Put("f", "stays");
  // This path is outside dir_, so TearDown does not clean it up; the process id keeps runs at the
  // same time apart.
  std::string target = "/dev/shm/zrfmgr-move-" + std::to_string(getpid());
  Failure failure;
  EXPECT_TRUE(Raises([&] { FMGR_MoveFile(source.c_str(), target.c_str()); }, &failure));
  // A rename cannot cross file systems. The error is passed on, with no fallback to copying and
  // then deleting.
  EXPECT_EQ(Last().errnum, EXDEV);
  EXPECT_EQ(Last().category, FMGR_CAT_OTHER);
  EXPECT_EQ(Get(source), "stays");
  EXPECT_FALSE(fs::exists(target));
}

// ---- deleting ----

TEST_F(FMgrTest, DeletingATreeNeverFollowsLinksOutOfIt) {
  Put("outside/keep1", "1");
  Put("outside/sub/keep2", "2");
  Put("tree/a");
  Put("tree/sub/b");
  // Links sit at the top and one level down, to a directory and to a file, so following any of
  // them would damage outside/keep1 or outside/sub/keep2.
  fs::create_directory_symlink(Path("outside"), Path("tree/to-outside"));
  fs::create_directory_symlink(Path("outside"), Path("tree/sub/to-outside"));
  fs::create_symlink(Path("outside/keep1"), Path("tree/to-file"));
  ASSERT_EQ(FMGR_TryDeleteDir(Path("tree").c_str()), 1);
  // Asks about the node itself; a plain exists would follow a leftover link and judge its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("tree"))));
  EXPECT_EQ(Get(Path("outside/keep1")), "1");
  EXPECT_EQ(Get(Path("outside/sub/keep2")), "2");

  // A link to a directory named directly is a link: removed, not walked.
  fs::create_directory_symlink(Path("outside"), Path("link"));
  EXPECT_EQ(FMGR_TryDeleteNode(Path("link").c_str()), 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("link"))));
  fs::create_directory_symlink(Path("outside"), Path("link"));
  // Emptying or deleting as a directory is refused for a link, although its target is a directory;
  // FMGR_TryDeleteNode above removed the link alone.
  EXPECT_EQ(FMGR_TryDeleteDirContent(Path("link").c_str()), 0);
  EXPECT_EQ(Last().category, FMGR_CAT_NOT_DIR);
  EXPECT_EQ(FMGR_TryDeleteDir(Path("link").c_str()), 0);
  EXPECT_EQ(Get(Path("outside/keep1")), "1");
  EXPECT_EQ(Get(Path("outside/sub/keep2")), "2");
}

TEST_F(FMgrTest, DeleteGoesOnAfterAnEntryThatCannotBeDeleted) {
  Put("tree/a");
  Put("tree/sub/stuck");
  Put("tree/sub/z");
  Put("tree/zz");
  if (!SetImmutable(Path("tree/sub/stuck"), true)) GTEST_SKIP() << "no immutable files here";
  Failure failure;
  std::string tree = Path("tree");
  EXPECT_TRUE(Raises([&] { FMGR_DeleteDir(tree.c_str()); }, &failure));
  // The directories sub and tree cannot go either while stuck remains, but the record must still
  // name the entry that caused it.
  EXPECT_EQ(Last().text, Path("tree/sub/stuck"));
  EXPECT_STREQ(Last().callName, "unlink");
  EXPECT_EQ(Last().category, FMGR_CAT_OTHER);
  EXPECT_EQ(failure.text, "Error calling unlink for file " + Path("tree/sub/stuck") +
                              "\nReturned error code " + std::to_string(EPERM));
  std::vector<std::string> left;
  for (auto& entry : fs::recursive_directory_iterator(Path("tree")))
    left.push_back(entry.path().string());
  // Directory order is unspecified, so the list is sorted before comparing.
  std::sort(left.begin(), left.end());
  // Everything else went: a, sub/z and zz. The iterator does not list tree itself, which is still
  // there.
  EXPECT_EQ(left, (std::vector<std::string>{Path("tree/sub"), Path("tree/sub/stuck")}));
}

TEST_F(FMgrTest, DeleteFileAndMissingNodes) {
  EXPECT_EQ(FMGR_TryDeleteFile(Put("f").c_str()), 1);
  EXPECT_EQ(FMGR_TryDeleteNode(Path("f").c_str()), 0);
  EXPECT_EQ(Last().category, FMGR_CAT_NOT_FOUND);
  EXPECT_STREQ(Last().callName, "unlink");
  EXPECT_EQ(FMGR_TryDeleteDir(Path("f").c_str()), 0);
  // Deleting as a directory starts by opening it, so a missing node is reported under opendir here
  // and under unlink above.
  EXPECT_STREQ(Last().callName, "opendir");
}

// Builds a tree too deep for any path buffer: each level a 255-character name.
void MakeDeepTree(const std::string& root, int depth) {
  std::string name(255, 'n');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  // Each step works relative to the current directory's descriptor, so no long path is ever passed
  // to the system. The parent is closed once the child is open, which keeps the number of
  // descriptors small at any depth.
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    int leaf = openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(leaf, 0);
    ASSERT_EQ(write(leaf, "x", 1), 1);
    close(leaf);
    int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = sub;
  }
  close(fd);
}

// Walks down the same way and counts the levels whose leaf holds exactly one byte. It ends when
// the next level cannot be opened, which leaves fd at -1. The deepest directory has no leaf, so a
// tree built with depth 40 gives 40.
int CountDeep(const std::string& root) {
  int count = 0;
  std::string name(255, 'n');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  while (fd >= 0) {
    struct stat status;
    if (fstatat(fd, "leaf", &status, 0) == 0 && status.st_size == 1) ++count;
    int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = sub;
  }
  return count;
}

TEST_F(FMgrTest, DeepTreesWithLongNamesCopyAndDelete) {
  MakeDeepTree(Dir("deep"), 40);  // paths of over 10000 characters
  // Compared at the end of the test: neither the copy nor the two deletions may leave a directory
  // open.
  int before = OpenDescriptors();
  ASSERT_EQ(FMGR_TryCopyDir(Path("deep").c_str(), Path("copy").c_str()), 1);
  EXPECT_EQ(CountDeep(Path("copy")), 40);
  ASSERT_EQ(FMGR_TryDeleteDir(Path("deep").c_str()), 1);
  EXPECT_FALSE(fs::exists(Path("deep")));
  ASSERT_EQ(FMGR_TryDeleteNode(Path("copy").c_str()), 1);
  EXPECT_EQ(OpenDescriptors(), before);
}

// ---- purging ----

TEST_F(FMgrTest, PurgeRemovesScratchFilesOnly) {
  for (const char* name : {"core", "a~", "#a#", "a", "b.c"}) Put(std::string("d/") + name);
  // A directory matching a scratch pattern goes with its content, while the matching link~ goes
  // without touching the directory it points to.
  Put("d/old~/inside");
  Put("outside/keep", "k");
  fs::create_directory_symlink(Path("outside"), Path("d/link~"));
  FMGR_PurgeDir(Path("d").c_str(), nullptr);
  std::vector<std::string> left;
  for (auto& entry : fs::directory_iterator(Path("d"))) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a", "b.c"}));
  EXPECT_EQ(Get(Path("outside/keep")), "k");

  // A directory named core is no core file; a pattern replaces the scratch patterns.
  Dir("e/core");
  Put("e/x.o");
  Put("e/x~");
  // With "*.o" given, x~ stays although the default patterns would take it; the later call with a
  // null pattern removes it.
  FMGR_PurgeDir(Path("e").c_str(), "*.o");
  EXPECT_TRUE(fs::exists(Path("e/core")));
  EXPECT_TRUE(fs::exists(Path("e/x~")));
  EXPECT_FALSE(fs::exists(Path("e/x.o")));
  FMGR_PurgeDir(Path("e").c_str(), nullptr);
  EXPECT_TRUE(fs::exists(Path("e/core")));
  EXPECT_FALSE(fs::exists(Path("e/x~")));
}

// ---- walks ----

int Collect(const char* directory, const char* entry, intptr_t data) {
  reinterpret_cast<std::vector<std::string>*>(data)->push_back(entry);
  return 1;
}

// Counts its calls in the int behind data and returns 0 at the second one to end the walk.
int StopAtSecond(const char*, const char*, intptr_t data) {
  return ++*reinterpret_cast<int*>(data) == 2 ? 0 : 1;
}

// Needs no return statement, as ERR_FailStr raises and does not come back.
int RaiseInside(const char*, const char*, intptr_t) {
  ERR_FailStr("from the procedure");
}

TEST_F(FMgrTest, WalkMatchesTheWildcardAndSkipsDotEntries) {
  for (const char* name : {"a.c", "b.c", "c.h", "..x", ".c"}) Put(std::string("w/") + name);
  std::vector<std::string> seen;
  EXPECT_EQ(FMGR_PerfDirFiles(Path("w").c_str(), "*.c", Collect, intptr_t(&seen)), 1);
  std::sort(seen.begin(), seen.end());
  // The wildcard also matches a name with a leading dot, so ".c" is found, unlike in a shell. Only
  // "." and ".." are left out: "..x" appears among the five names of the full walk below.
  EXPECT_EQ(seen, (std::vector<std::string>{".c", "a.c", "b.c"}));
  seen.clear();
  FMGR_PerfDirFiles(Path("w").c_str(), nullptr, Collect, intptr_t(&seen));
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "..x"), seen.end());

  int calls = 0;
  // The 0 from the callback becomes the result of the walk, and the count of 2 shows that no
  // further entry was visited.
  EXPECT_EQ(FMGR_PerfDirFiles(Path("w").c_str(), nullptr, StopAtSecond, intptr_t(&calls)), 0);
  EXPECT_EQ(calls, 2);

  int before = OpenDescriptors();
  Failure failure;
  std::string w = Path("w"), none = Path("none");
  EXPECT_TRUE(Raises([&] { FMGR_PerfDirFiles(w.c_str(), nullptr, RaiseInside, 0); }, &failure));
  EXPECT_EQ(failure.text, "from the procedure");
  // A raise from the callback leaves the walk halfway, yet the directory must be closed.
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(Raises([&] { FMGR_PerfDirFiles(none.c_str(), nullptr, Collect, 0); }, &failure));
  EXPECT_EQ(failure.text, "call opendir: No such file or directory");
}

TEST_F(FMgrTest, ArrayAddNodeCollectsMergedCopies) {
  Put("w/one");
  Array* list = ARRAY_New();
  FMGR_PerfDirFiles(Path("w").c_str(), nullptr, S_ArrayAddNode, intptr_t(list));
  ASSERT_EQ(ARRAY_GetLen(list), 1);
  // The element is a string joined from directory and entry, stored as a number. It is disposed of
  // separately, before the array that holds it.
  auto* name = reinterpret_cast<char*>(ARRAY_GetElt(list, 0));
  EXPECT_EQ(std::string(name), Path("w/one"));
  PTR_Dispose(name);
  ARRAY_Dispose(list);
}

// ---- file types ----

TEST_F(FMgrTest, FileTypesByExtensionAndSyntax) {
  EXPECT_EQ(FMGR_GetNumFileTypes(), 48);
  // The built-in ids run from 1 to 48 in order, so index n holds id n + 1, and an index past the
  // end gives null.
  EXPECT_EQ(FMGR_GetNthFileType(0)->id, 1);
  EXPECT_EQ(FMGR_GetNthFileType(47)->id, 48);
  EXPECT_EQ(FMGR_GetNthFileType(48), nullptr);
  EXPECT_EQ(FMGR_GetNthFileType(40)->macType, 0x54494646);  // 'TIFF'
  std::string c = Put("x.c"), tiff = Put("x.tiff");
  Dir("d.c");
  // The syntax is a global setting, so it is remembered here and put back once the loop and the
  // DOS check are done.
  int saved = FNAME_GetCurSyntax();
  for (int syntax : {FNAME_STX_DOS, FNAME_STX_MAC, FNAME_STX_UNIX, FNAME_STX_VMS}) {
    FNAME_SetCurSyntax(syntax);
    EXPECT_EQ(FMGR_FindFileTypeId(c.c_str()), 9) << syntax;
  }
  FNAME_SetCurSyntax(FNAME_STX_DOS);
  // The extension tiff is not known under DOS syntax, while under the saved syntax it gives id 41,
  // the entry at index 40.
  EXPECT_EQ(FMGR_FindFileTypeId(tiff.c_str()), 0);
  FNAME_SetCurSyntax(saved);
  EXPECT_EQ(FMGR_FindFileTypeId(tiff.c_str()), 41);
  // The extension alone is not enough: a directory named d.c and a missing file both give 0.
  EXPECT_EQ(FMGR_FindFileTypeId(Path("d.c").c_str()), 0);
  EXPECT_EQ(FMGR_FindFileTypeId(Path("missing.c").c_str()), 0);
  EXPECT_EQ(FMGR_FindFileTypeId(Put("noext").c_str()), 0);

  FMgrFileType mine{100, 0, {{"foo", FMGR_SYNTAX_WORD(FNAME_STX_ALL)}}};
  std::string foo = Put("a.foo");
  EXPECT_EQ(FMGR_FindFileTypeId(foo.c_str()), 0);
  FMGR_AddFileType(&mine);
  EXPECT_EQ(FMGR_FindFileTypeId(foo.c_str()), 100);
  EXPECT_EQ(FMGR_GetNumFileTypes(), 49);
  // Taking the type out again matters beyond this test, since the list is shared and its length is
  // expected to be 48.
  FMGR_RemoveFileType(&mine);
  EXPECT_EQ(FMGR_FindFileTypeId(foo.c_str()), 0);
  Failure failure;
  // A second removal finds nothing to remove, and the error raised comes from the Array module.
  EXPECT_TRUE(Raises([&] { FMGR_RemoveFileType(&mine); }, &failure));
  EXPECT_EQ(failure.module, "Array");
  EXPECT_EQ(failure.message, 1);
}

}  // namespace
