/* Persistent dictionaries: a sorted map from byte-string keys to byte-string data in one paged
 * file, with a cursor, a text form and a verifier.
 *
 * Keys are NUL-terminated strings of 1 to 127 bytes, ordered as unsigned bytes (a proper
 * prefix sorts first); data are 0 to 32767 bytes. The file is made of 38-byte blocks, every
 * field big-endian, and at most 32767 blocks; two runs of the same operations give the same
 * file byte for byte.
 *
 * Failures are raised, never returned (module "Dict", "Errors" list, numbers below). A key or
 * datum outside the bounds, or an insertion that could pass the block limit, is refused before
 * anything changes. The cursor operations (Cur*, DICT_GoNext, DICT_GoPrev) need the cursor on
 * an entry (DICT_IsOn) and raise Dict 7 otherwise. A damaged file raises Dict 8 naming the file
 * whenever the damage is met (at open, or when a page is read); nothing is written on its
 * account. Failures of the file itself (not found, short write) are those of the named file.
 *
 * The writer of a file holds an exclusive advisory lock (flock) on it from DICT_Create or
 * DICT_Open(writable) to DICT_Close, a reader a shared one; a conflicting open raises Dict 9
 * at once instead of waiting. Each reader and writer, in one process too, uses its own object.
 *
 * Changes live in the object's page buffers until DICT_Flush or DICT_Close writes them back;
 * DICT_Dispose neither flushes nor closes.
 */
#ifndef ZRCORE_DICT_H
#define ZRCORE_DICT_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct Dict Dict;

/* Dict errors. */
enum {
  DICT_ERR_MAGIC = 0,         /* "Invalid magic number" */
  DICT_ERR_VERSION = 1,       /* "Invalid version number" */
  DICT_ERR_NOT_FOUND = 2,     /* key %s not found (DICT_Find) */
  DICT_ERR_PRESENT = 3,       /* key %s already present (DICT_AddNew, DICT_TextLoad) */
  DICT_ERR_KEY_SIZE = 4,      /* a key of %d bytes: empty or longer than 127 */
  DICT_ERR_DATA_SIZE = 5,     /* %d data bytes: negative or more than 32767 */
  DICT_ERR_FULL = 6,          /* the file would pass 32767 blocks */
  DICT_ERR_NO_ENTRY = 7,      /* a cursor operation with the cursor on no entry */
  DICT_ERR_DAMAGED = 8,       /* file %s is damaged: %s */
  DICT_ERR_LOCKED = 9,        /* file %s is locked by another user */
  DICT_ERR_NOT_OPEN = 10,     /* the dictionary is not open */
  DICT_ERR_READ_ONLY = 11,    /* a change to a dictionary opened for reading */
  DICT_ERR_TEXT_EOL = 12,     /* text form: eol expected at line %d near %s */
  DICT_ERR_TEXT_QUOTE = 13,   /* text form: error line %d near %s (no opening quote) */
  DICT_ERR_TEXT_EOF = 14,     /* text form: unexpected end of file (inside a string) */
  DICT_ERR_TEXT_ESCAPE = 15,  /* text form: invalid escape sequence %s at line %d */
  DICT_ERR_TEXT_KEY_ZERO = 16 /* text form: a key with a zero byte at line %d */
};

/* A new object for the file name (the name is copied); nothing is opened. The caller owns it
 * and ends it with DICT_Dispose. */
ZR_API Dict* DICT_New(const char* fileName);
/* Frees the object and every buffer it holds, without flushing: DICT_Close first. */
ZR_API void DICT_Dispose(Dict* dict);

/* Creates or empties the file (no search of the data path) and starts an empty dictionary;
 * nothing is written before the first flush. Raises Dict 9 when another object holds the file. */
ZR_API void DICT_Create(Dict* dict);
/* Opens an existing file, for writing when writable is non-zero; a relative name is searched
 * along the data path. Raises Dict 0 or 1 on a wrong magic number or version, Dict 8 when the
 * header is damaged, Dict 9 on a lock conflict. */
ZR_API void DICT_Open(Dict* dict, int writable);
/* Writes back the modified header, map head and pages. Nothing on a closed object. */
ZR_API void DICT_Flush(Dict* dict);
/* Flushes, closes the file (and its lock) and frees the page buffers; the object can be
 * opened again. Nothing on a closed object. */
ZR_API void DICT_Close(Dict* dict);

/* 1 when the key is present, else 0; places the cursor on the key or where it belongs. */
ZR_API int DICT_Lookup(Dict* dict, const char* key);
/* DICT_Lookup; raises Dict 2 with the key when it is absent. */
ZR_API void DICT_Find(Dict* dict, const char* key);
/* The length of the longest key that is a prefix of text (0 when none), cursor on that key. */
ZR_API int DICT_LookupPrefix(Dict* dict, const char* text);

/* Inserts the key at the cursor left by a DICT_Lookup of the same key that returned 0. The
 * cursor stays on the new entry unless a page split moved entries; place it again (lookup or
 * Go) before the next cursor operation in doubt. */
ZR_API void DICT_CurAdd(Dict* dict, const char* key, const void* data, int length);
/* Inserts the key, or replaces its data when present and data is not null. */
ZR_API void DICT_Add(Dict* dict, const char* key, const void* data, int length);
/* Inserts the key; raises Dict 3 with the key when it is present. */
ZR_API void DICT_AddNew(Dict* dict, const char* key, const void* data, int length);
/* Replaces the data of the cursor entry. When the page cannot hold the new data the entry is
 * removed and inserted again, and the cursor must be placed again. */
ZR_API void DICT_CurSetData(Dict* dict, const void* data, int length);
/* The data of the cursor entry in a new block of the checked allocator that the caller frees
 * with PTR_Dispose; length 0 gives a null pointer. */
ZR_API void DICT_CurQueryData(Dict* dict, unsigned char** data, int* length);
/* The key of the cursor entry, NUL-terminated, into a buffer of at least 128 bytes. */
ZR_API void DICT_CurQueryKey(Dict* dict, char* buffer);
/* Removes the cursor entry; the cursor then stands on the entry that followed it. */
ZR_API void DICT_CurRemove(Dict* dict);

/* Cursor moves over the keys in order. DICT_GoFirst and DICT_GoLast on an empty dictionary
 * leave DICT_IsOn false; DICT_GoNext past the last key and DICT_GoPrev before the first do too. */
ZR_API void DICT_GoFirst(Dict* dict);
ZR_API void DICT_GoNext(Dict* dict);
ZR_API void DICT_GoLast(Dict* dict);
ZR_API void DICT_GoPrev(Dict* dict);
/* 1 when the cursor is on an entry. */
ZR_API int DICT_IsOn(Dict* dict);
/* Keys added minus keys removed through this object since DICT_New (not stored in the file). */
ZR_API int DICT_GetLen(Dict* dict);
/* Prints the statistics report on the standard output. */
ZR_API void DICT_StatsPrint(Dict* dict);
/* The page transfers of this object since DICT_New: reads and writes of single header or
 * map-head blocks and of whole pages. */
ZR_API void DICT_QueryIOCounts(Dict* dict, int* reads, int* writes);

/* Writes every entry, in key order, as a line of the text form into a file that is created or
 * emptied. The file is closed whatever fails. */
ZR_API void DICT_TextSave(Dict* dict, const char* fileName);
/* Adds the entries of a text form (searched along the data path when the name is relative)
 * with DICT_AddNew; raises Dict 12 to 15 on a malformed text, Dict 3 on a repeated key. The
 * entries before a failure stay. The file is closed whatever fails. */
ZR_API void DICT_TextLoad(Dict* dict, const char* fileName);
/* Writes bytes as the inside of a text-form string (escapes, no quotes) into buffer, NUL
 * terminated; returns the length written, or the length needed (without the NUL) when that is
 * capacity or more, in which case the buffer holds nothing useful. Four times the length plus
 * one is always enough. */
ZR_API int DICT_TextEscape(const void* data, int length, char* buffer, int capacity);

/* Checks every invariant of a dictionary file image: 1 when sound, else 0 with the first
 * violation written into message (capacity bytes, NUL-terminated). Never raises. */
ZR_API int DICT_CheckImage(const unsigned char* image, long size, char* message, int capacity);
/* DICT_CheckImage of the named file, read under a shared lock (no search of the data path). A
 * file that cannot be read or is locked for writing is a violation too. Never raises. */
ZR_API int DICT_CheckFile(const char* fileName, char* message, int capacity);

ZR_END_DECLS

#endif
