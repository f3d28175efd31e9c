// Runs the zr program (or any command) and collects what it printed and its exit status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace zrtest {

struct RunResult {
  int status = -1;  // exit status; 128 + n when killed by signal n
  std::string out;
  std::string err;
  long maxRssKiB = 0;  // the child's peak resident memory
};

struct RunRequest {
  std::vector<std::string> args;  // after the program's name, each passed literally
  std::string input;              // fed to standard input
  std::string inputPath;          // non-empty: standard input is this file instead
  std::vector<std::string> env;   // NAME=value entries set on top of the environment
  std::string stdoutPath;         // non-empty: standard output is this file, opened for writing
  bool stdoutUnread = false;      // standard output is a pipe whose reader has gone
  std::string dir;                // non-empty: the working directory
  long fileSizeLimit = -1;        // bytes (RLIMIT_FSIZE), -1 for none
  // Called once the input is written while standard input is still open, so that the program
  // is still running; standard input is closed when it returns.
  std::function<void(pid_t)> whileRunning;
};

RunResult Run(const RunRequest& request);

// Runs `zr` with the arguments, optionally feeding `input` to its standard input and setting
// `env` entries (NAME=value) on top of the environment.
RunResult RunZr(std::initializer_list<std::string> args, const std::string& input = "",
                std::initializer_list<std::string> env = {});

// Runs `zr` with a new pseudo-terminal as its controlling terminal and standard error, standard
// input /dev/null, and answers each prompt (text ending in "assword: ") with the next reply;
// once the replies run out, a prompt is answered with `interrupt` sent to the program instead,
// if it is not 0. Gives `status` and everything the terminal showed (in `err`); status -1 when
// no pseudo-terminal can be had. `echoes`, when given, is set to whether the terminal echoes
// input once the program has ended.
RunResult RunOnTerminal(const std::vector<std::string>& args,
                        const std::vector<std::string>& replies, int interrupt = 0,
                        bool* echoes = nullptr);

// The path of the zr program under test.
const char* ZrPath();

}  // namespace zrtest
