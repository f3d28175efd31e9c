// Named files: the record, the search along the data path, descriptor reads, writes, seeks.
#include <zrcore/nfile.h>

#include <zrcore/ptr.h>
#include <zrcore/str.h>
#include <zrcore/sys.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "files/nfile_internal.h"

using namespace zr::nfile;

namespace {

// Size of the stack buffer in NFILE_Printf, terminator included, so one call writes at most 1023
// characters.
constexpr int kPrintfSize = 1024;
// One read or write call moves at most this much, below the kernel's own cap.
constexpr int64_t kChunkMax = int64_t(1) << 30;

// ---- the data path variable ----

char* pathVar = nullptr;
size_t pathVarRoom = 0;
const char* defaultPathVar = nullptr;

// Picks the first of the three names for which SYS_Translate finds something, or ZR_PATH when none
// has a value. The choice is made once and kept, so later changes to the environment do not alter
// it.
const char* DefaultPathVar() {
  if (!defaultPathVar) {
    defaultPathVar = "ZR_PATH";
    for (const char* name : {"ZR_PATH", "KVT_PATH", "WBQ_DATA"})
      if (SYS_Translate(name)) {
        defaultPathVar = name;
        break;
      }
  }
  return defaultPathVar;
}

// Copies the name into the buffer, growing it when needed; false when it cannot grow.
bool PutPathVar(const char* name) {
  size_t need = std::strlen(name) + 1;
  if (need > pathVarRoom) {
    size_t room = std::max<size_t>(need, 16);
    char* grown = static_cast<char*>(std::realloc(pathVar, room));
    // A failed realloc leaves the old block alone, so the previous name and its room stay valid.
    if (!grown) return false;
    pathVar = grown;
    pathVarRoom = room;
  }
  std::memcpy(pathVar, name, need);
  return true;
}

// ---- opening ----

// The errno and path of the last candidate that did not open, for the failure report.
int lastOpenErrno = 0;
char lastCandidate[kNameMax + 1];

// Tries one path and, on success, fills in the stream and descriptor. A path refused by
// ChooseStreamMode is recorded as ENOENT, so callers see one kind of failure.
bool TryCandidate(NFile* nf, const char* path) {
  char mode[4];
  FILE* stream = nullptr;
  if (!ChooseStreamMode(nf, path, mode))
    errno = ENOENT;
  else
    stream = std::fopen(path, mode);
  if (!stream) {
    // Saved at once, since the copy below could change errno.
    lastOpenErrno = errno;
    STR_NCpyGetStatus(lastCandidate, path, sizeof lastCandidate);
    return false;
  }
  nf->stream = stream;
  // The descriptor belongs to the stream: fclose releases both, so it must not be closed
  // separately.
  nf->descriptor = fileno(stream);
  if (nf->recFormat != 0) NFileRecAnalyze(nf);
  return true;
}

// Keeps the callName pointer itself but copies the text, so callName must outlive the record; a
// string literal does.
void PutLastCall(const char* callName, int errnum, const char* text) {
  ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  rec->errnum = errnum;
  rec->callName = callName;
  STR_NCpyGetStatus(rec->text, text, sizeof rec->text);
}

// ---- bounded text building ----

struct Out {
  char* buffer;
  int capacity;
  int length = 0;
  void Put(char c) {
    // One byte is held back for the terminator: with capacity 4, three characters are stored and
    // the rest are dropped.
    if (length + 1 < capacity) buffer[length++] = c;
  }
  void Put(const char* text) {
    while (*text) Put(*text++);
  }
};

}  // namespace

namespace zr::nfile {

namespace {

// Moves count bytes with read or write, going on after short transfers and interruptions.
template <class Byte, class Call>
int64_t TransferFully(int fd, Byte* buffer, int64_t count, Call call) {
  // Returns the bytes moved, which is below count only when a call moved nothing, as read does at
  // end of file. An error gives -1 even if earlier chunks went through, with errno left for the
  // caller.
  int64_t done = 0;
  while (done < count) {
    ssize_t n = call(fd, buffer + done, size_t(std::min(count - done, kChunkMax)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

int64_t ReadFully(int fd, void* buffer, int64_t count) {
  return TransferFully(fd, static_cast<char*>(buffer), count, read);
}

int64_t WriteFully(int fd, const void* data, int64_t count) {
  return TransferFully(fd, static_cast<const char*>(data), count, write);
}

}  // namespace zr::nfile

// ---- the record ----

NFile* NFILE_New(const char* name) {
  NFILE_CONTEXT(fr, kCtxNew, nullptr);
  auto* nf = static_cast<NFile*>(PTR_New(sizeof(NFile)));
  nf->name = VSTR_NewSetStr(name);
  // A descriptor of -1 marks a record that is not open; NFILE_IsOpened and NFILE_Dispose test for
  // it.
  nf->descriptor = -1;
  nf->clientWord2 = 1;
  LeaveContext(&fr);
  return nf;
}

void NFILE_Dispose(NFile* nf) {
  if (!nf) return;
  NFILE_CONTEXT(fr, kCtxDispose, nullptr);
  int failed = 0;
  // The error is only noted here, so the name and record are freed even when fclose fails. It goes
  // back into errno before the report because the freeing may have changed it.
  if (nf->descriptor >= 0 && nf->stream && std::fclose(nf->stream) != 0) failed = errno;
  VSTR_Dispose(nf->name);
  PTR_Dispose(nf);
  if (failed) {
    errno = failed;
    SYS_FailSysCall("fclose");
  }
  LeaveContext(&fr);
}

const char* NFILE_GetName(const NFile* nf) {
  return VSTR_GetStr(nf->name);
}

NFile* NFILE_2Name(NFile* nf, char* buffer, int size) {
  NFILE_CONTEXT(fr, kCtx2Name, nullptr);
  if (size > 0) STR_NCpyGetStatus(buffer, VSTR_GetStr(nf->name), size);
  LeaveContext(&fr);
  return nf;
}

NFile* NFILE_SetName(NFile* nf, const char* name) {
  NFILE_CONTEXT(fr, kCtxSetName, nullptr);
  VSTR_SetStr(nf->name, name);
  LeaveContext(&fr);
  return nf;
}

// The buffer is filled on first use. If that allocation fails, the static default name is
// returned, so the result is not null. A later NFILE_SetPathVar may move the buffer, so don't hold
// on to the pointer.
const char* NFILE_GetPathVar(void) {
  if (!pathVar && !PutPathVar(DefaultPathVar())) return DefaultPathVar();
  return pathVar;
}

// A null name selects the default again. A result of 0 means memory ran out and the earlier
// setting still holds.
int NFILE_SetPathVar(const char* name) {
  return PutPathVar(name ? name : DefaultPathVar()) ? 1 : 0;
}

// ---- opening and closing ----

int NFilePathOpenNoFail(NFile* nf) {
  const char* name = VSTR_GetStr(nf->name);
  if (TryCandidate(nf, name)) return 1;
  // Only a relative name that is not being created is searched for. With the path "/a:/b", the
  // name x.dat is tried as x.dat, /a/x.dat and /b/x.dat, and the first that opens wins.
  if (nf->create == 1 || name[0] == '/') return 0;
  const char* path = std::getenv(NFILE_GetPathVar());
  // An unset path variable raises an error here instead of returning 0.
  if (!path) ERR_Fail(kModule, kErrNoPathVar);
  size_t nameLength = std::strlen(name);
  for (const char* entry = path;;) {
    const char* colon = std::strchr(entry, ':');
    size_t length = colon ? size_t(colon - entry) : std::strlen(entry);
    // A candidate cut to fit would name some other file: it is not tried.
    if (length + 1 + nameLength <= size_t(kNameMax)) {
      char candidate[kNameMax + 1];
      std::memcpy(candidate, entry, length);
      candidate[length] = '/';
      std::memcpy(candidate + length + 1, name, nameLength + 1);
      if (TryCandidate(nf, candidate)) return 1;
    }
    if (!colon) return 0;
    entry = colon + 1;
  }
}

// Turns a failed search into an error. At least one candidate was tried, so lastOpenErrno and
// lastCandidate describe this call; after a search they tell of the last path tried, not of each
// one.
void NFilePathOpen(NFile* nf) {
  if (NFilePathOpenNoFail(nf)) return;
  const char* name = VSTR_GetStr(nf->name);
  char reason[kNameMax + 1];
  SYS_QueryErrMsg(lastOpenErrno, reason, sizeof reason);
  PutLastCall("fopen", lastOpenErrno, lastCandidate);
  if (nf->create == 1) ERR_Fail(kModule, kErrCreate, name, reason);
  if (name[0] == '/') ERR_Fail(kModule, kErrAbsolute, name, reason);
  ERR_Fail(kModule, kErrNotFound, name);
}

void NFILE_Open(NFile* nf) {
  NFILE_CONTEXT(fr, kCtxOpen, nf);
  // The backup must come first, while the file is still as it was before this open.
  if (nf->backup == 1) NFILE_Backup(nf);
  NFilePathOpen(nf);
  LeaveContext(&fr);
}

NFile* NFILE_Close(NFile* nf) {
  NFILE_CONTEXT(fr, kCtxClose, nf);
  int rc = nf->stream ? std::fclose(nf->stream) : 0;
  // Both fields are reset before the result is checked, so a failed close still leaves the record
  // closed and NFILE_Dispose won't close the stream again.
  nf->stream = nullptr;
  nf->descriptor = -1;
  if (rc != 0) SYS_FailSysCall("fclose");
  LeaveContext(&fr);
  return nf;
}

NFile* NFILE_Flush(NFile* nf) {
  if (std::fflush(nf->stream) != 0) SYS_FailSysCall("fflush");
  return nf;
}

int NFILE_IsOpened(const NFile* nf) {
  NFILE_CONTEXT(fr, kCtxIsOpened, nf);
  int opened = nf->descriptor >= 0 ? 1 : 0;
  LeaveContext(&fr);
  return opened;
}

// ---- reading and writing ----

namespace {

// Reads up to size bytes and zeroes what end of file left unfilled: with 30 bytes remaining and
// size 100, it returns 30 and clears bytes 30 to 99. It relies on SYS_FailSysCall not returning,
// as n would be -1 in the memset.
int64_t ReadZeroFilled(NFile* nf, void* buffer, int64_t size) {
  if (size <= 0) return 0;
  int64_t n = ReadFully(nf->descriptor, buffer, size);
  if (n < 0) SYS_FailSysCall("read");
  std::memset(static_cast<char*>(buffer) + n, 0, size_t(size - n));
  return n;
}

void WriteAll(NFile* nf, const void* data, int64_t length) {
  if (length <= 0) return;
  int64_t n = WriteFully(nf->descriptor, data, length);
  if (n < 0) SYS_FailSysCall("write");
  if (n < length) ERR_Fail(kModule, kErrShortWrite);
}

off_t Seek(NFile* nf, off_t offset, int whence) {
  off_t at = lseek(nf->descriptor, offset, whence);
  if (at < 0) SYS_FailSysCall("lseek");
  return at;
}

}  // namespace

int NFILE_Read(NFile* nf, void* buffer, int size) {
  NFILE_CONTEXT(fr, kCtxRead, nf);
  int n = int(ReadZeroFilled(nf, buffer, size));
  LeaveContext(&fr);
  return n;
}

int64_t NFILE_HugeRead(NFile* nf, void* buffer, int64_t size) {
  NFILE_CONTEXT(fr, kCtxHugeRead, nf);
  int64_t n = ReadZeroFilled(nf, buffer, size);
  LeaveContext(&fr);
  return n;
}

// Reads through the stream, unlike NFILE_Read, which uses the descriptor. Stdio may read ahead, so
// the descriptor's offset can lie beyond the returned line. The newline is kept if it fits, and 0
// is returned at end of file.
int NFILE_LineRead(NFile* nf, char* buffer, int size) {
  if (size <= 0) return 0;
  NFILE_CONTEXT(fr, kCtxRead, nf);
  int n = 0;
  if (std::fgets(buffer, size, nf->stream)) {
    n = int(std::strlen(buffer));
  } else if (std::ferror(nf->stream)) {
    std::clearerr(nf->stream);
    SYS_FailSysCall("fgets");
  }
  std::memset(buffer + n, 0, size_t(size - n));
  LeaveContext(&fr);
  return n;
}

NFile* NFILE_Write(NFile* nf, const void* data, int length) {
  NFILE_CONTEXT(fr, kCtxWrite, nf);
  WriteAll(nf, data, length);
  LeaveContext(&fr);
  return nf;
}

NFile* NFILE_HugeWrite(NFile* nf, const void* data, int64_t length) {
  NFILE_CONTEXT(fr, kCtxHugeWrite, nf);
  WriteAll(nf, data, length);
  LeaveContext(&fr);
  return nf;
}

NFile* NFILE_Printf(NFile* nf, const char* format, ...) {
  char text[kPrintfSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the full length it wanted, or a negative value on error. The clamp turns
  // 2000 into 1023, the characters really in the buffer, and an error into 0, which writes
  // nothing.
  NFILE_Write(nf, text, std::clamp(n, 0, kPrintfSize - 1));
  return NFILE_Flush(nf);
}

void NFILE_SeekTo(NFile* nf, int64_t offset) {
  NFILE_CONTEXT(fr, kCtxSeek, nf);
  // Offset -1 means the end of the file. Taking it out first also keeps the comparison below
  // sound, since lseek's own failure value of -1 can then never equal the requested offset.
  if (offset == -1) {
    Seek(nf, 0, SEEK_END);
  } else if (lseek(nf->descriptor, off_t(offset), SEEK_SET) != off_t(offset)) {
    ERR_Fail(kModule, kErrSeek, static_cast<long long>(offset));
  }
  LeaveContext(&fr);
}

void NFILE_SeekBy(NFile* nf, int64_t delta) {
  NFILE_CONTEXT(fr, kCtxSeek, nf);
  Seek(nf, off_t(delta), SEEK_CUR);
  LeaveContext(&fr);
}

int64_t NFILE_Tell(NFile* nf) {
  NFILE_CONTEXT(fr, kCtxTell, nf);
  int64_t at = Seek(nf, 0, SEEK_CUR);
  LeaveContext(&fr);
  return at;
}

// Finds the length by seeking to the end and then returning to the saved position, so the file
// must be seekable.
int64_t NFILE_GetLen(NFile* nf) {
  NFILE_CONTEXT(fr, kCtxRead, nf);
  off_t at = Seek(nf, 0, SEEK_CUR);
  int64_t length = Seek(nf, 0, SEEK_END);
  Seek(nf, at, SEEK_SET);
  LeaveContext(&fr);
  return length;
}

// ---- names ----

NFile* NFileGenBackupName(NFile* nf, char* buffer) {
  // The copy is limited to kNameMax to leave room for the tilde, so the caller's buffer needs
  // kNameMax + 1 bytes.
  STR_NCpyGetStatus(buffer, VSTR_GetStr(nf->name), kNameMax);
  std::strcat(buffer, "~");
  return nf;
}

const char* NFILE_Remove(const char* name) {
  if (unlink(name) != 0) SYS_FailSysCall("unlink");
  return name;
}

// Expands the message for a frame whose argument is an NFile or null. For a file a.dat, "%s is
// 100%% full" becomes "a.dat is 100% full"; a second %s is copied as it stands.
void FileErrFormat(ErrFrame* frame, char* buffer, int capacity) {
  if (capacity <= 0) return;
  char text[kNameMax + 1];
  ERR_LoadMsg(frame, text, sizeof text);
  char name[kNameMax];
  const auto* nf = reinterpret_cast<const NFile*>(frame->argument);
  STR_NCpyGetStatus(name, nf ? VSTR_GetStr(nf->name) : "(null)", sizeof name);
  // The text is a resource: only its first %s is filled, and %% gives %, so that a stray
  // directive can never read an argument that is not there.
  Out out{buffer, capacity};
  bool named = false;
  for (const char* at = text; *at; ++at) {
    if (at[0] == '%' && at[1] == 's' && !named) {
      out.Put(name);
      named = true;
      ++at;
    } else if (at[0] == '%' && at[1] == '%') {
      out.Put('%');
      ++at;
    } else {
      out.Put(*at);
    }
  }
  // Put keeps length below capacity, so the terminator fits even when the text was cut.
  buffer[out.length] = '\0';
}
