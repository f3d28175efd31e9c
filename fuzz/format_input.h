// Shared by the format fuzz targets: the input split into modes, a format and a text, each held
// between guard bytes that must come through unchanged.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zrcore/zrcore.h>

#include "install.h"

namespace fuzzfmt {

constexpr size_t kGuard = 32;
constexpr unsigned char kFill = 0xA5;

// A NUL-terminated copy with `room` spare bytes after the NUL, then the guard.
class Guarded {
 public:
  Guarded(const uint8_t* src, size_t len, size_t room)
      : mem_(kGuard + len + 1 + room + kGuard, kFill), len_(len), room_(room) {
    std::memcpy(Data(), src, len);
    Data()[len] = '\0';
  }
  char* Data() { return reinterpret_cast<char*>(mem_.data() + kGuard); }
  size_t Size() const { return len_ + 1 + room_; }
  // Aborts when anything outside the copy and its room was written.
  void CheckGuards() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (mem_[i] != kFill || mem_[mem_.size() - 1 - i] != kFill) std::abort();
  }

 private:
  std::vector<unsigned char> mem_;
  size_t len_, room_;
};

struct Input {
  bool check, db;
  int outSize;  // 1 to 64: the caller's buffer for writers
  const uint8_t* format;
  size_t formatLen;
  const uint8_t* text;
  size_t textLen;
};

// Byte 0 holds the modes and the output size; the format runs to the first NUL, the text to the
// next one (or the end).
inline bool Split(const uint8_t* data, size_t size, Input* in) {
  if (size < 1) return false;
  in->check = data[0] & 1;
  in->db = data[0] & 2;
  in->outSize = 1 + (data[0] >> 2);
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
  in->format = p;
  in->formatLen = size_t((nul ? nul : end) - p);
  in->text = nul ? nul + 1 : end;
  const uint8_t* tnul =
      static_cast<const uint8_t*>(std::memchr(in->text, 0, size_t(end - in->text)));
  in->textLen = size_t((tnul ? tnul : end) - in->text);
  return true;
}

// Writes through write(buffer, size) into a guarded buffer of the input's size and checks it.
template <class Write>
void CheckedWrite(int size, Write&& write) {
  std::vector<unsigned char> out(kGuard + size_t(size) + kGuard, kFill);
  char* buf = reinterpret_cast<char*>(out.data() + kGuard);
  write(buf, size);
  if (std::memchr(buf, 0, size_t(size)) == nullptr) std::abort();  // always ended by a NUL
  for (size_t i = 0; i < kGuard; ++i)
    if (out[i] != kFill || out[out.size() - 1 - i] != kFill) std::abort();
}

// Runs one read: the format must come back unchanged and the text stay inside its room.
template <class Read>
int CheckedRead(const Input& in, Read&& read) {
  Guarded format(in.format, in.formatLen, 0);
  Guarded text(in.text, in.textLen, in.check ? FMT_COMPLETE_ROOM : 0);
  FMT_SetInDB(in.db);
  FMT_SetCheckMode(in.check);
  int r = read(text.Data(), format.Data());
  FMT_GetCheck();
  format.CheckGuards();
  text.CheckGuards();
  if (std::memcmp(format.Data(), in.format, in.formatLen) != 0) std::abort();
  return r;
}

}  // namespace fuzzfmt

#define FUZZFMT_INIT                                   \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    zrfuzz::Install();                                 \
    ZRRES_UseDefaults();                               \
    return 0;                                          \
  }
