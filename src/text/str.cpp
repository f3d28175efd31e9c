// String utilities, case-insensitive comparison, numeric conversion and the resource slots.
#include <zrcore/str.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <zrcore/err.h>
#include <zrcore/ptr.h>

#include "str_internal.h"

// ---- string-resource handlers ----

namespace {

// The four handler slots; the client data of the setters is not kept.
StrRProc rLoadProc = nullptr;
StrLProc lLoadProc = nullptr;
StrRProc rFindProc = nullptr;
StrLProc lFindProc = nullptr;

const char* NoSingle(const char* verb, const char* module, const char* name) {
  std::printf("Cannot %s string %s.%s: no handler\n", verb, module, name);
  return nullptr;
}

const char* NoNth(const char* verb, const char* module, const char* list, int index) {
  std::printf("Cannot %s string #%d of %s.%s: no handler\n", verb, index, module, list);
  return nullptr;
}

}  // namespace

void STR_SetStrRLoadProcDS(StrRProc proc, void*) {
  rLoadProc = proc;
}
void STR_SetStrLLoadProcDS(StrLProc proc, void*) {
  lLoadProc = proc;
}
void STR_SetStrRFindProcDS(StrRProc proc, void*) {
  rFindProc = proc;
}
void STR_SetStrLFindProcDS(StrLProc proc, void*) {
  lFindProc = proc;
}

const char* STR_LoadStr(const char* module, const char* name) {
  return rLoadProc ? rLoadProc(module, name) : NoSingle("load", module, name);
}

const char* STR_LoadNthStr(const char* module, const char* list, int index) {
  return lLoadProc ? lLoadProc(module, list, index) : NoNth("load", module, list, index);
}

const char* STR_FindStr(const char* module, const char* name) {
  return rFindProc ? rFindProc(module, name) : NoSingle("find", module, name);
}

const char* STR_FindNthStr(const char* module, const char* list, int index) {
  return lFindProc ? lFindProc(module, list, index) : NoNth("find", module, list, index);
}

// ---- string utilities ----

namespace {

using zrstr::ByteTable;
using zrstr::kLower;
using zrstr::kUpper;

// Character classes of the POSIX locale, fixed so that no setlocale() can change them.
enum : unsigned char { kDigit = 1, kLetter = 2, kHexDigit = 4, kSpace = 8 };

constexpr ByteTable MakeClasses() {
  ByteTable t{};
  for (int c = '0'; c <= '9'; ++c) t[c] |= kDigit | kHexDigit;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kLetter;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kLetter;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHexDigit;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHexDigit;
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] |= kSpace;
  return t;
}

constexpr ByteTable kClasses = MakeClasses();

inline bool Is(unsigned char c, unsigned char cls) {
  return (kClasses[c] & cls) != 0;
}
// Names take every byte from 0x80 up as a letter.
inline bool IsNameStart(unsigned char c) {
  return c >= 0x80 || Is(c, kLetter);
}
inline bool IsNameByte(unsigned char c) {
  return IsNameStart(c) || Is(c, kDigit) || c == '_';
}

inline const unsigned char* Bytes(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

// Byte maps for the copy families.
struct Keep {
  static constexpr bool kIdentity = true;
  static unsigned char Map(unsigned char c) { return c; }
};
struct Upper {
  static constexpr bool kIdentity = false;
  static unsigned char Map(unsigned char c) { return kUpper[c]; }
};
struct Lower {
  static constexpr bool kIdentity = false;
  static unsigned char Map(unsigned char c) { return kLower[c]; }
};

template <class M>
void MapBytes(char* destination, const char* source, size_t n) {
  if constexpr (M::kIdentity) {
    std::memcpy(destination, source, n);
  } else {
    for (size_t i = 0; i < n; ++i) destination[i] = static_cast<char>(M::Map(Bytes(source)[i]));
  }
}

template <class M>
char* MapCopy(char* destination, const char* source) {
  MapBytes<M>(destination, source, std::strlen(source) + 1);
  return destination;
}

// Copies what fits of the source with a NUL into size bytes. Without room for the NUL nothing
// is written and the text counts as cut short.
template <class M>
int MapCopyBounded(char* destination, const char* source, int size) {
  if (size < 1) return 2;
  size_t n = strnlen(source, static_cast<size_t>(size));
  int status = 1;
  if (n == static_cast<size_t>(size)) {
    n = static_cast<size_t>(size) - 1;
    status = 2;
  }
  MapBytes<M>(destination, source, n);
  destination[n] = '\0';
  return status;
}

template <class M>
char* MapInPlace(char* string) {
  for (char* p = string; *p; ++p) *p = static_cast<char>(M::Map(static_cast<unsigned char>(*p)));
  return string;
}

inline int Sign(int v) {
  return (v > 0) - (v < 0);
}

// Case-insensitive comparison through the upper-case map. Bounded: the walk stops after n - 1
// equal positions and the bytes there decide.
template <bool kBounded>
int CompareFolded(const char* a, const char* b, int n) {
  const unsigned char* x = Bytes(a);
  const unsigned char* y = Bytes(b);
  if (x == y) return 0;
  int left = n - 1;
  for (;; ++x, ++y) {
    if (kBounded && left-- <= 0) break;
    unsigned ca = *x, cb = *y;
    if (ca == cb) {
      if (ca == 0) return 0;
      continue;
    }
    ca = kUpper[ca];
    cb = kUpper[cb];
    if (ca != cb) return ca > cb ? 1 : -1;
  }
  unsigned ca = kUpper[*x], cb = kUpper[*y];
  return (ca > cb) - (ca < cb);
}

#if defined(__x86_64__) && !defined(ZR_SANITIZED)
#define ZR_STR_VECTOR_ICMP 1
// STR_ICmp a vector at a time: whole vectors are case-folded, so mixed case costs no branch per
// byte. A vector is read only where it cannot cross into the next page, so reading past the NUL
// stays within mapped memory; the sanitizer build uses the byte walk instead.

constexpr int kUndecided = 2;

// From the masks of one vector pair: the result, or kUndecided when the texts agree throughout
// and neither ends there. The order of the first differing bytes is read from the bytes
// themselves, so a vector that decides nothing costs no more than its two masks.
inline int Decide(unsigned same, unsigned stop, const unsigned char* x, const unsigned char* y) {
  if (stop == 0) return kUndecided;
  int first = __builtin_ctz(stop);  // the first byte that differs or ends a
  if (same & (1u << first)) return 0;
  return kUpper[x[first]] > kUpper[y[first]] ? 1 : -1;
}

// Vector constants, each one byte repeated: "a" to "z" shifted to the 26 lowest signed bytes
// (so that one compare finds them) and the case bit.
struct alignas(32) FoldConstants {
  unsigned char shift[32], limit[32], caseBit[32];
};
constexpr FoldConstants MakeFoldConstants() {
  FoldConstants k{};
  for (int i = 0; i < 32; ++i) {
    k.shift[i] = 'a' + 0x80;
    k.limit[i] = 0x80 + 26;
    k.caseBit[i] = 0x20;
  }
  return k;
}
constexpr FoldConstants kFoldConstants = MakeFoldConstants();
// Hides the values from the optimiser, which would otherwise rebuild every vector at every
// call with several instructions instead of reading it from memory.
inline const FoldConstants* FoldTable() {
  const FoldConstants* k = &kFoldConstants;
  asm("" : "+r"(k));
  return k;
}

// One vector of each text.
struct Sse2Ops {
  static constexpr int kWidth = 16;
  using V = __m128i;
  static inline V Get(const unsigned char* p) {
    return _mm_load_si128(reinterpret_cast<const V*>(p));
  }
  static inline V Fold(V v, const FoldConstants* k) {
    V lower = _mm_cmplt_epi8(_mm_sub_epi8(v, Get(k->shift)), Get(k->limit));
    return _mm_sub_epi8(v, _mm_and_si128(lower, Get(k->caseBit)));
  }
  static inline int Step(const unsigned char* x, const unsigned char* y) {
    const FoldConstants* k = FoldTable();
    V fa = Fold(_mm_loadu_si128(reinterpret_cast<const V*>(x)), k);
    V fb = Fold(_mm_loadu_si128(reinterpret_cast<const V*>(y)), k);
    V same = _mm_cmpeq_epi8(fa, fb);
    // min(a, same) is 0 where the bytes differ or a ends.
    V stop = _mm_cmpeq_epi8(_mm_min_epu8(fa, same), _mm_setzero_si128());
    return Decide(_mm_movemask_epi8(same), _mm_movemask_epi8(stop), x, y);
  }
};

struct Avx2Ops {
  static constexpr int kWidth = 32;
  using V = __m256i;
  [[gnu::target("avx2")]] static inline V Get(const unsigned char* p) {
    return _mm256_load_si256(reinterpret_cast<const V*>(p));
  }
  [[gnu::target("avx2")]] static inline V Fold(V v, const FoldConstants* k) {
    V lower = _mm256_cmpgt_epi8(Get(k->limit), _mm256_sub_epi8(v, Get(k->shift)));
    return _mm256_sub_epi8(v, _mm256_and_si256(lower, Get(k->caseBit)));
  }
  [[gnu::target("avx2")]] static inline int Step(const unsigned char* x, const unsigned char* y) {
    const FoldConstants* k = FoldTable();
    V fa = Fold(_mm256_loadu_si256(reinterpret_cast<const V*>(x)), k);
    V fb = Fold(_mm256_loadu_si256(reinterpret_cast<const V*>(y)), k);
    V same = _mm256_cmpeq_epi8(fa, fb);
    V stop = _mm256_cmpeq_epi8(_mm256_min_epu8(fa, same), _mm256_setzero_si256());
    return Decide(_mm256_movemask_epi8(same), _mm256_movemask_epi8(stop), x, y);
  }
};

template <class Ops>
inline bool NearPageEnd(const unsigned char* p) {
  return (reinterpret_cast<uintptr_t>(p) & 4095) > unsigned(4096 - Ops::kWidth);
}

template <class Ops>
inline int CompareFoldedVectors(const char* a, const char* b) {
  const unsigned char* x = Bytes(a);
  const unsigned char* y = Bytes(b);
  // Most unequal texts differ in the first byte: decide those before any vector work.
  unsigned ca = kUpper[*x], cb = kUpper[*y];
  if (ca != cb) return ca > cb ? 1 : -1;
  if (ca == 0) return 0;
  ++x, ++y;
  for (;;) {
    if (NearPageEnd<Ops>(x) || NearPageEnd<Ops>(y)) {
      unsigned ca = kUpper[*x], cb = kUpper[*y];
      if (ca != cb) return ca > cb ? 1 : -1;
      if (ca == 0) return 0;
      ++x, ++y;
      continue;
    }
    int result = Ops::Step(x, y);
    if (result != kUndecided) return result;
    x += Ops::kWidth, y += Ops::kWidth;
  }
}

// Flattened: each width's operations are inlined into the one function compiled for them.
[[gnu::flatten]] int CompareFoldedSse2(const char* a, const char* b) {
  return CompareFoldedVectors<Sse2Ops>(a, b);
}
[[gnu::target("avx2"), gnu::flatten]] int CompareFoldedAvx2(const char* a, const char* b) {
  return CompareFoldedVectors<Avx2Ops>(a, b);
}

#endif

struct ExactEq {
  static bool Eq(unsigned char p, unsigned char s) { return p == s; }
};
struct FoldedEq {
  static bool Eq(unsigned char p, unsigned char s) { return kUpper[p] == kUpper[s]; }
};

// One pattern unit ("?", a byte, or a backslash and the byte it makes literal) against one
// subject byte; steps past the unit when it matches. A trailing backslash matches nothing.
template <class E>
inline bool MatchUnit(const unsigned char*& p, unsigned char s) {
  unsigned char c = *p;
  if (c == '?') {
    ++p;
    return true;
  }
  if (c == '\\') c = p[1];
  if (c == 0 || !E::Eq(c, s)) return false;
  p += *p == '\\' ? 2 : 1;
  return true;
}

// The pattern's last star (one not made literal by a backslash), or null.
inline const unsigned char* LastStar(const unsigned char* p) {
  const unsigned char* last = nullptr;
  for (; *p; ++p) {
    if (*p == '*') last = p;
    if (*p == '\\' && *++p == 0) break;
  }
  return last;
}

// The first tail of the subject, from s on, whose first byte can start the pattern; null when
// there is none. Only a plain byte rules tails out.
template <class E>
inline const unsigned char* NextStart(const unsigned char* s, const unsigned char* p) {
  unsigned char c = *p;
  if (c != '?' && c != '\\' && c != '*')
    while (*s && !E::Eq(c, *s)) ++s;
  return *s ? s : nullptr;
}

// After the last star the rest of the pattern has a fixed length, so it can only match the
// subject's end.
template <class E>
int MatchEnd(const unsigned char* s, const unsigned char* p) {
  size_t units = 0;
  for (const unsigned char* q = p; *q; ++q, ++units)
    if (*q == '\\' && *++q == 0) return 0;
  size_t left = std::strlen(reinterpret_cast<const char*>(s));
  if (left < units) return 0;
  for (s += left - units; *p; ++s)
    if (!MatchUnit<E>(p, *s)) return 0;
  return 1;
}

// Wildcard matching. Iterative, resuming only at the latest star: segments between stars have
// a fixed length, so the first place a segment fits is the best one for every later star.
// When the subject runs out, the rest of the pattern must be empty or a single star.
template <class E>
int Match(const char* subject, const char* pattern) {
  if (!subject || !pattern) return 0;
  const unsigned char* s = Bytes(subject);
  const unsigned char* p = Bytes(pattern);
  const unsigned char* lastStar = nullptr;  // found at the first star
  const unsigned char* starP = nullptr;     // pattern just after the latest star
  const unsigned char* starS = nullptr;     // where the rest is tried against the subject now
  for (;;) {
    if (*s == 0) {
      if (p[0] == 0 || (p[0] == '*' && p[1] == 0)) return 1;
    } else if (*p == '*') {
      if (!starP) lastStar = LastStar(p);
      if (p == lastStar) return p[1] == 0 ? 1 : MatchEnd<E>(s, p + 1);
      if (!(s = starS = NextStart<E>(s, ++p))) return 0;
      starP = p;
      continue;
    } else if (*p != 0 && MatchUnit<E>(p, *s)) {
      ++s;
      continue;
    }
    // Mismatch: let the latest star take more bytes, never the whole subject.
    if (!starP || !(starS = NextStart<E>(starS + 1, starP))) return 0;
    s = starS;
    p = starP;
  }
}

// Index of the quote that closes the stretch opened at string[0], or -1. Every backslash marks
// the next byte as escaped, so backslash, backslash, quote does not close.
int ClosingQuote(const char* string) {
  if (string[0] == '\0') return -1;
  bool escaped = false;
  for (int i = 1; string[i]; ++i) {
    char c = string[i];
    if (c == '"' && !escaped) return i;
    escaped = c == '\\';
  }
  return -1;
}

constexpr struct {
  char byte, letter;
} kEscapes[] = {{'\t', 't'}, {'\n', 'n'}, {'\r', 'r'}, {'"', '"'}, {'\\', '\\'}};

char EscapeLetter(char byte) {
  for (const auto& e : kEscapes)
    if (e.byte == byte) return e.letter;
  return 0;
}

char EscapedByte(char letter) {
  for (const auto& e : kEscapes)
    if (e.letter == letter) return e.byte;
  return 0;
}

}  // namespace

int STR_Len(const char* string) {
  return static_cast<int>(std::strlen(string));
}
char* STR_Cpy(char* destination, const char* source) {
  return MapCopy<Keep>(destination, source);
}
char* STR_Cat(char* destination, const char* source) {
  MapCopy<Keep>(destination + std::strlen(destination), source);
  return destination;
}

char* STR_Clone(const char* string) {
  size_t n = std::strlen(string) + 1;
  // A length the allocator cannot hold goes to its failure procedure, not wrapped around.
  char* copy = static_cast<char*>(PTR_New(n > UINT_MAX ? UINT_MAX : static_cast<unsigned>(n)));
  if (copy) std::memcpy(copy, string, n);
  return copy;
}

int STR_NCpyGetStatus(char* destination, const char* source, int size) {
  return MapCopyBounded<Keep>(destination, source, size);
}

int STR_NCatGetStatus(char* destination, const char* source, int size) {
  if (size < 1) return 1;
  size_t have = strnlen(destination, static_cast<size_t>(size));
  if (have == static_cast<size_t>(size)) {
    destination[size - 1] = '\0';
    return 2;
  }
  return MapCopyBounded<Keep>(destination + have, source, size - static_cast<int>(have));
}

char* STR_CharCat(char* string, int character) {
  size_t n = std::strlen(string);
  string[n] = static_cast<char>(character);
  string[n + 1] = '\0';
  return string;
}

int STR_CharNCatGetStatus(char* string, int character, int size) {
  if (size < 2) return 2;
  size_t n = strnlen(string, static_cast<size_t>(size - 1));
  if (n >= static_cast<size_t>(size - 1)) return 2;
  string[n] = static_cast<char>(character);
  string[n + 1] = '\0';
  return 1;
}

char* STR_UpperCpy(char* destination, const char* source) {
  return MapCopy<Upper>(destination, source);
}
char* STR_LowerCpy(char* destination, const char* source) {
  return MapCopy<Lower>(destination, source);
}
int STR_UpperNCpy(char* destination, const char* source, int size) {
  return MapCopyBounded<Upper>(destination, source, size);
}
int STR_LowerNCpy(char* destination, const char* source, int size) {
  return MapCopyBounded<Lower>(destination, source, size);
}
char* STR_UpperCase(char* string) {
  return MapInPlace<Upper>(string);
}
char* STR_LowerCase(char* string) {
  return MapInPlace<Lower>(string);
}

int STR_Cmp(const char* a, const char* b) {
  return Sign(std::strcmp(a, b));
}
int STR_NCmp(const char* a, const char* b, int n) {
  return n < 1 ? 0 : Sign(std::strncmp(a, b, static_cast<size_t>(n)));
}
#ifdef ZR_STR_VECTOR_ICMP
// Bound once, when the library is loaded, to the widest vectors the processor has.
// (The resolver has C linkage so that the ifunc can name it; it is hidden like all else.)
extern "C" int (*ZrStrResolveICmp())(const char*, const char*) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? CompareFoldedAvx2 : CompareFoldedSse2;
}
int STR_ICmp(const char* a, const char* b) __attribute__((ifunc("ZrStrResolveICmp")));
#else
int STR_ICmp(const char* a, const char* b) {
  return CompareFolded<false>(a, b, 0);
}
#endif
int STR_NICmp(const char* a, const char* b, int n) {
  return CompareFolded<true>(a, b, n);
}

int STR_CharFind(const char* string, int character) {
  char c = static_cast<char>(character);
  const char* hit = c ? std::strchr(string, c) : nullptr;
  return hit ? static_cast<int>(hit - string) : -1;
}

int STR_FindSubStrI(const char* string, const char* pattern, int mode) {
  if (string[0] == '\0') return -1;
  if (pattern[0] == '\0') return 0;
  if (mode != 1) {
    const char* hit = std::strstr(string, pattern);
    return hit ? static_cast<int>(hit - string) : -1;
  }
  for (const char* at = string; *at; ++at) {
    int i = 0;
    while (pattern[i] && kUpper[Bytes(at)[i]] == kUpper[Bytes(pattern)[i]]) ++i;
    if (pattern[i] == '\0') return static_cast<int>(at - string);
  }
  return -1;
}

int STR_FindSubStr(const char* string, const char* pattern) {
  return STR_FindSubStrI(string, pattern, 0);
}
int STR_IFindSubStr(const char* string, const char* pattern) {
  return STR_FindSubStrI(string, pattern, 1);
}
int STR_PatMatch(const char* subject, const char* pattern) {
  return Match<ExactEq>(subject, pattern);
}
int STR_IPatMatch(const char* subject, const char* pattern) {
  return Match<FoldedEq>(subject, pattern);
}

int STR_CharQFind(const char* string, int character) {
  char sought = static_cast<char>(character);
  bool inside = false, escaped = false;
  for (int i = 0; string[i]; ++i) {
    char c = string[i];
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (c == '"') {
      if (!escaped) inside = !inside;
    } else if (!inside && c == sought) {
      return i;
    }
    escaped = false;
  }
  return -1;
}

int STR_GetQLen(const char* string) {
  int close = ClosingQuote(string);
  return close >= 0 ? close + 1 : static_cast<int>(std::strlen(string));
}

char* STR_UnQuote(char* string) {
  // Checked before anything moves, so the report shows the text as it was.
  int close = ClosingQuote(string);
  if (close < 0) ERR_Fail("Str", 2, string);
  int w = 0;
  for (int r = 1; r < close; ++r) {
    if (string[r] == '\\' && string[r + 1] == '"') ++r;
    string[w++] = string[r];
  }
  string[w] = '\0';
  return string;
}

int STR_Quote(const char* source, char* destination, int size) {
  if (size < 1) return 2;
  if (size == 1) {
    destination[0] = '\0';
    return 2;
  }
  int w = 0;
  destination[w++] = '"';
  if (size == 2) {
    destination[w] = '\0';
    return 2;
  }
  const char* p = source;
  for (; *p; ++p) {
    bool quote = *p == '"';
    if (size - w < (quote ? 4 : 3)) break;  // room for the byte(s), closing quote and NUL
    if (quote) destination[w++] = '\\';
    destination[w++] = *p;
  }
  destination[w++] = '"';
  destination[w] = '\0';
  return *p ? 2 : 1;
}

void STR_EscapedToNormal(const char* source, char* destination, int size) {
  if (size < 1) return;
  const unsigned char* p = Bytes(source);
  int w = 0;
  while (*p && w < size - 2) {
    if (*p != '\\') {
      destination[w++] = static_cast<char>(*p++);
      continue;
    }
    unsigned char c = p[1];
    if (c == 0) {
      ERR_Warn("Str", 0, 0);
      break;
    }
    p += 2;
    if (c == '\n') continue;  // line continuation
    if (c >= '0' && c <= '7') {
      unsigned value = c - '0';
      for (int k = 0; k < 2 && Is(*p, kDigit); ++k) value = value * 8 + (*p++ - '0');
      destination[w++] = static_cast<char>(value & 0xFF);
      continue;
    }
    char byte = EscapedByte(static_cast<char>(c));
    if (!byte) {
      ERR_Warn("Str", 0, static_cast<int>(c));
      byte = static_cast<char>(c);
    }
    destination[w++] = byte;
  }
  destination[w] = '\0';
}

const char* STR_NormalToEscaped(const char* source, char* destination, int size) {
  if (size < 1) return source;
  int w = 0;
  for (const char* p = source; *p && w < size - 2; ++p) {
    char letter = EscapeLetter(*p);
    if (letter) {
      destination[w++] = '\\';
      destination[w++] = letter;
    } else {
      destination[w++] = *p;
    }
  }
  destination[w] = '\0';
  return source;
}

int STR_IsName(const char* string) {
  const unsigned char* s = Bytes(string);
  if (!IsNameStart(s[0])) return 0;
  for (++s; *s; ++s)
    if (!IsNameByte(*s)) return 0;
  return 1;
}

int STR_CvtToName(const char* source, char* destination) {
  const unsigned char* s = Bytes(source);
  if (!IsNameStart(s[0])) {
    destination[0] = '\0';
    ERR_Fail("Str", 3, source);
  }
  destination[0] = static_cast<char>(s[0]);
  int replaced = 0;
  int i = 1;
  for (; s[i]; ++i) {
    bool keep = IsNameByte(s[i]);
    replaced |= !keep;
    destination[i] = keep ? static_cast<char>(s[i]) : '_';
  }
  destination[i] = '\0';
  return replaced;
}

int STR_CharToAZ(int character) {
  unsigned char c = static_cast<unsigned char>(character);
  if (c >= 0x80) return 'Z';
  if (c >= 'a' && c <= 'z') return kUpper[c];
  if (c < 'A') return 'A';
  if (c > 'Z') return 'Z';
  return c;
}

int STR_WWCharWidth(int) {
  return 1;
}

int STR_WWLen(const char* string) {
  int n = 0;
  for (const char* p = string; *p; p += STR_WWCharWidth(static_cast<unsigned char>(*p))) ++n;
  return n;
}

// ---- format texts ----

int STR_FormatArgs(const char* format, char* signature, int size) {
  if (size < 1) return 0;
  int n = 0;
  auto put = [&](char c) {
    if (n + 1 >= size) return false;
    signature[n++] = c;
    return true;
  };
  bool ok = true;
  for (const char* p = format; ok && *p; ++p) {
    if (*p != '%') continue;
    if (*++p == '%') continue;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    // Width and precision: digits, or a star that takes an int argument. A digit run followed
    // by '$' is a positional argument, which cannot be checked against a list.
    for (int part = 0; ok && part < 2; ++part) {
      if (part == 1) {
        if (*p != '.') break;
        ++p;
      }
      if (*p == '*') {
        ok = put('i');
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') ++p;
      }
      if (*p == '$') ok = false;
    }
    if (!ok) break;
    char length = 0;  // 'h' for h and hh, 'l' for 64-bit integers, 'L' for long double
    bool justL = *p == 'l' && p[1] != 'l';  // "%lf" is a double
    if (*p == 'h') {
      length = 'h';
      p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'q') {
      length = 'l';
      p += p[0] == 'l' && p[1] == 'l' ? 2 : 1;
    } else if (*p == 'L') {
      length = 'L';
      ++p;
    }
    char c = *p;
    if (std::strchr("diouxX", c) && c && length != 'L')
      ok = put(length == 'l' ? 'l' : 'i');
    else if (c == 'c' && length != 'L' && length != 'h')
      ok = put('i');  // an int, or a wint_t of the same size
    else if (std::strchr("feEgGaAF", c) && c && (length == 0 || length == 'L' || justL))
      ok = put(length == 'L' ? 'D' : 'd');
    else if (c == 's' && (length == 0 || length == 'l'))
      ok = put(length == 'l' ? 'w' : 's');
    else if (c == 'p' && length == 0)
      ok = put('p');
    else
      ok = false;  // %n writes through its argument; anything else is unknown
  }
  signature[ok ? n : 0] = '\0';
  return ok ? 1 : 0;
}

// ---- numeric conversion ----

namespace {

// An integer kind: decimal signed kinds take a sign; every kind accepts 0 to hi, the signed
// decimal ones down to -hi - 1. Signed kinds report their range as the signed type's.
struct IntKind {
  bool hex;
  bool isSigned;
  int64_t hi;
};

constexpr IntKind kInt{false, true, 32767};
constexpr IntKind kHexInt{true, true, 0x7FFF};
constexpr IntKind kUInt{false, false, 65535};
constexpr IntKind kHexUInt{true, false, 0xFFFF};
constexpr IntKind kInt32{false, true, INT32_MAX};
constexpr IntKind kHexInt32{true, true, INT32_MAX};
constexpr IntKind kUInt32{false, false, UINT32_MAX};
constexpr IntKind kHexUInt32{true, false, UINT32_MAX};

// Numbers end at the NUL or at white space; what follows is not looked at.
inline bool EndsNumber(unsigned char c) {
  return c == 0 || Is(c, kSpace);
}

// "-" then "+": negative only with the "-" alone.
const unsigned char* ReadSign(const unsigned char* p, bool* negative) {
  *negative = false;
  if (*p == '-') *negative = true, ++p;
  if (*p == '+') *negative = false, ++p;
  return p;
}

int DigitValue(unsigned char c) {
  if (Is(c, kDigit)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool ParseInt(const char* text, const IntKind& kind, int64_t* value) {
  const unsigned char* p = Bytes(text);
  bool negative = false;
  if (kind.isSigned && !kind.hex) p = ReadSign(p, &negative);
  const int64_t limit = negative ? kind.hi + 1 : kind.hi;
  const unsigned char digitClass = kind.hex ? kHexDigit : kDigit;
  const int base = kind.hex ? 16 : 10;
  const unsigned char* first = p;
  int64_t v = 0;
  for (; !EndsNumber(*p); ++p) {
    if (!Is(*p, digitClass)) return false;
    v = v * base + DigitValue(*p);
    if (v > limit) return false;
  }
  if (p == first) return false;
  *value = negative ? -v : v;
  return true;
}

bool ParseDouble(const char* text, double* value) {
  bool negative;
  const unsigned char* p = ReadSign(Bytes(text), &negative);
  const unsigned char* first = p;
  double v = 0;
  int64_t exponent = 0;
  bool point = false;
  for (; !EndsNumber(*p); ++p) {
    if (Is(*p, kDigit)) {
      v = v * 10 + (*p - '0');
      if (point) --exponent;
    } else if (*p == '.' && !point) {
      point = true;
    } else if ((*p == 'e' || *p == 'E') && p != first) {
      int64_t e;
      if (!ParseInt(reinterpret_cast<const char*>(p + 1), kInt, &e)) return false;
      exponent += e;
      break;
    } else {
      return false;
    }
  }
  // As for integers, an empty number fails ("." alone reads as 0).
  if (p == first) return false;
  if (negative) v = -v;
  // Dividing by an exact power of ten keeps "0.3" at the double nearest to 0.3.
  if (exponent < 0)
    v /= std::pow(10.0, static_cast<double>(-exponent));
  else if (exponent > 0)
    v *= std::pow(10.0, static_cast<double>(exponent));
  *value = v;
  return true;
}

template <class T>
int ConvertNoFail(const char* text, const IntKind& kind, T* value) {
  int64_t v;
  if (!ParseInt(text, kind, &v)) return 0;
  *value = static_cast<T>(v);
  return 1;
}

template <class T>
T ConvertOrFail(const char* text, const IntKind& kind) {
  int64_t v;
  if (ParseInt(text, kind, &v)) return static_cast<T>(v);
  char range[48];
  if (kind.isSigned)
    std::snprintf(range, sizeof range, "[%ld, %ld]", static_cast<long>(-kind.hi - 1),
                  static_cast<long>(kind.hi));
  else
    std::snprintf(range, sizeof range, "[0, %lu]", static_cast<unsigned long>(kind.hi));
  ERR_Fail("Str", 0, text, range);
}

}  // namespace

int STR_StrToIntNoFail(const char* t, int* v) {
  return ConvertNoFail(t, kInt, v);
}
int STR_HexStrToIntNoFail(const char* t, int* v) {
  return ConvertNoFail(t, kHexInt, v);
}
int STR_StrToInt16NoFail(const char* t, int16_t* v) {
  return ConvertNoFail(t, kInt, v);
}
int STR_HexStrToInt16NoFail(const char* t, int16_t* v) {
  return ConvertNoFail(t, kHexInt, v);
}
int STR_StrToUIntNoFail(const char* t, unsigned int* v) {
  return ConvertNoFail(t, kUInt, v);
}
int STR_HexStrToUIntNoFail(const char* t, unsigned int* v) {
  return ConvertNoFail(t, kHexUInt, v);
}
int STR_StrToUInt16NoFail(const char* t, uint16_t* v) {
  return ConvertNoFail(t, kUInt, v);
}
int STR_HexStrToUInt16NoFail(const char* t, uint16_t* v) {
  return ConvertNoFail(t, kHexUInt, v);
}
int STR_StrToInt32NoFail(const char* t, int32_t* v) {
  return ConvertNoFail(t, kInt32, v);
}
int STR_HexStrToInt32NoFail(const char* t, int32_t* v) {
  return ConvertNoFail(t, kHexInt32, v);
}
int STR_StrToUInt32NoFail(const char* t, uint32_t* v) {
  return ConvertNoFail(t, kUInt32, v);
}
int STR_HexStrToUInt32NoFail(const char* t, uint32_t* v) {
  return ConvertNoFail(t, kHexUInt32, v);
}

int STR_StrToDoubleNoFail(const char* text, double* value) {
  *value = 0;
  return ParseDouble(text, value) ? 1 : 0;
}

int STR_StrToInt(const char* t) {
  return ConvertOrFail<int>(t, kInt);
}
int STR_HexStrToInt(const char* t) {
  return ConvertOrFail<int>(t, kHexInt);
}
unsigned int STR_StrToUInt(const char* t) {
  return ConvertOrFail<unsigned int>(t, kUInt);
}
unsigned int STR_HexStrToUInt(const char* t) {
  return ConvertOrFail<unsigned int>(t, kHexUInt);
}
int32_t STR_StrToInt32(const char* t) {
  return ConvertOrFail<int32_t>(t, kInt32);
}
int32_t STR_HexStrToInt32(const char* t) {
  return ConvertOrFail<int32_t>(t, kHexInt32);
}
uint32_t STR_StrToUInt32(const char* t) {
  return ConvertOrFail<uint32_t>(t, kUInt32);
}
uint32_t STR_HexStrToUInt32(const char* t) {
  return ConvertOrFail<uint32_t>(t, kHexUInt32);
}

double STR_StrToDouble(const char* text) {
  double v;
  if (!ParseDouble(text, &v)) ERR_Fail("Str", 1, text);
  return v;
}

int STR_IntToStr(int value, char* buffer) {
  std::sprintf(buffer, "%d", value);
  return value;
}
unsigned int STR_UIntToStr(unsigned int value, char* buffer) {
  std::sprintf(buffer, "%u", value);
  return value;
}
int32_t STR_Int32ToStr(int32_t value, char* buffer) {
  std::sprintf(buffer, "%ld", static_cast<long>(value));
  return value;
}
uint32_t STR_UInt32ToStr(uint32_t value, char* buffer) {
  std::sprintf(buffer, "%lu", static_cast<unsigned long>(value));
  return value;
}
double STR_DoubleToStr(double value, char* buffer) {
  std::sprintf(buffer, "%f", value);
  return value;
}
