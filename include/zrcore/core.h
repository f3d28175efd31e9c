/* Library installation, the load count and the version texts. */
#ifndef ZRCORE_CORE_H
#define ZRCORE_CORE_H

#include <zrcore/defs.h>
#include <zrcore/err.h>

ZR_BEGIN_DECLS

ZR_API void CORE_LibInstall(void);
ZR_API void CORE_LibLoadInit(void);
ZR_API void CORE_LibExit(void);
ZR_API const char* CORE_VersionStr(void);
ZR_API const char* CORE_VersionShortStr(void);

ZR_END_DECLS

#endif
