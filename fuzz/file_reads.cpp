// Line reads through a file object and byte reads through a fill buffer over arbitrary file
// contents: both give back exactly the bytes of the file, whatever the line lengths, the
// buffer size and the reader's short counts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <zrcore/zrcore.h>

#include "install.h"

namespace {

std::string path;

struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
  int chunk;
};

void SourceSeek(intptr_t client, int64_t offset) {
  reinterpret_cast<Source*>(client)->at = size_t(offset);
}

int SourceRead(intptr_t client, void* buffer, int count) {
  auto* s = reinterpret_cast<Source*>(client);
  size_t n = std::min({size_t(count), size_t(s->chunk), s->size - s->at});
  std::memcpy(buffer, s->data + s->at, n);
  s->at += n;
  return int(n);
}

void CheckLines(const uint8_t* data, size_t size) {
  FileObj* file = FILE_New(path.c_str());
  FILE_Open(file, FILE_MODE_READ, FILE_FORMAT_TEXT);
  size_t at = 0;
  int64_t consumed = 0;
  while (const char* line = FileAnsiReadLine(file, &consumed)) {
    size_t n = size_t(consumed);
    if (n == 0 || at + n > size) std::abort();
    bool newline = data[at + n - 1] == '\n';
    size_t text = newline ? n - 1 : n;
    // The line is the file's bytes up to the first newline, which it ends at.
    if (std::memcmp(line, data + at, text) != 0 || line[text] != '\0') std::abort();
    if (std::memchr(data + at, '\n', text)) std::abort();
    if (!newline && at + n != size) std::abort();
    at += n;
  }
  if (at != size) std::abort();
  FILE_Dispose(file);
}

void CheckFill(const uint8_t* data, size_t size, int bufferSize, int chunk) {
  Source s{data, size, 0, chunk};
  FBuf* fb = FBUF_New(reinterpret_cast<intptr_t>(&s), bufferSize);
  FBUF_SetReadProc(FBUF_SetSeekToProc(fb, SourceSeek), SourceRead);
  size_t got = 0;
  char* at = FBUF_NFill(fb, nullptr);
  for (char* end = fb->buffer + fb->length; at < end; end = fb->buffer + fb->length) {
    for (; at < end; ++at, ++got)
      if (got >= size || static_cast<uint8_t>(*at) != data[got]) std::abort();
    for (int i = fb->length; i < fb->size; ++i)
      if (fb->buffer[i] != 0) std::abort();
    at = FBUF_NFill(fb, at);
  }
  if (got != size) std::abort();
  FBUF_Dispose(fb);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  path = std::string(dir) + "/zr-fuzz-file-" + std::to_string(getpid());
  std::atexit([] { unlink(path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the buffer size and the reader's largest count.
  int bufferSize = 2 + data[0] % 64;
  int chunk = 1 + data[1] % 17;
  data += 2;
  size -= 2;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) std::abort();
  CheckLines(data, size);
  CheckFill(data, size, bufferSize, chunk);
  return 0;
}
