// Output files of the zr commands: what -o replaces and what it writes through, interrupts and
// the file-size limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run.h"

namespace {

using testing::UnorderedElementsAre;

// Gives each test a scratch directory that starts with two files, pw and plain. Tests that list
// the directory or count its entries depend on that, so a further file here means changing them
// too.
class ZrOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zr-output-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    Write("pw", "correct horse\n");
    Write("plain", "the plain data, the plain data, the plain data");
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& data) const {
    std::ofstream(Path(name), std::ios::binary) << data;
  }
  std::string Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Names come in whatever order readdir gives, so they are compared without regard to order. The
  // entries . and .. are left out, but hidden files are kept.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  // Each command writing `target`, with what it should write there.
  struct Writer {
    std::vector<std::string> args;
    std::string expected;
  };
  // The expected bytes come from running the same commands to standard output instead of from
  // constants. This needs pack and encrypt to give the same bytes on every run for the same input.
  // As a side effect packed and cipher stay in the directory.
  std::vector<Writer> Writers(const std::string& target) const {
    auto run = [&](std::vector<std::string> args) {
      zrtest::RunRequest request;
      request.args = args;
      return zrtest::Run(request).out;
    };
    const std::string pw = Path("pw"), plain = Path("plain");
    // Both files must exist before the list below is built: it reads them for the expected data,
    // and unpack and decrypt take them as input.
    Write("packed", run({"pack", plain}));
    Write("cipher", run({"encrypt", "--password-file", pw, plain}));
    return {
        {{"pack", "-o", target, plain}, Read("packed")},
        {{"unpack", "-o", target, Path("packed")}, Read("plain")},
        {{"encrypt", "--password-file", pw, "-o", target, plain}, Read("cipher")},
        {{"decrypt", "--password-file", pw, "-o", target, Path("cipher")}, Read("plain")},
    };
  }
  std::string dir_;
};

zrtest::RunResult RunArgs(const std::vector<std::string>& args) {
  zrtest::RunRequest request;
  request.args = args;
  return zrtest::Run(request);
}

TEST_F(ZrOutputTest, AReplacedFileKeepsItsModeAndOwner) {
  for (const Writer& w : Writers(Path("target"))) {
    SCOPED_TRACE(w.args[0]);
    Write("target", "old");
    // 0640 differs from the 0644 a new file gets further down, so a command that just created a
    // fresh file could not pass by chance.
    ASSERT_EQ(chmod(Path("target").c_str(), 0640), 0);
    // Giving a file to another user takes root, so an ordinary run checks the mode alone.
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown(Path("target").c_str(), 4321, 4321), 0);
    }
    zrtest::RunResult r = RunArgs(w.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // EXPECT_TRUE on the comparison keeps binary data out of the failure message, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(Read("target") == w.expected);
    struct stat st;
    ASSERT_EQ(stat(Path("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4321u);
    }
    // A new file gets the usual mode.
    std::remove(Path("target").c_str());
    // The command inherits the umask, so it is fixed for this one run and put back at once: 0666
    // without 022 is 0644.
    mode_t mask = umask(022);
    r = RunArgs(w.args);
    umask(mask);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(Path("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    std::remove(Path("target").c_str());
  }
}

TEST_F(ZrOutputTest, SymbolicLinksAreWrittenThrough) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  // A relative link counts from the directory that holds it, not from where the command runs.
  ASSERT_EQ(symlink("sub/real", Path("link").c_str()), 0);  // relative, dangling at first
  ASSERT_EQ(symlink("link", Path("link2").c_str()), 0);     // a chain of two
  for (const Writer& w : Writers(Path("link2"))) {
    SCOPED_TRACE(w.args[0]);
    zrtest::RunResult r = RunArgs(w.args);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not tell whether the link had
    // been replaced by a file.
    ASSERT_EQ(lstat(Path("link2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(Read("sub/real") == w.expected);
    // Removing the file makes the chain dangle again, so each command has to create the final
    // target and not just overwrite it.
    std::remove(Path("sub/real").c_str());
  }
}

TEST_F(ZrOutputTest, FifosAreWrittenAsTheyStand) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo", Path("to-fifo").c_str()), 0);
  for (const std::string& target : {Path("fifo"), Path("to-fifo")}) {
    for (const Writer& w : Writers(target)) {
      SCOPED_TRACE(w.args[0] + " " + target);
      // Opened for reading first, so that the command's open does not wait; what it writes is
      // less than a pipe holds.
      int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      zrtest::RunResult r = RunArgs(w.args);
      EXPECT_EQ(r.status, 0) << r.err;
      // 65536 bytes is the usual capacity of a Linux pipe. The command has ended by now and its
      // output waits in the pipe, so a single read collects it.
      std::string got(1 << 16, '\0');
      ssize_t n = read(reader, got.data(), got.size());
      close(reader);
      got.resize(n > 0 ? size_t(n) : 0);
      EXPECT_TRUE(got == w.expected);
      struct stat st;
      // Still a FIFO: the command wrote into it and did not put a regular file in its place.
      ASSERT_EQ(stat(Path("fifo").c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
  }
  EXPECT_THAT(Entries(),
              UnorderedElementsAre("fifo", "to-fifo", "pw", "plain", "packed", "cipher"));
}

// The output is a new file that takes over the name target. The second name still leads to the old
// file, so its contents stay; writing in place would have changed both.
TEST_F(ZrOutputTest, HardLinksKeepTheOldContents) {
  Write("target", "old");
  ASSERT_EQ(link(Path("target").c_str(), Path("other").c_str()), 0);
  zrtest::RunResult r = RunArgs({"pack", "-o", Path("target"), Path("plain")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Read("target"), "old");
  EXPECT_EQ(Read("other"), "old");
}

TEST_F(ZrOutputTest, ADirectoryIsNoOutput) {
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
  zrtest::RunResult r = RunArgs({"pack", "-o", Path("dir"), Path("plain")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zr pack: cannot open " + Path("dir") + ": Is a directory\n");
}

// Waits until a file beyond the fixture's three appears: the command's temporary output.
bool WaitForTemporary(const std::string& dir) {
  // Polls about every millisecond, so it gives up after 20 seconds or a little more. The caller
  // sends its signal even then, and the test reports that no temporary file was seen.
  for (int i = 0; i < 20000; ++i) {
    int count = 0;
    if (DIR* d = opendir(dir.c_str())) {
      // The condition skips . and .. but counts a hidden name such as .a, so a temporary file with
      // a leading dot is noticed.
      while (dirent* e = readdir(d))
        count += e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.');
      closedir(d);
    }
    // The three are pw, plain and out, which the test writes before it starts the command; a
    // fourth name is the temporary file.
    if (count > 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(ZrOutputTest, TheFirstInterruptStopsAndRemovesTheTemporaryFile) {
  // The length 8 keeps the zero bytes; without it the string would end after five.
  const std::string packHead = std::string("ZRPK\x02\x00\x00\x00", 8);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pack", "-m", "rle", "-o", Path("out")},
          std::vector<std::string>{"unpack", "-o", Path("out")},
          std::vector<std::string>{"encrypt", "--password-file", Path("pw"), "-o", Path("out")}}) {
      SCOPED_TRACE(args[0] + " " + std::to_string(sig));
      Write("out", "old");
      zrtest::RunRequest request;
      request.args = args;
      request.input = args[0] == "unpack" ? packHead : "partial input";
      bool sawTemporary = false;
      // The signal waits until the temporary file exists. Sent earlier, it could end the command
      // before there was anything to clean up, and the test would prove nothing.
      request.whileRunning = [&](pid_t pid) {
        sawTemporary = WaitForTemporary(dir_);
        kill(pid, sig);
      };
      zrtest::RunResult r = zrtest::Run(request);
      EXPECT_TRUE(sawTemporary);
      // An interrupted command reports 128 plus the signal number, so SIGINT, which is 2, gives
      // 130.
      EXPECT_EQ(r.status, 128 + sig);
      EXPECT_EQ(Read("out"), "old");
      // The old output is untouched and the temporary file is gone.
      EXPECT_THAT(Entries(), UnorderedElementsAre("out", "pw", "plain"));
    }
  }
}

TEST_F(ZrOutputTest, AFileSizeLimitIsAWriteFailure) {
  std::string data;
  // The values run from 0 to 250 and neighbours always differ (0, then 138), so run-length packing
  // finds no runs to shorten and the output passes the limit. The largest product, 99999 * 7919,
  // still fits an int.
  for (int i = 0; i < 100000; ++i) data += char(i * 7919 % 251);
  Write("big", data);
  zrtest::RunRequest request;
  // Writing past such a limit raises SIGXFSZ, which by default kills the process. The expected
  // status 1 and message show that the command gets the write error instead.
  request.fileSizeLimit = 4096;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pack", "-m", "rle", "-o", Path("out"), Path("big")},
        std::vector<std::string>{"encrypt", "--password-file", Path("pw"), "-o", Path("out"),
                                 Path("big")}}) {
    SCOPED_TRACE(args[0]);
    request.args = args;
    zrtest::RunResult r = zrtest::Run(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zr " + args[0] + ": cannot write " + Path("out") + ": File too large\n");
    // Neither out nor a partly written temporary file may remain.
    EXPECT_THAT(Entries(), UnorderedElementsAre("big", "pw", "plain"));
  }
  // Standard output redirected to a file meets the same limit.
  request.args = {"pack", "-m", "rle", Path("big")};
  // The request is reused, so the limit of 4096 still holds, now for the file that receives
  // standard output.
  request.stdoutPath = Path("stdout");
  zrtest::RunResult r = zrtest::Run(request);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zr pack: cannot write standard output: File too large\n");
}

}  // namespace
