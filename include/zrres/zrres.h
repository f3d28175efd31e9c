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
 * them entry by entry.
 *
 * The library uses its message texts as printf formats over the arguments of each raise, so a
 * loaded text must take the same arguments as the built-in text of the same entry (flags,
 * widths and the choice between d, i, u, x, o and c may differ), and a text with no built-in
 * counterpart may use no conversions at all ("%%" for a percent sign). A text that breaks this
 * is refused with a warning "file:line: ..." and the text in force stays. */
#ifndef ZRRES_ZRRES_H
#define ZRRES_ZRRES_H

#include <zrcore/zrcore.h>

#if defined(ZRRES_BUILDING)
#define ZRRES_API __attribute__((visibility("default")))
#else
#define ZRRES_API
#endif

ZR_BEGIN_DECLS

/* Installs the library, registers the handlers with the shipped texts, declares the resources
 * ready and overlays the resource files found along the data search path. A malformed file
 * raises a failure (module "Err", message 0) that names the file and line. */
ZRRES_API void ZRRES_Install(void);
/* Registers the handlers with the shipped texts only (no files, readiness unchanged); they
 * replace any loaded text of the same entry. */
ZRRES_API void ZRRES_UseDefaults(void);
/* Overlays one resource file. Raises "Err" message 0 for a file that cannot be read, is
 * malformed (nothing of it is kept) or cannot be held in memory; warns of each refused text. */
ZRRES_API void ZRRES_LoadFile(const char* path);
/* Parses resource text as ZRRES_LoadFile does; origin (null: "(text)") names it in messages.
 * The text is not kept. */
ZRRES_API void ZRRES_LoadText(const char* text, size_t length, const char* origin);
/* Adds texts compiled into the host as built-in: taken unchecked, they are the counterparts
 * that later loads are checked against. Raises as ZRRES_LoadText. */
ZRRES_API void ZRRES_LoadDefaultText(const char* text, size_t length, const char* origin);

ZR_END_DECLS

#endif
