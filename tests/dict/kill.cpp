// A writer killed at random points of a long run of adds: the file is sound with every flushed
// key, or every check and operation fails cleanly.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "raises.h"
#include "texts.h"

// In the writer, counts the writes of the dictionary's file; the one that finds writesLeft at
// zero kills the process before it happens (negative: never).
static bool counting = false;
static long writesLeft = -1;
static long writesDone = 0;

static void CountWrite(int fd) {
  if (counting && fd > 2) {
    if (writesLeft-- == 0) kill(getpid(), SIGKILL);
    ++writesDone;
  }
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  CountWrite(fd);
  return syscall(SYS_write, fd, buf, n);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  CountWrite(fd);
  return syscall(SYS_pwrite64, fd, buf, n, offset);
}

namespace {

constexpr int kBase = 400;   // keys in the file before the writer starts
constexpr int kAdds = 1500;  // keys the writer adds
constexpr int kFlushEvery = 40;

std::string KeyOf(int i) {
  char k[32];
  std::snprintf(k, sizeof k, "key%05d", (i * 7919) % 100000);
  return k;
}

std::string DataOf(int i) {
  static const int sizes[] = {0, 4, 8, 9, 60, 600, 700, 2000};
  std::string v(size_t(sizes[i % 8]), 0);
  for (size_t j = 0; j < v.size(); ++j) v[j] = char(i * 31 + int(j));
  return v;
}

void Report(int fd, int value) {
  syscall(SYS_write, fd, &value, sizeof value);
}

// The writer: adds keys kBase.. with a flush every kFlushEvery adds, reporting on `fd` the
// number of keys flushed (and, at the end, the number of writes made).
[[noreturn]] void Writer(const std::string& path, long killAt, int fd) {
  writesDone = 0;
  writesLeft = killAt;
  counting = true;
  Dict* d = DICT_New(path.c_str());
  DICT_Open(d, 1);
  for (int i = kBase; i < kBase + kAdds; ++i) {
    std::string v = DataOf(i);
    DICT_AddNew(d, KeyOf(i).c_str(), v.data(), int(v.size()));
    if ((i + 1) % kFlushEvery == 0) {
      DICT_Flush(d);
      Report(fd, i + 1);
    }
  }
  DICT_Close(d);
  Report(fd, kBase + kAdds);
  Report(fd, -int(writesDone));
  _exit(0);
}

enum Verdict { kSoundComplete = 0, kSoundButLost = 3, kFailedCleanly = 4, kWrongAnswer = 5 };

// Reads everything back in a process of its own, so that a crash shows as a signal.
int Examine(const std::string& path, int flushed) {
  char msg[256];
  bool sound = DICT_CheckFile(path.c_str(), msg, sizeof msg);
  volatile int verdict = kSoundComplete;
  Dict* d = DICT_New(path.c_str());
  bool raised = zrtest::Raises([&] {
    DICT_Open(d, 0);
    for (int i = 0; i < flushed; ++i) {
      std::string k = KeyOf(i);
      if (!DICT_Lookup(d, k.c_str())) {
        verdict = kSoundButLost;
        continue;
      }
      unsigned char* p;
      int n;
      DICT_CurQueryData(d, &p, &n);
      if (std::string(reinterpret_cast<char*>(p), size_t(n)) != DataOf(i)) verdict = kWrongAnswer;
      if (p) PTR_Dispose(p);
    }
    DICT_Close(d);
  });
  DICT_Dispose(d);
  if (!sound) return raised ? kFailedCleanly : verdict == kSoundComplete ? kFailedCleanly : verdict;
  if (raised) return kWrongAnswer;  // a sound file must read
  return verdict;
}

int InChild(const std::function<int()>& f) {
  pid_t pid = fork();
  if (pid == 0) _exit(f());
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DictKill, KilledWritersLeaveSoundFilesOrCleanFailures) {
#ifdef ZR_SANITIZED
  GTEST_SKIP() << "kills processes on purpose";
#endif
  zrtest::UseShippedTexts();
  char tmpl[] = "/tmp/zrdictkillXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, base = dir + "/base.dict", path = dir + "/d.dict";
  Dict* d = DICT_New(base.c_str());
  DICT_Create(d);
  for (int i = 0; i < kBase; ++i) {
    std::string v = DataOf(i);
    DICT_AddNew(d, KeyOf(i).c_str(), v.data(), int(v.size()));
  }
  DICT_Close(d);
  DICT_Dispose(d);
  auto copy = [&] { return std::system(("cp '" + base + "' '" + path + "'").c_str()); };

  // An uninterrupted run counts the writes to choose kill points among.
  ASSERT_EQ(copy(), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto run = [&](long killAt, int* flushed) {
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Writer(path, killAt, fds[1]);
    }
    int status, v, last = kBase, writes = 0;
    waitpid(pid, &status, 0);
    // Everything the child reported is in the pipe by now.
    while (true) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fds[0], &set);
      timeval none = {0, 0};
      if (select(fds[0] + 1, &set, nullptr, nullptr, &none) <= 0) break;
      if (read(fds[0], &v, sizeof v) != sizeof v) break;
      if (v < 0)
        writes = -v;
      else
        last = v;
    }
    *flushed = last;
    return writes;
  };
  int flushed;
  int total = run(-1, &flushed);
  ASSERT_EQ(flushed, kBase + kAdds);
  ASSERT_GT(total, 100);
  ASSERT_EQ(Examine(path, flushed), kSoundComplete);

  std::mt19937 rng(42);
  int counts[6] = {}, runs = 300;
  for (int r = 0; r < runs; ++r) {
    ASSERT_EQ(copy(), 0);
    long at = long(rng() % unsigned(total));
    run(at, &flushed);
    int verdict = InChild([&] { return Examine(path, flushed); });
    ASSERT_TRUE(verdict == kSoundComplete || verdict == kFailedCleanly)
        << "run " << r << ", killed at write " << at << ": verdict " << verdict;
    ++counts[verdict == kSoundComplete ? 0 : 1];
  }
  close(fds[0]);
  close(fds[1]);
  std::printf(
      "killed writers: %d runs, %d left a sound file with every flushed key, %d a file "
      "that fails cleanly (%d writes per run)\n",
      runs, counts[0], counts[1], total);
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
