/* Host services: name translation, user and directories, searches, timer, system errors.
 *
 * Failed system calls raise "Sys" message 0 with the call's name and the system's error text
 * (SYS_FailSysCall). Buffers without a capacity argument hold SYS_NAME_SIZE bytes; outputs
 * may be the caller's input buffer. Paths and names are not null. */
#ifndef ZRCORE_SYS_H
#define ZRCORE_SYS_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef const char* (*SysTranslateProc)(const char* name);
typedef void (*SysTimerProc)(int argument);

/* Size of the directory, file and entry name buffers filled without a capacity argument:
 * they receive at most SYS_NAME_SIZE - 1 characters and a NUL. */
#define SYS_NAME_SIZE 255

ZR_API void SYS_Init(void);
/* The first non-null answer of the translation procedures in order, else null; with none
 * registered, the environment's. The text belongs to the procedure that gave it. */
ZR_API const char* SYS_Translate(const char* name);
/* The environment variable's value, or null. */
ZR_API const char* SYS_DefTranslate(const char* name);
/* Adds a procedure first (atFront 1) or last; allocation fails as PTR_New does. */
ZR_API void SYS_RegisterTranslateCBack(SysTranslateProc proc, int atFront);
/* Registers the environment first (run at installation). */
ZR_API void SYS_TranslateInit(void);
/* Releases the list of procedures; translation falls back to the environment. */
ZR_API void SYS_TranslateExit(void);
/* The text of a system error number: "Sys" "UnixErrors" entry 1 to 79, or for any other number
 * entry 0 formatted with it; empty when the resources lack it. At most 254 characters. */
ZR_API void SYS_QueryErrMsg(int errnum, char* buffer, int capacity);
/* Raises "Sys" message 0 with the call's name and the text of errno. */
ZR_API ZR_NORETURN void SYS_FailSysCall(const char* callName);

/* User and directories. Directory names end with "/". */
/* LOGNAME, else USER; raises "Sys" message 1 when neither is set. */
ZR_API void SYS_QueryUserName(char* buffer, int capacity);
/* HOME, else the user database's directory; empty when neither is known. */
ZR_API void SYS_QueryHomeDir(char* buffer, int capacity);
/* At least SYS_NAME_SIZE bytes; "./" when the working directory cannot be given in them. */
ZR_API void SYS_QueryDirName(char* buffer);
/* Split at the last "/": the directory keeps it, the device is empty on this host. The Full
 * form looks for the "/" among the first SYS_NAME_SIZE - 1 characters only. */
ZR_API void SYS_FileName2DevDirFile(const char* path, char* device, char* directory, char* file);
ZR_API void SYS_FileName2FullDirFile(const char* path, char* directory, char* file);
/* The directory above ("../" for a name without one). */
ZR_API void SYS_Dir2ParentDir(const char* directory, char* parent);
/* directory, name and "/" joined, cut to fit. */
ZR_API void SYS_Dir2SubDir(const char* directory, const char* name, char* result);

/* Searches. The handle is a caller's variable, null before the first call. Names go into
 * buffers of SYS_NAME_SIZE bytes; a name too long for one is passed over. Patterns are expanded
 * like the shell's wildcards (*, ? and bracket sets) but never handed to a shell. */
/* 1 and the next file matching the pattern (cut to 220 characters), or 0 when there is no
 * more; raises "Sys" message 0 ("glob") when the expansion fails. The search holds memory until
 * SYS_FindFileEnd, which releases it but leaves the handle as it is: set it to null before a
 * new search. */
ZR_API int SYS_FindFile(const char* pattern, char* name, void** handle);
ZR_API void SYS_FindFileEnd(void** handle);
/* 1 and the name of the next subdirectory of the directory (which ends in "/"; "." and names
 * starting with ".." are left out), or 0; raises "Sys" message 0 ("opendir", "stat").
 * SYS_FindSubDirEnd ends it and empties the handle. */
ZR_API int SYS_FindSubDir(const char* directory, char* name, void** handle);
ZR_API void SYS_FindSubDirEnd(void** handle);

/* Files. */
/* A name for a new file in the temporary directory, with "." and the extension when it is
 * not null; raises "Sys" message 0 ("tempnam"). The file is not created. */
ZR_API void SYS_TmpFileName(const char* extension, char* buffer, int capacity);
/* Access tests, 1 or 0: SYS_IsDir is true for anything that exists at the path. */
ZR_API int SYS_IsDir(const char* path);
ZR_API int SYS_IsFileWritable(const char* path);
ZR_API int SYS_IsDirWritable(const char* path);
ZR_API int SYS_IsReadable(const char* path);
ZR_API int SYS_IsRunnable(const char* path);
/* Creates the directory and any missing parents; a failure is silent. */
ZR_API void SYS_CreateDir(const char* path);

/* Processes, timer and host. SYS_Spawn runs its command line through the shell and raises
 * "Sys" message 0 ("system") when it cannot run or ends with a status other than 0. */
ZR_API void SYS_Spawn(const char* command, intptr_t unused1, intptr_t unused2);
/* One alarm after the time in whole seconds (at least 1), calling proc(argument) from the
 * SIGALRM handler, which replaces the library's own for that signal. Cancelling ignores the
 * signal from then on. */
ZR_API void SYS_SetTimer(int milliseconds, SysTimerProc proc, int argument);
ZR_API void SYS_CancelTimer(intptr_t unused);
/* Raises "Sys" message 0 ("uname"). */
ZR_API void SYS_QueryHostName(char* buffer, int capacity);
ZR_API void SYS_Pause(intptr_t unused);

ZR_END_DECLS

#endif
