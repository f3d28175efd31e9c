/* File objects: a portable file name, found along a search path, opened in one of six modes
 * and three formats, read and written as bytes, characters, strings, lines and formatted
 * text, with a binary offset, a text offset and a line number.
 *
 * All input and output goes through the standard-stream driver (fileansi.h). File sizes and
 * offsets (the size, the binary and text offsets, seek targets) are 64 bits wide (int64_t),
 * so files over 2 GB are read, written, positioned and measured correctly; counts of single
 * reads and writes and the line number are ints.
 *
 * Failures raised (module "File", list "Errors"):
 *   0  FILE_Open: error code 1 (the given name)
 *   1  the file was not found (the given name)
 *   2  FILE_Open: error code 3 (the resolved name)
 *   3  FILE_Open: access denied (the resolved name)
 *   5  a seek to an offset failed, a relative seek before the start included (the offset as
 *      long long, then the resolved name)
 *   6  a read reached the end of the file while fail-on-end-of-file is set (the resolved name)
 * Failed stream calls raise "Sys" failure 0 through SYS_FailSysCall with the call's name;
 * failed opens and closes raise ERR_FailFuncCall with the call, its errno and " for file "
 * and the name.
 *
 * Writes are buffered by the stream. Once a write has failed (a full device, say), the file
 * does not hold everything written: the write raises, and every later FILE_Flush and the
 * close fail with the same error, so a loss is never reported as success.
 *
 * Operations that read, write or position require an open file; on a closed one they have no
 * defined behaviour. */
#ifndef ZRCORE_FILE_H
#define ZRCORE_FILE_H

#include <stdio.h>

#include <zrcore/defs.h>
#include <zrcore/fmgr.h>

ZR_BEGIN_DECLS

/* Open modes. */
#define FILE_MODE_READ 0
#define FILE_MODE_WRITE 1 /* truncate or create */
#define FILE_MODE_APPEND 2
#define FILE_MODE_READ_WRITE 3
#define FILE_MODE_READ_TRUNCATE 4
#define FILE_MODE_READ_APPEND 5

/* Open formats. Lines differs from text only in FILE_GotoEnd, which then counts the lines. */
#define FILE_FORMAT_BINARY 0
#define FILE_FORMAT_TEXT 1
#define FILE_FORMAT_LINES 2

/* File error codes: the error field and the category of the last-call record. */
#define FILE_ERR_NONE 0
#define FILE_ERR_OPEN 1 /* set only by callers */
#define FILE_ERR_NOT_FOUND 2
#define FILE_ERR_OPEN_RESOLVED 3 /* set only by callers */
#define FILE_ERR_DENIED 4
#define FILE_ERR_NOT_DIR 5
#define FILE_ERR_NO_SPACE 6
#define FILE_ERR_FMGR5 7
#define FILE_ERR_OTHER 8

/* The file object. Fields in this order; every string is owned by the object. */
typedef struct FileObj {
  char* specName;   /* as given, in any file-name syntax */
  char* realName;   /* where it was found or opened, current syntax; null until then */
  char* searchPath; /* ':'-separated directories; null: the default search path */
  char* readBuf;    /* lines and strings read point here until the next such read */
  int readBufSize;
  int64_t size; /* the length as this object knows it */
  int openMode;
  int openFormat;
  int autoBackup;
  int failIfNotFound;
  int failOnEof;
  int isOpen;
  int descriptor; /* -1 when closed */
  FILE* stream;   /* null when closed */
  intptr_t clientData;
  int64_t textOffset; /* characters read and written by the character, string, line ops */
  int lineNumber;
  int error; /* FILE_ERR_* of the last failed search or open */
  /* The library's own, after the described fields: */
  int lostErrno;   /* errno of a failed write not yet closed */
  char* streamBuf; /* the stream's buffer for a regular file */
} FileObj;

/* A text or line position: the stream's position, then the text offset or line number. */
typedef struct FilePos {
  fpos_t native;
  int64_t count;
} FilePos;

/* ---- The object and its settings ---- */

/* A closed object; the name is copied. Owned by the caller: FILE_Dispose. */
ZR_API FileObj* FILE_New(const char* specName);
/* Closes an open file, then frees the object and its strings. A failed close raises as
 * FILE_Close after everything is freed. A null object does nothing. */
ZR_API void FILE_Dispose(FileObj* file);
/* The getters give the object's own strings (null where unset). The setters copy. */
ZR_API const char* FILE_GetSpecName(const FileObj* file);
ZR_API FileObj* FILE_SetSpecName(FileObj* file, const char* name);
ZR_API const char* FILE_GetRealName(const FileObj* file);
/* Null makes the next open search again. */
ZR_API FileObj* FILE_SetRealName(FileObj* file, const char* name);
ZR_API const char* FILE_GetSearchPath(const FileObj* file);
ZR_API FileObj* FILE_SetSearchPath(FileObj* file, const char* path);
ZR_API int FILE_GetAutoBackup(const FileObj* file);
ZR_API FileObj* FILE_SetAutoBackup(FileObj* file, int flag);
ZR_API int FILE_GetFailIfNotFound(const FileObj* file);
ZR_API FileObj* FILE_SetFailIfNotFound(FileObj* file, int flag);
ZR_API int FILE_GetFailOnEof(const FileObj* file);
ZR_API FileObj* FILE_SetFailOnEof(FileObj* file, int flag);
ZR_API intptr_t FILE_GetClientData(const FileObj* file);
ZR_API FileObj* FILE_SetClientData(FileObj* file, intptr_t data);
/* ref[0] is the descriptor, ref[1] the stream (FILE*). */
ZR_API FileObj* FILE_QueryNatRef(FileObj* file, intptr_t ref[2]);
ZR_API FileObj* FILE_SetNatRef(FileObj* file, const intptr_t ref[2]);
ZR_API int FILE_GetError(const FileObj* file);
ZR_API FileObj* FILE_SetError(FileObj* file, int code);
ZR_API int FILE_GetOpenMode(const FileObj* file);
ZR_API int FILE_GetOpenFormat(const FileObj* file);
ZR_API int FILE_IsOpen(const FileObj* file);
ZR_API int64_t FILE_CurSize(const FileObj* file);
/* Open in mode 0, 3, 4 or 5. */
ZR_API int FILE_IsOpenRead(const FileObj* file);
/* Open in modes 1 to 5. */
ZR_API int FILE_IsOpenWrite(const FileObj* file);

/* The default search path: the translation (SYS_Translate) of a variable name, by default the
 * first of ZR_PATH, KVT_PATH, WBQ_DATA that has one, else ZR_PATH. Name and path are chosen
 * on first use and kept until set. The texts are the module's; the setters copy and return
 * their argument, and null makes the next use choose again. */
ZR_API const char* FILE_GetDefSearchPathName(void);
ZR_API const char* FILE_SetDefSearchPathName(const char* name);
ZR_API const char* FILE_GetDefSearchPath(void);
ZR_API const char* FILE_SetDefSearchPath(const char* path);

/* ---- Finding, opening, closing, backing up ---- */

/* The given name converted into the current syntax, as it stands, then (unless absolute)
 * merged with each entry of the search path. A merged name that would pass 255 characters,
 * and an entry longer than 254, are not tried. 1 and the resolved name set when found; else
 * 0, error 2, and the last-call record gets category 2 and the candidate. */
ZR_API int FILE_Find(FileObj* file);
/* Searches when no resolved name is set (not found: 0 with fail-if-not-found set, else the
 * given name is used). With auto-backup set and a mode other than 0, an existing file is backed
 * up first (FILE_Backup, which raises). Then opens; on failure the last-call record holds
 * "fopen" (or "fstat"), errno, the name and the code, the error field the code, and the object
 * stays closed. A directory does not open (EISDIR, code 4). An open object is closed first;
 * when that close fails, so does the open. The counters keep their values. */
ZR_API int FILE_TryOpen(FileObj* file, int mode, int format);
/* FILE_TryOpen, raising by the error code: 1 "File" 0, 2 "File" 1, 3 "File" 2, 4 "File" 3,
 * others ERR_FailFuncCall. */
ZR_API void FILE_Open(FileObj* file, int mode, int format);
/* Creates the given name through FMGR_TryCreateFile (an existing file is emptied), makes it
 * the resolved name, then FILE_TryOpen in mode 3. A failed creation gives 0 with the last-call
 * record's category and the error field converted to a file code. */
ZR_API int FILE_TryCreateOpen(FileObj* file, const FMgrCreateAttr* attr, int format);
/* FMGR_CreateFile (raises), then FILE_Open in mode 3. */
ZR_API void FILE_CreateOpen(FileObj* file, const FMgrCreateAttr* attr, int format);
/* Closes the stream. Whatever the outcome the object is closed afterwards (the stream is
 * released even when fclose fails). On failure, or when a write had failed before, gives 0
 * and the last-call record holds "fclose", errno, the resolved name and its code. A closed
 * object gives 1. */
ZR_API int FILE_TryClose(FileObj* file);
/* FILE_TryClose; on failure raises ERR_FailFuncCall as described at the top. */
ZR_API FileObj* FILE_Close(FileObj* file);
/* Copies the file (found first when not resolved yet) to its backup name
 * (FNAME_MakeBackupName) with FMGR_TryCopyFile. 0 on failure: not found is code 2, a failed
 * copy the converted file-manager category. */
ZR_API int FILE_TryBackup(FileObj* file);
/* FILE_TryBackup; raises "File" 1 when not found, else ERR_FailFuncCall. */
ZR_API FileObj* FILE_Backup(FileObj* file);

/* ---- Positioning ---- */

/* Offset 0, line number 0; the text offset stays. Raises "fseek". */
ZR_API FileObj* FILE_GotoBeg(FileObj* file);
/* Lines format: reads lines to the end (the line number counts them; fail-on-end-of-file then
 * raises "File" 6 at the end). Otherwise seeks to the end ("fseek"). */
ZR_API void FILE_GotoEnd(FileObj* file);
ZR_API int FILE_IsAtEnd(FileObj* file);
/* Raises "ftell". */
ZR_API int64_t FILE_CurBinaryOffset(FileObj* file);
/* -1 is FILE_GotoEnd; another negative offset or a failed seek raises "File" 5. */
ZR_API FileObj* FILE_SeekBinaryTo(FileObj* file, int64_t offset);
/* Moves by delta. A target before the start raises "File" 5 and leaves the offset as it was;
 * it never turns into a seek to the end. */
ZR_API void FILE_SeekBinaryBy(FileObj* file, int64_t delta);
ZR_API int64_t FILE_CurTextOffset(const FileObj* file);
ZR_API int FILE_CurLineNumber(const FileObj* file);
/* fgetpos/fsetpos ("fgetpos", "fsetpos") with the text offset or the line number. */
ZR_API FileObj* FILE_QueryTextPos(FileObj* file, FilePos* pos);
ZR_API FileObj* FILE_SetTextPos(FileObj* file, const FilePos* pos);
ZR_API FileObj* FILE_QueryLinePos(FileObj* file, FilePos* pos);
ZR_API FileObj* FILE_SetLinePos(FileObj* file, const FilePos* pos);

/* ---- Reading and writing ----
 * At the end of the file the reads give -1, 0 or null, or raise "File" 6 when fail-on-end-of-
 * file is set. Reads raise "fgetc", "fread" or "getdelim" on errors, writes "fwrite", "fputs"
 * or "fprintf". Writes raise the size to the stream's offset when that is larger. */

ZR_API int FILE_ReadByte(FileObj* file);
ZR_API FileObj* FILE_WriteByte(FileObj* file, int byte);
/* The count read; 0 for n 0 (no end failure then). */
ZR_API int FILE_ReadNBytes(FileObj* file, void* buffer, int n);
ZR_API FileObj* FILE_WriteNBytes(FileObj* file, const void* data, int n);
/* As the byte forms; the text offset counts the characters moved. */
ZR_API int FILE_ReadChar(FileObj* file);
ZR_API FileObj* FILE_WriteChar(FileObj* file, int character);
ZR_API int FILE_ReadNChars(FileObj* file, void* buffer, int n);
ZR_API FileObj* FILE_WriteNChars(FileObj* file, const void* data, int n);
/* n characters as a string in the read buffer; null when fewer were left. */
ZR_API const char* FILE_ReadStr(FileObj* file, int n);
ZR_API FileObj* FILE_WriteStr(FileObj* file, const char* string);
/* A line of any length without its newline, in the read buffer; null at the end. The text
 * offset grows by the bytes consumed (the newline included). */
ZR_API const char* FILE_ReadTextLine(FileObj* file);
/* The string and a newline through FILE_WriteNChars. */
ZR_API FileObj* FILE_WriteTextLine(FileObj* file, const char* string);
/* As FILE_ReadTextLine, but the line number grows by 1 on every call, the last one that gives
 * null included, and the text offset stays. */
ZR_API const char* FILE_ReadLine(FileObj* file);
/* The string and "\n"; the line number grows by 1. */
ZR_API FileObj* FILE_WriteLine(FileObj* file, const char* string);
/* Formatted output of any length; the text offset counts it. */
ZR_API FileObj* FILE_Printf(FileObj* file, const char* format, ...) ZR_PRINTF(2, 3);
/* Raises "fflush", also for an earlier failed write. */
ZR_API FileObj* FILE_Flush(FileObj* file);
/* Flushes, then cuts the file at the current offset (FileMchTruncate); the size becomes the
 * offset. */
ZR_API void FILE_Truncate(FileObj* file);

ZR_END_DECLS

#endif
