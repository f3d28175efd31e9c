// The standard-stream driver of file objects.
#include <zrcore/fileansi.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "files/file_internal.h"

using namespace zr::file;

namespace {

constexpr size_t kStreamBufSize = size_t(1) << 16;

int Failed(FileObj* file, const char* callName, int errnum, const char* name) {
  RecordCall(callName, errnum, name);
  file->error = CodeOfErrno(errnum);
  return 0;
}

// The errno of a failed stream call; a stream may fail without setting one.
int ErrnoOr(int fallback) {
  return errno ? errno : fallback;
}

[[noreturn]] void WriteFailed(FileObj* file, const char* callName) {
  file->lostErrno = ErrnoOr(EIO);
  FailCall(callName, file->lostErrno);
}

}  // namespace

int FileAnsiTryOpen(FileObj* file, int mode, int format) {
  const char* name = file->realName ? file->realName : file->specName;
  const char* modeString = ModeString(mode, format);
  if (!modeString) return Failed(file, "fopen", EINVAL, name);
  FILE* stream = std::fopen(name, modeString);
  if (!stream) return Failed(file, "fopen", errno, name);
  struct stat status;
  if (fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode)) {
    // A directory opens for reading here but no read can succeed: refuse it now.
    int errnum = S_ISDIR(status.st_mode) ? EISDIR : errno;
    std::fclose(stream);
    return Failed(file, errnum == EISDIR ? "fopen" : "fstat", errnum, name);
  }
  // Regular files get a larger buffer than the block size: a tenth of the system calls.
  if (S_ISREG(status.st_mode)) {
    file->streamBuf = static_cast<char*>(std::malloc(kStreamBufSize));
    if (file->streamBuf) setvbuf(stream, file->streamBuf, _IOFBF, kStreamBufSize);
  }
  file->stream = stream;
  file->descriptor = fileno(stream);
  bool truncated = mode == FILE_MODE_WRITE || mode == FILE_MODE_READ_TRUNCATE;
  file->size = truncated ? 0 : int64_t(status.st_size);
  file->openMode = mode;
  file->openFormat = format;
  file->lostErrno = 0;
  file->isOpen = 1;
  return 1;
}

int FileAnsiClose(FileObj* file) {
  FILE* stream = file->stream;
  int lost = file->lostErrno;
  errno = 0;
  int rc = stream ? std::fclose(stream) : 0;
  int errnum = rc != 0 ? ErrnoOr(EIO) : lost;
  // fclose releases the stream even when it fails: the object is closed either way.
  std::free(file->streamBuf);
  file->streamBuf = nullptr;
  file->stream = nullptr;
  file->descriptor = -1;
  file->isOpen = 0;
  file->lostErrno = 0;
  if (errnum == 0) return 1;
  RecordCall("fclose", errnum, ReportName(file));
  return 0;
}

int FileAnsiRead(FileObj* file, void* buffer, int count) {
  if (count <= 0) return 0;
  size_t got = std::fread(buffer, 1, size_t(count), file->stream);
  if (got == 0 && std::ferror(file->stream)) {
    int errnum = ErrnoOr(EIO);
    std::clearerr(file->stream);
    FailCall("fread", errnum);
  }
  return int(got);
}

void FileAnsiWrite(FileObj* file, const void* data, int count) {
  if (count <= 0) return;
  errno = 0;
  if (std::fwrite(data, 1, size_t(count), file->stream) < size_t(count))
    WriteFailed(file, "fwrite");
}

char* FileAnsiReadLine(FileObj* file, int64_t* consumed) {
  return ReadLineInto(file, consumed);
}

void FileAnsiWriteLine(FileObj* file, const char* string) {
  errno = 0;
  if (std::fputs(string, file->stream) == EOF || std::fputs("\n", file->stream) == EOF)
    WriteFailed(file, "fputs");
}

int64_t FileAnsiTell(FileObj* file) {
  off_t at = ftello(file->stream);
  if (at < 0) FailCall("ftell", errno);
  return at;
}

void FileAnsiGotoBeg(FileObj* file) {
  if (fseeko(file->stream, 0, SEEK_SET) != 0) FailCall("fseek", errno);
}

void FileAnsiGotoEnd(FileObj* file) {
  if (fseeko(file->stream, 0, SEEK_END) != 0) FailCall("fseek", errno);
}

int FileAnsiSeekTo(FileObj* file, int64_t offset) {
  return offset >= 0 && fseeko(file->stream, off_t(offset), SEEK_SET) == 0 ? 1 : 0;
}

void FileAnsiQueryNatPos(FileObj* file, fpos_t* pos) {
  if (std::fgetpos(file->stream, pos) != 0) FailCall("fgetpos", errno);
}

void FileAnsiSetNatPos(FileObj* file, const fpos_t* pos) {
  if (std::fsetpos(file->stream, pos) != 0) FailCall("fsetpos", errno);
}

void FileAnsiFlush(FileObj* file) {
  errno = 0;
  if (std::fflush(file->stream) != 0) WriteFailed(file, "fflush");
  // The stream forgets a failed write once its buffer is dropped; the object does not.
  if (file->lostErrno) FailCall("fflush", file->lostErrno);
}
