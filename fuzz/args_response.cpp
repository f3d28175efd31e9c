// Response files with arbitrary contents: the argument list holds exactly the words of the
// text (up to its first zero byte) split at blanks, tabs, line feeds and carriage returns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <zrcore/zrcore.h>

#include "install.h"

namespace {

void Quiet(ErrFrame*) {}

std::string path;
std::string marked;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  // Memory-backed when offered: rewriting a file on disk thousands of times a second is slow.
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  path = std::string(dir) + "/zr-fuzz-response-" + std::to_string(getpid());
  std::atexit([] { unlink(path.c_str()); });
  marked = "@" + path;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) std::abort();

  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= size; ++i) {
    char c = i < size ? char(data[i]) : '\0';
    if (c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (c == '\0') break;
    } else {
      word += c;
    }
  }

  static char prog[] = "prog";
  static char* vector[3];
  vector[0] = prog;
  vector[1] = marked.data();
  static volatile bool raised;
  raised = false;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Fuzz");
  fr.reportProc = Quiet;
  ERR_TRY(fr) {
    ARGS_Init(2, vector);
  }
  ERR_CATCH(fr) {
    raised = true;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  if (raised || ARGS_GetNum() != int(words.size()) + 1) std::abort();
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] != ARGS_GetNth(int(i) + 1)) std::abort();
  return 0;
}
