/* Hash tables: one-word keys mapped to one-word values, separate chaining.
 *
 * Keys and values are stored as given; the table never copies or frees what they point to.
 * New entries go to the head of their chain, so of two entries with equal keys the newer one
 * hides the older from lookups; growing the bucket array keeps that order. Entries come from a
 * fragment pool owned by the table and keep their address until they are removed, the table is
 * reset or disposed of.
 *
 * An initial bucket count below 1 is taken as 1, a negative maximum load as 0, and growth never
 * shrinks the table.
 *
 * Allocation failures are the checked allocator's (by default a raise of "Ptr" 0). An
 * operation that fails gives back what it had taken and leaves the table as it was; under a
 * failure procedure that returns null it returns null, as noted below. A growth that cannot
 * get its bucket array is skipped: the entry is still added to the longer chains. */
#ifndef ZRCORE_HASH_H
#define ZRCORE_HASH_H

#include <zrcore/array.h>
#include <zrcore/pool.h>

ZR_BEGIN_DECLS

/* Non-zero when the two keys are equal. */
typedef int (*HashCompareProc)(intptr_t a, intptr_t b);
/* A bucket index, 0 <= index < bucketCount. */
typedef int (*HashHashProc)(intptr_t key, int bucketCount);

typedef struct HashInfo {
  HashCompareProc compareProc; /* default HASH_DefComparePtr */
  HashHashProc hashProc;       /* default HASH_DefHashPtr */
  int initCount;               /* buckets at creation and after HASH_Reset; default 11 */
  int maxLoad;                 /* entries / buckets allowed before an addition grows; 5 */
  int growth;                  /* percentage a growth adds to the bucket count; 100 */
} HashInfo;

typedef struct HashEntry HashEntry;
struct HashEntry {
  intptr_t key;
  intptr_t value;
  HashEntry* next; /* next of the chain */
  HashEntry* prev; /* previous of the chain, null for its head */
};

typedef struct HashTable {
  HashInfo info;
  int entryCount;
  int bucketCount;
  HashEntry** buckets;          /* chain heads */
  Pool* pool;                   /* the entries */
  unsigned long long modMagic_; /* private: reduces a hash modulo bucketCount */
  unsigned long long* summary_; /* private: a word per bucket, after the chain heads */
} HashTable;

typedef struct HashStats {
  int bucketCount;
  int entryCount;
  Array* counts; /* null, or an array of int that receives each bucket's chain length */
} HashStats;

/* Returns 1 to go on; any other result stops the walk and becomes its result. */
typedef int (*HashPerfProc)(HashTable* table, intptr_t key, intptr_t value, intptr_t clientData);

ZR_API HashInfo* HASH_QueryDefInfo(HashInfo* info);
/* Null when the allocator's failure procedure returns null. */
ZR_API HashTable* HASH_New(const HashInfo* info);
ZR_API HashTable* HASH_NewForInt(void);
ZR_API HashTable* HASH_NewForPtr(void);
/* Keys are NUL-terminated strings, stored by pointer. */
ZR_API HashTable* HASH_NewForStr(void);
ZR_API HashTable* HASH_QueryInfo(const HashTable* table, HashInfo* info);
ZR_API void HASH_Dispose(HashTable* table);
/* Back to the initial bucket count, every entry returned. When the new bucket array cannot be
 * had the table is emptied in its old one; when the allocator raises it is left as it was. */
ZR_API void HASH_Reset(HashTable* table);

/* Lookups call the compare procedure as (entry's key, searched key); HASH_Extract calls it as
 * (searched key, entry's key). Absent keys give 0 (or null) and a value of 0. */
ZR_API int HASH_Lookup(const HashTable* table, intptr_t key, intptr_t* value);
ZR_API HashEntry* HASH_GetEntry(const HashTable* table, intptr_t key);
/* Always adds, even when an equal key is present. The adding operations give null (HASH_Insert
 * instead of the table) when no entry could be had; the table is then unchanged. */
ZR_API HashEntry* HASH_AddGetEntry(HashTable* table, intptr_t key, intptr_t value);
/* Replaces the value of an equal entry, or adds one. */
ZR_API HashEntry* HASH_InsertGetEntry(HashTable* table, intptr_t key, intptr_t value);
ZR_API HashTable* HASH_Insert(HashTable* table, intptr_t key, intptr_t value);
ZR_API int HASH_Extract(HashTable* table, intptr_t key, intptr_t* value);
ZR_API void HASH_RemoveEntry(HashTable* table, HashEntry* entry);
ZR_API intptr_t HASH_EntryGetKey(const HashEntry* entry);
ZR_API intptr_t HASH_EntryGetValue(const HashEntry* entry);

/* Buckets in index order, each chain from its head; the procedure must not add or remove. */
ZR_API int HASH_Perf(HashTable* table, HashPerfProc proc, intptr_t clientData);
/* Null, with the counts array untouched, when that array cannot grow to the bucket count. */
ZR_API HashTable* HASH_QueryStats(const HashTable* table, HashStats* stats);

/* The default hash over bytes taken as signed chars: the int's 4 bytes, the pointer's 8 bytes,
 * most significant first, or the string's characters; reduced modulo the bucket count. */
ZR_API int HASH_DefHashInt(intptr_t key, int bucketCount);
ZR_API int HASH_DefHashPtr(intptr_t key, int bucketCount);
ZR_API int HASH_DefHashStr(intptr_t key, int bucketCount);
/* Int keys compare as ints (their low 32 bits), pointers as pointers, strings by STR_Cmp. */
ZR_API int HASH_DefCompareInt(intptr_t a, intptr_t b);
ZR_API int HASH_DefComparePtr(intptr_t a, intptr_t b);
ZR_API int HASH_DefCompareStr(intptr_t a, intptr_t b);

ZR_END_DECLS

#endif
