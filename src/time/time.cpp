// Machine time values: the current time, conversions, comparison and arithmetic.
#include <zrcore/time.h>

#include <sys/time.h>

#include <zrcore/sys.h>

namespace {

// Units per second: the second field of a normalised value runs from 0 to one less than this, and
// the carry and borrow below depend on it.
constexpr int kMicro = 1000000;
constexpr int kFraction = 10000000;

// The two kinds of value differ only in the units of their second field.
template <class V>
int Cmp(const V* a, const V* b, int V::*part) {
  // Seconds decide first, so both values must be normalised: 0 s plus 1500000 microseconds would
  // sort before 1 s.
  if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
  return a->*part == b->*part ? 0 : a->*part < b->*part ? -1 : 1;
}

template <int kUnits, class V>
void Add(V* a, const V* b, int V::*part) {
  a->seconds += b->seconds;
  a->*part += b->*part;
  // One carry is enough, since two normalised parts sum to less than two seconds: 1 s 700000 plus
  // 0 s 600000 gives 2 s 300000.
  if (a->*part > kUnits - 1) {
    ++a->seconds;
    a->*part -= kUnits;
  }
}

template <int kUnits, class V>
void Subtract(V* a, const V* b, int V::*part) {
  a->seconds -= b->seconds;
  a->*part -= b->*part;
  // Borrowing keeps the part non-negative, so a negative result carries its sign in the seconds
  // alone: 1 s 200000 minus 1 s 500000 gives -1 s 700000, which means -0.3 s.
  if (a->*part < 0) {
    --a->seconds;
    a->*part += kUnits;
  }
}

// 32-bit arithmetic that wraps, as the millisecond counters are defined.
inline int WrapMillis(int64_t seconds, int milliseconds) {
  // Unsigned steps make the overflow well defined and keep the low 32 bits; -1 s and 700 ms still
  // give -300.
  return int(uint32_t(uint64_t(seconds) * 1000u + uint64_t(int64_t(milliseconds))));
}

}  // namespace

void TIME_QueryCurMchVal(MchVal* value) {
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) SYS_FailSysCall("gettimeofday");
  value->seconds = int64_t(tv.tv_sec);
  value->microseconds = int(tv.tv_usec);
}

void TIME_QueryCurVal(Val* value) {
  MchVal now;
  TIME_QueryCurMchVal(&now);
  TIME_MchValToVal(&now, value);
}

// The count wraps about every 49.7 days, so it suits differences rather than absolute times.
int TIME_GetCurMillisecs(void) {
  Val now;
  TIME_QueryCurVal(&now);
  return TIME_ValToMillisecs(&now);
}

void TIME_MchValToVal(const MchVal* source, Val* destination) {
  destination->seconds = source->seconds;
  destination->fraction = source->microseconds * 10;
}

void TIME_ValToMchVal(const Val* source, MchVal* destination) {
  destination->seconds = source->seconds;
  // Division drops the last decimal digit, so a round trip through microseconds can lose up to 9
  // units.
  destination->microseconds = source->fraction / 10;
}

int TIME_MchValToMillisecs(const MchVal* value) {
  return WrapMillis(value->seconds, value->microseconds / 1000);
}

void TIME_MillisecsToMchVal(int milliseconds, MchVal* value) {
  // A negative count is read as the upper half of the unsigned range: -1 becomes 4294967 s and
  // 295000 microseconds.
  unsigned int ms = unsigned(milliseconds);
  value->seconds = ms / 1000;
  value->microseconds = int(ms % 1000 * 1000);
}

int TIME_ValToMillisecs(const Val* value) {
  return WrapMillis(value->seconds, value->fraction / 10000);
}

void TIME_MillisecsToVal(int milliseconds, Val* value) {
  unsigned int ms = unsigned(milliseconds);
  value->seconds = ms / 1000;
  value->fraction = int(ms % 1000 * 10000);
}

int TIME_MchValCmp(const MchVal* a, const MchVal* b) {
  return Cmp(a, b, &MchVal::microseconds);
}

int TIME_ValCmp(const Val* a, const Val* b) {
  return Cmp(a, b, &Val::fraction);
}

void TIME_MchValAdd(MchVal* a, const MchVal* b) {
  Add<kMicro>(a, b, &MchVal::microseconds);
}

void TIME_MchValSubtract(MchVal* a, const MchVal* b) {
  Subtract<kMicro>(a, b, &MchVal::microseconds);
}

void TIME_ValAdd(Val* a, const Val* b) {
  Add<kFraction>(a, b, &Val::fraction);
}

void TIME_ValSubtract(Val* a, const Val* b) {
  Subtract<kFraction>(a, b, &Val::fraction);
}

void TIME_MchValSetZero(MchVal* value) {
  value->seconds = 0;
  value->microseconds = 0;
}

int TIME_MchValIsNegative(const MchVal* value) {
  // The seconds settle it for normalised values; the second test catches a negative part set by
  // other means.
  return value->seconds < 0 || (value->seconds == 0 && value->microseconds < 0);
}

void TIME_CopyMchVal(const MchVal* source, MchVal* destination) {
  *destination = *source;
}
