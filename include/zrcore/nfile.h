/* Named files: light file handles for data files, found along a data search path, with
 * optional backups and fixed-length record layouts.
 *
 * The caller creates a record with NFILE_New, assigns the option fields directly, then opens.
 * Reads, writes and seeks go to the descriptor; line reads and flushing go to the stream.
 * Every operation that can fail pushes a context frame of module "NFile" naming the file, so
 * that failure reports show which file and which operation.
 *
 * File sizes and offsets are 64 bits wide (int64_t): files over 2 GB are positioned, measured
 * and read correctly. Ordinary reads and writes take an int count; the Huge forms take int64_t.
 *
 * Failures raised (module "NFile", list "Errors"):
 *   0  a relative name found neither as given nor along the data search path (the name)
 *   1  a name beginning with '/' that could not be opened (the name, the system error text)
 *   2  the data path variable is not set in the environment
 *   3  create is 1 and the name could not be opened (the name, the system error text)
 *   4  fewer bytes were written than asked
 *   5  a seek did not land on the offset asked
 *   6  record analysis: the file ends before its first CR or LF
 *   7  a fixed-length record is followed by something other than the separator (record number)
 *   8  record analysis: the first line is longer than 32767 bytes
 * Failed system calls raise "Sys" failure 0 through SYS_FailSysCall with the call's name.
 * Operations on a named file that is not open have no defined behaviour. */
#ifndef ZRCORE_NFILE_H
#define ZRCORE_NFILE_H

#include <stdio.h>

#include <zrcore/defs.h>
#include <zrcore/err.h>
#include <zrcore/vstr.h>

ZR_BEGIN_DECLS

/* Values of the access field. */
#define NFILE_READ 0
#define NFILE_WRITE 1
#define NFILE_READ_WRITE 2

/* Values of the record-format field. */
#define NFILE_REC_NONE 0
#define NFILE_REC_FIXED 1

/* The named-file record. Callers assign the option fields between opens; the library keeps
 * descriptor, stream, the record fields and the name. Stream modes chosen at open:
 *
 *   access  write kind  mode
 *   0       any         "r"
 *   1       any         no open when create is 0 and the file is missing; else:
 *           0 or 1      "w"
 *           2           "a"
 *           3 or more   "r"
 *   2       0           "w+" when create is 1 and the file is missing, else "r+"
 *           1           "w+" when create is 1, else "r+"
 *           2           no open when create is 0 and the file is missing; else "a+"
 *           3 or more   "r"
 *   other   any         "r"
 * With binary set, 'b' is appended. */
typedef struct NFile {
  VStr* name;      /* owned; a host path */
  int descriptor;  /* -1 when closed */
  int clientWord;  /* 0; not used by the library */
  int access;      /* 0 read, 1 write, 2 read and write */
  int binary;      /* 1 appends 'b' to the stream mode */
  int recFormat;   /* 0 none, 1 fixed-length text records analysed at every open */
  int clientWord2; /* 1; not used by the library */
  int backup;      /* 1: NFILE_Open copies the file to name~ first */
  int create;      /* 1: the file may be created; the data search path is not searched */
  int writeKind;   /* selects the stream mode (table above) */
  char recSep[4];  /* record separator: one or two bytes and a NUL */
  int recNum;      /* current record */
  int16_t recLen;  /* fixed record length, at most 32767 */
  FILE* stream;    /* the standard stream while open, else null */
} NFile;

/* A closed named file for the name (copied). Owned by the caller: NFILE_Dispose. */
ZR_API NFile* NFILE_New(const char* name);
/* Closes the file when open, then frees the name and the record, also when the close fails
 * (which then raises "fclose"). A null record does nothing. */
ZR_API void NFILE_Dispose(NFile* nf);
/* The name's text, owned by the record; valid until the name changes. */
ZR_API const char* NFILE_GetName(const NFile* nf);
/* Copies the name into buffer, cut to size - 1 characters. */
ZR_API NFile* NFILE_2Name(NFile* nf, char* buffer, int size);
ZR_API NFile* NFILE_SetName(NFile* nf, const char* name);

/* The name of the environment variable holding the data search path: by default the first of
 * ZR_PATH, KVT_PATH, WBQ_DATA that has a translation, else ZR_PATH (chosen once per process).
 * The text is owned by the module and changes with NFILE_SetPathVar. */
ZR_API const char* NFILE_GetPathVar(void);
/* Null restores the default and gives 1; 0 when the name cannot be held (the old one stays). */
ZR_API int NFILE_SetPathVar(const char* name);

/* Opens by the search: the name as given; then, unless create is 1 or the name begins with
 * '/', each directory of the data search path (':'-separated) followed by "/" and the name.
 * Candidates that do not fit in 255 characters are not tried. 1 when one opened, 0 when none
 * did. Raises "NFile" 2 when the search reaches a data path variable that is not set, and
 * whatever the record analysis raises (the file is then closed). */
ZR_API int NFilePathOpenNoFail(NFile* nf);
/* NFilePathOpenNoFail; when nothing opened raises "NFile" 3 (create is 1), 1 (absolute name)
 * or 0 (relative name). The last-call record then holds "fopen", errno and the last
 * candidate. */
ZR_API void NFilePathOpen(NFile* nf);
/* NFILE_Backup when the backup field is 1, then NFilePathOpen. */
ZR_API void NFILE_Open(NFile* nf);
/* Closes the stream; the record is closed afterwards even when fclose fails, which then
 * raises "fclose" (buffered data may be lost). */
ZR_API NFile* NFILE_Close(NFile* nf);
/* fflush of the stream; raises "fflush". */
ZR_API NFile* NFILE_Flush(NFile* nf);
ZR_API int NFILE_IsOpened(const NFile* nf);

/* Reads up to size bytes from the descriptor at its offset (short reads are continued until
 * the end of the file); the rest of buffer up to size is zeroed. Gives the count read; 0 when
 * size is 0 or at the end. Raises "read". */
ZR_API int NFILE_Read(NFile* nf, void* buffer, int size);
ZR_API int64_t NFILE_HugeRead(NFile* nf, void* buffer, int64_t size);
/* fgets of at most size - 1 bytes from the stream; the rest of buffer is zeroed. Gives the
 * length read (newline included), 0 at the end of the file. Raises "fgets". */
ZR_API int NFILE_LineRead(NFile* nf, char* buffer, int size);
/* Writes all length bytes to the descriptor. Raises "write", or "NFile" 4 when the device
 * takes no more. Nothing when length is 0. */
ZR_API NFile* NFILE_Write(NFile* nf, const void* data, int length);
ZR_API NFile* NFILE_HugeWrite(NFile* nf, const void* data, int64_t length);
/* Formats into a 1024-byte buffer (longer output is cut), writes it and flushes. */
ZR_API NFile* NFILE_Printf(NFile* nf, const char* format, ...) ZR_PRINTF(2, 3);
/* Offset -1 seeks to the end. Raises "NFile" 5 when the seek lands elsewhere (a negative
 * offset other than -1 included), "lseek" when the end seek fails. */
ZR_API void NFILE_SeekTo(NFile* nf, int64_t offset);
/* Moves by delta from the current offset. Raises "lseek" (a move before the start too). */
ZR_API void NFILE_SeekBy(NFile* nf, int64_t delta);
/* The descriptor's offset. Raises "lseek". */
ZR_API int64_t NFILE_Tell(NFile* nf);
/* The file's length; the offset is left where it was. Raises "lseek". */
ZR_API int64_t NFILE_GetLen(NFile* nf);

/* Writes the first 254 characters of the name and "~" into buffer (256 bytes). */
ZR_API NFile* NFileGenBackupName(NFile* nf, char* buffer);
/* Removes the file (unlink; the name is never interpreted). Raises "unlink". Gives name. */
ZR_API const char* NFILE_Remove(const char* name);
/* The context formatter of named-file frames: the frame's message text with the name of the
 * named file in the frame's argument put in place of its first "%s" (name cut to 254
 * characters, text to 255), within capacity. */
ZR_API void FileErrFormat(ErrFrame* frame, char* buffer, int capacity);

/* Backups and records. */

/* Copies the file to its backup name (NFileGenBackupName), creating or emptying the backup
 * (mode 0666 before the umask). A closed named file is found by the search and read from the
 * start; an open one is read from its offset. A missing file that may be created has nothing
 * to back up. Whatever fails, the read copy and the backup are closed and the named file's
 * options are as they were before the failure passes on. Raises "open", "read", "write",
 * "NFile" 4, and "NFile" 0 or 1 when the file is missing and may not be created. */
ZR_API NFile* NFILE_Backup(NFile* nf);
/* Measures the record length and separator from the first line (record format 1), then
 * seeks to record 0. Create 1 only sets the separator to LF. Raises "NFile" 6 when no CR or LF
 * is found and "NFile" 8 when the first line is longer than 32767 bytes; the file is then
 * closed. */
ZR_API void NFileRecAnalyze(NFile* nf);
/* Adds 1 to the record number and reads recLen bytes into buffer: 0 at the end of the file
 * (fewer than recLen bytes), else 1 after checking the separator that follows (a missing one
 * at the end is accepted). Raises "NFile" 7 with the record number for a wrong separator. */
ZR_API int NFILE_RecFixRead(NFile* nf, void* buffer);
/* Variable-length records are not supported: reads nothing and gives 0. */
ZR_API int NFILE_RecVarReadStr(NFile* nf, char* buffer);
/* Writes the data, then the separator. */
ZR_API void NFILE_RecWrite(NFile* nf, const void* data, int length);
/* Sets the record number to n and seeks to n * (recLen + separator length). */
ZR_API void NFILE_RecSeekTo(NFile* nf, int n);
/* Adds d to the record number and moves by d records. */
ZR_API void NFILE_RecSeekBy(NFile* nf, int d);

ZR_END_DECLS

#endif
