/* Common declarations of every zrcore header. */
#ifndef ZRCORE_DEFS_H
#define ZRCORE_DEFS_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZR_BUILDING_LIBRARY)
#define ZR_API __attribute__((visibility("default")))
#else
#define ZR_API
#endif

#ifdef __cplusplus
#define ZR_BEGIN_DECLS extern "C" {
#define ZR_END_DECLS }
#else
#define ZR_BEGIN_DECLS
#define ZR_END_DECLS
#endif

/* Marks operations that end by a non-local jump or by ending the process. */
#define ZR_NORETURN __attribute__((noreturn))
#define ZR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

#endif
