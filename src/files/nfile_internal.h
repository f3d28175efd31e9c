// Context frames and descriptor loops shared by the named-file modules.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <unistd.h>

#include <zrcore/err.h>
#include <zrcore/nfile.h>

namespace zr::nfile {

constexpr const char* kModule = "NFile";
// Longest path a candidate or backup name may have.
constexpr int kNameMax = 255;

// Context messages of the "NFile" "Messages" list.
enum Context : int {
  kCtxNew = 0,
  kCtxDispose = 1,
  kCtx2Name = 2,
  kCtxSetName = 3,
  kCtxOpen = 4,
  kCtxClose = 5,
  kCtxIsOpened = 6,
  kCtxRead = 7,
  kCtxWrite = 8,
  kCtxSeek = 9,
  kCtxTell = 10,
  kCtxRecFixRead = 11,
  kCtxRecVarRead = 12,
  kCtxRecWrite = 13,
  kCtxRecSeek = 14,
  kCtxReadCopy = 15,
  kCtxBackupFile = 16,
  kCtxCopyRead = 17,
  kCtxCopyWrite = 18,
  kCtxBackup = 19,
  kCtxRecAnalyze = 20,
  kCtxHugeRead = 22,
  kCtxHugeWrite = 23,
};

// Failures of the "NFile" "Errors" list.
enum Failure : int {
  kErrNotFound = 0,
  kErrAbsolute = 1,
  kErrNoPathVar = 2,
  kErrCreate = 3,
  kErrShortWrite = 4,
  kErrSeek = 5,
  kErrNoSeparator = 6,
  kErrBadSeparator = 7,
  kErrRecordTooLong = 8,
};

// Pushes a context frame; a null named file gives one that carries its message number only.
inline void EnterContext(ErrFrame* fr, const char* file, int line, int message, const NFile* nf) {
  ERR_FrameEnter_(fr, file, line, kModule);
  fr->messageId = message;
  if (nf) {
    fr->formatProc = FileErrFormat;
    fr->argument = reinterpret_cast<intptr_t>(nf);
  }
}

inline void LeaveContext(ErrFrame* fr) {
  if (CORE->top != fr) ERR_FatalOut(0);
  CORE->top = fr->next;
}

#define NFILE_CONTEXT(fr, message, nf) \
  ErrFrame fr;                         \
  ::zr::nfile::EnterContext(&fr, ERR_FILE_, __LINE__, (message), (nf))

inline bool IsMissing(const char* path) {
  return access(path, F_OK) != 0 && errno == ENOENT;
}

// The stream mode for a candidate path (at most 3 characters and a NUL), or false when the
// candidate may not be opened at all.
inline bool ChooseStreamMode(const NFile* nf, const char* path, char* mode) {
  const char* chosen = "r";
  int kind = nf->writeKind;
  if (nf->access == NFILE_WRITE) {
    if (nf->create == 0 && IsMissing(path)) return false;
    if (kind == 0 || kind == 1)
      chosen = "w";
    else if (kind == 2)
      chosen = "a";
  } else if (nf->access == NFILE_READ_WRITE) {
    if (kind == 0)
      chosen = nf->create == 1 && IsMissing(path) ? "w+" : "r+";
    else if (kind == 1)
      chosen = nf->create == 1 ? "w+" : "r+";
    else if (kind == 2) {
      if (nf->create == 0 && IsMissing(path)) return false;
      chosen = "a+";
    }
  }
  std::strcpy(mode, chosen);
  if (nf->binary) std::strcat(mode, "b");
  return true;
}

// Reads until count bytes or the end of the file; -1 with errno on failure.
int64_t ReadFully(int fd, void* buffer, int64_t count);
// Writes all of count bytes; the count written, short only when the device took nothing
// more, or -1 with errno on failure.
int64_t WriteFully(int fd, const void* data, int64_t count);

}  // namespace zr::nfile
