/* Lexical escape filter: hands a 7-bit lexical analyser the bytes of a source, with every byte
 * that has the high bit set, and DEL (0x7F) itself, replaced by five characters: DEL, "b",
 * "a" + low four bits, "a" + high four bits, DEL (0xE9 gives DEL "bjo" DEL, DEL gives DEL "bph"
 * DEL). Characters can be pushed back in reverse order, any number of steps into a sequence.
 * One filter per process. */
#ifndef ZRCORE_STRTRANS_H
#define ZRCORE_STRTRANS_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

#define STR_LEX_ESCAPE 0x7F

/* The next source byte, 0 at the end. */
typedef int (*StrLexSourceProc)(void);
/* Takes a byte back into the source. */
typedef void (*StrLexPushBackProc)(int byte);

ZR_API void STR_LexInit(StrLexSourceProc source, StrLexPushBackProc pushBack);
/* The next character for the analyser. */
ZR_API int STR_LexGet(void);
/* Undoes the last STR_LexGet that returned ch; returns ch. */
ZR_API int STR_LexUnGet(int ch);
/* Replaces the escape sequences of the text by their bytes, in place; a sequence cut short
 * ends the text there. Returns the text. */
ZR_API char* STR_LexDecode(char* text);

ZR_END_DECLS

#endif
