// Runs a program with arguments, input and environment, and collects its output.
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrtest {

const char* ZrPath() {
  const char* p = std::getenv("ZR_BINARY");
  return p ? p : ZR_DEFAULT_BINARY;
}

RunResult RunZr(std::initializer_list<std::string> args, const std::string& input,
                std::initializer_list<std::string> env) {
  int in[2], out[2], err[2];
  RunResult r;
  if (pipe(in) || pipe(out) || pipe(err)) return r;
  std::vector<std::string> envCopy(env);
  std::vector<std::string> argCopy{ZrPath()};
  argCopy.insert(argCopy.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (std::string& e : envCopy) putenv(e.data());
    std::vector<char*> argv;
    for (std::string& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed the input while draining both outputs, so that no pipe fills up.
  size_t written = 0;
  if (input.empty()) close(in[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  bool inOpen = !input.empty(), outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inOpen ? in[1] : -1, POLLOUT, 0}};
    poll(fds, 3, -1);
    if (fds[0].revents) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0)
        r.out.append(buf, size_t(n));
      else
        outOpen = false, fds[0].fd = -1;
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
      if (n < 0 || written == input.size()) {
        close(in[1]);
        inOpen = false;
      }
    }
  }
  if (inOpen) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace zrtest
