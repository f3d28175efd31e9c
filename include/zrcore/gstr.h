/* Gap strings: editable texts with a cursor, an alternate position and a change counter, with
 * moves by words and paragraphs, quoted skipping, matching, searching and case changes.
 *
 * The text lies in one block as in a gap buffer (gbuf.h): `before` bytes, a gap of `gap`
 * bytes, `after` bytes; the byte at index i is data[i] when i < before, else data[i + gap].
 * The block grows by the same rule. Callers read the fields directly. The text may hold any
 * bytes and is NUL-terminated only by the conversions, which write the NUL into the gap.
 *
 * Every insertion sets `alt` to the cursor, even an empty one; every change of the text adds
 * 1 to `changes` (a case change adds 1 per byte it alters, a blank removal 1 per byte removed).
 *
 * The off position is the text length. Characters are one byte; the WW forms are the byte
 * forms. Positions, counts and lengths given to changes are not checked: callers keep the
 * cursor within 0 to the text length and extractions within the text. Operations that only
 * read never read outside the text: a character query there gives 0, a match there fails.
 *
 * Settings: `matchCase` 0 compares bytes exactly, any other value compares "a" to "z" equal
 * to "A" to "Z". `quoteChar` opens and closes the stretches that skipping and searching pass
 * over whole, 0 for none; `escapeChar` makes the next byte literal inside them, 0 for none.
 *
 * Allocation failures go through the allocator's failure procedure ("Ptr" message 0 by
 * default). When that procedure returns instead, New operations return null, conversions
 * return null, and an insertion that needed room changes nothing.
 */
#ifndef ZRCORE_GSTR_H
#define ZRCORE_GSTR_H

#include <zrcore/defs.h>
#include <zrcore/vstr.h>

ZR_BEGIN_DECLS

typedef struct GapString {
  char* data;               /* before bytes of text, gap free bytes, after bytes of text */
  int before;               /* text in front of the gap */
  int after;                /* text behind the gap */
  int gap;                  /* free bytes */
  int cursor;               /* 0 to before + after */
  int alt;                  /* the cursor as it was before the last insertion */
  int matchCase;            /* 0 exact, else letters compare without case; initially 0 */
  unsigned char quoteChar;  /* initially 0 (none) */
  unsigned char escapeChar; /* initially backslash */
  int changes;              /* initially 1, grows with each change of the text */
  int huge;                 /* 1 once the block is a huge block */
} GapString;

/* Construction: the caller owns the result and frees it with GSTR_Dispose. NewSetGStr moves
 * the source's gap to its end first. */
ZR_API GapString* GSTR_New(void);
ZR_API GapString* GSTR_NewSetStr(const char* string);
ZR_API GapString* GSTR_NewSetVStr(const VStr* vstr);
ZR_API GapString* GSTR_NewSetGStr(GapString* source);
ZR_API void GSTR_Dispose(GapString* gstr);

/* The whole text (2Str, 2HugeStr) or the stretch from start to end (2SubStr) as a
 * NUL-terminated string inside the block: valid until the next change or gap move. A NUL in
 * the text ends the string early. */
ZR_API char* GSTR_2Str(GapString* gstr);
ZR_API char* GSTR_2HugeStr(GapString* gstr);
ZR_API char* GSTR_2SubStr(GapString* gstr, int start, int end);
/* Copies length bytes from index start and a NUL into destination (length + 1 bytes); the
 * part outside the text is left out. WWQuerySubStr writes nothing. */
ZR_API void GSTR_QuerySubStr(const GapString* gstr, char* destination, int start, int length);
ZR_API void GSTR_WWQuerySubStr(const GapString* gstr, char* destination, int start, int length);

/* Insertions at the cursor, which moves past the text inserted. The GStr forms move the
 * other's gap to its end (InsertSubStr: to index end) and may be given gstr itself. */
ZR_API void GSTR_InsertStr(GapString* gstr, const char* string);
ZR_API void GSTR_InsertChar(GapString* gstr, int character);
ZR_API void GSTR_InsertWWChar(GapString* gstr, int character);
ZR_API void GSTR_InsertVStr(GapString* gstr, const VStr* vstr);
ZR_API void GSTR_InsertGStr(GapString* gstr, GapString* other);
ZR_API void GSTR_InsertSubStr(GapString* gstr, GapString* other, int start, int end);
/* Overwrites the byte at the cursor (nothing when the cursor is off the text); `changes`
 * grows only when the byte differs. ReplaceWWCharStep also advances the cursor and returns
 * the change of the text length, 0. */
ZR_API void GSTR_ReplaceChar(GapString* gstr, int character);
ZR_API int GSTR_ReplaceWWCharStep(GapString* gstr, int character);
/* Removes the text between the cursor and position; the cursor ends at the lower one. */
ZR_API void GSTR_Extract(GapString* gstr, int position);
/* Removes everything after the cursor; Clear first sets the cursor to 0. */
ZR_API void GSTR_Truncate(GapString* gstr);
ZR_API void GSTR_Clear(GapString* gstr);

/* Positions. GotoIndex, GoNext and GoPrev are unchecked; GoLast stays at 0 in an empty text;
 * the Wrap forms go from the off position to 0 and from 0 (or below) to the off position. */
ZR_API int GSTR_Len(const GapString* gstr);
ZR_API int GSTR_IsOff(const GapString* gstr);
ZR_API int GSTR_IsOn(const GapString* gstr);
ZR_API int GSTR_CurIndex(const GapString* gstr);
ZR_API int GSTR_AltIndex(const GapString* gstr);
ZR_API void GSTR_GotoIndex(GapString* gstr, int index);
ZR_API void GSTR_GoFirst(GapString* gstr);
ZR_API void GSTR_GoOff(GapString* gstr);
ZR_API void GSTR_GoLast(GapString* gstr);
ZR_API void GSTR_GoNext(GapString* gstr);
ZR_API void GSTR_GoPrev(GapString* gstr);
ZR_API void GSTR_GoNextWrap(GapString* gstr);
ZR_API void GSTR_GoPrevWrap(GapString* gstr);
/* Exchanges the cursor and the alternate position. */
ZR_API void GSTR_GoAlt(GapString* gstr);

/* Characters, as signed bytes; 0 off the text. The W queries copy the byte at the position
 * and the next one (0 for one off the text) into two bytes. */
ZR_API int GSTR_CurChar(const GapString* gstr);
ZR_API int GSTR_CurWWChar(const GapString* gstr);
ZR_API int GSTR_CharAt(const GapString* gstr, int index);
ZR_API int GSTR_WWCharAt(const GapString* gstr, int index);
ZR_API void GSTR_QueryCurWChar(const GapString* gstr, char* out);
ZR_API void GSTR_QueryWCharAt(const GapString* gstr, int index, char* out);
/* Character counts and byte indexes coincide for one-byte characters. */
ZR_API int GSTR_NthToIndex(const GapString* gstr, int n);
ZR_API int GSTR_IndexToNth(const GapString* gstr, int index);
ZR_API void GSTR_GoToNth(GapString* gstr, int n);
ZR_API int GSTR_GetN(const GapString* gstr);
ZR_API int GSTR_WWCharWidthAt(const GapString* gstr, int index);
ZR_API int GSTR_HasWide(const GapString* gstr);
ZR_API int GSTR_IsCurWide(const GapString* gstr);

/* Settings; the characters are read and stored as their low byte. */
ZR_API int GSTR_2QuoteChar(const GapString* gstr);
ZR_API void GSTR_SetQuoteChar(GapString* gstr, int character);
ZR_API int GSTR_2EscapeChar(const GapString* gstr);
ZR_API void GSTR_SetEscapeChar(GapString* gstr, int character);
ZR_API int GSTR_2MatchCase(const GapString* gstr);
ZR_API void GSTR_SetMatchCase(GapString* gstr, int matchCase);

/* Word and paragraph moves. Separators are tab, newline and !(),./:;?[\]{}; a blank is a
 * space; every other byte is a word character; a paragraph ends at a newline. A backward
 * move from 0 starts over from the off position, which reads as a blank. */
ZR_API void GSTR_GoPrevWordBeg(GapString* gstr);
ZR_API void GSTR_GoPrevWordEnd(GapString* gstr);
ZR_API void GSTR_GoNextWordBeg(GapString* gstr);
ZR_API void GSTR_GoNextWordEnd(GapString* gstr);
ZR_API void GSTR_GoWordBeg(GapString* gstr);
ZR_API void GSTR_GoWordEnd(GapString* gstr);
ZR_API void GSTR_GoPrevPrgBeg(GapString* gstr);
ZR_API void GSTR_GoPrevPrgEnd(GapString* gstr);
ZR_API void GSTR_GoNextPrgBeg(GapString* gstr);
ZR_API void GSTR_GoNextPrgEnd(GapString* gstr);
/* On a quote, forwards: just after the closing quote (escaped quotes do not close), or the off
 * position when there is none; backwards: on the byte before the previous quote that does not
 * follow the escape character, or the off position. Elsewhere one byte on or back. */
ZR_API void GSTR_GoNextSkipQuoted(GapString* gstr);
ZR_API void GSTR_GoPrevSkipQuoted(GapString* gstr);

/* Matches at the cursor under matchCase; the cursor stays, and on a match `alt` is the
 * position after it. An empty string matches anywhere from 0 to the off position. */
ZR_API int GSTR_MatchesChar(GapString* gstr, int character);
ZR_API int GSTR_MatchesStr(GapString* gstr, const char* string);
ZR_API int GSTR_MatchesWStr(GapString* gstr, const char* string);
/* Moves the other's gap to its end; other may be gstr itself. */
ZR_API int GSTR_MatchesGStr(GapString* gstr, GapString* other);

/* Searches from the cursor (included) forwards or backwards, passing quoted stretches whole:
 * the cursor ends on the first match, with `alt` after it, and the result is 1; or at the off
 * position, `alt` unchanged, and the result is 0. A search from the off position finds
 * nothing but the empty string. */
ZR_API int GSTR_SearchCharForward(GapString* gstr, int character);
ZR_API int GSTR_SearchCharBackward(GapString* gstr, int character);
ZR_API int GSTR_SearchStrForward(GapString* gstr, const char* string);
ZR_API int GSTR_SearchStrBackward(GapString* gstr, const char* string);
ZR_API int GSTR_SearchWStrForward(GapString* gstr, const char* string);
ZR_API int GSTR_SearchWStrBackward(GapString* gstr, const char* string);
ZR_API int GSTR_SearchGStrForward(GapString* gstr, GapString* other);
ZR_API int GSTR_SearchGStrBackward(GapString* gstr, GapString* other);

/* Letters from index from to to - 1 (limited to the text) made upper or lower case. */
ZR_API void GSTR_UpCaseSub(GapString* gstr, int from, int to);
ZR_API void GSTR_DownCaseSub(GapString* gstr, int from, int to);
ZR_API void GSTR_UpCase(GapString* gstr);
ZR_API void GSTR_DownCase(GapString* gstr);
/* Removes space, tab, newline, vertical tab, form feed and carriage return; the cursor ends
 * at the off position. */
ZR_API void GSTR_RemoveBlanks(GapString* gstr);
/* Replaces each "$(" name ")" by the value of the environment variable, from the end of the
 * text back; a reference without ")" stays, quoted stretches are passed over. An unset
 * variable raises "Sys" message 0 with "getenv"; the references after it are replaced
 * already. The cursor ends at the off position. */
ZR_API void GSTR_ReplaceEnvVars(GapString* gstr);

ZR_END_DECLS

#endif
