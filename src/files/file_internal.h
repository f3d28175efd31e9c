// Error codes, the last-call record and raising helpers shared by the file object modules.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>

#include <zrcore/err.h>
#include <zrcore/file.h>

namespace zr::file {

constexpr const char* kModule = "File";

enum Failure : int {
  kErrOpen = 0,
  kErrNotFound = 1,
  kErrOpenResolved = 2,
  kErrDenied = 3,
  kErrSeek = 5,
  kErrEof = 6,
};

int CodeOfErrno(int errnum);
int CodeOfFMgr(int category);
// The stream mode of the table for mode 0-5; null outside.
const char* ModeString(int mode, int format);
// Fills the last-call record with the call, errno, the name (cut to 255) and the file code
// of errno. callName must be static.
void RecordCall(const char* callName, int errnum, const char* name);
// Raises ERR_FailFuncCall from the last-call record, " for file " and its name.
[[noreturn]] void FailFromRecord();
// Raises SYS_FailSysCall(callName) with errnum.
[[noreturn]] void FailCall(const char* callName, int errnum);
// The name failures report: the resolved name, else the given name.
const char* ReportName(const FileObj* file);

// A line of any length into the read buffer, its newline cut; null at the end. Inline: it is
// the whole cost of reading a line. Raises "getdelim".
inline char* ReadLineInto(FileObj* file, int64_t* consumed) {
  char* buffer = file->readBuf;
  size_t room = buffer ? size_t(file->readBufSize) : 0;
  ssize_t n = getdelim(&buffer, &room, '\n', file->stream);
  file->readBuf = buffer;
  file->readBufSize = room > size_t(INT_MAX) ? INT_MAX : int(room);
  if (consumed) *consumed = n > 0 ? n : 0;
  if (n < 0) {
    if (std::ferror(file->stream) || !std::feof(file->stream)) {
      int errnum = errno ? errno : EIO;
      std::clearerr(file->stream);
      FailCall("getdelim", errnum);
    }
    return nullptr;
  }
  if (n > 0 && buffer[n - 1] == '\n') buffer[n - 1] = '\0';
  return buffer;
}

}  // namespace zr::file
