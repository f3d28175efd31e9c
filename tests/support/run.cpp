// The process runner of the zr tests.
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace zrtest {

// Starts the tested binary as a child process and turns its output and its end into a RunResult.
// Run joins it to three pipes and serves them in one poll loop, while RunOnTerminal gives it a
// pseudo-terminal and answers its prompts; RunZr only fills in a request for Run. The binary comes
// from ZR_BINARY when that is set. In both children a failed exec ends with status 127, and Run
// uses 126 when a redirection or directory change fails.
const char* ZrPath() {
  const char* p = std::getenv("ZR_BINARY");
  return p ? p : ZR_DEFAULT_BINARY;
}

RunResult Run(const RunRequest& request) {
  int in[2], out[2], err[2];
  RunResult r;
  if (pipe(in) || pipe(out) || pipe(err)) return r;
  // putenv keeps the pointer it is given and needs writable text, so the strings are copied and
  // live until the exec.
  std::vector<std::string> envCopy(request.env);
  std::vector<std::string> argCopy{ZrPath()};
  argCopy.insert(argCopy.end(), request.args.begin(), request.args.end());
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of in[1] too, or it would never see the end of its own input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Standard output becomes a pipe whose reading end is already closed, so writing to it fails
    // or raises SIGPIPE.
    if (request.stdoutUnread) {
      int gone[2];
      if (pipe(gone) || dup2(gone[1], 1) < 0) _exit(126);
      close(gone[0]);
      close(gone[1]);
    }
    if (!request.inputPath.empty()) {
      int fd = open(request.inputPath.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
      close(fd);
    }
    // Comes after inputPath is opened and before stdoutPath is, so a relative input path starts
    // from the test's directory and a relative output path from request.dir.
    if (!request.dir.empty() && chdir(request.dir.c_str()) != 0) _exit(126);
    if (!request.stdoutPath.empty()) {
      int fd = open(request.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
      close(fd);
    }
    if (request.fileSizeLimit >= 0) {
      rlimit limit = {rlim_t(request.fileSizeLimit), rlim_t(request.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (std::string& e : envCopy) putenv(e.data());
    std::vector<char*> argv;
    for (std::string& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stream buffers inherited from the test program.
    _exit(127);
  }
  // While the parent held the writing ends of out and err, its reads would never report the end of
  // output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A program that exits before reading all its input must not end the test by SIGPIPE.
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  // Feed the input while draining both outputs, so that no pipe fills up.
  const std::string& input = request.input;
  size_t written = 0;
  bool inOpen = true;
  auto inputDone = [&] {
    // The hook runs before the input is closed, so a program that reads to the end of its input is
    // still waiting then.
    if (request.whileRunning) request.whileRunning(pid);
    close(in[1]);
    inOpen = false;
  };
  if (input.empty()) inputDone();
  // Without this, a large write could block on a full pipe while the child blocks on its own
  // unread output.
  if (inOpen) fcntl(in[1], F_SETFL, O_NONBLOCK);
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    // poll ignores negative descriptors, so finished streams drop out of the set.
    pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0},
                     {errOpen ? err[0] : -1, POLLIN, 0},
                     {inOpen ? in[1] : -1, POLLOUT, 0}};
    poll(fds, 3, -1);
    if (fds[0].revents) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0)
        r.out.append(buf, size_t(n));
      else
        outOpen = false;
    }
    if (fds[1].revents) {
      ssize_t n = read(err[0], buf, sizeof buf);
      if (n > 0)
        r.err.append(buf, size_t(n));
      else
        errOpen = false;
    }
    if (inOpen && fds[2].revents) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += size_t(n);
      // A write error, such as EPIPE after the child has exited, ends the input just as full
      // delivery does.
      if (n < 0 || written == input.size()) inputDone();
    }
  }
  if (inOpen) close(in[1]);
  sigaction(SIGPIPE, &saved, nullptr);
  close(out[0]);
  close(err[0]);
  int status = 0;
  rusage usage = {};
  wait4(pid, &status, 0, &usage);
  // Death by a signal is reported as the shell does it: signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.maxRssKiB = usage.ru_maxrss;
  return r;
}

RunResult RunZr(std::initializer_list<std::string> args, const std::string& input,
                std::initializer_list<std::string> env) {
  RunRequest request;
  request.args = args;
  request.input = input;
  request.env = env;
  return Run(request);
}

RunResult RunOnTerminal(const std::vector<std::string>& args,
                        const std::vector<std::string>& replies, int interrupt, bool* echoes) {
  RunResult result;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) || unlockpt(master)) return result;
  std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so the terminal opened next can become one.
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    int null = open("/dev/null", O_RDWR);
    // With standard input on /dev/null, replies can reach the program only through the terminal.
    dup2(null, 0);
    dup2(slave, 2);
    close(master);
    std::vector<std::string> argCopy{ZrPath()};
    argCopy.insert(argCopy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  size_t next = 0, seenPrompts = 0;
  char buf[4096];
  bool hung = false;
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) {  // a safety net against a hung prompt, not a timing
      hung = true;
      break;
    }
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // every process of the terminal has closed it
    result.err.append(buf, size_t(n));
    // Counted over all the output so far, since a prompt may arrive split between two reads.
    // Leaving out the first letter matches either case.
    size_t prompts = 0;
    for (size_t at = 0; (at = result.err.find("assword: ", at)) != std::string::npos; ++at)
      ++prompts;
    while (seenPrompts < prompts && next < replies.size()) {
      ++seenPrompts;
      std::string line = replies[next++] + "\n";
      if (write(master, line.data(), line.size()) < 0) break;
    }
    // A prompt with no reply left gets the signal, once only.
    if (seenPrompts < prompts && interrupt) {
      kill(pid, interrupt);
      interrupt = 0;
    }
  }
  int status = 0;
  // A hung program gets the hangup of the closed terminal; otherwise it has ended, and the
  // terminal's modes are what it left.
  if (!hung) waitpid(pid, &status, 0);
  // Read before the master is closed, while the terminal still exists.
  termios modes;
  if (echoes) *echoes = tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO);
  // Closing the master hangs up the terminal, so a hung child is waited for only afterwards.
  close(master);
  if (hung) waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace zrtest
