// The format engine: one reader and one writer framework that every value kind runs on.
#include <zrcore/format.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <zrcore/dtime.h>
#include <zrcore/err.h>
#include <zrcore/str.h>

namespace {

constexpr const char* kModule = "Fmt";
constexpr int kFormatMax = 254;          // characters of a format's work copy
constexpr int kTextWork = 512;           // writers of dates, times, strings, booleans, specials
constexpr int kNumberWork = 256;         // writers and readers of numbers
constexpr int kNameMax = 19;             // characters of a month, day or era name written
constexpr int kMarkerMax = 49;           // characters of a marker written, or of a completion
constexpr int kListMax = 1000;           // entries looked at in an open-ended list
constexpr long kNumberCap = 1000000000;  // digit runs read as at most this

// ---- module state ----

void NoCandidate(const char*, const char*, int) {}
void NoChoice(int*) {}

int inDB = 0;
int checkMode = 0;
int accept = 0;
int skip = 0;
FmtAddProc addProc = NoCandidate;
FmtChooseProc chooseProc = NoChoice;

inline char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
inline char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
inline bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsHexDigit(char c) {
  return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

// ---- elements of an alternative ----

enum Kind { kEnd, kQuoted, kStar, kRun, kChar };

struct Element {
  Kind kind;
  char letter;      // kRun: the field letter in lower case; kChar: the character as written
  int count;        // kRun: length of the run
  const char* at;   // first byte in the alternative
  int close;        // kQuoted: index of the closing quote (the length when unclosed)
  const char* lit;  // kQuoted in a compiled format: the text without its quotes
  int litLen;
};

// Bytes of the quoted stretch at p, quotes included; an unclosed stretch runs to the end.
int QuotedLength(const char* p, int* close) {
  bool escaped = false;
  int i = 1;
  for (; p[i]; ++i) {
    if (p[i] == '"' && !escaped) {
      *close = i;
      return i + 1;
    }
    escaped = p[i] == '\\';
  }
  *close = i;
  return i;
}

// Field letters of a value kind, as bits: lower-case letters and "0". Letters in `runs` form
// runs (compared without case), those in `singles` are fields of one character each.
struct Letters {
  uint32_t runs, singles;
};

constexpr int LetterBit(char l) {
  return l == '0' ? 26 : l >= 'a' && l <= 'z' ? l - 'a' : -1;
}

constexpr uint32_t LetterMask(const char* s) {
  uint32_t m = 0;
  for (; *s; ++s) m |= 1u << LetterBit(*s);
  return m;
}

constexpr Letters MakeLetters(const char* runs, const char* singles) {
  return Letters{LetterMask(runs), LetterMask(singles)};
}

constexpr Letters kNoFields = MakeLetters("", "");
constexpr Letters kStringFields = MakeLetters("", "s");

// The next element at p, which moves past it.
Element Next(const char*& p, Letters fields) {
  Element e{kEnd, 0, 0, p, 0, nullptr, 0};
  char c = *p;
  if (c == '\0') return e;
  if (c == '"') {
    e.kind = kQuoted;
    p += QuotedLength(p, &e.close);
    return e;
  }
  if (c == '*') {
    e.kind = kStar;
    ++p;
    return e;
  }
  char l = Lower(c);
  int bit = LetterBit(l);
  uint32_t mask = bit < 0 ? 0 : 1u << bit;
  if (fields.singles & mask) {
    e.kind = kRun;
    e.letter = l;
    e.count = 1;
    ++p;
    return e;
  }
  if (fields.runs & mask) {
    e.kind = kRun;
    e.letter = l;
    while (Lower(*p) == l) ++p, ++e.count;
    return e;
  }
  e.kind = kChar;
  e.letter = c;
  ++p;
  return e;
}

// The text of a quoted element without its quotes (a backslash before a quote drops), into
// out of at least kFormatMax + 1 bytes; its length.
int Unquote(const Element& e, char* out) {
  const char* p = e.at;
  int w = 0;
  for (int r = 1; r < e.close; ++r) {
    if (p[r] == '\\' && r + 1 < e.close && p[r + 1] == '"') ++r;
    out[w++] = p[r];
  }
  out[w] = '\0';
  return w;
}

// ---- writing ----

// Text composed in a work buffer; nothing goes past its last byte but one.
struct Out {
  char* buf;
  int cap;
  int n;
  void Put(char c) {
    if (n < cap - 1) buf[n++] = c;
  }
  void Put(const char* s, int len) {
    for (int i = 0; i < len; ++i) Put(s[i]);
  }
  // At most max characters of a NUL-terminated text; null writes nothing.
  void Text(const char* s, int max) {
    for (int i = 0; s && s[i] && i < max; ++i) Put(s[i]);
  }
  void Quoted(const Element& e) {
    if (e.lit) return Put(e.lit, e.litLen);
    char text[kFormatMax + 1];
    Put(text, Unquote(e, text));
  }
  // As "%0*ld": the sign counts in the width.
  void Int(long value, int width) {
    if (value >= 0 && value < 100 && width <= 2 && n + 2 < cap) {  // most fields of a date
      if (value >= 10 || width == 2) buf[n++] = char('0' + value / 10);
      buf[n++] = char('0' + value % 10);
      return;
    }
    unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
    if (value < 0) Put('-');
    Unsigned(magnitude, width - (value < 0), 10, false);
  }
  void Unsigned(unsigned long value, int width, int base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[24];
    int len = 0;
    do {
      tmp[len++] = digits[value % base];
      value /= base;
    } while (value);
    for (int i = len; i < width && n < cap - 1; ++i) Put('0');
    while (len) Put(tmp[--len]);
  }
  void End() { buf[n] = '\0'; }
};

const char* Entry(const char* list, int entry) {
  const char* s = STR_LoadNthStr(kModule, list, entry);
  return s ? s : "";
}

// A name for a field whose first letters are given: a capital first letter capitalises the
// name's first character, a capital second letter the whole name; nothing is lowered.
void PutName(Out& out, const char* list, int entry, const Element& field) {
  const char* name = Entry(list, entry);
  bool all = IsUpper(field.at[1]);
  bool first = IsUpper(field.at[0]);
  for (int i = 0; name[i] && i < kNameMax; ++i)
    out.Put(all || (first && i == 0) ? Upper(name[i]) : name[i]);
}

// ---- reading ----

// The text being read; it ends at its first NUL, which no reader passes.
struct In {
  char* text;
  int pos;
  bool AtEnd() const { return text[pos] == '\0'; }
  char Cur() const { return text[pos]; }
  // Only a single blank is left at position at.
  bool LastBlank(int at) const { return text[at] == ' ' && text[at + 1] == '\0'; }
};

// Check-mode completion: n characters of s (at most kMarkerMax) over the input from `at`.
void Complete(In& in, int at, const char* s, int n) {
  if (n > kMarkerMax) n = kMarkerMax;
  std::memcpy(in.text + at, s, size_t(n));
  in.text[at + n] = '\0';
  accept = 1;
}

// Literal text, compared without case, where it does not simply follow.
bool MatchLiteralSlow(In& in, const char* lit, int n) {
  for (;;) {
    int i = 0;
    while (i < n && Upper(lit[i]) == Upper(in.text[in.pos + i])) ++i;
    if (i == n) {
      in.pos += n;
      skip = 0;
      return true;
    }
    if (in.text[in.pos + i] == '\0') {
      accept = checkMode;
      return false;
    }
    if (checkMode && !skip && in.LastBlank(in.pos + i)) {
      Complete(in, in.pos + i, lit + i, n - i);
      return false;
    }
    if (!skip) return false;
    ++in.pos;
  }
}

// Literal text, compared without case. Under the skip flag input bytes are passed over until
// it matches.
inline __attribute__((always_inline)) bool MatchLiteral(In& in, const char* lit, int n) {
  if (n == 0) return true;
  char c = in.text[in.pos];
  if ((lit[0] == c || Upper(lit[0]) == Upper(c)) &&
      (n == 1 || STR_NICmp(lit, in.text + in.pos, n) == 0)) {
    in.pos += n;
    skip = 0;
    return true;
  }
  // Through a copy, so that the caller's input need not live in memory.
  In copy = in;
  bool matched = MatchLiteralSlow(copy, lit, n);
  in.pos = copy.pos;
  return matched;
}

bool MatchQuoted(In& in, const Element& e) {
  if (e.lit) return MatchLiteral(in, e.lit, e.litLen);
  char text[kFormatMax + 1];
  return MatchLiteral(in, text, Unquote(e, text));
}

// The elements every reader shares: quoted text, "*" and literal characters. False when the
// element failed; fields are not handled here.
inline __attribute__((always_inline)) bool MatchPlain(In& in, const Element& e) {
  switch (e.kind) {
    case kQuoted:
      return MatchQuoted(in, e);
    case kStar:
      skip = 1;
      return true;
    case kChar:
      return MatchLiteral(in, &e.letter, 1);
    default:
      return true;
  }
}

// Decimal digits without a sign; -1 when there are none.
inline __attribute__((always_inline)) long ReadDigits(In& in) {
  const char* t = in.text;
  int pos = in.pos;
  if (skip)
    while (t[pos] && !IsDigit(t[pos])) ++pos;
  in.pos = pos;
  if (!t[pos]) {
    accept = checkMode;
    return -1;
  }
  if (!IsDigit(t[pos])) return -1;
  // Nine digits always fit; a longer run reads as kNumberCap.
  int end = pos + 9;
  long v = 0;
  for (; pos < end && IsDigit(t[pos]); ++pos) v = v * 10 + (t[pos] - '0');
  if (IsDigit(t[pos])) {
    v = kNumberCap;
    while (IsDigit(t[pos])) ++pos;
  }
  in.pos = pos;
  skip = 0;
  return v;
}

// An entry of a name list (count entries, or open-ended up to an empty one) that the input
// begins with; its number, or -1.
int ReadNameSlow(In& in, const char* list, int count) {
  int limit = count ? count : kListMax;
  for (;;) {
    if (checkMode) addProc(nullptr, nullptr, 0);
    int candidates = 0, last = -1;
    for (int entry = 1; entry <= limit; ++entry) {
      const char* name = Entry(list, entry);
      if (!*name) {
        if (!count) break;
        continue;
      }
      int i = 0;
      while (name[i] && Upper(name[i]) == Upper(in.text[in.pos + i])) ++i;
      if (!name[i]) {
        in.pos += i;
        skip = 0;
        return entry;
      }
      if (!checkMode) continue;
      if (in.text[in.pos + i] == '\0') {
        accept = 1;
      } else if (in.LastBlank(in.pos + i)) {
        addProc(kModule, list, entry);
        ++candidates;
        last = entry;
      }
    }
    if (in.AtEnd()) {
      accept = checkMode;
      return -1;
    }
    int chosen = candidates == 1 ? last : -1;
    if (candidates > 1) {
      int choice = -2;
      chooseProc(&choice);
      if (choice >= 1 && choice <= limit) chosen = choice;
    }
    if (checkMode && !skip && chosen > 0) {
      const char* name = Entry(list, chosen);
      Complete(in, in.pos, name, int(std::strlen(name)));
      return -1;
    }
    if (!skip) return -1;
    ++in.pos;
  }
}

inline int ReadName(In& in, const char* list, int count) {
  In copy = in;
  int entry = ReadNameSlow(copy, list, count);
  in.pos = copy.pos;
  return entry;
}

// ---- formats and their alternatives ----

// Formats are stored with the data they describe and come back call after call, so the split
// into alternatives and their elements are kept for the last few formats seen, keyed by their
// contents and the field letters of the value kind.
struct Alternative {
  const char* text;         // without a leading "!", ended by a NUL where its semicolon was
  const Element* elements;  // ended by a kEnd element
  bool bang;                // began with "!": not used in database mode
};

struct Compiled {
  Letters letters;
  int length = -1;                // -1: an empty slot
  char key[kFormatMax + 1];       // the format, cut
  char text[kFormatMax + 1];      // the same, split at the semicolons
  char literals[kFormatMax + 1];  // quoted stretches without their quotes
  int count;
  Alternative alternatives[kFormatMax + 1];
  Element elements[2 * kFormatMax + 2];
};

constexpr int kCompiledSlots = 8;
Compiled compiled[kCompiledSlots];
int nextSlot = 0;

void CompileInto(Compiled* c, const char* format, size_t n, Letters letters) {
  c->letters = letters;
  c->length = int(n);
  std::memcpy(c->key, format, n);
  std::memcpy(c->text, format, n);
  c->text[n] = '\0';
  c->count = 0;
  int used = 0, lits = 0;
  for (char* alt = c->text;;) {
    int semicolon = std::memchr(alt, ';', n - size_t(alt - c->text)) ? STR_CharQFind(alt, ';') : -1;
    if (semicolon >= 0) alt[semicolon] = '\0';
    Alternative& a = c->alternatives[c->count++];
    a.bang = alt[0] == '!';
    a.text = alt + a.bang;
    a.elements = &c->elements[used];
    for (const char* p = a.text;;) {
      Element e = Next(p, letters);
      if (e.kind == kRun && e.letter == 'j') {
        // An era year is "j" and a run of "y"; a "j" alone is literal.
        if (Lower(*p) == 'y') {
          e.count = 0;
          while (Lower(*p) == 'y') ++p, ++e.count;
        } else {
          e.kind = kChar;
          e.letter = e.at[0];
        }
      }
      if (e.kind == kQuoted) {
        e.lit = c->literals + lits;
        e.litLen = Unquote(e, c->literals + lits);
        lits += e.litLen;
      }
      c->elements[used++] = e;
      if (e.kind == kEnd) break;
    }
    if (semicolon < 0) break;
    alt += semicolon + 1;
  }
}

inline bool Holds(const Compiled& c, const char* format, size_t n, Letters letters) {
  return c.length == int(n) && c.letters.runs == letters.runs &&
         c.letters.singles == letters.singles && std::memcmp(c.key, format, n) == 0;
}

const Compiled* Compile(const char* format, Letters letters) {
  static const Compiled* last = &compiled[0];
  size_t n = strnlen(format, kFormatMax);
  if (Holds(*last, format, n, letters)) return last;
  for (const Compiled& c : compiled)
    if (Holds(c, format, n, letters)) return last = &c;
  Compiled* c = &compiled[nextSlot];
  nextSlot = (nextSlot + 1) % kCompiledSlots;
  CompileInto(c, format, n, letters);
  return last = c;
}

// Tries read(alternative, index) on each alternative in turn; 1 at the first that matches.
// Readers of special values see only the alternatives that begin with "@", the others only
// those that do not, and none sees an empty one or, in database mode, one marked "!".
template <class Read>
int ReadEach(const char* format, Letters letters, bool special, Read&& read) {
  const Compiled* c = Compile(format, letters);
  accept = 0;
  for (int i = 0; i < c->count; ++i) {
    const Alternative& a = c->alternatives[i];
    skip = 0;
    if (a.bang && inDB) continue;
    if (special ? a.text[0] != '@' : a.text[0] == '\0' || a.text[0] == '@') continue;
    if (read(a, i)) return 1;
  }
  return 0;
}

// The alternative after the one a writer uses, for negative numbers and false; null when there
// is none.
const Alternative* Following(const Compiled* c, const Alternative* chosen) {
  return chosen + 1 < c->alternatives + c->count ? chosen + 1 : nullptr;
}

// Writes through write(compiled, alternative, out) with the alternative a writer uses: the first,
// or in database mode the first not marked "!" (the last when all are), and copies the text
// into the caller's buffer.
template <int kWork, class Write>
void WriteChosen(const char* format, Letters letters, char* buffer, int size, Write&& write) {
  const Compiled* c = Compile(format, letters);
  int chosen = 0;
  while (c->alternatives[chosen].bang && inDB && chosen < c->count - 1) ++chosen;
  char work[kWork];
  Out out{work, kWork, 0};
  write(c, &c->alternatives[chosen], out);
  out.End();
  STR_NCpyGetStatus(buffer, work, size);
}

// ---- dates ----

constexpr Letters kDateFields = MakeLetters("dmyhs", "apj");

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The era of a year: the first entry whose first year is below it; 0 when there is none.
int EraOf(int year, int* first) {
  for (int entry = 1; entry <= kListMax; ++entry) {
    const char* name = Entry("EmpN", entry);
    const char* start = Entry("EmpY", entry);
    if (!*name || !*start) return 0;
    *first = STR_StrToInt(start);
    if (*first < year) return entry;
  }
  return 0;
}

void WriteDate(CalDate* d, const Element* alt, Out& out) {
  bool twelve = false, afterHour = false;
  const Element* p = alt;
  for (;;) {
    const Element& e = *p++;
    bool field = e.kind == kRun;
    switch (e.kind) {
      case kEnd:
        return;
      case kQuoted:
        out.Quoted(e);
        break;
      case kStar:
        break;
      case kChar:
        out.Put(e.letter);
        break;
      case kRun:
        switch (e.letter) {
          case 'd':
            if (e.count <= 2) {
              out.Int(d->day, e.count);
            } else {
              if (d->weekday == 0) DTIME_DateFix(d);
              PutName(out, e.count == 3 ? "SDays" : "LDays", d->weekday, e);
            }
            break;
          case 'm':
            if (e.count <= 2)
              out.Int(afterHour || d->month == 0 ? d->minute : int(d->month), e.count);
            else if (d->month <= 12)
              PutName(out, e.count == 3 ? "SMonths" : "LMonths", d->month, e);
            break;
          case 'y':
            if (e.count == 2 && d->year >= 1900 && d->year <= 1999)
              out.Int(d->year - 1900, 2);
            else
              out.Int(d->year, 1);
            break;
          case 'h': {
            int h = d->hour;
            if (twelve && h == 0) h = 12;
            if (twelve && h > 12) h -= 12;
            out.Int(h, e.count == 1 ? 1 : 2);
            break;
          }
          case 's':
            out.Int(d->second, e.count == 1 ? 1 : 2);
            break;
          case 'a':
            twelve = true;
            field = false;
            break;
          case 'p':
            out.Text(Entry("AmPm", d->hour < 12 ? 1 : 2), kMarkerMax);
            field = false;
            break;
          case 'j':
            field = false;
            int first = 0;
            int era = EraOf(d->year, &first);
            if (era) {
              out.Text(Entry("EmpN", era), kNameMax);
              out.Int(d->year - first + 1, 1);
            } else {
              out.Int(d->year, 1);
            }
            break;
        }
        break;
    }
    if (field) afterHour = e.letter == 'h';
  }
}

// A morning (1) or afternoon (2) marker applied to an hour, whichever was read first.
int WithMarker(int hour, int marker) {
  if (marker == 1 && hour >= 12) return hour - 12;
  if (marker == 2 && hour < 12) return hour + 12;
  return hour;
}

// The fields being read, as plain ints: stores into the record's byte fields could alias
// anything and would have every value reloaded after them.
struct DateFields {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, weekday = 0, yearDay = 0;
  void To(CalDate* d) const {
    *d = CalDate{int16_t(year), unsigned(month), unsigned(weekday), unsigned(yearDay),
                 int8_t(day),   int8_t(hour),    int8_t(minute),    int8_t(second)};
  }
};

int MonthLength(int year, int month, bool yearKnown) {
  static constexpr int8_t kLength[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) return !yearKnown || IsLeap(year) ? 29 : 28;
  return kLength[month];
}

int ReadDate(In in, const Element* alt, CalDate* d) {
  DateFields f;
  bool yearKnown = false, dayRead = false, afterHour = false, hourRead = false;
  int marker = 0;
  // The day is checked against the month and year that the whole text gives.
  auto dayFits = [&] { return !dayRead || f.day <= MonthLength(f.year, f.month, yearKnown); };
  auto done = [&](int result) {
    f.To(d);
    return result;
  };
  auto fail = [&] {
    if (accept && !dayFits()) accept = 0;
    return done(accept);
  };
  auto leapDayFits = [&] { return !(f.day == 29 && f.month == 2 && yearKnown && !IsLeap(f.year)); };
  for (const Element* p = alt;; ++p) {
    const Element& e = *p;
    if (e.kind == kEnd) {
      accept = in.AtEnd();
      if (!dayFits()) return done(accept = 0);
      return done(1);
    }
    if (e.kind != kRun) {
      if (!MatchPlain(in, e)) return fail();
      continue;
    }
    bool clearsAfterHour = true;
    long v;
    switch (e.letter) {
      case 'd':
        if (e.count <= 2) {
          if ((v = ReadDigits(in)) < 0) return fail();
          if (v < 1 || v > MonthLength(f.year, f.month, yearKnown)) return fail();
          f.day = int(v);
          dayRead = true;
        } else if (yearKnown && dayRead) {
          if (!dayFits()) return fail();
          CalDate fixed;
          f.To(&fixed);
          DTIME_DateFix(&fixed);
          f.weekday = int(fixed.weekday);
          f.yearDay = int(fixed.yearDay);
          const char* name = Entry(e.count == 3 ? "SDays" : "LDays", f.weekday);
          if (!MatchLiteral(in, name, int(std::strlen(name)))) return fail();
        } else {
          int w = ReadName(in, e.count == 3 ? "SDays" : "LDays", 7);
          if (w < 0) return fail();
          f.weekday = w;
        }
        break;
      case 'm':
        if (e.count <= 2) {
          if ((v = ReadDigits(in)) < 0) return fail();
          if (afterHour && f.minute == 0 && v <= 59) {
            f.minute = int(v);
            break;
          }
        } else {
          v = ReadName(in, e.count == 3 ? "SMonths" : "LMonths", 12);
        }
        if (v < 1 || v > 12) return fail();
        f.month = int(v);
        if (!leapDayFits()) return fail();
        break;
      case 'y':
        if ((v = ReadDigits(in)) < 0) return fail();
        if (e.count == 2) {
          if (v > 99) return fail();
          f.year = int(v + 1900);
          yearKnown = v > 10;
        } else {
          if (v > 32767) return fail();
          f.year = int(v);
          yearKnown = v > 1000;
        }
        if (!leapDayFits()) return fail();
        break;
      case 'h':
        if ((v = ReadDigits(in)) < 0) return fail();
        if (v > 23) return fail();
        v = WithMarker(int(v), marker);
        if (v > 23) return fail();
        f.hour = int(v);
        hourRead = true;
        afterHour = true;
        clearsAfterHour = false;
        break;
      case 's':
        if ((v = ReadDigits(in)) < 0 || v > 59) return fail();
        f.second = int(v);
        break;
      case 'a':
        clearsAfterHour = false;
        break;
      case 'p':
        if ((marker = ReadName(in, "AmPm", 2)) < 0) return fail();
        if (hourRead) f.hour = WithMarker(f.hour, marker);
        clearsAfterHour = false;
        break;
      case 'j': {
        int era = ReadName(in, "EmpN", 0);
        if (era < 0 || (v = ReadDigits(in)) < 0) return fail();
        long year = v + STR_StrToInt(Entry("EmpY", era)) - 1;
        if (year < -32768 || year > 32767) return fail();
        f.year = int(year);
        yearKnown = year > 1000;
        if (!leapDayFits()) return fail();
        break;
      }
    }
    if (clearsAfterHour && e.letter != 'h') afterHour = false;
  }
}

// ---- times ----

constexpr Letters kTimeFields = MakeLetters("ydhsm", "");

void WriteTime(CalTime* t, const Element* alt, Out& out) {
  int begin = out.n;
restart:
  out.n = begin;
  bool afterHour = false;
  const Element* p = alt;
  for (;;) {
    const Element& e = *p++;
    switch (e.kind) {
      case kEnd:
        return;
      case kQuoted:
        out.Quoted(e);
        continue;
      case kStar:
        continue;
      case kChar:
        out.Put(e.letter);
        continue;
      default:
        break;
    }
    switch (e.letter) {
      case 'y':
        out.Int(t->years, e.count);
        break;
      case 'd':
        out.Int(t->days, e.count);
        break;
      case 'h':
        out.Int(t->hours, e.count);
        break;
      case 's':
        out.Int(t->seconds, e.count);
        break;
      case 'm':
        if (afterHour) {
          out.Int(t->minutes, e.count);
          break;
        }
        if (t->months == 0) {
          // Months are taken out of the days, and what was written so far is written again.
          double m = t->days / 30.5 + 0.1;
          int months = m > 127 ? 127 : m < -128 ? -128 : int(m);
          if (months != 0) {
            t->months = int8_t(months);
            t->days = int16_t(t->days - int(months * 30.5));
            goto restart;
          }
        }
        out.Int(t->months, e.count);
        break;
    }
    afterHour = e.letter == 'h';
  }
}

int ReadTime(In in, const Element* alt, CalTime* t) {
  *t = CalTime{};
  bool afterHour = false;
  const Element* p = alt;
  for (;;) {
    const Element& e = *p++;
    if (e.kind == kEnd) {
      accept = in.AtEnd();
      return 1;
    }
    if (e.kind != kRun) {
      if (!MatchPlain(in, e)) return accept;
      continue;
    }
    long v = ReadDigits(in);
    if (v < 0) return accept;
    bool wide = e.letter == 'y' || e.letter == 'd';
    if (v > (wide ? 32767 : 127)) return accept;
    switch (e.letter) {
      case 'y':
        t->years = int16_t(v);
        break;
      case 'd':
        t->days = int16_t(v);
        break;
      case 'h':
        t->hours = int8_t(v);
        break;
      case 's':
        t->seconds = int8_t(v);
        break;
      case 'm':
        if (afterHour && t->minutes == 0)
          t->minutes = int8_t(v);
        else
          t->months = int8_t(v);
        break;
    }
    afterHour = e.letter == 'h';
  }
}

// ---- floating-point numbers ----

// Elements of a number format, after the letters that the integer part and the fraction use.
enum NumKind {
  kNumEnd,
  kNumQuoted,
  kNumStar,
  kNumChar,
  kNumPercent,
  kNumSeparator,
  kNumInteger,
  kNumFraction
};

struct NumElement {
  NumKind kind;
  Element plain;  // kNumQuoted, kNumChar
  char c;         // kNumSeparator: the thousands separator; kNumInteger: the decimal one
  int digits;     // kNumInteger: minimum integer digits; kNumFraction: mandatory digits
  int optional;   // kNumFraction: digits written while significant ones remain
};

int RunOf(const char*& p, char letter) {
  int n = 0;
  while (Lower(*p) == letter) ++p, ++n;
  return n;
}

NumElement NextNum(const char*& p, bool* integerSeen) {
  NumElement n{};
  const char* start = p;
  char l = Lower(*p);
  if (l == 'k') {
    RunOf(p, 'k');
    n.kind = kNumSeparator;
    if (*p) n.c = *p++;
    return n;
  }
  if (l == '%') {
    ++p;
    n.kind = kNumPercent;
    return n;
  }
  if (l == 'u' || (l == '0' && !*integerSeen)) {
    if (l == 'u') RunOf(p, 'u');
    int zeros = RunOf(p, '0');
    n.kind = kNumInteger;
    n.digits = l == 'u' && zeros == 0 ? 1 : zeros;
    n.c = *p ? *p++ : '.';
    *integerSeen = true;
    return n;
  }
  if ((l == '0' || l == 'd') && *integerSeen) {
    n.kind = kNumFraction;
    n.digits = RunOf(p, '0');
    n.optional = RunOf(p, 'd');
    return n;
  }
  p = start;
  n.plain = Next(p, kNoFields);
  n.kind = n.plain.kind == kEnd      ? kNumEnd
           : n.plain.kind == kQuoted ? kNumQuoted
           : n.plain.kind == kStar   ? kNumStar
                                     : kNumChar;
  return n;
}

// A finite number as decimal digits: integer digits, then fractional ones.
struct Decimal {
  bool negative;
  bool finite;
  char digits[64];
  int intLen, fracLen;
  char rest[16];  // the exponent ("e+20"), or the whole text of an infinity or NaN
};

void ToDecimal(double v, Decimal* d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  *d = Decimal{};
  const char* p = text;
  if (*p == '-') d->negative = true, ++p;
  d->finite = std::isfinite(v);
  if (!d->finite) {
    STR_NCpyGetStatus(d->rest, p, sizeof d->rest);
    return;
  }
  while (IsDigit(*p)) d->digits[d->intLen++] = *p++;
  if (*p == '.') ++p;
  while (IsDigit(*p)) d->digits[d->intLen + d->fracLen++] = *p++;
  while (d->fracLen && d->digits[d->intLen + d->fracLen - 1] == '0') --d->fracLen;
  STR_NCpyGetStatus(d->rest, p, sizeof d->rest);
}

// Times 100: two fractional digits join the integer ones; leading zeros go, one stays.
void Percent(Decimal* d) {
  while (d->fracLen < 2) d->digits[d->intLen + d->fracLen++] = '0';
  d->intLen += 2;
  d->fracLen -= 2;
  int lead = 0;
  while (lead < d->intLen - 1 && d->digits[lead] == '0') ++lead;
  std::memmove(d->digits, d->digits + lead, size_t(d->intLen + d->fracLen - lead));
  d->intLen -= lead;
}

// Rounds to `keep` fractional digits (half up on the decimal text), the carry running through
// every digit, then drops trailing zeros down to `mandatory` digits.
void Round(Decimal* d, int keep, int mandatory) {
  if (d->fracLen > keep && d->digits[d->intLen + keep] >= '5') {
    int i = d->intLen + keep - 1;
    for (; i >= 0 && d->digits[i] == '9'; --i) d->digits[i] = '0';
    if (i >= 0) {
      ++d->digits[i];
    } else {
      std::memmove(d->digits + 1, d->digits, size_t(d->intLen + keep));
      d->digits[0] = '1';
      ++d->intLen;
    }
  }
  if (d->fracLen > keep) d->fracLen = keep;
  // Mandatory zeros beyond the digits are the writer's: there may be more than fit here.
  while (d->fracLen > mandatory && d->digits[d->intLen + d->fracLen - 1] == '0') --d->fracLen;
}

void WriteDouble(Decimal* d, const char* alt, bool withSign, Out& out) {
  // First the layout, so that rounding is done before any digit is placed.
  bool seen = false, percent = false, fraction = false;
  int mandatory = 0, optional = 0;
  for (const char* p = alt;;) {
    NumElement n = NextNum(p, &seen);
    if (n.kind == kNumEnd) break;
    if (n.kind == kNumPercent && !seen) percent = true;
    if (n.kind == kNumFraction && !fraction) {
      fraction = true;
      mandatory = n.digits;
      optional = n.optional;
    }
  }
  if (d->finite) {
    if (percent) Percent(d);
    int keep = d->fracLen < mandatory + optional ? d->fracLen : mandatory + optional;
    Round(d, keep > mandatory ? keep : mandatory, mandatory);
  }
  char separator = 0, decimal = '.';
  bool integerDone = false, fractionDone = false;
  seen = false;
  for (const char* p = alt;;) {
    NumElement n = NextNum(p, &seen);
    switch (n.kind) {
      case kNumEnd:
        return;
      case kNumQuoted:
        out.Quoted(n.plain);
        break;
      case kNumChar:
        out.Put(n.plain.letter);
        break;
      case kNumSeparator:
        separator = n.c;
        break;
      case kNumInteger:
        if (integerDone) break;
        integerDone = true;
        if (d->negative && withSign) out.Put('-');
        if (d->finite) {
          for (int i = d->intLen; i < n.digits; ++i) out.Put('0');
          for (int i = 0; i < d->intLen; ++i) {
            if (separator && i > 0 && (d->intLen - i) % 3 == 0) out.Put(separator);
            out.Put(d->digits[i]);
          }
        }
        if (!fraction) out.Text(d->rest, sizeof d->rest);
        decimal = n.c;
        break;
      case kNumFraction:
        if (fractionDone) break;
        fractionDone = true;
        if (d->finite && (d->fracLen > 0 || mandatory > 0)) {
          out.Put(decimal);
          out.Put(d->digits + d->intLen, d->fracLen);
          for (int i = d->fracLen; i < mandatory; ++i) out.Put('0');
        }
        out.Text(d->rest, sizeof d->rest);
        break;
      default:
        break;
    }
  }
}

int ReadDouble(In in, const char* alt, bool negate, double* value) {
  bool seen = false, percent = false;
  char separator = 0, decimal = '.';
  const char* p = alt;
  for (;;) {
    const char* before = p;
    NumElement n = NextNum(p, &seen);
    if (n.kind == kNumEnd) {
      p = before;
      break;
    }
    if (n.kind == kNumInteger) {
      decimal = n.c;
      break;
    }
    if (n.kind == kNumPercent) percent = true;
    if (n.kind == kNumSeparator) separator = n.c;
    if (!MatchPlain(in, n.plain)) return accept;
  }

  if (skip) {
    while (!in.AtEnd() && !IsDigit(in.Cur()) && in.Cur() != '-' && in.Cur() != decimal) ++in.pos;
  }
  char number[kNumberWork];
  int len = 0, start = in.pos;
  bool digits = false, point = false, exponent = false;
  if (in.Cur() == '-') number[len++] = '-', ++in.pos;
  while (!in.AtEnd()) {
    if (len >= kNumberWork - 3) return 0;  // no number is that long
    char c = in.Cur();
    if (IsDigit(c)) {
      digits = true;
    } else if (c == decimal && !point && !exponent) {
      c = '.';
      point = true;
    } else if (separator && c == separator && !point && !exponent) {
      ++in.pos;
      continue;
    } else if ((c == 'e' || c == 'E') && !exponent) {
      if (!digits) return 0;
      exponent = true;
      number[len++] = c;
      ++in.pos;
      if (in.Cur() == '+' || in.Cur() == '-') number[len++] = in.text[in.pos++];
      continue;
    } else {
      break;
    }
    number[len++] = c;
    ++in.pos;
  }
  if (len == 0) {
    accept = checkMode && in.AtEnd();
    return accept;
  }
  skip = 0;

  for (;;) {
    NumElement n = NextNum(p, &seen);
    if (n.kind == kNumEnd) break;
    if (!MatchPlain(in, n.plain)) return accept;
  }
  if (!in.AtEnd() && !skip) return 0;

  std::memcpy(in.text + start, number, size_t(len));
  in.text[start + len] = '\0';
  char last = number[len - 1];
  if (last == 'e' || last == 'E' || last == '+' || last == '-')
    return checkMode ? accept = 1 : accept;
  if (last == '.') {
    if (checkMode) return accept = 1;
    number[len++] = '0';
  }
  double v = 0;
  auto r = std::from_chars(number, number + len, v);
  accept = r.ec == std::errc() && r.ptr == number + len;
  if (!accept) return 0;
  if (percent) v /= 100;
  if (negate && v > 0) v = -v;
  *value = v;
  return 1;
}

// ---- integers ----

constexpr Letters kLongFields = MakeLetters("0", "dx");

void WriteLong(long v, const char* alt, bool withSign, Out& out) {
  bool hex = false, upper = false;
  int width = 1;
  unsigned long magnitude = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
  const char* p = alt;
  for (;;) {
    Element e = Next(p, kLongFields);
    switch (e.kind) {
      case kEnd:
        return;
      case kQuoted:
        out.Quoted(e);
        continue;
      case kStar:
        continue;
      case kChar:
        out.Put(e.letter);
        continue;
      default:
        break;
    }
    if (e.letter == '0') {
      width = e.count;
    } else {
      hex = e.letter == 'x';
      upper = e.at[0] == 'X';
      if (*p == '0') width = RunOf(p, '0');
    }
    if (hex) {
      out.Unsigned(withSign ? (unsigned long)v : magnitude, width, 16, upper);
    } else {
      if (v < 0 && withSign) out.Put('-');
      out.Unsigned(magnitude, width, 10, false);
    }
  }
}

// Digits (hexadecimal, or decimal after an optional "-") to a long; 0 when it does not fit.
// Hexadecimal takes up to the full unsigned width, as the writer puts negative values.
bool ToLong(const char* p, const char* end, bool hex, long* value) {
  bool negative = !hex && *p == '-';
  p += negative;
  unsigned long u = 0, limit = hex ? ~0UL : negative ? 0UL - (unsigned long)LONG_MIN : LONG_MAX;
  unsigned base = hex ? 16 : 10;
  for (; p < end; ++p) {
    unsigned digit = IsDigit(*p) ? unsigned(*p - '0') : unsigned(Lower(*p) - 'a' + 10);
    if (u > (limit - digit) / base) return false;
    u = u * base + digit;
  }
  *value = negative ? long(0UL - u) : long(u);
  return true;
}

int ReadLong(In in, const char* alt, bool negate, long* value) {
  bool hex = false;
  const char* p = alt;
  for (;;) {
    Element e = Next(p, kLongFields);
    if (e.kind == kEnd) break;
    if (e.kind == kRun) {
      if (e.letter == '0') continue;
      hex = e.letter == 'x';
      break;
    }
    if (!MatchPlain(in, e)) return accept;
  }

  auto wanted = [&](char c) { return hex ? IsHexDigit(c) : IsDigit(c); };
  if (skip)
    while (!in.AtEnd() && !wanted(in.Cur()) && (hex || in.Cur() != '-')) ++in.pos;
  int start = in.pos;
  if (!hex && in.Cur() == '-') ++in.pos;
  int first = in.pos;
  while (wanted(in.Cur())) ++in.pos;
  if (in.pos == first) {
    accept = checkMode && in.AtEnd();
    return accept;
  }
  skip = 0;
  int end = in.pos;

  for (;;) {
    Element e = Next(p, kLongFields);
    if (e.kind == kEnd) break;
    if (e.kind != kRun && !MatchPlain(in, e)) return accept;
  }
  if (!in.AtEnd() && !skip) return 0;

  in.text[end] = '\0';
  long v = 0;
  accept = ToLong(in.text + start, in.text + end, hex, &v);
  if (!accept) return 0;
  if (negate && v > 0) v = -v;
  *value = v;
  return 1;
}

// ---- booleans, strings and special values ----

// Quoted text, "*" and characters up to the end of the alternative; the field "s" (lower case
// only) takes the rest of the input into string when string is not null.
int ReadPlain(In in, const Element* p, char* string) {
  for (;;) {
    const Element& e = *p++;
    if (e.kind == kRun && e.at[0] == 's') {
      int n = int(std::strlen(in.text + in.pos));
      std::memcpy(string, in.text + in.pos, size_t(n));
      string[n] = '\0';
      return accept = 1;
    }
    if (e.kind == kEnd) {
      accept = string ? in.AtEnd() : 1;
      return 1;
    }
    if (e.kind == kRun) {  // an upper-case "S" is literal when reading
      if (!MatchLiteral(in, e.at, 1)) return accept;
      continue;
    }
    if (!MatchPlain(in, e)) return accept;
  }
}

void WriteString(const char* string, const Element* p, Out& out) {
  for (;;) {
    const Element& e = *p++;
    switch (e.kind) {
      case kEnd:
        return;
      case kQuoted:
        out.Quoted(e);
        break;
      case kStar:
        break;
      case kChar:
        out.Put(e.letter);
        break;
      case kRun:
        out.Text(string, kTextWork);
        break;
    }
  }
}

// 1 or 0 from the letter after "@" when it is followed by "="; raises for anything else.
int SpecialValue(const char* at, const char* shown) {
  char kind = Lower(at[1]);
  if ((kind != 'n' && kind != 'u') || at[2] != '=') ERR_Fail(kModule, 0, shown);
  return kind == 'n';
}

In Input(char* text) {
  return In{text, 0};
}

}  // namespace

int FMT_Str2Date(char* text, const char* format, CalDate* date) {
  In in = Input(text);
  return ReadEach(format, kDateFields, false,
                  [&](const Alternative& a, int) { return ReadDate(in, a.elements, date); });
}

void FMT_Date2Str(CalDate* date, const char* format, char* buffer, int size) {
  WriteChosen<kTextWork>(
      format, kDateFields, buffer, size,
      [&](const Compiled*, const Alternative* a, Out& out) { WriteDate(date, a->elements, out); });
}

int FMT_Str2Time(char* text, const char* format, CalTime* time) {
  In in = Input(text);
  return ReadEach(format, kTimeFields, false,
                  [&](const Alternative& a, int) { return ReadTime(in, a.elements, time); });
}

void FMT_Time2Str(CalTime* time, const char* format, char* buffer, int size) {
  WriteChosen<kTextWork>(
      format, kTimeFields, buffer, size,
      [&](const Compiled*, const Alternative* a, Out& out) { WriteTime(time, a->elements, out); });
}

int FMT_Str2Double(char* text, const char* format, double* value) {
  In in = Input(text);
  return ReadEach(format, kNoFields, false, [&](const Alternative& a, int i) {
    return ReadDouble(in, a.text, i % 2 == 1, value);
  });
}

void FMT_Double2Str(const double* value, const char* format, char* buffer, int size) {
  Decimal d;
  ToDecimal(*value, &d);
  WriteChosen<kNumberWork>(format, kNoFields, buffer, size,
                           [&](const Compiled* c, const Alternative* a, Out& out) {
                             const Alternative* negative = d.negative ? Following(c, a) : nullptr;
                             if (negative && negative->text[0])
                               WriteDouble(&d, negative->text, false, out);
                             else
                               WriteDouble(&d, a->text, true, out);
                           });
}

int FMT_Str2Long(char* text, const char* format, long* value) {
  In in = Input(text);
  return ReadEach(format, kNoFields, false, [&](const Alternative& a, int i) {
    return ReadLong(in, a.text, i % 2 == 1, value);
  });
}

void FMT_Long2Str(long value, const char* format, char* buffer, int size) {
  WriteChosen<kNumberWork>(format, kNoFields, buffer, size,
                           [&](const Compiled* c, const Alternative* a, Out& out) {
                             const Alternative* negative = value < 0 ? Following(c, a) : nullptr;
                             if (negative && negative->text[0])
                               WriteLong(value, negative->text, false, out);
                             else
                               WriteLong(value, a->text, true, out);
                           });
}

int FMT_Str2Bool(char* text, const char* format, int* value) {
  In in = Input(text);
  return ReadEach(format, kNoFields, false, [&](const Alternative& a, int i) {
    if (!ReadPlain(in, a.elements, nullptr)) return 0;
    *value = i % 2 == 0;
    return 1;
  });
}

void FMT_Bool2Str(int value, const char* format, char* buffer, int size) {
  WriteChosen<kTextWork>(format, kNoFields, buffer, size,
                         [&](const Compiled* c, const Alternative* a, Out& out) {
                           const Alternative* no = Following(c, a);
                           if (!no) ERR_Fail(kModule, 0, format);
                           out.Text(value ? a->text : no->text, kTextWork);
                         });
}

int FMT_Str2String(char* text, const char* format, char* string) {
  In in = Input(text);
  string[0] = '\0';
  return ReadEach(format, kStringFields, false,
                  [&](const Alternative& a, int) { return ReadPlain(in, a.elements, string); });
}

void FMT_String2Str(const char* string, const char* format, char* buffer, int size) {
  WriteChosen<kTextWork>(format, kStringFields, buffer, size,
                         [&](const Compiled*, const Alternative* a, Out& out) {
                           WriteString(string, a->elements, out);
                         });
}

int FMT_Str2Special(char* text, const char* format, int* value) {
  In in = Input(text);
  return ReadEach(format, kNoFields, true, [&](const Alternative& a, int) {
    int v = SpecialValue(a.text, a.text);
    if (!ReadPlain(in, a.elements + 3, nullptr)) return 0;  // past "@", the letter and "="
    *value = v;
    return 1;
  });
}

int FMT_Special2Str(int value, const char* format, char* buffer, int size) {
  char text[kFormatMax + 1];
  size_t n = strnlen(format, kFormatMax);
  std::memcpy(text, format, n);
  text[n] = '\0';
  char work[kTextWork];
  Out out{work, kTextWork, 0};
  bool active = false, found = false;
  for (const char* p = text; *p;) {
    if (*p == '"') {
      Element e = Next(p, kNoFields);
      if (active) out.Quoted(e);
    } else if (*p == '!') {
      // In database mode "!@" hides the special alternative behind it.
      if (*++p == '@' && inDB) ++p;
    } else if (active) {
      if (*p == ';') break;
      if (*p != '*') out.Put(*p);
      ++p;
    } else if (*p == '@') {
      int v = SpecialValue(p, format);
      active = (value == 0 || value == 1) && v == value;
      found = found || active;
      p += 3;
    } else {
      ++p;
    }
  }
  if (!found) return 0;
  out.End();
  STR_NCpyGetStatus(buffer, work, size);
  return 1;
}

void FMT_SetInDB(int flag) {
  inDB = flag;
}

void FMT_SetCheckMode(int flag) {
  checkMode = flag;
}

int FMT_GetCheck(void) {
  checkMode = 0;
  return accept;
}

void FMT_SetAccept(int flag) {
  accept = flag;
}

void FMT_SetAddProc(FmtAddProc proc, FmtAddProc* old) {
  if (old) *old = addProc == NoCandidate ? nullptr : addProc;
  addProc = proc ? proc : NoCandidate;
}

void FMT_SetChooseProc(FmtChooseProc proc, FmtChooseProc* old) {
  if (old) *old = chooseProc == NoChoice ? nullptr : chooseProc;
  chooseProc = proc ? proc : NoChoice;
}
