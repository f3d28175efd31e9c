// Error codes, the last-call record and raising helpers shared by the file object modules.
#pragma once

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
// The name failures report: the resolved name, else the spec name.
const char* ReportName(const FileObj* file);

}  // namespace zr::file
