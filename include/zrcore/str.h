/* String utilities, numeric conversion and the string-resource handlers. */
#ifndef ZRCORE_STR_H
#define ZRCORE_STR_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

/* String-resource handlers. Strings returned belong to the handler. */
typedef const char* (*StrRProc)(const char* module, const char* name);
typedef const char* (*StrLProc)(const char* module, const char* list, int index);

ZR_API void STR_SetStrRLoadProcDS(StrRProc proc, void* clientData);
ZR_API void STR_SetStrLLoadProcDS(StrLProc proc, void* clientData);
ZR_API void STR_SetStrRFindProcDS(StrRProc proc, void* clientData);
ZR_API void STR_SetStrLFindProcDS(StrLProc proc, void* clientData);
ZR_API const char* STR_LoadStr(const char* module, const char* name);
ZR_API const char* STR_LoadNthStr(const char* module, const char* list, int index);
ZR_API const char* STR_FindStr(const char* module, const char* name);
ZR_API const char* STR_FindNthStr(const char* module, const char* list, int index);

/* String utilities. */
ZR_API int STR_Cmp(const char* a, const char* b);
ZR_API int STR_ICmp(const char* a, const char* b);
ZR_API int STR_NCpyGetStatus(char* destination, const char* source, int size);

ZR_END_DECLS

#endif
