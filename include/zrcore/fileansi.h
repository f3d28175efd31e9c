/* The standard-stream driver of file objects: each operation takes the file object first and
 * works on its stream. FILE_ operations call these; they are exported for drivers layered
 * on top. Raises as the FILE_ operation that calls it (file.h). */
#ifndef ZRCORE_FILEANSI_H
#define ZRCORE_FILEANSI_H

#include <stdio.h>

#include <zrcore/file.h>

ZR_BEGIN_DECLS

/* fopen of the resolved name with the stream mode of the mode and format (table below);
 * on success the stream, descriptor, size, mode and format are stored and the object is
 * open. 0 on failure with the last-call record and the error field filled; a directory
 * fails with EISDIR. Never raises.
 *   mode    0    1    2    3     4     5
 *   text    r    w    a    r+    w+    a+
 *   binary  rb   wb   ab   r+b   w+b   a+b */
ZR_API int FileAnsiTryOpen(FileObj* file, int mode, int format);
/* fclose; the object is closed whatever the outcome. 0 with the last-call record filled when
 * the close, or an earlier write, failed. Never raises. */
ZR_API int FileAnsiClose(FileObj* file);
/* fread of up to count bytes; the count read, 0 at the end. Raises "fread". */
ZR_API int FileAnsiRead(FileObj* file, void* buffer, int count);
/* fwrite of all count bytes. Raises "fwrite". */
ZR_API void FileAnsiWrite(FileObj* file, const void* data, int count);
/* A line of any length into the read buffer, its newline replaced by NUL; null at the end.
 * *consumed (may be null) receives the bytes taken from the stream. Raises "getdelim". */
ZR_API char* FileAnsiReadLine(FileObj* file, int64_t* consumed);
/* fputs of the string, then of "\n". Raises "fputs". */
ZR_API void FileAnsiWriteLine(FileObj* file, const char* string);
/* Raises "ftell". */
ZR_API int64_t FileAnsiTell(FileObj* file);
/* Raise "fseek". */
ZR_API void FileAnsiGotoBeg(FileObj* file);
ZR_API void FileAnsiGotoEnd(FileObj* file);
/* 1 when the stream now stands at offset (from the beginning), else 0. Never raises. */
ZR_API int FileAnsiSeekTo(FileObj* file, int64_t offset);
/* Raise "fgetpos" and "fsetpos". */
ZR_API void FileAnsiQueryNatPos(FileObj* file, fpos_t* pos);
ZR_API void FileAnsiSetNatPos(FileObj* file, const fpos_t* pos);
/* Raises "fflush", also when a write had failed before. */
ZR_API void FileAnsiFlush(FileObj* file);

ZR_END_DECLS

#endif
