/* Host services: name translation, user and directories, searches, timer, system errors. */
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
ZR_API const char* SYS_Translate(const char* name);
ZR_API const char* SYS_DefTranslate(const char* name);
ZR_API void SYS_RegisterTranslateCBack(SysTranslateProc proc, int atFront);
ZR_API void SYS_TranslateInit(void);
ZR_API void SYS_TranslateExit(void);
ZR_API void SYS_QueryErrMsg(int errnum, char* buffer, int capacity);
ZR_API ZR_NORETURN void SYS_FailSysCall(const char* callName);

/* User and directories. Directory names end with "/". */
ZR_API void SYS_QueryUserName(char* buffer, int capacity);
ZR_API void SYS_QueryHomeDir(char* buffer, int capacity);
/* At least SYS_NAME_SIZE bytes; "./" when the working directory cannot be given in them. */
ZR_API void SYS_QueryDirName(char* buffer);
ZR_API void SYS_FileName2DevDirFile(const char* path, char* device, char* directory, char* file);
ZR_API void SYS_FileName2FullDirFile(const char* path, char* directory, char* file);
ZR_API void SYS_Dir2ParentDir(const char* directory, char* parent);
ZR_API void SYS_Dir2SubDir(const char* directory, const char* name, char* result);

/* Searches. The handle is a caller's variable, null before the first call. Names go into
 * buffers of SYS_NAME_SIZE bytes; a name too long for one is passed over. Patterns are expanded
 * like the shell's wildcards (*, ? and bracket sets) but never handed to a shell. */
ZR_API int SYS_FindFile(const char* pattern, char* name, void** handle);
ZR_API void SYS_FindFileEnd(void** handle);
ZR_API int SYS_FindSubDir(const char* directory, char* name, void** handle);
ZR_API void SYS_FindSubDirEnd(void** handle);

/* Files. */
ZR_API void SYS_TmpFileName(const char* extension, char* buffer, int capacity);
ZR_API int SYS_IsDir(const char* path);
ZR_API int SYS_IsFileWritable(const char* path);
ZR_API int SYS_IsDirWritable(const char* path);
ZR_API int SYS_IsReadable(const char* path);
ZR_API int SYS_IsRunnable(const char* path);
ZR_API void SYS_CreateDir(const char* path);

/* Processes, timer and host. SYS_Spawn runs its command line through the shell. */
ZR_API void SYS_Spawn(const char* command, intptr_t unused1, intptr_t unused2);
ZR_API void SYS_SetTimer(int milliseconds, SysTimerProc proc, int argument);
ZR_API void SYS_CancelTimer(intptr_t unused);
ZR_API void SYS_QueryHostName(char* buffer, int capacity);
ZR_API void SYS_Pause(intptr_t unused);

ZR_END_DECLS

#endif
