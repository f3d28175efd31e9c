// The zr program's own commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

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

namespace {

// Runs zr with its standard output a pipe nobody reads; returns the exit status and stderr.
std::pair<int, std::string> RunIntoClosedPipe(const std::vector<const char*>& args) {
  int out[2], err[2];
  if (pipe(out) || pipe(err)) return {-1, ""};
  close(out[0]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    std::vector<const char*> argv{zrtest::ZrPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    setenv("PW", "abc", 1);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

TEST(ZrTest, VanishedReaderIsAWriteErrorNotAnException) {
  char path[] = "/tmp/zr-pipe-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string data(1 << 20, 'x');
  ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
  close(fd);
  for (auto args : {std::vector<const char*>{"pack", "-m", "rle", path},
                    std::vector<const char*>{"encrypt", "--password-env", "PW", path}}) {
    std::pair<int, std::string> r = RunIntoClosedPipe(args);
    EXPECT_EQ(r.first, 1) << args[0];
    EXPECT_THAT(r.second, HasSubstr("Broken pipe")) << args[0];
    EXPECT_THAT(r.second, testing::Not(HasSubstr("TRACEBACK"))) << args[0];
  }
  std::remove(path);
}

}  // namespace
