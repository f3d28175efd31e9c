/* Value strings: NUL-terminated texts in dynamic arrays of bytes (length counts the NUL). */
#ifndef ZRCORE_VSTR_H
#define ZRCORE_VSTR_H

#include <zrcore/array.h>

ZR_BEGIN_DECLS

typedef Array VStr;

ZR_API VStr* VSTR_New(void);
ZR_API VStr* VSTR_NewSetStr(const char* text);
ZR_API VStr* VSTR_Clone(const VStr* vstr);
ZR_API void VSTR_Dispose(VStr* vstr);
ZR_API char* VSTR_GetStr(const VStr* vstr);
ZR_API int VSTR_GetLen(const VStr* vstr);
/* Null, and the value string unchanged, when the room cannot be had under a failure procedure
 * that returns null. */
ZR_API VStr* VSTR_SetStr(VStr* vstr, const char* text);
ZR_API VStr* VSTR_StrCat(VStr* vstr, const char* text);
ZR_API void VSTR_Truncate(VStr* vstr, int n);
/* Null for null, and null (nothing left behind) when a copy cannot be had under a failure
 * procedure that returns null; when the allocator raises, the copies made so far are freed. */
ZR_API Array* VSTR_ArrayClone(const Array* array);
ZR_API Array* VSTR_ArrayReset(Array* array);
ZR_API Array* VSTR_ArrayDispose(Array* array);

ZR_END_DECLS

#endif
