/* The format engine: dates, times, numbers, booleans, strings and special values written to
 * and read from text under format texts.
 *
 * A format text is at most 254 characters (longer ones are cut); it holds alternatives
 * separated by semicolons outside double quotes. "!" first marks an alternative not used in
 * database mode, "@" first a special value; a quoted stretch is literal text, "*" lets a
 * reader skip unexpected text before the next element, a run of one field letter is a field
 * and any other character is literal. Letters compare without case when reading.
 *
 * Writers compose their text in a work buffer (512 bytes; 256 for numbers) and copy it into
 * the caller's buffer cut to its size less one. Readers return 1 when an alternative matched
 * (the accept flag, FMT_GetCheck, tells whether the text was consumed completely) and 0 when
 * none did; they raise nothing for text that does not match.
 *
 * Readers write into their text: number readers leave the number's characters at its start,
 * ended by a NUL. In check mode a reader may complete a name or a literal over a trailing
 * blank: the text's buffer then needs FMT_COMPLETE_ROOM bytes beyond the text's NUL.
 *
 * Names come from the string resources of module "Fmt": the lists "SMonths", "LMonths",
 * "SDays", "LDays" (Monday first), "AmPm", and the eras "EmpN" (names, newest first, ended by
 * an empty entry) with their first years "EmpY". The module state (modes, accept flag,
 * procedures) is one set of globals: one caller at a time. */
#ifndef ZRCORE_FORMAT_H
#define ZRCORE_FORMAT_H

#include <zrcore/defs.h>
#include <zrcore/dtime.h>

ZR_BEGIN_DECLS

#define FMT_COMPLETE_ROOM 49

/* Called with (null, null, 0) when a new set of completion candidates begins, then once per
 * candidate with the list and entry number. Neither procedure may call the format engine. */
typedef void (*FmtAddProc)(const char* module, const char* list, int entry);
/* Called when completion finds several candidates, with an int holding -2: store the entry
 * number of the candidate to complete with, or leave it. */
typedef void (*FmtChooseProc)(int* choice);

/* Dates and times. Reading a date starts from 1970-01-01 00:00:00; the day is checked against
 * the month and year once every field is read (29 February passes while the year is unknown).
 * The date writer may normalise the record in place (to find a weekday). Era years raise what
 * STR_StrToInt raises when an "EmpY" entry is not a number. */
ZR_API int FMT_Str2Date(char* text, const char* format, CalDate* date);
ZR_API void FMT_Date2Str(CalDate* date, const char* format, char* buffer, int size);
ZR_API int FMT_Str2Time(char* text, const char* format, CalTime* time);
/* May change the record in place: months written from a record with months 0 are taken out
 * of its days. */
ZR_API void FMT_Time2Str(CalTime* time, const char* format, char* buffer, int size);

/* Numbers: the second, fourth ... alternatives are for negative values. */
ZR_API int FMT_Str2Double(char* text, const char* format, double* value);
ZR_API void FMT_Double2Str(const double* value, const char* format, char* buffer, int size);
ZR_API int FMT_Str2Long(char* text, const char* format, long* value);
ZR_API void FMT_Long2Str(long value, const char* format, char* buffer, int size);

/* Booleans: odd alternatives (first, third ...) are true, even ones false. FMT_Bool2Str raises
 * "Fmt" failure 0 with the format when the chosen alternative has none after it. */
ZR_API int FMT_Str2Bool(char* text, const char* format, int* value);
ZR_API void FMT_Bool2Str(int value, const char* format, char* buffer, int size);

/* Strings: the field "s" takes the rest of the text, so string needs room for the text. */
ZR_API int FMT_Str2String(char* text, const char* format, char* string);
ZR_API void FMT_String2Str(const char* string, const char* format, char* buffer, int size);

/* Special values 1 ("@n=") and 0 ("@u="). A malformed special alternative raises "Fmt"
 * failure 0. FMT_Special2Str returns 0 and leaves the buffer when no alternative has the
 * value. */
ZR_API int FMT_Str2Special(char* text, const char* format, int* value);
ZR_API int FMT_Special2Str(int value, const char* format, char* buffer, int size);

/* Modes and the result of the last read. FMT_GetCheck also ends check mode. */
ZR_API void FMT_SetInDB(int flag);
ZR_API void FMT_SetCheckMode(int flag);
ZR_API int FMT_GetCheck(void);
ZR_API void FMT_SetAccept(int flag);
/* Installs proc (null: the default, which does nothing) and stores the one it replaces
 * through old unless old is null. */
ZR_API void FMT_SetAddProc(FmtAddProc proc, FmtAddProc* old);
ZR_API void FMT_SetChooseProc(FmtChooseProc proc, FmtChooseProc* old);

ZR_END_DECLS

#endif
