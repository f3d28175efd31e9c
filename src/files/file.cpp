// File objects: settings, the search, opening, closing, backups, positions, reads and writes.
#include <zrcore/file.h>

#include <zrcore/fileansi.h>
#include <zrcore/fileunx.h>
#include <zrcore/fmgr.h>
#include <zrcore/fname.h>
#include <zrcore/ptr.h>
#include <zrcore/str.h>
#include <zrcore/sys.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "files/file_internal.h"

using namespace zr::file;

namespace zr::file {

int CodeOfErrno(int errnum) {
  switch (errnum) {
    case 0:
      return FILE_ERR_NONE;
    case ENOENT:
      return FILE_ERR_NOT_FOUND;
    case EACCES:
    case EISDIR:
    case EROFS:
      return FILE_ERR_DENIED;
    case ENOTDIR:
      return FILE_ERR_NOT_DIR;
    case ENOSPC:
      return FILE_ERR_NO_SPACE;
    default:
      return FILE_ERR_OTHER;
  }
}

// Translates a file manager category, 0 to 5, by its position in the table, so the entries must
// keep their order; other values become FILE_ERR_OTHER.
int CodeOfFMgr(int category) {
  static constexpr int kCodes[] = {FILE_ERR_NONE,    FILE_ERR_NOT_FOUND, FILE_ERR_DENIED,
                                   FILE_ERR_NOT_DIR, FILE_ERR_NO_SPACE,  FILE_ERR_FMGR5};
  return category >= 0 && category <= 5 ? kCodes[category] : FILE_ERR_OTHER;
}

// The table is indexed by mode, with the binary strings six places on: mode 3 in binary format
// gives entry 9, "r+b". Other formats share the text strings, and a mode outside 0 to 5 gives
// null.
const char* ModeString(int mode, int format) {
  static constexpr const char* kModes[12] = {"r",  "w",  "a",  "r+",  "w+",  "a+",
                                             "rb", "wb", "ab", "r+b", "w+b", "a+b"};
  if (mode < 0 || mode > 5) return nullptr;
  return kModes[(format == FILE_FORMAT_BINARY ? 6 : 0) + mode];
}

// Notes the failure in the shared error record without raising it, so a Try function can return 0
// and its raising partner can call FailFromRecord later.
void RecordCall(const char* callName, int errnum, const char* name) {
  ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  rec->category = CodeOfErrno(errnum);
  rec->errnum = errnum;
  rec->callName = callName;
  STR_NCpyGetStatus(rec->text, name ? name : "", sizeof rec->text);
}

// Raises the failure that the record describes. The text is copied into extra first, sized so that
// the 10 characters of the fixed part and the closing zero fit beside it. Callers such as
// FILE_Backup rely on this not returning.
void FailFromRecord() {
  const ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  char extra[sizeof rec->text + 16];
  std::snprintf(extra, sizeof extra, " for file %s", rec->text);
  ERR_FailFuncCall(rec->callName, rec->errnum, extra);
}

void FailCall(const char* callName, int errnum) {
  errno = errnum;
  SYS_FailSysCall(callName);
}

const char* ReportName(const FileObj* file) {
  return file->realName ? file->realName : file->specName;
}

}  // namespace zr::file

namespace {

// ---- owned strings ----

void Replace(char** slot, const char* text) {
  // Copies before disposing, so text may point into the string being replaced, as when a getter's
  // result is passed back to its setter. Null leaves the slot empty.
  char* copy = text ? STR_Clone(text) : nullptr;
  if (*slot) PTR_Dispose(*slot);
  *slot = copy;
}

// ---- the default search path ----

char* defPathName = nullptr;
char* defPath = nullptr;

// ---- end of file ----

void EndFailure(FileObj* file) {
  // Returns quietly unless failOnEof is set, so a reader then goes on to return its own end value.
  if (file->failOnEof) ERR_Fail(kModule, kErrEof, ReportName(file));
}

void RaiseSize(FileObj* file) {
  int64_t at = FileAnsiTell(file);
  if (at > file->size) file->size = at;
}

// ---- the search ----

bool Resolve(FileObj* file, const char* name) {
  if (!FMGR_Exists(name)) return false;
  Replace(&file->realName, name);
  return true;
}

// Merges each ':'-separated entry of the path with the candidate; true once one exists.
bool SearchAlong(FileObj* file, const char* path, const char* candidate) {
  // Takes the entries in order and stops at the first file that exists. An empty entry is tried
  // too, with an empty directory: "a::b" gives up to three tries.
  for (const char* entry = path;;) {
    const char* colon = std::strchr(entry, ':');
    size_t length = colon ? size_t(colon - entry) : std::strlen(entry);
    // An entry or result cut to fit would name some other file: it is not tried.
    if (length <= FNAME_MAX_LEN - 1) {
      char directory[FNAME_SIZE];
      std::memcpy(directory, entry, length);
      directory[length] = '\0';
      char merged[FNAME_SIZE];
      // Reset so that the test below sees the outcome of this merge and not of an earlier one.
      FNAME_SetStatus(FNAME_STATUS_OK);
      FNAME_MergeFile(directory, candidate, merged);
      if (FNAME_GetStatus() != FNAME_STATUS_TRUNCATED && Resolve(file, merged)) return true;
    }
    if (!colon) return false;
    entry = colon + 1;
  }
}

// An object opened again is closed first; false (error set) when that close fails.
bool ClosedFirst(FileObj* file) {
  if (!file->isOpen || FILE_TryClose(file)) return true;
  file->error = ERR_GetErrFuncCallPtr()->category;
  return false;
}

}  // namespace

// ---- the object ----

FileObj* FILE_New(const char* specName) {
  auto* file = static_cast<FileObj*>(PTR_New(sizeof(FileObj)));
  file->specName = STR_Clone(specName ? specName : "");
  // Zero is a valid descriptor, so -1 stands for none. The other string fields must start out
  // null, as Replace disposes whatever it finds in them.
  file->descriptor = -1;
  return file;
}

// A failed close is raised last, once the object is gone, so its memory is released either way;
// FailFromRecord needs just the shared record. readBuf comes from realloc and therefore goes to
// free, unlike the strings.
void FILE_Dispose(FileObj* file) {
  if (!file) return;
  bool failed = file->isOpen && !FILE_TryClose(file);
  std::free(file->readBuf);
  for (char* text : {file->specName, file->realName, file->searchPath})
    if (text) PTR_Dispose(text);
  PTR_Dispose(file);
  if (failed) FailFromRecord();
}

const char* FILE_GetSpecName(const FileObj* file) {
  return file->specName;
}
// realName is left as it is, and FILE_TryOpen searches only when that is null; pass null to
// FILE_SetRealName to have the new name looked up.
FileObj* FILE_SetSpecName(FileObj* file, const char* name) {
  Replace(&file->specName, name ? name : "");
  return file;
}
const char* FILE_GetRealName(const FileObj* file) {
  return file->realName;
}
FileObj* FILE_SetRealName(FileObj* file, const char* name) {
  Replace(&file->realName, name);
  return file;
}
const char* FILE_GetSearchPath(const FileObj* file) {
  return file->searchPath;
}
// Null goes back to the default path; an empty string does not.
FileObj* FILE_SetSearchPath(FileObj* file, const char* path) {
  Replace(&file->searchPath, path);
  return file;
}
int FILE_GetAutoBackup(const FileObj* file) {
  return file->autoBackup;
}
FileObj* FILE_SetAutoBackup(FileObj* file, int flag) {
  file->autoBackup = flag ? 1 : 0;
  return file;
}
int FILE_GetFailIfNotFound(const FileObj* file) {
  return file->failIfNotFound;
}
FileObj* FILE_SetFailIfNotFound(FileObj* file, int flag) {
  file->failIfNotFound = flag ? 1 : 0;
  return file;
}
int FILE_GetFailOnEof(const FileObj* file) {
  return file->failOnEof;
}
FileObj* FILE_SetFailOnEof(FileObj* file, int flag) {
  file->failOnEof = flag ? 1 : 0;
  return file;
}
intptr_t FILE_GetClientData(const FileObj* file) {
  return file->clientData;
}
FileObj* FILE_SetClientData(FileObj* file, intptr_t data) {
  file->clientData = data;
  return file;
}
FileObj* FILE_QueryNatRef(FileObj* file, intptr_t ref[2]) {
  ref[0] = file->descriptor;
  ref[1] = reinterpret_cast<intptr_t>(file->stream);
  return file;
}
FileObj* FILE_SetNatRef(FileObj* file, const intptr_t ref[2]) {
  file->descriptor = int(ref[0]);
  file->stream = reinterpret_cast<FILE*>(ref[1]);
  return file;
}
int FILE_GetError(const FileObj* file) {
  return file->error;
}
FileObj* FILE_SetError(FileObj* file, int code) {
  file->error = code;
  return file;
}
int FILE_GetOpenMode(const FileObj* file) {
  return file->openMode;
}
int FILE_GetOpenFormat(const FileObj* file) {
  return file->openFormat;
}
int FILE_IsOpen(const FileObj* file) {
  return file->isOpen;
}
int64_t FILE_CurSize(const FileObj* file) {
  return file->size;
}
int FILE_IsOpenRead(const FileObj* file) {
  return file->isOpen && file->openMode != FILE_MODE_WRITE && file->openMode != FILE_MODE_APPEND;
}
int FILE_IsOpenWrite(const FileObj* file) {
  return file->isOpen && file->openMode != FILE_MODE_READ;
}

// Picks the first of the three names that has a translation, falling back to the first name, and
// keeps the choice for later calls.
const char* FILE_GetDefSearchPathName(void) {
  if (!defPathName) {
    const char* chosen = "ZR_PATH";
    for (const char* name : {"ZR_PATH", "KVT_PATH", "WBQ_DATA"})
      if (SYS_Translate(name)) {
        chosen = name;
        break;
      }
    defPathName = STR_Clone(chosen);
  }
  return defPathName;
}

// Null drops the stored name, so the next query chooses again. The result is the caller's pointer,
// not the stored copy.
const char* FILE_SetDefSearchPathName(const char* name) {
  Replace(&defPathName, name);
  return name;
}

const char* FILE_GetDefSearchPath(void) {
  if (!defPath) {
    const char* path = SYS_Translate(FILE_GetDefSearchPathName());
    defPath = STR_Clone(path ? path : "");
  }
  return defPath;
}

// Null drops the cached path, so the next query translates the variable name again.
const char* FILE_SetDefSearchPath(const char* path) {
  Replace(&defPath, path);
  return path;
}

// ---- finding, opening, closing, backing up ----

int FILE_Find(FileObj* file) {
  char candidate[FNAME_SIZE];
  FNAME_SetStatus(FNAME_STATUS_OK);
  FNAME_Convert(file->specName, candidate);
  // A name cut to 255 characters is some other file's name.
  bool whole = FNAME_GetStatus() != FNAME_STATUS_TRUNCATED;
  // The converted name is tried as it stands first; the path is searched only for names that are
  // not absolute.
  if (whole && Resolve(file, candidate)) return 1;
  if (whole && !FNAME_IsAbsolute(candidate)) {
    const char* path = file->searchPath ? file->searchPath : FILE_GetDefSearchPath();
    if (SearchAlong(file, path, candidate)) return 1;
  }
  file->error = FILE_ERR_NOT_FOUND;
  ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  rec->category = FILE_ERR_NOT_FOUND;
  rec->errnum = whole ? ENOENT : ENAMETOOLONG;
  if (!whole) rec->callName = "access";
  STR_NCpyGetStatus(rec->text, whole ? candidate : file->specName, sizeof rec->text);
  return 0;
}

int FILE_TryOpen(FileObj* file, int mode, int format) {
  if (!ClosedFirst(file)) return 0;
  if (!file->realName && !FILE_Find(file)) {
    if (file->failIfNotFound) return 0;
    // Without a match and without failIfNotFound, the specified name itself is opened, which lets
    // a write mode create the file.
    Replace(&file->realName, file->specName);
  }
  // A file about to be created has nothing to back up.
  if (mode != FILE_MODE_READ && file->autoBackup && FMGR_Exists(file->realName)) FILE_Backup(file);
  // FILE_Backup raises when the copy fails, so a file due for a backup is not opened for writing
  // without one.
  return FileAnsiTryOpen(file, mode, format);
}

void FILE_Open(FileObj* file, int mode, int format) {
  if (FILE_TryOpen(file, mode, format)) return;
  switch (file->error) {
    case FILE_ERR_OPEN:
      ERR_Fail(kModule, kErrOpen, file->specName);
    case FILE_ERR_NOT_FOUND:
      ERR_Fail(kModule, kErrNotFound, file->specName);
    case FILE_ERR_OPEN_RESOLVED:
      ERR_Fail(kModule, kErrOpenResolved, ReportName(file));
    case FILE_ERR_DENIED:
      ERR_Fail(kModule, kErrDenied, ReportName(file));
    default:
      FailFromRecord();
  }
}

int FILE_TryCreateOpen(FileObj* file, const FMgrCreateAttr* attr, int format) {
  if (!ClosedFirst(file)) return 0;
  if (!FMGR_TryCreateFile(file->specName, attr)) {
    ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
    // Rewrites the category in place, because the file manager's numbers are not FILE_ERR codes
    // and later readers of the record expect those.
    rec->category = CodeOfFMgr(rec->category);
    file->error = rec->category;
    return 0;
  }
  // Open what was just created, not a file found elsewhere before.
  Replace(&file->realName, file->specName);
  return FILE_TryOpen(file, FILE_MODE_READ_WRITE, format);
}

void FILE_CreateOpen(FileObj* file, const FMgrCreateAttr* attr, int format) {
  if (!ClosedFirst(file)) FailFromRecord();
  FMGR_CreateFile(file->specName, attr);
  Replace(&file->realName, file->specName);
  FILE_Open(file, FILE_MODE_READ_WRITE, format);
}

int FILE_TryClose(FileObj* file) {
  return FileAnsiClose(file);
}

FileObj* FILE_Close(FileObj* file) {
  if (!FILE_TryClose(file)) FailFromRecord();
  return file;
}

int FILE_TryBackup(FileObj* file) {
  if (!file->realName && !FILE_Find(file)) return 0;
  char backup[FNAME_SIZE] = "";
  FNAME_SetStatus(FNAME_STATUS_OK);
  FNAME_MakeBackupName(file->realName, backup);
  if (FNAME_GetStatus() == FNAME_STATUS_TRUNCATED || !backup[0]) {
    // The backup would land under another file's name.
    RecordCall("backup", ENAMETOOLONG, file->realName);
    return 0;
  }
  if (FMGR_TryCopyFile(file->realName, backup)) return 1;
  ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  rec->category = CodeOfFMgr(rec->category);
  return 0;
}

FileObj* FILE_Backup(FileObj* file) {
  if (FILE_TryBackup(file)) return file;
  // Not found gets its own message with the specified name; other failures are told from the
  // record, which FILE_TryBackup has put into FILE_ERR codes.
  if (ERR_GetErrFuncCallPtr()->category == FILE_ERR_NOT_FOUND)
    ERR_Fail(kModule, kErrNotFound, file->specName);
  FailFromRecord();
}

// ---- positioning ----

FileObj* FILE_GotoBeg(FileObj* file) {
  FileAnsiGotoBeg(file);
  file->lineNumber = 0;
  return file;
}

void FILE_GotoEnd(FileObj* file) {
  // A line file is read through to its end so that lineNumber moves along; other formats jump.
  if (file->openFormat == FILE_FORMAT_LINES) {
    while (FILE_ReadLine(file)) {
    }
  } else {
    FileAnsiGotoEnd(file);
  }
}

// Compares with the tracked size, so it is true as soon as the last byte has been read, without
// the failed read that feof needs first.
int FILE_IsAtEnd(FileObj* file) {
  return FileAnsiTell(file) == file->size ? 1 : 0;
}

int64_t FILE_CurBinaryOffset(FileObj* file) {
  return FileAnsiTell(file);
}

// An offset of -1 means the end; other negative offsets raise before any seek.
FileObj* FILE_SeekBinaryTo(FileObj* file, int64_t offset) {
  if (offset == -1) {
    FILE_GotoEnd(file);
  } else if (offset < 0 || !FileAnsiSeekTo(file, offset)) {
    ERR_Fail(kModule, kErrSeek, static_cast<long long>(offset), ReportName(file));
  }
  return file;
}

// Tests the sum before forming it: at position 5, a delta of -8 fails because 5 < 8 and is
// reported as -3. A sum past INT64_MAX is found by subtracting instead of adding.
void FILE_SeekBinaryBy(FileObj* file, int64_t delta) {
  int64_t at = FileAnsiTell(file);
  // Before the start is a failure, never -1 (the end).
  if (delta < 0 ? at < -delta : at > INT64_MAX - delta)
    ERR_Fail(kModule, kErrSeek, static_cast<long long>(delta < 0 ? at + delta : INT64_MAX),
             ReportName(file));
  if (!FileAnsiSeekTo(file, at + delta))
    ERR_Fail(kModule, kErrSeek, static_cast<long long>(at + delta), ReportName(file));
}

// Counts what the character, string, text-line and printf calls moved; the byte and line calls
// leave it alone.
int64_t FILE_CurTextOffset(const FileObj* file) {
  return file->textOffset;
}

int FILE_CurLineNumber(const FileObj* file) {
  return file->lineNumber;
}

// count holds the text offset here and the line number in FILE_QueryLinePos, so a position must go
// back through the matching setter.
FileObj* FILE_QueryTextPos(FileObj* file, FilePos* pos) {
  FileAnsiQueryNatPos(file, &pos->native);
  pos->count = file->textOffset;
  return file;
}

FileObj* FILE_SetTextPos(FileObj* file, const FilePos* pos) {
  FileAnsiSetNatPos(file, &pos->native);
  file->textOffset = pos->count;
  return file;
}

FileObj* FILE_QueryLinePos(FileObj* file, FilePos* pos) {
  FileAnsiQueryNatPos(file, &pos->native);
  pos->count = file->lineNumber;
  return file;
}

FileObj* FILE_SetLinePos(FileObj* file, const FilePos* pos) {
  FileAnsiSetNatPos(file, &pos->native);
  file->lineNumber = int(pos->count);
  return file;
}

// ---- reading and writing ----

int FILE_ReadByte(FileObj* file) {
  int c = getc(file->stream);
  if (c != EOF) return c;
  // EOF stands for both the end and an error, and ferror tells them apart. errno is saved before
  // the flag is cleared, and clearing it keeps a later end of file from being taken for this
  // error.
  if (std::ferror(file->stream)) {
    int errnum = errno;
    std::clearerr(file->stream);
    FailCall("fgetc", errnum);
  }
  EndFailure(file);
  return -1;
}

FileObj* FILE_WriteByte(FileObj* file, int byte) {
  unsigned char b = static_cast<unsigned char>(byte);
  return FILE_WriteNBytes(file, &b, 1);
}

// A short count is a normal result; a read that gets nothing counts as the end. An n of zero or
// less returns 0 without that test.
int FILE_ReadNBytes(FileObj* file, void* buffer, int n) {
  if (n <= 0) return 0;
  int got = FileAnsiRead(file, buffer, n);
  if (got == 0) EndFailure(file);
  return got;
}

FileObj* FILE_WriteNBytes(FileObj* file, const void* data, int n) {
  if (n <= 0) return file;
  FileAnsiWrite(file, data, n);
  RaiseSize(file);
  return file;
}

int FILE_ReadChar(FileObj* file) {
  int c = FILE_ReadByte(file);
  if (c >= 0) ++file->textOffset;
  return c;
}

FileObj* FILE_WriteChar(FileObj* file, int character) {
  char c = static_cast<char>(character);
  return FILE_WriteNChars(file, &c, 1);
}

int FILE_ReadNChars(FileObj* file, void* buffer, int n) {
  int got = FILE_ReadNBytes(file, buffer, n);
  file->textOffset += got;
  return got;
}

FileObj* FILE_WriteNChars(FileObj* file, const void* data, int n) {
  FILE_WriteNBytes(file, data, n);
  if (n > 0) file->textOffset += n;
  return file;
}

// Returns a buffer that the file object owns and that a later call may overwrite or move. Fewer
// than n characters give null, though they have been read and counted in textOffset; an n of zero
// gives an empty string.
const char* FILE_ReadStr(FileObj* file, int n) {
  if (n < 0) n = 0;
  if (file->readBufSize < n + 1) {
    void* grown = std::realloc(file->readBuf, size_t(n) + 1);
    if (!grown) FailCall("realloc", ENOMEM);
    file->readBuf = static_cast<char*>(grown);
    file->readBufSize = n + 1;
  }
  if (n > 0 && FILE_ReadNChars(file, file->readBuf, n) < n) return nullptr;
  file->readBuf[n] = '\0';
  return file->readBuf;
}

FileObj* FILE_WriteStr(FileObj* file, const char* string) {
  return FILE_WriteNChars(file, string, int(std::strlen(string)));
}

const char* FILE_ReadTextLine(FileObj* file) {
  int64_t consumed = 0;
  const char* line = ReadLineInto(file, &consumed);
  if (!line) {
    EndFailure(file);
    return nullptr;
  }
  file->textOffset += consumed;
  return line;
}

// Writing "abc" moves textOffset by 4, the newline included.
FileObj* FILE_WriteTextLine(FileObj* file, const char* string) {
  FILE_WriteStr(file, string);
  return FILE_WriteChar(file, '\n');
}

// The number goes up before the read, so the call that finds the end counts too: after three lines
// and the null that follows, it is 4.
const char* FILE_ReadLine(FileObj* file) {
  ++file->lineNumber;
  const char* line = ReadLineInto(file, nullptr);
  if (!line) EndFailure(file);
  return line;
}

FileObj* FILE_WriteLine(FileObj* file, const char* string) {
  FileAnsiWriteLine(file, string);
  ++file->lineNumber;
  RaiseSize(file);
  return file;
}

FileObj* FILE_Printf(FileObj* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(file->stream, format, args);
  va_end(args);
  if (n < 0) {
    // A failure that left errno at zero is reported as EIO, so the raise does not carry the code
    // for success.
    file->lostErrno = errno ? errno : EIO;
    FailCall("fprintf", file->lostErrno);
  }
  file->textOffset += n;
  RaiseSize(file);
  return file;
}

FileObj* FILE_Flush(FileObj* file) {
  FileAnsiFlush(file);
  return file;
}

void FILE_Truncate(FileObj* file) {
  FileMchTruncate(file);
}
