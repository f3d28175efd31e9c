// Named-file records: the fixed-length layout measured from the first line, record reads,
// writes and seeks.
#include <zrcore/nfile.h>

#include <zrcore/sys.h>

#include <cstdio>
#include <cstring>

#include "files/nfile_internal.h"

using namespace zr::nfile;

namespace {

// Finds the record layout of a file and then moves through it record by record. For an existing
// fixed-format file, the analysis measures the first line, keeps its length and separator in the
// named file, and seeks back to record 0. Reads and seeks then depend on those two fields, so the
// analysis has to come first.
constexpr int kChunk = 200;
constexpr int kRecLenMax = 32767;

bool IsSeparator(char c) {
  return c == '\n' || c == '\r';
}

int SepLength(const NFile* nf) {
  // The bound matters when the separator fills the whole array and leaves no NUL.
  return int(strnlen(nf->recSep, sizeof nf->recSep));
}

// Measures the first line from the current offset and stores length and separator.
void MeasureFirstLine(NFile* nf) {
  char chunk[kChunk];
  int64_t before = 0;  // bytes before the chunk in hand
  for (;;) {
    int64_t n = ReadFully(nf->descriptor, chunk, kChunk);
    if (n < 0) SYS_FailSysCall("read");
    const char* found = nullptr;
    for (int64_t i = 0; i < n && !found; ++i)
      if (IsSeparator(chunk[i])) found = chunk + i;
    if (!found) {
      if (n < kChunk) ERR_Fail(kModule, kErrNoSeparator);
      before += n;
      // Stops a file without separators from being read to its end. The check after the loop's
      // search is still needed: 32600 bytes pass here, and a separator 199 bytes further on gives
      // 32799.
      if (before > kRecLenMax) ERR_Fail(kModule, kErrRecordTooLong);
      continue;
    }
    int64_t length = before + (found - chunk);
    if (length > kRecLenMax) ERR_Fail(kModule, kErrRecordTooLong);
    char second = 0;
    if (found + 1 < chunk + n) {
      // The second separator byte may lie just past the chunk, hence the extra one-byte read. At
      // the end of the file it stays 0.
      second = found[1];
    } else if (ReadFully(nf->descriptor, &second, 1) < 0) {
      SYS_FailSysCall("read");
    }
    std::memset(nf->recSep, 0, sizeof nf->recSep);
    nf->recSep[0] = *found;
    // "abc\r\n" gives length 3 and a two-byte separator. In "abc\n\n" the repeated byte belongs to
    // an empty second record, so the separator stays one byte.
    if (IsSeparator(second) && second != *found) nf->recSep[1] = second;
    nf->recLen = int16_t(length);
    return;
  }
}

}  // namespace

void NFileRecAnalyze(NFile* nf) {
  if (nf->recFormat == NFILE_REC_NONE) return;
  if (nf->create == 1) {
    std::memset(nf->recSep, 0, sizeof nf->recSep);
    nf->recSep[0] = '\n';
    return;
  }
  if (nf->recFormat != NFILE_REC_FIXED) return;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.messageId = kCtxRecAnalyze;
  fr.formatProc = FileErrFormat;
  fr.argument = reinterpret_cast<intptr_t>(nf);
  ERR_TRY(fr) {
    MeasureFirstLine(nf);
    // Measuring has moved the descriptor past the first line.
    NFILE_RecSeekTo(nf, 0);
  }
  ERR_CATCH(fr) {
    // The open fails: the file it opened goes with it.
    if (nf->stream) std::fclose(nf->stream);
    nf->stream = nullptr;
    // NFILE_Backup takes a descriptor of 0 or more as an open file.
    nf->descriptor = -1;
  }
  ERR_TRACEOUT(fr);
}

int NFILE_RecFixRead(NFile* nf, void* buffer) {
  NFILE_CONTEXT(fr, kCtxRecFixRead, nf);
  ++nf->recNum;
  int result = 0;
  // A tail shorter than a record counts as the end and returns 0.
  if (NFILE_Read(nf, buffer, nf->recLen) >= nf->recLen) {
    int sepLength = SepLength(nf);
    char sep[sizeof nf->recSep];
    int n = NFILE_Read(nf, sep, sepLength);
    // A short separator is accepted, so the last record may lack one.
    if (n == sepLength && std::memcmp(sep, nf->recSep, size_t(sepLength)) != 0)
      ERR_Fail(kModule, kErrBadSeparator, nf->recNum);
    // Empty records end where no separator follows, or reading would never end.
    result = nf->recLen > 0 || n > 0 ? 1 : 0;
  }
  LeaveContext(&fr);
  return result;
}

int NFILE_RecVarReadStr(NFile* nf, char* buffer) {
  NFILE_CONTEXT(fr, kCtxRecVarRead, nf);
  LeaveContext(&fr);
  return 0;
}

void NFILE_RecWrite(NFile* nf, const void* data, int length) {
  NFILE_CONTEXT(fr, kCtxRecWrite, nf);
  NFILE_Write(nf, data, length);
  NFILE_Write(nf, nf->recSep, SepLength(nf));
  LeaveContext(&fr);
}

void NFILE_RecSeekTo(NFile* nf, int n) {
  NFILE_CONTEXT(fr, kCtxRecSeek, nf);
  nf->recNum = n;
  // Widened before multiplying, since record 100000 at 32768 bytes each already exceeds 32 bits.
  NFILE_SeekTo(nf, int64_t(n) * (nf->recLen + SepLength(nf)));
  LeaveContext(&fr);
}

void NFILE_RecSeekBy(NFile* nf, int d) {
  NFILE_CONTEXT(fr, kCtxRecSeek, nf);
  nf->recNum += d;
  // A negative d moves back; the move is relative, so it keeps any offset within a record.
  NFILE_SeekBy(nf, int64_t(d) * (nf->recLen + SepLength(nf)));
  LeaveContext(&fr);
}
