// Gap strings: editing at a cursor, words, paragraphs, quoted skipping, matching, searching,
// case changes and environment references.
#include <zrcore/gstr.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <zrcore/ptr.h>
#include <zrcore/sys.h>
#include <zrcore/vstr.h>

#include "gap_internal.h"
#include "str_internal.h"

namespace {

using zrgap::CopyOut;
using zrgap::MoveGap;
using zrgap::Reserve;
using zrgap::Text;
using zrgap::TextOf;
using zrstr::kLower;
using zrstr::kUpper;

inline unsigned char* Bytes(GapString* g) {
  return reinterpret_cast<unsigned char*>(g->data);
}
inline int Len(const GapString* g) {
  return g->before + g->after;
}
inline bool OnText(const GapString* g, int i) {
  return i >= 0 && i < Len(g);
}
inline unsigned char* SlotOf(GapString* g, int i) {
  return Bytes(g) + (i < g->before ? i : i + g->gap);
}

// ---- construction and insertion ----

GapString* NewWith(const void* bytes, size_t n) {
  auto* g = static_cast<GapString*>(PTR_New(sizeof(GapString)));
  if (!g) return nullptr;
  long long size = (long long)n + 1;
  g->data = reinterpret_cast<char*>(zrgap::NewBlock(size, g->huge));
  if (!g->data) {
    PTR_Dispose(g);
    return nullptr;
  }
  if (n) std::memcpy(g->data, bytes, n);
  g->before = int(n);
  g->gap = 1;
  g->escapeChar = '\\';
  g->changes = 1;
  return g;
}

// The common path of every insertion: fill writes the n bytes into the gap at the cursor.
template <class Fill>
void InsertWith(GapString* g, int n, Fill&& fill) {
  g->alt = g->cursor;
  if (n <= 0 || !Reserve(*g, n, g->cursor)) return;
  ++g->changes;
  fill(Bytes(g) + g->before);
  g->gap -= n;
  g->cursor += n;
  g->before = g->cursor;
}

void InsertBytes(GapString* g, const void* bytes, int n) {
  InsertWith(g, n, [&](unsigned char* to) { std::memcpy(to, bytes, size_t(n)); });
}

// Inserts other's text from start to end, other being possibly g itself: the bytes are read
// once g's gap has room, and the gap never overlaps the text.
void InsertText(GapString* g, GapString* other, int start, int end) {
  InsertWith(g, end - start,
             [&](unsigned char* to) { CopyOut(TextOf(*other), start, end - start, to); });
}

// ---- the scanner: one view of the text across the gap, both directions ----

struct Pattern {
  const unsigned char* bytes;
  int length;
  bool fold;
};

Pattern PatternOf(const GapString* g, const void* bytes, size_t length) {
  return {static_cast<const unsigned char*>(bytes), int(length > INT_MAX ? INT_MAX : length),
          g->matchCase != 0};
}

bool SameRun(const unsigned char* a, const unsigned char* b, int n, bool fold) {
  if (!fold) return std::memcmp(a, b, size_t(n)) == 0;
  for (int i = 0; i < n; ++i)
    if (kUpper[a[i]] != kUpper[b[i]]) return false;
  return true;
}

// Whether the pattern matches at s; false when it would reach outside the text.
bool MatchAt(const Text& t, int s, const Pattern& p) {
  if (s < 0 || s > t.len - p.length) return false;
  int front = std::clamp(t.before - s, 0, p.length);
  return SameRun(t.data + s, p.bytes, front, p.fold) &&
         SameRun(t.data + t.gap + s + front, p.bytes + front, p.length - front, p.fold);
}

// The first (Dir > 0) or last start in 0 to n - m of a contiguous stretch where the pattern
// matches, or -1. Candidates are the starts where both the first and the last pattern byte
// match, found a vector at a time; only those are compared in full. Nothing is read outside
// the n bytes.
template <int Dir>
long ScanRun(const unsigned char* h, long n, const Pattern& p) {
  const long m = p.length;
  if (n < m) return -1;
  const long top = n - m;  // highest start
  const unsigned char first = p.bytes[0], last = p.bytes[m - 1];
  if (m == 1 && !p.fold) {
    const void* at = Dir > 0 ? std::memchr(h, first, size_t(n)) : memrchr(h, first, size_t(n));
    return at ? static_cast<const unsigned char*>(at) - h : -1;
  }
  const unsigned char f1 = kUpper[first], f2 = p.fold ? kLower[first] : first;
  const unsigned char l1 = kUpper[last], l2 = p.fold ? kLower[last] : last;
  auto candidate = [&](long s) {
    unsigned char a = h[s], b = h[s + m - 1];
    return (a == first || (p.fold && (a == f1 || a == f2))) &&
           (b == last || (p.fold && (b == l1 || b == l2)));
  };
  auto full = [&](long s) { return m <= 2 || SameRun(h + s + 1, p.bytes + 1, int(m - 2), p.fold); };
#if defined(__SSE2__)
  const __m128i vf1 = _mm_set1_epi8(char(p.fold ? f1 : first)), vf2 = _mm_set1_epi8(char(f2));
  const __m128i vl1 = _mm_set1_epi8(char(p.fold ? l1 : last)), vl2 = _mm_set1_epi8(char(l2));
  auto mask16 = [&](long s) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + s + m - 1));
    __m128i ea = _mm_or_si128(_mm_cmpeq_epi8(a, vf1), _mm_cmpeq_epi8(a, vf2));
    __m128i eb = _mm_or_si128(_mm_cmpeq_epi8(b, vl1), _mm_cmpeq_epi8(b, vl2));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(ea, eb)));
  };
  if (Dir > 0) {
    long s = 0;
    for (; s + 15 <= top; s += 16)
      for (unsigned bits = mask16(s); bits; bits &= bits - 1) {
        long at = s + __builtin_ctz(bits);
        if (full(at)) return at;
      }
    for (; s <= top; ++s)
      if (candidate(s) && full(s)) return s;
  } else {
    long s = top + 1;  // starts below s remain
    for (; s >= 16; s -= 16)
      for (unsigned bits = mask16(s - 16); bits;) {
        int j = 31 - __builtin_clz(bits);
        if (full(s - 16 + j)) return s - 16 + j;
        bits &= ~(1u << j);
      }
    while (s-- > 0)
      if (candidate(s) && full(s)) return s;
  }
  return -1;
#else
  for (long i = 0; i <= top; ++i) {
    long s = Dir > 0 ? i : top - i;
    if (candidate(s) && full(s)) return s;
  }
  return -1;
#endif
}

// The first (Dir > 0) or last start from lo to hi where the pattern matches, or -1: the
// starts wholly in front of the gap, those whose match spans it, and those behind it, in the
// order of the direction.
template <int Dir>
int Find(const Text& t, const Pattern& p, int lo, int hi) {
  const int m = p.length;
  lo = std::max(lo, 0);
  hi = std::min(hi, t.len - m);
  if (lo > hi) return -1;
  auto front = [&]() -> int {
    int e = std::min(hi, t.before - m);
    if (lo > e) return -1;
    long at = ScanRun<Dir>(t.data + lo, long(e - lo) + m, p);
    return at < 0 ? -1 : lo + int(at);
  };
  auto across = [&]() -> int {
    int a = std::max(lo, t.before - m + 1), b = std::min(hi, t.before - 1);
    for (int i = 0; i <= b - a; ++i) {
      int s = Dir > 0 ? a + i : b - i;
      if (MatchAt(t, s, p)) return s;
    }
    return -1;
  };
  auto behind = [&]() -> int {
    int s0 = std::max(lo, t.before);
    if (s0 > hi) return -1;
    long at = ScanRun<Dir>(t.Behind() + (s0 - t.before), long(hi - s0) + m, p);
    return at < 0 ? -1 : s0 + int(at);
  };
  int s;
  if (Dir > 0) {
    if ((s = front()) >= 0 || (s = across()) >= 0) return s;
    return behind();
  }
  if ((s = behind()) >= 0 || (s = across()) >= 0) return s;
  return front();
}

// The first (Dir > 0) or last index from lo to hi holding byte c, or -1.
template <int Dir>
int FindByte(const Text& t, unsigned char c, int lo, int hi) {
  Pattern one{&c, 1, false};
  return Find<Dir>(t, one, lo, hi);
}

// From the quote at q: just after the closing quote, a byte after the escape being literal;
// the text length when the text ends first.
int SkipQuotedForward(const Text& t, int q, unsigned char quote, unsigned char escape) {
  for (int i = q + 1; i < t.len; ++i) {
    unsigned char b = t.At(i);
    if (escape && b == escape)
      ++i;
    else if (b == quote)
      return i + 1;
  }
  return t.len;
}

// From the quote at q: the index before the previous quote that does not follow the escape,
// or -1 when the walk steps back from 0 (it then ends at the off position).
int SkipQuotedBackward(const Text& t, int q, unsigned char quote, unsigned char escape) {
  for (int i = q - 1; i >= 0; --i)
    if (t.At(i) == quote && !(escape && i > 0 && t.At(i - 1) == escape)) return i - 1;
  return -1;
}

// A search from the cursor in the direction given. Every position the cursor would visit
// stepping over quoted stretches is tested; between quotes the visited positions are a
// contiguous range, searched at once.
template <int Dir>
int Search(GapString* g, const Pattern& p) {
  const Text t = TextOf(*g);
  const int c = g->cursor;
  const unsigned char quote = g->quoteChar, escape = g->escapeChar;
  int at = -1;
  if (p.length == 0 && c >= 0 && c <= t.len) {
    at = c;
  } else if (c < t.len && (Dir > 0 || c >= 0)) {
    int from = std::max(c, 0);
    for (;;) {
      int q = !quote    ? -1
              : Dir > 0 ? FindByte<1>(t, quote, from, t.len - 1)
                        : FindByte<-1>(t, quote, 0, from);
      int limit = q >= 0 ? q : Dir > 0 ? t.len - 1 : 0;
      at = Dir > 0 ? Find<1>(t, p, from, limit) : Find<-1>(t, p, limit, from);
      if (at >= 0 || q < 0) break;
      from = Dir > 0 ? SkipQuotedForward(t, q, quote, escape)
                     : SkipQuotedBackward(t, q, quote, escape);
      if (from < 0 || from >= t.len) break;
    }
  }
  if (at < 0) {
    g->cursor = t.len;
    return 0;
  }
  g->cursor = at;
  g->alt = at + p.length;
  return 1;
}

int Matches(GapString* g, const Pattern& p) {
  int c = g->cursor;
  if (c < 0 || c > Len(g)) return 0;
  if (p.length && !MatchAt(TextOf(*g), c, p)) return 0;
  g->alt = c + p.length;
  return 1;
}

// The other's text as a pattern, its gap moved to its end.
Pattern PatternOfGStr(const GapString* g, GapString* other) {
  MoveGap(*other, Len(other));
  return PatternOf(g, other->data, size_t(Len(other)));
}

// ---- word and paragraph moves ----

constexpr unsigned char kWord = 0, kBlank = 1, kSeparator = 2;

constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> t{};
  t[' '] = kBlank;
  for (unsigned char c :
       {'\t', '\n', '!', '(', ')', ',', '.', '/', ':', ';', '?', '[', '\\', ']', '{', '}'})
    t[c] = kSeparator;
  return t;
}
constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

// Outside the text (the off position, where a backward move may start) reads as a blank.
inline unsigned char ClassAt(const Text& t, int i) {
  return i >= 0 && i < t.len ? kClasses[t.At(i)] : kBlank;
}

inline int StepBack(int c, int len) {
  return c <= 0 ? len : c - 1;
}

// Walks from `from` in the direction given; step(i, first) returns the position to stop at, or
// -1 to go on. A forward walk ends at the off position; a backward one never examines 0 and
// ends there.
template <int Dir, class Step>
int Walk(const Text& t, int from, Step&& step) {
  if (Dir > 0) {
    for (int i = std::max(from, 0); i < t.len; ++i)
      if (int stop = step(i, i == from); stop >= 0) return stop;
    return t.len;
  }
  for (int i = std::min(from, t.len); i > 0; --i)
    if (int stop = step(i, i == from); stop >= 0) return stop;
  return 0;
}

// Backward to the start of a word. A separator met after word characters stops on it when
// separatorStops, else just after it.
int WordBegBackward(const Text& t, int from, bool separatorStops) {
  bool inWord = false;
  return Walk<-1>(t, from, [&](int i, bool) {
    unsigned char k = ClassAt(t, i);
    if (k == kWord) {
      inWord = true;
      return -1;
    }
    if (k == kSeparator && (!inWord || separatorStops)) return i;
    return inWord ? i + 1 : -1;
  });
}

// Forward to the end of a word: a blank stops once a word is in progress, a separator stops
// unless it is the first byte examined, where it counts as a word byte.
int WordEndForward(const Text& t, int from, bool inWord) {
  return Walk<1>(t, from, [&](int i, bool first) {
    unsigned char k = ClassAt(t, i);
    if (k == kBlank) return inWord ? i : -1;
    if (k == kSeparator && !first) return i;
    inWord = true;
    return -1;
  });
}

}  // namespace

// ---- construction and conversion ----

GapString* GSTR_New(void) {
  return NewWith(nullptr, 0);
}
GapString* GSTR_NewSetStr(const char* string) {
  return NewWith(string, std::strlen(string));
}
GapString* GSTR_NewSetVStr(const VStr* vstr) {
  return NewWith(VSTR_GetStr(vstr), size_t(VSTR_GetLen(vstr)));
}
GapString* GSTR_NewSetGStr(GapString* source) {
  MoveGap(*source, Len(source));
  return NewWith(source->data, size_t(Len(source)));
}

void GSTR_Dispose(GapString* gstr) {
  zrgap::FreeBlock(gstr->data, gstr->huge);
  PTR_Dispose(gstr);
}

char* GSTR_2SubStr(GapString* gstr, int start, int end) {
  if (!Reserve(*gstr, 1, end)) return nullptr;
  gstr->data[end] = '\0';
  return gstr->data + start;
}
char* GSTR_2Str(GapString* gstr) {
  return GSTR_2SubStr(gstr, 0, Len(gstr));
}
char* GSTR_2HugeStr(GapString* gstr) {
  return GSTR_2Str(gstr);
}

void GSTR_QuerySubStr(const GapString* gstr, char* destination, int start, int length) {
  int from = std::clamp(start, 0, Len(gstr));
  int to = std::clamp(start + length, from, Len(gstr));
  CopyOut(TextOf(*gstr), from, to - from, reinterpret_cast<unsigned char*>(destination));
  destination[to - from] = '\0';
}
void GSTR_WWQuerySubStr(const GapString*, char*, int, int) {}

// ---- changes ----

void GSTR_InsertStr(GapString* gstr, const char* string) {
  InsertBytes(gstr, string, int(std::strlen(string)));
}
void GSTR_InsertChar(GapString* gstr, int character) {
  unsigned char byte = static_cast<unsigned char>(character);
  InsertWith(gstr, 1, [&](unsigned char* to) { *to = byte; });
}
void GSTR_InsertWWChar(GapString* gstr, int character) {
  GSTR_InsertChar(gstr, character);
}
void GSTR_InsertVStr(GapString* gstr, const VStr* vstr) {
  InsertBytes(gstr, VSTR_GetStr(vstr), VSTR_GetLen(vstr));
}
void GSTR_InsertGStr(GapString* gstr, GapString* other) {
  MoveGap(*other, Len(other));
  InsertText(gstr, other, 0, Len(other));
}
void GSTR_InsertSubStr(GapString* gstr, GapString* other, int start, int end) {
  MoveGap(*other, end);
  InsertText(gstr, other, start, end);
}

void GSTR_ReplaceChar(GapString* gstr, int character) {
  if (!OnText(gstr, gstr->cursor)) return;
  unsigned char* slot = SlotOf(gstr, gstr->cursor);
  unsigned char byte = static_cast<unsigned char>(character);
  if (*slot == byte) return;
  *slot = byte;
  ++gstr->changes;
}
int GSTR_ReplaceWWCharStep(GapString* gstr, int character) {
  GSTR_ReplaceChar(gstr, character);
  ++gstr->cursor;
  return 0;
}

void GSTR_Extract(GapString* gstr, int position) {
  int d = position - gstr->cursor;
  if (d == 0) return;
  ++gstr->changes;
  MoveGap(*gstr, gstr->cursor);
  if (d < 0) {
    gstr->before += d;
    gstr->cursor += d;
    gstr->gap -= d;
  } else {
    gstr->gap += d;
    gstr->after -= d;
  }
}
void GSTR_Truncate(GapString* gstr) {
  GSTR_Extract(gstr, Len(gstr));
}
void GSTR_Clear(GapString* gstr) {
  gstr->cursor = 0;
  GSTR_Truncate(gstr);
}

// ---- positions and characters ----

int GSTR_Len(const GapString* gstr) {
  return Len(gstr);
}
int GSTR_IsOff(const GapString* gstr) {
  return gstr->cursor >= Len(gstr);
}
int GSTR_IsOn(const GapString* gstr) {
  return !GSTR_IsOff(gstr);
}
int GSTR_CurIndex(const GapString* gstr) {
  return gstr->cursor;
}
int GSTR_AltIndex(const GapString* gstr) {
  return gstr->alt;
}
void GSTR_GotoIndex(GapString* gstr, int index) {
  gstr->cursor = index;
}
void GSTR_GoFirst(GapString* gstr) {
  gstr->cursor = 0;
}
void GSTR_GoOff(GapString* gstr) {
  gstr->cursor = Len(gstr);
}
void GSTR_GoLast(GapString* gstr) {
  gstr->cursor = Len(gstr) > 0 ? Len(gstr) - 1 : 0;
}
void GSTR_GoNext(GapString* gstr) {
  ++gstr->cursor;
}
void GSTR_GoPrev(GapString* gstr) {
  --gstr->cursor;
}
void GSTR_GoNextWrap(GapString* gstr) {
  gstr->cursor = gstr->cursor >= Len(gstr) ? 0 : gstr->cursor + 1;
}
void GSTR_GoPrevWrap(GapString* gstr) {
  gstr->cursor = StepBack(gstr->cursor, Len(gstr));
}
void GSTR_GoAlt(GapString* gstr) {
  int c = gstr->cursor;
  gstr->cursor = gstr->alt;
  gstr->alt = c;
}

int GSTR_CharAt(const GapString* gstr, int index) {
  return OnText(gstr, index) ? static_cast<signed char>(TextOf(*gstr).At(index)) : 0;
}
int GSTR_WWCharAt(const GapString* gstr, int index) {
  return GSTR_CharAt(gstr, index);
}
int GSTR_CurChar(const GapString* gstr) {
  return GSTR_CharAt(gstr, gstr->cursor);
}
int GSTR_CurWWChar(const GapString* gstr) {
  return GSTR_CharAt(gstr, gstr->cursor);
}
void GSTR_QueryWCharAt(const GapString* gstr, int index, char* out) {
  out[0] = static_cast<char>(GSTR_CharAt(gstr, index));
  out[1] = static_cast<char>(GSTR_CharAt(gstr, index + 1));
}
void GSTR_QueryCurWChar(const GapString* gstr, char* out) {
  GSTR_QueryWCharAt(gstr, gstr->cursor, out);
}
int GSTR_NthToIndex(const GapString*, int n) {
  return n;
}
int GSTR_IndexToNth(const GapString*, int index) {
  return index;
}
void GSTR_GoToNth(GapString* gstr, int n) {
  gstr->cursor = n;
}
int GSTR_GetN(const GapString* gstr) {
  return gstr->cursor;
}
int GSTR_WWCharWidthAt(const GapString*, int) {
  return 1;
}
int GSTR_HasWide(const GapString*) {
  return 0;
}
int GSTR_IsCurWide(const GapString*) {
  return 0;
}

int GSTR_2QuoteChar(const GapString* gstr) {
  return gstr->quoteChar;
}
void GSTR_SetQuoteChar(GapString* gstr, int character) {
  gstr->quoteChar = static_cast<unsigned char>(character);
}
int GSTR_2EscapeChar(const GapString* gstr) {
  return gstr->escapeChar;
}
void GSTR_SetEscapeChar(GapString* gstr, int character) {
  gstr->escapeChar = static_cast<unsigned char>(character);
}
int GSTR_2MatchCase(const GapString* gstr) {
  return gstr->matchCase;
}
void GSTR_SetMatchCase(GapString* gstr, int matchCase) {
  gstr->matchCase = matchCase;
}

// ---- words and paragraphs ----

void GSTR_GoPrevWordBeg(GapString* gstr) {
  const Text t = TextOf(*gstr);
  gstr->cursor = WordBegBackward(t, StepBack(gstr->cursor, t.len), false);
}

void GSTR_GoWordBeg(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int from = gstr->cursor >= t.len ? StepBack(gstr->cursor, t.len) : gstr->cursor;
  gstr->cursor = WordBegBackward(t, from, true);
}

void GSTR_GoPrevWordEnd(GapString* gstr) {
  const Text t = TextOf(*gstr);
  bool blanks = false;
  gstr->cursor = Walk<-1>(t, StepBack(gstr->cursor, t.len), [&](int i, bool) {
    switch (ClassAt(t, i)) {
      case kBlank:
        blanks = true;
        return -1;
      case kWord:
        return blanks ? i + 1 : -1;
      default:
        return blanks ? i + 1 : i;
    }
  });
}

void GSTR_GoNextWordBeg(GapString* gstr) {
  const Text t = TextOf(*gstr);
  bool blanks = false;
  gstr->cursor = Walk<1>(t, gstr->cursor, [&](int i, bool first) {
    switch (ClassAt(t, i)) {
      case kBlank:
        blanks = true;
        return -1;
      case kWord:
        return blanks ? i : -1;
      default:
        return first ? -1 : i;
    }
  });
}

void GSTR_GoNextWordEnd(GapString* gstr) {
  gstr->cursor = WordEndForward(TextOf(*gstr), gstr->cursor, false);
}

void GSTR_GoWordEnd(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int c = gstr->cursor;
  gstr->cursor = WordEndForward(t, c, c > 0 && c <= t.len && ClassAt(t, c - 1) != kBlank);
}

// A backward walk never examines 0; the position it starts from is examined but, for the
// beginning of a paragraph, does not stop it.
void GSTR_GoPrevPrgBeg(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int from = StepBack(gstr->cursor, t.len);
  int at = FindByte<-1>(t, '\n', 1, std::min(from, t.len) - 1);
  gstr->cursor = at < 0 ? 0 : at + 1;
}

void GSTR_GoPrevPrgEnd(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int from = StepBack(gstr->cursor, t.len);
  int at = FindByte<-1>(t, '\n', 1, std::min(from, t.len - 1));
  gstr->cursor = at < 0 ? 0 : at;
}

void GSTR_GoNextPrgBeg(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int at = FindByte<1>(t, '\n', gstr->cursor, t.len - 1);
  gstr->cursor = at < 0 ? t.len : at + 1;
}

void GSTR_GoNextPrgEnd(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int c = gstr->cursor;
  int at = c >= t.len ? -1 : FindByte<1>(t, '\n', std::max(c, 0) + 1, t.len - 1);
  gstr->cursor = at < 0 ? t.len : at;
}

void GSTR_GoNextSkipQuoted(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int c = gstr->cursor;
  if (gstr->quoteChar && OnText(gstr, c) && t.At(c) == gstr->quoteChar)
    gstr->cursor = SkipQuotedForward(t, c, gstr->quoteChar, gstr->escapeChar);
  else
    gstr->cursor = c + 1;
}

void GSTR_GoPrevSkipQuoted(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int c = gstr->cursor;
  if (gstr->quoteChar && OnText(gstr, c) && t.At(c) == gstr->quoteChar) {
    int at = SkipQuotedBackward(t, c, gstr->quoteChar, gstr->escapeChar);
    gstr->cursor = at < 0 ? t.len : at;
  } else {
    gstr->cursor = StepBack(c, t.len);
  }
}

// ---- matching and searching ----

int GSTR_MatchesChar(GapString* gstr, int character) {
  unsigned char byte = static_cast<unsigned char>(character);
  return Matches(gstr, PatternOf(gstr, &byte, 1));
}
int GSTR_MatchesStr(GapString* gstr, const char* string) {
  return Matches(gstr, PatternOf(gstr, string, std::strlen(string)));
}
int GSTR_MatchesWStr(GapString* gstr, const char* string) {
  return GSTR_MatchesStr(gstr, string);
}
int GSTR_MatchesGStr(GapString* gstr, GapString* other) {
  return Matches(gstr, PatternOfGStr(gstr, other));
}

int GSTR_SearchCharForward(GapString* gstr, int character) {
  unsigned char byte = static_cast<unsigned char>(character);
  return Search<1>(gstr, PatternOf(gstr, &byte, 1));
}
int GSTR_SearchCharBackward(GapString* gstr, int character) {
  unsigned char byte = static_cast<unsigned char>(character);
  return Search<-1>(gstr, PatternOf(gstr, &byte, 1));
}
int GSTR_SearchStrForward(GapString* gstr, const char* string) {
  return Search<1>(gstr, PatternOf(gstr, string, std::strlen(string)));
}
int GSTR_SearchStrBackward(GapString* gstr, const char* string) {
  return Search<-1>(gstr, PatternOf(gstr, string, std::strlen(string)));
}
int GSTR_SearchWStrForward(GapString* gstr, const char* string) {
  return GSTR_SearchStrForward(gstr, string);
}
int GSTR_SearchWStrBackward(GapString* gstr, const char* string) {
  return GSTR_SearchStrBackward(gstr, string);
}
int GSTR_SearchGStrForward(GapString* gstr, GapString* other) {
  return Search<1>(gstr, PatternOfGStr(gstr, other));
}
int GSTR_SearchGStrBackward(GapString* gstr, GapString* other) {
  return Search<-1>(gstr, PatternOfGStr(gstr, other));
}

// ---- case, blanks and environment references ----

namespace {

// Rewrites the letters from `from` to `to` through the map; each byte altered is a change.
void MapCase(GapString* g, int from, int to, const zrstr::ByteTable& map) {
  from = std::clamp(from, 0, Len(g));
  to = std::clamp(to, from, Len(g));
  auto run = [&](unsigned char* p, int n) {
    for (int i = 0; i < n; ++i) {
      unsigned char b = map[p[i]];
      if (b != p[i]) {
        p[i] = b;
        ++g->changes;
      }
    }
  };
  int split = std::clamp(g->before, from, to);
  run(Bytes(g) + from, split - from);
  run(Bytes(g) + g->gap + split, to - split);
}

inline bool IsWhite(unsigned char b) {
  return b == ' ' || (b >= '\t' && b <= '\r');
}

}  // namespace

void GSTR_UpCaseSub(GapString* gstr, int from, int to) {
  MapCase(gstr, from, to, kUpper);
}
void GSTR_DownCaseSub(GapString* gstr, int from, int to) {
  MapCase(gstr, from, to, kLower);
}
void GSTR_UpCase(GapString* gstr) {
  MapCase(gstr, 0, Len(gstr), kUpper);
}
void GSTR_DownCase(GapString* gstr) {
  MapCase(gstr, 0, Len(gstr), kLower);
}

// The same text, gap and count as extracting the white bytes one at a time from the front:
// the gap ends where the last one was, grown by all of them.
void GSTR_RemoveBlanks(GapString* gstr) {
  const Text t = TextOf(*gstr);
  int first = 0;
  while (first < t.len && !IsWhite(t.At(first))) ++first;
  if (first < t.len) {
    MoveGap(*gstr, first);
    unsigned char* d = Bytes(gstr);
    const unsigned char* read = d + first + gstr->gap;
    int kept = first, lastCut = first, removed = 0;
    for (int i = 0; i < gstr->after; ++i) {
      if (IsWhite(read[i])) {
        ++removed;
        lastCut = kept;
      } else {
        d[kept++] = read[i];
      }
    }
    gstr->gap += gstr->after + first - kept;
    gstr->after = 0;
    gstr->before = kept;
    gstr->changes += removed;
    MoveGap(*gstr, lastCut);
  }
  gstr->cursor = Len(gstr);
}

void GSTR_ReplaceEnvVars(GapString* gstr) {
  GSTR_GoLast(gstr);
  while (GSTR_SearchStrBackward(gstr, "$(")) {
    const int at = gstr->cursor;
    gstr->cursor = at + 2;
    if (GSTR_SearchCharForward(gstr, ')')) {
      const int close = gstr->cursor;
      const int length = close - (at + 2);
      char local[256];
      char* name = length < int(sizeof local) ? local : static_cast<char*>(PTR_HugeNew(length + 1));
      if (!name) return;
      GSTR_QuerySubStr(gstr, name, at + 2, length);
      const char* value = std::getenv(name);
      if (name != local) PTR_HugeDispose(name);
      if (!value) SYS_FailSysCall("getenv");
      gstr->cursor = at + 2;
      GSTR_Extract(gstr, close);
      GSTR_InsertStr(gstr, value);
      GSTR_Extract(gstr, gstr->cursor + 1);
      gstr->cursor = at;
      GSTR_Extract(gstr, at + 2);
    }
    if (at == 0) break;
    gstr->cursor = at - 1;
  }
  gstr->cursor = Len(gstr);
}
