// Runs the zr program (or any command) and collects what it printed and its exit status.
#pragma once

#include <string>

namespace zrtest {

struct RunResult {
  int status = -1;  // exit status; 128 + n when killed by signal n
  std::string out;
  std::string err;
};

// Runs `zr` with the arguments (each passed literally, no shell), optionally feeding `input`
// to its standard input and setting `env` entries (NAME=value) on top of the environment.
RunResult RunZr(std::initializer_list<std::string> args, const std::string& input = "",
                std::initializer_list<std::string> env = {});

// The path of the zr program under test.
const char* ZrPath();

}  // namespace zrtest
