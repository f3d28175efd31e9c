// Record-file analysis and fixed-length record reads over arbitrary file contents: the
// measured layout, the records read and the failures raised agree with a plain model of the
// format, and a failed open leaves the named file closed.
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

std::string path;
volatile int message;

// Keeps the raised failure's number instead of printing it.
void Keep(ErrFrame*) {
  ErrFrame* top = CORE->top;
  message = std::strcmp(top->module, "NFile") == 0 ? top->messageId : 1000;
}

// Runs body under a silent catching frame; the "NFile" message number it raised, or -1.
template <class Body>
int Raised(Body&& body) {
  message = -1;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Fuzz");
  fr.reportProc = Keep;
  ERR_TRY(fr) {
    body();
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return message;
}

bool IsSep(uint8_t c) {
  return c == '\n' || c == '\r';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  // Memory-backed when offered: rewriting a file on disk thousands of times a second is slow.
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  path = std::string(dir) + "/zr-fuzz-records-" + std::to_string(getpid());
  std::atexit([] { unlink(path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) std::abort();

  // The model.
  size_t first = 0;
  while (first < size && !IsSep(data[first])) ++first;
  int expected = first == size ? 6 : first > 32767 ? 8 : -1;
  std::string sep;
  if (expected < 0) {
    sep += char(data[first]);
    uint8_t next = first + 1 < size ? data[first + 1] : 0;
    if (IsSep(next) && next != data[first]) sep += char(next);
  }

  NFile* nf = NFILE_New(path.c_str());
  nf->recFormat = NFILE_REC_FIXED;
  nf->binary = 1;
  if (Raised([&] { NFILE_Open(nf); }) != expected) std::abort();
  if (expected >= 0) {
    if (nf->descriptor != -1 || nf->stream) std::abort();
    NFILE_Dispose(nf);
    return 0;
  }
  if (size_t(nf->recLen) != first || sep != nf->recSep) std::abort();

  size_t stride = first + sep.size();
  std::vector<char> record(first + 1);
  for (int k = 1;; ++k) {
    size_t at = size_t(k - 1) * stride;
    static volatile int got;
    int message = Raised([&] { got = NFILE_RecFixRead(nf, record.data()); });
    if (at + first > size || at == size) {
      if (message != -1 || got != 0) std::abort();
      break;
    }
    size_t tail = std::min(sep.size(), size - at - first);
    bool wrong = tail == sep.size() && std::memcmp(data + at + first, sep.data(), tail) != 0;
    if (wrong) {
      if (message != 7) std::abort();
      break;
    }
    if (message != -1 || got != 1 || std::memcmp(record.data(), data + at, first) != 0)
      std::abort();
  }
  NFILE_Dispose(nf);
  return 0;
}
