/* Host services: name translation, user and directories, searches, timer, system errors. */
#ifndef ZRCORE_SYS_H
#define ZRCORE_SYS_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef const char* (*SysTranslateProc)(const char* name);

ZR_API void SYS_Init(void);
ZR_API const char* SYS_Translate(const char* name);
ZR_API const char* SYS_DefTranslate(const char* name);
ZR_API void SYS_RegisterTranslateCBack(SysTranslateProc proc, int atFront);
ZR_API void SYS_TranslateInit(void);
ZR_API void SYS_TranslateExit(void);
ZR_API void SYS_QueryErrMsg(int errnum, char* buffer, int capacity);
ZR_API ZR_NORETURN void SYS_FailSysCall(const char* callName);

ZR_END_DECLS

#endif
