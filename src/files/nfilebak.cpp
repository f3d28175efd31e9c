// Named-file backups: the file copied to its name with "~" before it is opened.
#include <zrcore/nfile.h>

#include <zrcore/sys.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "files/nfile_internal.h"

using namespace zr::nfile;

namespace {

constexpr int kCopyChunk = 64 * 1024;

void EnterCatching(ErrFrame* fr, int message, NFile* nf) {
  fr->messageId = message;
  fr->formatProc = FileErrFormat;
  fr->argument = reinterpret_cast<intptr_t>(nf);
}

// One attempt to open the file for reading by the search. The named file is left closed with
// its options as they were, also when the attempt fails: silently (null) or, when loud, with
// the failure passed on after the options are back.
FILE* AttemptReadCopy(NFile* nf, bool silent) {
  const NFile saved = *nf;
  FILE* volatile stream = nullptr;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  EnterCatching(&fr, kCtxReadCopy, nf);
  if (silent) ERR_SetReportSilent(&fr);
  ERR_TRY(fr) {
    nf->access = NFILE_READ;
    nf->writeKind = 0;
    nf->create = 0;
    NFilePathOpen(nf);
    stream = nf->stream;
    *nf = saved;
  }
  ERR_CATCH(fr) {
    *nf = saved;
    if (silent) ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return stream;
}

FILE* OpenReadCopy(NFile* nf) {
  if (FILE* stream = AttemptReadCopy(nf, true)) return stream;
  if (nf->create == 1) return nullptr;
  return AttemptReadCopy(nf, false);
}

int OpenBackupFile(NFile* nf, const char* backupName) {
  NFILE_CONTEXT(fr, kCtxBackupFile, nf);
  ERR_SetOptStr(&fr, backupName);
  // A name cut to fit is some other file's name: it must not be emptied.
  if (std::strlen(NFILE_GetName(nf)) > size_t(kNameMax - 1)) {
    errno = ENAMETOOLONG;
    SYS_FailSysCall("open");
  }
  int fd = open(backupName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) SYS_FailSysCall("open");
  LeaveContext(&fr);
  return fd;
}

void CopyToBackup(NFile* nf, int from, int to) {
  char chunk[kCopyChunk];
  for (;;) {
    int64_t n;
    {
      NFILE_CONTEXT(fr, kCtxCopyRead, nf);
      n = ReadFully(from, chunk, sizeof chunk);
      if (n < 0) SYS_FailSysCall("read");
      LeaveContext(&fr);
    }
    if (n == 0) return;
    NFILE_CONTEXT(fr, kCtxCopyWrite, nf);
    int64_t written = WriteFully(to, chunk, n);
    if (written < 0) SYS_FailSysCall("write");
    if (written < n) ERR_Fail(kModule, kErrShortWrite);
    LeaveContext(&fr);
  }
}

}  // namespace

NFile* NFILE_Backup(NFile* nf) {
  FILE* volatile readCopy = nullptr;
  volatile int backupFd = -1;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  EnterCatching(&fr, kCtxBackup, nf);
  ERR_TRY(fr) {
    bool opened = nf->descriptor >= 0;
    if (!opened) readCopy = OpenReadCopy(nf);
    if (opened || readCopy) {
      char backupName[kNameMax + 1];
      NFileGenBackupName(nf, backupName);
      backupFd = OpenBackupFile(nf, backupName);
      CopyToBackup(nf, readCopy ? fileno(readCopy) : nf->descriptor, backupFd);
    }
  }
  ERR_CATCH(fr) {}
  if (readCopy) std::fclose(readCopy);
  int closeErrno = backupFd >= 0 && close(backupFd) != 0 ? errno : 0;
  ERR_TRACEOUT(fr);
  // A backup whose last data did not reach the file is no backup.
  if (closeErrno) {
    errno = closeErrno;
    SYS_FailSysCall("close");
  }
  return nf;
}
