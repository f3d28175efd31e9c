// A plain model of a gap string (a std::string, a cursor, alt and the change counter) with
// every operation written the direct way, and a driver that decodes operations from bytes and
// applies them to a gap string and the model alike. Used by the model test and the fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

namespace gstrmodel {

// Driver::Step draws an operation and its arguments from a Bytes view, applies it to the real gap
// string and to Model, then compares the results and, through Check, the whole visible state. Both
// sides carry their state from one step to the next, so after a reported difference the later
// steps mean little. Model's move functions are const: they take a position and return the new
// one, which the driver stores in cursor, while the changing, matching and searching functions
// update the fields themselves. Positions run from 0 to Len(), where Len() is the off position
// just after the text.
struct Model {
  std::string text;
  // changes starts at 1 because Check compares the counters exactly. alt is not adjusted when text
  // is removed, so it can point past the end.
  int cursor = 0, alt = 0, changes = 1, matchCase = 0;
  // A zero quote or escape switches that feature off.
  unsigned char quote = 0, escape = '\\';

  int Len() const { return int(text.size()); }
  bool On(int i) const { return i >= 0 && i < Len(); }
  // Needs an index on the text. The result is unsigned so that bytes above 127 compare correctly
  // with quote and escape.
  unsigned char At(int i) const { return static_cast<unsigned char>(text[size_t(i)]); }

  static unsigned char Up(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
  static unsigned char Down(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
  // A nonzero matchCase means that case is ignored, despite the name. Only ASCII letters are
  // folded.
  bool Same(unsigned char a, unsigned char b) const { return matchCase ? Up(a) == Up(b) : a == b; }

  // ---- changes ----
  void Insert(const std::string& s) {
    // Set before the empty check, since an empty insertion still moves alt to the cursor without
    // counting as a change.
    alt = cursor;
    if (s.empty()) return;
    ++changes;
    text.insert(size_t(cursor), s);
    cursor += int(s.size());
  }
  // Removes the bytes between position and the cursor, whichever comes first, and counts one
  // change however many go. With "abcdef" and the cursor at 2, position 4 leaves "abef" with the
  // cursor still at 2; position 0 then leaves "ef" with the cursor at 0.
  void Extract(int position) {
    if (position == cursor) return;
    ++changes;
    int lo = std::min(position, cursor), hi = std::max(position, cursor);
    text.erase(size_t(lo), size_t(hi - lo));
    cursor = lo;
  }
  void ReplaceChar(unsigned char c) {
    if (!On(cursor) || At(cursor) == c) return;
    text[size_t(cursor)] = char(c);
    ++changes;
  }
  // Clamps the range [from, to) to the text and counts one change per altered byte. Upper-casing 1
  // to 6 of "abC-dEf" alters b and d, so it adds 2.
  void MapCase(int from, int to, bool up) {
    for (int i = std::max(from, 0); i < std::min(to, Len()); ++i) {
      unsigned char c = up ? Up(At(i)) : Down(At(i));
      if (c != At(i)) {
        text[size_t(i)] = char(c);
        ++changes;
      }
    }
  }
  void RemoveBlanks() {
    cursor = 0;
    while (cursor < Len()) {
      unsigned char c = At(cursor);
      // Extracting forwards leaves the cursor in place, now on the byte that followed the blank,
      // so only the other branch advances. Each blank counts as its own change: " a \tb\n" adds 4.
      if (c == ' ' || (c >= '\t' && c <= '\r'))
        Extract(cursor + 1);
      else
        ++cursor;
    }
  }

  // ---- moves, one character at a time ----
  enum Kind { kWord, kBlank, kSep };
  Kind KindAt(int i) const {
    // The off position counts as a blank, so backward scans may start there.
    if (!On(i)) return kBlank;
    unsigned char c = At(i);
    if (c == ' ') return kBlank;
    // The test of c comes first because strchr would also find the terminating NUL. Tab and
    // newline are separators here, not blanks.
    return c && std::strchr("\t\n!(),./:;?[\\]{}", c) ? kSep : kWord;
  }
  // Wraps from 0 to the off position. Backward searches rely on this to end.
  int StepBack(int p) const { return p <= 0 ? Len() : p - 1; }

  // Scans back over blanks to a word and then to its start. A separator met before any word byte
  // stops the scan on itself; one met after the word gives its own index if sepAlwaysStops, else
  // the index after it. In "x,ab" from 3 that is 1 or 2. Index 0 is never examined, as the answer
  // there is 0 anyway.
  int PrevWordBeg(int p, bool sepAlwaysStops) const {
    bool seenWord = false;
    for (int i = std::min(p, Len()); i > 0; --i) {
      Kind k = KindAt(i);
      if (!seenWord && k == kSep) return i;
      if (!seenWord && k == kBlank) continue;
      if (k == kWord) {
        seenWord = true;
        continue;
      }
      return k == kSep && sepAlwaysStops ? i : i + 1;
    }
    return 0;
  }
  // Passing a blank decides the result: in "one, two" from 5 the blank at 4 is passed, so the
  // comma at 3 gives 4, while in "one,two" from 4 the comma gives 3 itself.
  int PrevWordEnd(int p) const {
    bool passedBlank = false;
    for (int i = std::min(p, Len()); i > 0; --i) {
      Kind k = KindAt(i);
      if (k == kBlank)
        passedBlank = true;
      else if (k == kSep)
        return passedBlank ? i + 1 : i;
      else if (passedBlank)
        return i + 1;
    }
    return 0;
  }
  int NextWordBeg(int p) const {
    bool passedBlank = false;
    for (int i = p; i < Len(); ++i) {
      Kind k = KindAt(i);
      // A separator at the start does not stop the move, nor does it count as a blank: "a,b" from
      // 1 runs on to 3.
      if (k == kSep && i != p) return i;
      if (k == kBlank) passedBlank = true;
      if (k == kWord && passedBlank) return i;
    }
    return Len();
  }
  // inWord tells whether a blank at p already ends a word. A separator at p counts as a word byte,
  // so "a;b c" from 1 gives 3.
  int NextWordEnd(int p, bool inWord) const {
    for (int i = p; i < Len(); ++i) {
      Kind k = KindAt(i);
      if (k == kSep && i != p) return i;
      if (k == kBlank && inWord) return i;
      if (k != kBlank) inWord = true;
    }
    return Len();
  }
  // A newline at p itself is passed over: in "l1\nl2\n" from 5 the result is 3. The same test
  // keeps the off position from being read.
  int PrevPrgBeg(int p) const {
    for (int i = std::min(p, Len()); i > 0; --i)
      if (i != p && At(i) == '\n') return i + 1;
    return 0;
  }
  int PrevPrgEnd(int p) const {
    for (int i = std::min(p, Len()); i > 0; --i)
      if (On(i) && At(i) == '\n') return i;
    return 0;
  }
  // Unlike NextPrgEnd, a newline at p counts, so "l1\nl2" from 2 gives 3.
  int NextPrgBeg(int p) const {
    for (int i = p; i < Len(); ++i)
      if (At(i) == '\n') return i + 1;
    return Len();
  }
  int NextPrgEnd(int p) const {
    for (int i = p; i < Len(); ++i)
      if (i != p && At(i) == '\n') return i;
    return Len();
  }
  bool IsQuote(int p) const { return quote && On(p) && At(p) == quote; }
  // From a quote, goes just past the closing one, or to Len() if there is none. Elsewhere it goes
  // one byte on, so p must be on the text for the result to stay within Len().
  int NextSkipQuoted(int p) const {
    if (!IsQuote(p)) return p + 1;
    for (int i = p + 1; i < Len(); ++i) {
      // Tested before the quote, so the byte after an escape can't close the stretch. If escape
      // and quote are the same byte, this branch takes both.
      if (escape && At(i) == escape)
        ++i;
      else if (At(i) == quote)
        return i + 1;
    }
    return Len();
  }
  // Takes a quote at p as the closing one and returns the position before the opening one. In
  // ab"c;d"e from 6 the opening quote is at 2, giving 1; an opening quote at 0 gives Len(). A
  // quote is passed over when the single byte before it is the escape.
  int PrevSkipQuoted(int p) const {
    if (!IsQuote(p)) return StepBack(p);
    for (int i = p - 1; i >= 0; --i)
      if (At(i) == quote && !(i > 0 && escape && At(i - 1) == escape)) return StepBack(i);
    return Len();
  }

  // ---- matching and searching ----
  bool MatchesAt(int p, const std::string& s) const {
    if (p < 0 || p > Len() || p + int(s.size()) > Len()) return false;
    for (size_t i = 0; i < s.size(); ++i)
      if (!Same(At(p + int(i)), static_cast<unsigned char>(s[i]))) return false;
    return true;
  }
  // Success sets alt to the end of the match; failure leaves it alone. The cursor stays put either
  // way.
  bool Matches(const std::string& s) {
    if (!MatchesAt(cursor, s) && !(s.empty() && cursor >= 0 && cursor <= Len())) return false;
    alt = cursor + int(s.size());
    return true;
  }
  bool Search(const std::string& s, bool forward) {
    for (int p = cursor;;) {
      // Matches works at the cursor, so it must follow p. Trying the match before skipping lets a
      // pattern start on an opening quote.
      cursor = p;
      if (Matches(s)) return true;
      // Ends both directions, since backward steps from 0 wrap to Len(). The match is tried first,
      // so an empty pattern succeeds even at the off position.
      if (p >= Len()) {
        cursor = Len();
        return false;
      }
      p = forward ? NextSkipQuoted(p) : PrevSkipQuoted(p);
    }
  }
};

// A view that doesn't own its bytes; p and n move together as they are consumed.
struct Bytes {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  unsigned Next() {
    // Reading past the end yields zeros, so an operation begun on the last bytes can still be
    // decoded in full.
    if (!n) return 0;
    --n;
    return *p++;
  }
  // Draws two bytes for a value from 0 to limit - 1. A limit of 0 or less gives 0 and draws
  // nothing.
  int Below(int limit) { return limit <= 0 ? 0 : int((Next() << 8 | Next()) % unsigned(limit)); }
};

// Bytes that make words, separators, quotes, escapes and paragraphs common.
inline char Letter(unsigned b) {
  static const char kAlphabet[] = "aAbBcz  ,.;(\n\t\"'\\$)xY";
  // Leaves out the terminating NUL. No NUL may enter the text, because strings reach the gap
  // string through c_str().
  return kAlphabet[b % (sizeof kAlphabet - 1)];
}

class Driver {
 public:
  GapString* g;
  Model m;
  std::string last;  // the last operation, for reports

  Driver() : g(GSTR_New()) {}
  ~Driver() { GSTR_Dispose(g); }
  // The destructor disposes of g, so a copy would dispose of it twice.
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  std::string Str(Bytes& in, int most) {
    std::string s(size_t(in.Below(most + 1)), ' ');
    for (char& c : s) c = Letter(in.Next());
    return s;
  }
  // A pattern taken from the text most of the time, so that searches find something.
  std::string Pattern(Bytes& in) {
    if (in.Next() % 4 == 0 || m.Len() == 0) return Str(in, 4);
    int at = in.Below(m.Len());
    // Takes 1 to 12 bytes, cut short at the end of the text.
    return m.text.substr(size_t(at), size_t(1 + in.Below(std::min(12, m.Len() - at))));
  }

  // Applies one operation to both; returns the difference found, or "".
  std::string Step(Bytes& in) {
    unsigned op = in.Next() % 30;
    int len = m.Len();
    // Above this length insertions are skipped, but their arguments are still drawn.
    bool crowded = len > 3000;
    // Equal starting values let operations without a result pass the comparison at the end.
    int r1 = -2, r2 = -2;  // results of searches and matches
    switch (op) {
      case 0:
      case 1: {
        char c = Letter(in.Next());
        last = std::string("InsertChar ") + c;
        if (crowded) break;
        GSTR_InsertChar(g, c);
        m.Insert(std::string(1, c));
        break;
      }
      case 2:
      case 3: {
        std::string s = Str(in, 24);
        last = "InsertStr " + s;
        if (crowded) break;
        GSTR_InsertStr(g, s.c_str());
        m.Insert(s);
        break;
      }
      case 4:
      case 5: {
        int to = std::clamp(m.cursor + in.Below(41) - 20, 0, len);
        // In a crowded text a backward extraction removes everything before the cursor, which
        // brings the length down faster.
        if (crowded && to < m.cursor) to = 0;
        last = "Extract " + std::to_string(to);
        GSTR_Extract(g, to);
        m.Extract(to);
        break;
      }
      case 6: {
        int at = in.Below(len + 1);
        last = "GotoIndex " + std::to_string(at);
        GSTR_GotoIndex(g, at);
        m.cursor = at;
        break;
      }
      case 7: {
        char c = Letter(in.Next());
        last = std::string("ReplaceChar ") + c;
        if (!m.On(m.cursor)) break;
        GSTR_ReplaceChar(g, c);
        m.ReplaceChar(static_cast<unsigned char>(c));
        break;
      }
      case 8:
        last = "GoPrevWordBeg";
        GSTR_GoPrevWordBeg(g);
        // The backward moves first step back one position, so from 0 they start at the off
        // position. GoWordBeg steps back only from there.
        m.cursor = m.PrevWordBeg(m.StepBack(m.cursor), false);
        break;
      case 9:
        last = "GoPrevWordEnd";
        GSTR_GoPrevWordEnd(g);
        m.cursor = m.PrevWordEnd(m.StepBack(m.cursor));
        break;
      case 10:
        last = "GoNextWordBeg";
        GSTR_GoNextWordBeg(g);
        m.cursor = m.NextWordBeg(m.cursor);
        break;
      case 11:
        last = "GoNextWordEnd";
        GSTR_GoNextWordEnd(g);
        m.cursor = m.NextWordEnd(m.cursor, false);
        break;
      case 12:
        last = "GoWordBeg";
        GSTR_GoWordBeg(g);
        m.cursor = m.PrevWordBeg(m.cursor == len ? m.StepBack(m.cursor) : m.cursor, true);
        break;
      case 13:
        last = "GoWordEnd";
        GSTR_GoWordEnd(g);
        // True when the byte before the cursor belongs to a word or is a separator, so a cursor on
        // the blank right after a word stays put.
        m.cursor = m.NextWordEnd(m.cursor, m.cursor > 0 && m.KindAt(m.cursor - 1) != Model::kBlank);
        break;
      case 14: {
        unsigned which = in.Next() % 4;
        last = "paragraph move " + std::to_string(which);
        if (which == 0) {
          GSTR_GoPrevPrgBeg(g);
          m.cursor = m.PrevPrgBeg(m.StepBack(m.cursor));
        } else if (which == 1) {
          GSTR_GoPrevPrgEnd(g);
          m.cursor = m.PrevPrgEnd(m.StepBack(m.cursor));
        } else if (which == 2) {
          GSTR_GoNextPrgBeg(g);
          m.cursor = m.NextPrgBeg(m.cursor);
        } else {
          GSTR_GoNextPrgEnd(g);
          m.cursor = m.NextPrgEnd(m.cursor);
        }
        break;
      }
      case 15:
        last = "GoNextSkipQuoted";
        // Skipped at the off position, from where the model would step to Len() + 1.
        if (!m.On(m.cursor)) break;
        GSTR_GoNextSkipQuoted(g);
        m.cursor = m.NextSkipQuoted(m.cursor);
        break;
      case 16:
        last = "GoPrevSkipQuoted";
        if (!m.On(m.cursor)) break;
        GSTR_GoPrevSkipQuoted(g);
        m.cursor = m.PrevSkipQuoted(m.cursor);
        break;
      case 17:
      case 18: {
        char c = Letter(in.Next());
        bool forward = op == 17;
        last = std::string("SearchChar ") + (forward ? "forward " : "backward ") + c;
        r1 = (forward ? GSTR_SearchCharForward : GSTR_SearchCharBackward)(g, c);
        r2 = m.Search(std::string(1, c), forward);
        break;
      }
      case 19:
      case 20: {
        std::string s = Pattern(in);
        bool forward = op == 19;
        last = std::string("SearchStr ") + (forward ? "forward '" : "backward '") + s + "'";
        r1 = (forward ? GSTR_SearchStrForward : GSTR_SearchStrBackward)(g, s.c_str());
        r2 = m.Search(s, forward);
        break;
      }
      case 21: {
        std::string s = Pattern(in);
        last = "MatchesStr '" + s + "'";
        r1 = GSTR_MatchesStr(g, s.c_str());
        r2 = m.Matches(s);
        break;
      }
      case 22: {
        char c = Letter(in.Next());
        last = std::string("MatchesChar ") + c;
        r1 = GSTR_MatchesChar(g, c);
        r2 = m.On(m.cursor) && m.Matches(std::string(1, c));
        break;
      }
      case 23: {
        // Both run from -1 to len + 1, so the clamping is exercised; a reversed range changes
        // nothing.
        int from = in.Below(len + 3) - 1, to = in.Below(len + 3) - 1;
        bool up = in.Next() & 1;
        last = std::string(up ? "UpCaseSub " : "DownCaseSub ") + std::to_string(from) + " " +
               std::to_string(to);
        (up ? GSTR_UpCaseSub : GSTR_DownCaseSub)(g, from, to);
        m.MapCase(from, to, up);
        break;
      }
      case 24: {
        static const unsigned char kQuotes[] = {0, '"', '\''};
        static const unsigned char kEscapes[] = {'\\', 0, '"'};
        unsigned which = in.Next();
        // One byte picks all three settings: 13 gives the double quote, no escape and matchCase 1,
        // while 7 makes the quote and the escape the same byte.
        m.quote = kQuotes[which % 3];
        m.escape = kEscapes[which / 3 % 3];
        m.matchCase = which / 9 % 2;
        last = "settings " + std::to_string(which);
        GSTR_SetQuoteChar(g, m.quote);
        GSTR_SetEscapeChar(g, m.escape);
        GSTR_SetMatchCase(g, m.matchCase);
        break;
      }
      case 25:
        last = "GoAlt";
        GSTR_GoAlt(g);
        std::swap(m.cursor, m.alt);
        if (!(m.cursor >= 0 && m.cursor <= len)) {  // alt may be stale after an extraction
          m.cursor = len;
          GSTR_GoOff(g);
        }
        break;
      case 26: {
        bool next = in.Next() & 1;
        last = next ? "GoNextWrap" : "GoPrevWrap";
        (next ? GSTR_GoNextWrap : GSTR_GoPrevWrap)(g);
        m.cursor = next ? (m.cursor >= len ? 0 : m.cursor + 1) : m.StepBack(m.cursor);
        break;
      }
      case 27: {
        int start = in.Below(len + 1), end = start + in.Below(len - start + 1);
        last = "InsertSubStr self " + std::to_string(start) + " " + std::to_string(end);
        if (crowded) break;
        GSTR_InsertSubStr(g, g, start, end);
        // substr copies the stretch before Insert alters the text it came from.
        m.Insert(m.text.substr(size_t(start), size_t(end - start)));
        break;
      }
      case 28:
        last = in.Next() % 8 ? "Truncate" : "RemoveBlanks";
        if (last == "Truncate") {
          GSTR_Truncate(g);
          m.Extract(len);
        } else {
          GSTR_RemoveBlanks(g);
          m.RemoveBlanks();
        }
        break;
      default: {
        std::string s = Pattern(in);
        GapString* other = GSTR_NewSetStr(s.c_str());
        bool forward = in.Next() & 1;
        last = std::string("SearchGStr ") + (forward ? "forward '" : "backward '") + s + "'";
        r1 = (forward ? GSTR_SearchGStrForward : GSTR_SearchGStrBackward)(g, other);
        r2 = m.Search(s, forward);
        // Disposed of before the results are compared, so an early return doesn't leak it.
        GSTR_Dispose(other);
        break;
      }
    }
    // Compared as integers, so the library functions must return exactly 1 for success.
    if (r1 != r2) return last + ": result " + std::to_string(r1) + ", model " + std::to_string(r2);
    return Check();
  }

  std::string Check() const {
    auto differs = [&](const char* what, long a, long b) {
      return last + ": " + what + " " + std::to_string(a) + ", model " + std::to_string(b);
    };
    // Comes first because the buffer and memcmp below are sized by the model's length.
    if (GSTR_Len(g) != m.Len()) return differs("length", GSTR_Len(g), m.Len());
    // One byte more than the text, for the NUL that GSTR_QuerySubStr writes.
    std::vector<char> out(size_t(m.Len()) + 1);
    GSTR_QuerySubStr(g, out.data(), 0, m.Len());
    if (std::memcmp(out.data(), m.text.data(), size_t(m.Len())) != 0)
      return last + ": text differs from '" + m.text + "'";
    if (g->cursor != m.cursor) return differs("cursor", g->cursor, m.cursor);
    if (g->alt != m.alt) return differs("alt", g->alt, m.alt);
    if (g->changes != m.changes) return differs("changes", g->changes, m.changes);
    // The allocation must be exactly the text before the gap, the gap and the text after it.
    if (PTR_GetSize(g->data) != g->before + g->gap + g->after || g->gap < 0 || g->after < 0)
      return differs("block", PTR_GetSize(g->data), g->before + g->gap + g->after);
    return "";
  }
};

}  // namespace gstrmodel
