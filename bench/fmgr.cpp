// The file manager against the commands a user would run instead: copying a 1 GB file and a
// tree of 10 000 small files against cp -a, deleting that tree against rm -rf, on the same
// data (warm cache). The data live in one scratch directory, removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

// The source file and source tree are built on first use, before the timed loops, and then shared
// by the benchmarks that need them. Copies and deletions work on separate names in the same
// scratch directory, so the sources stay intact. Creating or clearing those targets happens while
// the timer is paused. The commands run as child processes through Run(), so their timings include
// process start and the wait for exit.
extern char** environ;

namespace {

constexpr int64_t kBigSize = int64_t(1) << 30;
constexpr int kTreeDirs = 100;
constexpr int kFilesPerDir = 100;

// Empty until Scratch() has made the directory; RemoveScratch() relies on this to have nothing to
// delete before then.
std::string scratch;

// Runs a command with literal arguments; aborts the benchmark on failure.
void Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which is held by value and so outlives the child's
  // start. The list must end with a null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = 0;
  // The tests run in order, so status is examined only after waitpid has filled it. Death by a
  // signal counts as failure, as does a nonzero exit code.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
}

void RemoveScratch() {
  if (!scratch.empty()) Run({"rm", "-rf", "--", scratch});
}

void WriteFile(const std::string& path, int64_t size, unsigned seed) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131 + seed) >> 3);
  for (int64_t done = 0; done < size;) {
    // The last piece is cut to what remains: a 100-byte file takes one write of 100 bytes, the big
    // file 1024 full blocks.
    size_t n = size_t(std::min<int64_t>(int64_t(block.size()), size - done));
    // A short write also ends the program, so a source never has less data than asked for.
    if (write(fd, block.data(), n) != ssize_t(n)) std::exit(1);
    done += int64_t(n);
  }
  close(fd);
}

const std::string& Scratch() {
  if (scratch.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/zr-bench-fmgr.XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    if (!mkdtemp(pattern.data())) std::exit(1);
    scratch = pattern;
    // Registered only once the directory exists, and only once, since scratch is no longer empty
    // on later calls.
    std::atexit(RemoveScratch);
  }
  return scratch;
}

const std::string& BigFile() {
  static std::string path;
  if (path.empty()) {
    path = Scratch() + "/big";
    WriteFile(path, kBigSize, 7);
    sync();  // on disk before any timing: no contender pays for writing the data back
  }
  return path;
}

const std::string& Tree() {
  static std::string path;
  if (path.empty()) {
    path = Scratch() + "/tree";
    mkdir(path.c_str(), 0755);
    for (int d = 0; d < kTreeDirs; ++d) {
      std::string dir = path + "/dir" + std::to_string(d);
      mkdir(dir.c_str(), 0755);
      // Sizes run from 100 to 4099 bytes and depend only on d and f: directory 99, file 99 gives
      // 13662 % 4000 = 1662, hence 1762 bytes.
      for (int f = 0; f < kFilesPerDir; ++f)
        WriteFile(dir + "/file" + std::to_string(f), 100 + (d * 37 + f * 101) % 4000, unsigned(f));
    }
    sync();
  }
  return path;
}

void CopyFile_zr(benchmark::State& state) {
  std::string src = BigFile(), dst = Scratch() + "/big.copy";
  for (auto _ : state) {
    FMGR_CopyFile(src.c_str(), dst.c_str());
    state.PauseTiming();
    // Removed untimed, so that the next iteration creates a new file instead of overwriting one.
    unlink(dst.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
}

void CopyFile_cp(benchmark::State& state) {
  std::string src = BigFile(), dst = Scratch() + "/big.copy";
  for (auto _ : state) {
    Run({"cp", "-a", "--", src, dst});
    state.PauseTiming();
    unlink(dst.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kBigSize);
}

void CopyTree_zr(benchmark::State& state) {
  std::string src = Tree(), dst = Scratch() + "/tree.copy";
  for (auto _ : state) {
    FMGR_CopyDir(src.c_str(), dst.c_str());
    state.PauseTiming();
    // The target must be gone before the next round: given an existing directory, cp would put the
    // tree inside it, as tree.copy/tree.
    Run({"rm", "-rf", "--", dst});
    state.ResumeTiming();
  }
  // Items are the 10 000 regular files; the directories are not counted.
  state.SetItemsProcessed(state.iterations() * kTreeDirs * kFilesPerDir);
}

void CopyTree_cp(benchmark::State& state) {
  std::string src = Tree(), dst = Scratch() + "/tree.copy";
  for (auto _ : state) {
    Run({"cp", "-a", "--", src, dst});
    state.PauseTiming();
    Run({"rm", "-rf", "--", dst});
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeDirs * kFilesPerDir);
}

void DeleteTree_zr(benchmark::State& state) {
  std::string src = Tree(), dst = Scratch() + "/tree.delete";
  for (auto _ : state) {
    state.PauseTiming();
    // Deleting uses up the tree, so each iteration needs a new copy. Both deletion benchmarks make
    // it with cp, so they start from trees made the same way.
    Run({"cp", "-a", "--", src, dst});
    state.ResumeTiming();
    FMGR_DeleteDir(dst.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kTreeDirs * kFilesPerDir);
}

void DeleteTree_rm(benchmark::State& state) {
  std::string src = Tree(), dst = Scratch() + "/tree.delete";
  for (auto _ : state) {
    state.PauseTiming();
    Run({"cp", "-a", "--", src, dst});
    state.ResumeTiming();
    Run({"rm", "-rf", "--", dst});
  }
  state.SetItemsProcessed(state.iterations() * kTreeDirs * kFilesPerDir);
}

// Wall time is needed for a fair comparison, because the CPU time of a spawned cp or rm is not
// charged to this process. The fixed iteration count keeps the library from repeating such long
// runs to find its own.
BENCHMARK(CopyFile_zr)
    ->Name("CopyFile1G/zr")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(CopyFile_cp)
    ->Name("CopyFile1G/cp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(CopyTree_zr)
    ->Name("CopyTree10k/zr")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(CopyTree_cp)
    ->Name("CopyTree10k/cp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(DeleteTree_zr)
    ->Name("DeleteTree10k/zr")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(DeleteTree_rm)
    ->Name("DeleteTree10k/rm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
