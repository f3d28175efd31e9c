/* String utilities, numeric conversion and the string-resource handlers.
 *
 * Strings passed in are NUL-terminated and not null unless a function says otherwise, and
 * destinations do not overlap their sources. Only the functions that name a message raise;
 * the case maps and character classes are fixed (the POSIX locale) whatever setlocale says. */
#ifndef ZRCORE_STR_H
#define ZRCORE_STR_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

/* String-resource handlers. Strings returned belong to the handler: callers copy what they keep.
 * A setter given null empties its slot; its client data is neither kept nor passed on. With a
 * slot empty, a request prints "Cannot load string ..." or "Cannot find string ...: no handler"
 * on standard output and returns null. The find forms serve texts a caller can do without. */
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

/* String utilities. Sizes count the bytes of the destination, its NUL included. Bounded
 * operations return 1 when the whole text fitted and 2 when it was cut short; a size below 1
 * writes nothing. Characters are passed as ints and compared as unsigned bytes. The unbounded
 * copies and concatenations write as far as the text goes, so the destination must hold it.
 * Functions returning char* return the destination (or the string changed in place). */
ZR_API int STR_Len(const char* string);
ZR_API char* STR_Cpy(char* destination, const char* source);
ZR_API char* STR_Cat(char* destination, const char* source);
/* A copy in a block of the checked allocator, owned by the caller: free it with PTR_Dispose.
 * Allocation fails as PTR_New does ("Ptr" message 0 under the default procedure). */
ZR_API char* STR_Clone(const char* string);
ZR_API int STR_NCpyGetStatus(char* destination, const char* source, int size);
ZR_API int STR_NCatGetStatus(char* destination, const char* source, int size);
/* Append one byte (a 0 character leaves the text as it was). */
ZR_API char* STR_CharCat(char* string, int character);
ZR_API int STR_CharNCatGetStatus(char* string, int character, int size);

/* Case mapping: only "a" to "z" and "A" to "Z" change; every other byte maps to itself. */
ZR_API char* STR_UpperCpy(char* destination, const char* source);
ZR_API char* STR_LowerCpy(char* destination, const char* source);
ZR_API int STR_UpperNCpy(char* destination, const char* source, int size);
ZR_API int STR_LowerNCpy(char* destination, const char* source, int size);
ZR_API char* STR_UpperCase(char* string);
ZR_API char* STR_LowerCase(char* string);

/* Comparison: -1, 0 or 1 over unsigned bytes; the I forms compare through the upper-case map. */
ZR_API int STR_Cmp(const char* a, const char* b);
ZR_API int STR_NCmp(const char* a, const char* b, int n);
ZR_API int STR_ICmp(const char* a, const char* b);
ZR_API int STR_NICmp(const char* a, const char* b, int n);

/* Search: an index, or -1. A 0 character is never found; an empty pattern is found at 0 in
 * any text but the empty one. */
ZR_API int STR_CharFind(const char* string, int character);
/* mode 1 compares through the upper-case map, any other mode exactly. */
ZR_API int STR_FindSubStrI(const char* string, const char* pattern, int mode);
ZR_API int STR_FindSubStr(const char* string, const char* pattern);
ZR_API int STR_IFindSubStr(const char* string, const char* pattern);
/* Wildcards: "*" any run, "?" one byte, backslash makes the next pattern byte literal. 1 when
 * the whole subject matches, else 0. */
ZR_API int STR_PatMatch(const char* subject, const char* pattern);
ZR_API int STR_IPatMatch(const char* subject, const char* pattern);

/* Double-quoted text with backslash escapes. */
/* The first occurrence of the character outside double quotes, or -1. */
ZR_API int STR_CharQFind(const char* string, int character);
/* The length of the quoted text at the start, both quotes included; the whole length when the
 * closing quote is missing. */
ZR_API int STR_GetQLen(const char* string);
/* Removes the quotes and the escapes of inner quotes, in place. Raises "Str" message 2 (the
 * text) when the closing quote is missing, before anything changes. */
ZR_API char* STR_UnQuote(char* string);
/* Writes the source in quotes, escaping inner quotes; what does not fit is left out, the
 * closing quote kept. */
ZR_API int STR_Quote(const char* source, char* destination, int size);
/* Decodes C escapes (\n, \t, octal, backslash-newline as nothing) into at most size - 2
 * bytes and a NUL. An unknown escape, or a backslash at the end, warns "Str" message 0 (the
 * byte, 0 at the end) and gives the byte itself. */
ZR_API void STR_EscapedToNormal(const char* source, char* destination, int size);
/* The reverse: control bytes with a C escape letter become backslash and letter, into at most
 * size - 2 bytes and a NUL. Returns the source. */
ZR_API const char* STR_NormalToEscaped(const char* source, char* destination, int size);

/* Names and characters. A name starts with a letter or a byte from 0x80 up and goes on with
 * those, digits and "_". */
ZR_API int STR_IsName(const char* string);
/* Copies the source with every byte that cannot be in a name made "_"; 1 when any was, else
 * 0. Raises "Str" message 3 (the source) when it does not start as a name, leaving the
 * destination empty. The destination holds the source's length. */
ZR_API int STR_CvtToName(const char* source, char* destination);
/* The letter "A" to "Z" a character files under: lower case maps up, bytes below "A" to "A",
 * above "Z" (and from 0x80) to "Z". */
ZR_API int STR_CharToAZ(int character);
/* Display width of a text and of one character: one column per byte on this host. */
ZR_API int STR_WWLen(const char* string);
ZR_API int STR_WWCharWidth(int character);

/* The arguments a printf format takes, one letter each, into signature (size bytes, NUL
 * included): i int (also char, short and a '*' width or precision), l long, long long,
 * size_t, ptrdiff_t or intmax_t, d double, D long double, s string, w wide string, p pointer.
 * Returns 1 for a format the library may pass to a format function, 0 (and an empty
 * signature) for one it must not: %n, positional arguments, an unknown conversion, or more
 * arguments than the signature can hold. "%%" takes no argument. Raises nothing. */
ZR_API int STR_FormatArgs(const char* format, char* signature, int size);

/* Numeric conversion. The NoFail forms return 1 and write the output, or return 0 and leave it
 * as it was; the plain forms return the number or raise "Str" message 0 with the text and the
 * range (message 1 with the text for doubles).
 * Int: -32768 to 32767 (hexadecimal 0 to 0x7FFF); UInt: 0 to 65535; Int32: 32 bits signed
 * (hexadecimal 0 to 0x7FFFFFFF); UInt32: 32 bits unsigned. */
ZR_API int STR_StrToIntNoFail(const char* text, int* value);
ZR_API int STR_HexStrToIntNoFail(const char* text, int* value);
ZR_API int STR_StrToInt16NoFail(const char* text, int16_t* value);
ZR_API int STR_HexStrToInt16NoFail(const char* text, int16_t* value);
ZR_API int STR_StrToUIntNoFail(const char* text, unsigned int* value);
ZR_API int STR_HexStrToUIntNoFail(const char* text, unsigned int* value);
ZR_API int STR_StrToUInt16NoFail(const char* text, uint16_t* value);
ZR_API int STR_HexStrToUInt16NoFail(const char* text, uint16_t* value);
ZR_API int STR_StrToInt32NoFail(const char* text, int32_t* value);
ZR_API int STR_HexStrToInt32NoFail(const char* text, int32_t* value);
ZR_API int STR_StrToUInt32NoFail(const char* text, uint32_t* value);
ZR_API int STR_HexStrToUInt32NoFail(const char* text, uint32_t* value);
/* Sets the output to 0 first. */
ZR_API int STR_StrToDoubleNoFail(const char* text, double* value);
ZR_API int STR_StrToInt(const char* text);
ZR_API int STR_HexStrToInt(const char* text);
ZR_API unsigned int STR_StrToUInt(const char* text);
ZR_API unsigned int STR_HexStrToUInt(const char* text);
ZR_API int32_t STR_StrToInt32(const char* text);
ZR_API int32_t STR_HexStrToInt32(const char* text);
ZR_API uint32_t STR_StrToUInt32(const char* text);
ZR_API uint32_t STR_HexStrToUInt32(const char* text);
ZR_API double STR_StrToDouble(const char* text);

/* Number to text, into a buffer large enough for it (12 bytes for the integers; 320 for a
 * double, written as with "%f"); each returns its number. */
ZR_API int STR_IntToStr(int value, char* buffer);
ZR_API unsigned int STR_UIntToStr(unsigned int value, char* buffer);
ZR_API int32_t STR_Int32ToStr(int32_t value, char* buffer);
ZR_API uint32_t STR_UInt32ToStr(uint32_t value, char* buffer);
ZR_API double STR_DoubleToStr(double value, char* buffer);

ZR_END_DECLS

#endif
