/* Program arguments: the argument count and vector the host hands over, and the list built
 * from them at installation, where every argument "@name" is replaced by the words of the
 * response file name.
 *
 * Response files are found like other named files (as given, then along the data search
 * path) and split at blanks, tabs, line feeds and carriage returns; there is no quoting and
 * words beginning with "@" are kept as they are. A response file that cannot be read raises
 * the named-file failure ("NFile" 0 or 1, or the failed call), or "Args" 0 when it is too
 * large to hold, with a context line naming it; at installation that ends the process.
 *
 * Entries point to the host's strings, into response-file texts kept for the life of the
 * process, or to copies made by ARGS_InsertNth; none is ever freed. */
#ifndef ZRCORE_ARGS_H
#define ZRCORE_ARGS_H

#include <zrcore/array.h>
#include <zrcore/defs.h>

ZR_BEGIN_DECLS

/* Records count and vector (the host's, not copied). After installation the list is built
 * again from them, so earlier edits are lost. */
ZR_API void ARGS_Init(int count, char** vector);
/* Builds the list from the recorded values (run by CORE_LibInstall). */
ZR_API void ArgsInit(void);

/* The list itself: a dynamic array of char*, owned by the module; null before installation. */
ZR_API Array* ARGS_GetAll(void);
/* Element 0, the program's name as the host gave it; null for an empty list. */
ZR_API const char* ARGS_GetExecName(void);
ZR_API int ARGS_GetNum(void);
/* Null for an index outside the list. */
ZR_API const char* ARGS_GetNth(int index);
/* Element 1 and the ones after it, one per call; null past the end. */
ZR_API const char* ARGS_GetFirst(void);
ZR_API const char* ARGS_GetNext(void);
/* The index is not checked: 0 to length - 1. */
ZR_API void ARGS_RemoveNth(int index);
/* Inserts a copy of text; the index is not checked: 0 to the length. */
ZR_API void ARGS_InsertNth(int index, const char* text);
/* The recorded count and vector, unchanged by edits of the list. */
ZR_API int ARGS_GetArgc(void);
ZR_API char** ARGS_GetArgv(void);

ZR_END_DECLS

#endif
