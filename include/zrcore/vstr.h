/* Value strings: NUL-terminated texts in dynamic arrays of bytes (length counts the NUL). */
#ifndef ZRCORE_VSTR_H
#define ZRCORE_VSTR_H

#include <zrcore/array.h>

ZR_BEGIN_DECLS

typedef Array VStr;

/* A value string is an array of bytes whose len counts the text and its NUL; the text is never
 * longer than INT_MAX - 1 bytes. The creator owns it (New, NewSetStr, Clone) and frees it with
 * VSTR_Dispose. Growth follows the arrays' rule and their allocation failures: "Ptr" message 0
 * or 1 under the default failure procedure, raised before the value string changes; with a
 * failure procedure that returns null, New forms return null and a setter leaves the text as
 * it was. Text arguments are not null and may lie inside the value string itself. */

/* The empty text. */
ZR_API VStr* VSTR_New(void);
ZR_API VStr* VSTR_NewSetStr(const char* text);
ZR_API VStr* VSTR_Clone(const VStr* vstr);
ZR_API void VSTR_Dispose(VStr* vstr);
/* The text, owned by the value string: valid until it next changes or is disposed of. */
ZR_API char* VSTR_GetStr(const VStr* vstr);
/* The text's length without the NUL. */
ZR_API int VSTR_GetLen(const VStr* vstr);
/* Replace or append to the text; each returns its value string. */
ZR_API VStr* VSTR_SetStr(VStr* vstr, const char* text);
ZR_API VStr* VSTR_StrCat(VStr* vstr, const char* text);
/* Cuts the text to n bytes; n from 0 to VSTR_GetLen, unchecked. The room is kept. */
ZR_API void VSTR_Truncate(VStr* vstr, int n);
/* Arrays of value strings, which they own: a deep copy (null for null); disposal of every
 * value string, leaving the array empty, or with the array too. Each returns its argument
 * (null for null); after VSTR_ArrayDispose that pointer is no longer valid. */
ZR_API Array* VSTR_ArrayClone(const Array* array);
ZR_API Array* VSTR_ArrayReset(Array* array);
ZR_API Array* VSTR_ArrayDispose(Array* array);

ZR_END_DECLS

#endif
