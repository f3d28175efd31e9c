/* Machine time values: seconds and microseconds, or seconds and 100-nanosecond units.
 *
 * The seconds fields are 64 bits wide, so that the current time and timers due after January
 * 2038 stay right; the microsecond and fraction fields are ints. Arithmetic carries at most one
 * second, so operands are expected normalised. */
#ifndef ZRCORE_TIME_H
#define ZRCORE_TIME_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct MchVal {
  int64_t seconds;
  int microseconds; /* 0 to 999999 when normalised */
} MchVal;

typedef struct Val {
  int64_t seconds;
  int fraction; /* units of 100 ns: 0 to 9999999 when normalised */
} Val;

/* Seconds since 1970-01-01 00:00 UTC; a failing system call raises the system-call failure
 * for "gettimeofday" (SYS_FailSysCall). */
ZR_API void TIME_QueryCurMchVal(MchVal* value);
ZR_API void TIME_QueryCurVal(Val* value);
/* Milliseconds in 32-bit arithmetic that wraps around: only differences between nearby
 * readings mean anything. The same holds for the two ToMillisecs conversions. */
ZR_API int TIME_GetCurMillisecs(void);
ZR_API void TIME_MchValToVal(const MchVal* source, Val* destination);
ZR_API void TIME_ValToMchVal(const Val* source, MchVal* destination);
ZR_API int TIME_MchValToMillisecs(const MchVal* value);
/* The milliseconds are taken as unsigned. */
ZR_API void TIME_MillisecsToMchVal(int milliseconds, MchVal* value);
ZR_API int TIME_ValToMillisecs(const Val* value);
/* The milliseconds are taken as unsigned. */
ZR_API void TIME_MillisecsToVal(int milliseconds, Val* value);
ZR_API int TIME_MchValCmp(const MchVal* a, const MchVal* b);
ZR_API int TIME_ValCmp(const Val* a, const Val* b);
/* a = a + b and a = a - b. */
ZR_API void TIME_MchValAdd(MchVal* a, const MchVal* b);
ZR_API void TIME_MchValSubtract(MchVal* a, const MchVal* b);
ZR_API void TIME_ValAdd(Val* a, const Val* b);
ZR_API void TIME_ValSubtract(Val* a, const Val* b);
ZR_API void TIME_MchValSetZero(MchVal* value);
ZR_API int TIME_MchValIsNegative(const MchVal* value);
ZR_API void TIME_CopyMchVal(const MchVal* source, MchVal* destination);

ZR_END_DECLS

#endif
