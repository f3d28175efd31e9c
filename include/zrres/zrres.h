/* The resource host library: string resources for zrcore programs.
 *
 * Resource files are UTF-8 text:
 *
 *   # comment (to the end of the line, outside quotes)
 *   [Module]                 starts the entries of a module
 *   Name = "text"            a single string
 *   List[3] = "text"         entry 3 of a list
 *   List[] = "text"          the entry after the list's previous one (0 for the first)
 *   "more"                   a line holding only a string continues the previous entry
 *
 * Strings take the escapes \n \t \\ \" and \xHH. The shipped English texts are compiled in;
 * files named zrcore.dat, zrres.dat and zr.dat found in the directories of the data search path
 * (the first of ZR_PATH, KVT_PATH, WBQ_DATA that is set; directories separated by ':') override
 * them entry by entry. */
#ifndef ZRRES_ZRRES_H
#define ZRRES_ZRRES_H

#include <zrcore/zrcore.h>

#if defined(ZRRES_BUILDING)
#define ZRRES_API __attribute__((visibility("default")))
#else
#define ZRRES_API
#endif

ZR_BEGIN_DECLS

/* Installs the library, registers the handlers with the shipped texts, overlays the resource
 * files found along the data search path and declares the resources ready. A malformed file
 * raises a failure that names the file and line. */
ZRRES_API void ZRRES_Install(void);
/* Registers the handlers with the shipped texts only (no files, readiness unchanged). */
ZRRES_API void ZRRES_UseDefaults(void);
/* Overlays one resource file; raises on a file that cannot be read or is malformed. */
ZRRES_API void ZRRES_LoadFile(const char* path);
/* Parses resource text; on a malformed line, raises naming origin and line. */
ZRRES_API void ZRRES_LoadText(const char* text, size_t length, const char* origin);

ZR_END_DECLS

#endif
