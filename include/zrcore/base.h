/* Machine descriptors: the processor, operating system and window system of the build, and
 * two debugging hooks. */
#ifndef ZRCORE_BASE_H
#define ZRCORE_BASE_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

ZR_API const char* MCH_ChipCodeToStr(int code);
ZR_API const char* MCH_ChipStr(void);
ZR_API const char* MCH_OsCodeToStr(int code);
ZR_API const char* MCH_OsStr(void);
ZR_API const char* MCH_WinCodeToStr(int code);
ZR_API const char* MCH_WinStr(void);

ZR_API void DBG_Msg(intptr_t unused1, intptr_t unused2);
ZR_API ZR_NORETURN void DBG_Where(intptr_t unused1, intptr_t unused2);

ZR_END_DECLS

#endif
