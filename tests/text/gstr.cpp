// Gap strings: construction, conversion, changes, positions, word and paragraph moves, quoted
// skipping, matching, searching, case changes and environment references.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <zrcore/zrcore.h>

#include "gap_check.h"
#include "raises.h"
#include "texts.h"

namespace {

using gaptest::BlockIsSound;
using gaptest::Stats;
using gaptest::TextOf;

// Checks that every gap string made through it is sound and freed.
class GStrTest : public testing::Test {
 protected:
  void SetUp() override { before_ = Stats(); }
  void TearDown() override {
    EXPECT_EQ(Stats().number, before_.number);
    EXPECT_EQ(Stats().size, before_.size);
  }
  PtrStats before_;
};

// A gap string holding text with the gap at index gapAt and the cursor at cursor.
struct Made {
  GapString* g;
  Made(const std::string& text, int gapAt, int cursor) {
    g = GSTR_NewSetStr(text.c_str());
    GSTR_2SubStr(g, 0, gapAt);
    g->cursor = cursor;
  }
  ~Made() {
    EXPECT_TRUE(BlockIsSound(*g));
    GSTR_Dispose(g);
  }
};

TEST_F(GStrTest, NewFromBytesPlacesThemBeforeAOneByteGap) {
  GapString* g = GSTR_NewSetStr("abc");
  EXPECT_EQ(g->before, 3);
  EXPECT_EQ(g->after, 0);
  EXPECT_EQ(g->gap, 1);
  EXPECT_EQ(g->cursor, 0);
  EXPECT_EQ(g->alt, 0);
  EXPECT_EQ(g->changes, 1);
  EXPECT_EQ(g->matchCase, 0);
  EXPECT_EQ(g->quoteChar, 0);
  EXPECT_EQ(g->escapeChar, '\\');
  EXPECT_EQ(g->huge, 0);
  EXPECT_TRUE(BlockIsSound(*g));

  VStr* v = VSTR_NewSetStr("value");
  GapString* fromV = GSTR_NewSetVStr(v);
  EXPECT_EQ(TextOf(*fromV), "value");
  VSTR_Dispose(v);

  GSTR_2SubStr(g, 0, 1);
  GapString* copy = GSTR_NewSetGStr(g);
  EXPECT_EQ(g->before, 3);  // the source's gap went to its end
  EXPECT_EQ(TextOf(*copy), "abc");
  EXPECT_EQ(copy->gap, 1);

  GapString* empty = GSTR_New();
  EXPECT_EQ(GSTR_Len(empty), 0);
  EXPECT_STREQ(GSTR_2Str(empty), "");
  for (GapString* d : {g, fromV, copy, empty}) GSTR_Dispose(d);
}

TEST_F(GStrTest, InsertionUsesTheGapThenGrowsByTheRule) {
  GapString* g = GSTR_NewSetStr("abc");
  char* block = g->data;
  GSTR_InsertStr(g, "x");
  EXPECT_EQ(TextOf(*g), "xabc");
  EXPECT_EQ(g->cursor, 1);
  EXPECT_EQ(g->alt, 0);
  EXPECT_EQ(g->changes, 2);
  EXPECT_EQ(g->gap, 0);
  EXPECT_EQ(g->data, block);
  GSTR_InsertChar(g, 'y' | 0x100);  // the low byte
  EXPECT_EQ(TextOf(*g), "xyabc");
  EXPECT_EQ(g->gap, 34);  // 1 + 34 for t = 5, one byte used
  EXPECT_EQ(g->alt, 1);
  EXPECT_EQ(g->changes, 3);
  // An empty insertion moves alt but changes nothing.
  g->cursor = 4;
  GSTR_InsertStr(g, "");
  EXPECT_EQ(g->alt, 4);
  EXPECT_EQ(g->changes, 3);
  EXPECT_TRUE(BlockIsSound(*g));
  GSTR_Dispose(g);
}

TEST_F(GStrTest, LargeTextsGrowByAnEighthInAHugeBlock) {
  GapString* g = GSTR_NewSetStr(std::string(99999, 'a').c_str());
  GSTR_GoOff(g);
  GSTR_InsertChar(g, 'b');
  EXPECT_EQ(g->gap, 0);
  GSTR_InsertChar(g, 'c');  // t = 100001
  EXPECT_EQ(g->gap, 1 + (100001 + 1024) / 8 - 1);
  EXPECT_EQ(g->huge, 1);
  EXPECT_TRUE(BlockIsSound(*g));
  GSTR_Dispose(g);
}

TEST_F(GStrTest, InsertFromOtherGapStringsAndItself) {
  Made a("hello", 2, 5);
  Made b("<>", 1, 1);
  GSTR_InsertGStr(b.g, a.g);
  EXPECT_EQ(a.g->before, 5);
  EXPECT_EQ(TextOf(*b.g), "<hello>");
  EXPECT_EQ(b.g->cursor, 6);
  GSTR_InsertSubStr(b.g, a.g, 1, 3);
  EXPECT_EQ(a.g->before, 3);
  EXPECT_EQ(TextOf(*b.g), "<helloel>");
  // Inserting a gap string into itself, whatever the gap and the cursor.
  b.g->cursor = 1;
  GSTR_InsertGStr(b.g, b.g);
  EXPECT_EQ(TextOf(*b.g), "<<helloel>helloel>");
  b.g->cursor = 0;
  GSTR_InsertSubStr(b.g, b.g, 2, 7);
  EXPECT_EQ(TextOf(*b.g), "hello<<helloel>helloel>");
  VStr* v = VSTR_NewSetStr("!");
  GSTR_GoOff(b.g);
  GSTR_InsertVStr(b.g, v);
  VSTR_Dispose(v);
  EXPECT_EQ(TextOf(*b.g), "hello<<helloel>helloel>!");
}

TEST_F(GStrTest, ExtractTowardsEitherSide) {
  Made m("abcdef", 6, 2);
  GSTR_Extract(m.g, 4);
  EXPECT_EQ(TextOf(*m.g), "abef");
  EXPECT_EQ(m.g->cursor, 2);
  GSTR_Extract(m.g, 0);
  EXPECT_EQ(TextOf(*m.g), "ef");
  EXPECT_EQ(m.g->cursor, 0);
  EXPECT_EQ(m.g->changes, 3);
  GSTR_Extract(m.g, 0);
  EXPECT_EQ(m.g->changes, 3);
  m.g->cursor = 1;
  GSTR_Truncate(m.g);
  EXPECT_EQ(TextOf(*m.g), "e");
  GSTR_Clear(m.g);
  EXPECT_EQ(TextOf(*m.g), "");
  EXPECT_EQ(m.g->changes, 5);
}

TEST_F(GStrTest, ReplaceCountsOnlyAlteredBytes) {
  Made m("abc", 1, 2);
  GSTR_ReplaceChar(m.g, 'c');
  EXPECT_EQ(m.g->changes, 1);
  GSTR_ReplaceChar(m.g, 'Z');
  EXPECT_EQ(TextOf(*m.g), "abZ");
  EXPECT_EQ(m.g->changes, 2);
  m.g->cursor = 0;
  EXPECT_EQ(GSTR_ReplaceWWCharStep(m.g, 'A'), 0);
  EXPECT_EQ(m.g->cursor, 1);
  EXPECT_EQ(TextOf(*m.g), "AbZ");
  m.g->cursor = 3;  // off the text: nothing to overwrite
  GSTR_ReplaceChar(m.g, 'q');
  EXPECT_EQ(TextOf(*m.g), "AbZ");
  EXPECT_EQ(m.g->changes, 3);
}

TEST_F(GStrTest, ConversionsWriteTheNulIntoTheGap) {
  Made m("hello world", 3, 0);
  char* sub = GSTR_2SubStr(m.g, 0, 5);
  EXPECT_STREQ(sub, "hello");
  EXPECT_EQ(TextOf(*m.g), "hello world");
  EXPECT_STREQ(GSTR_2SubStr(m.g, 6, 11), "world");
  EXPECT_STREQ(GSTR_2Str(m.g), "hello world");
  // A full block gets a byte of gap for the NUL.
  GSTR_GoOff(m.g);
  while (m.g->gap) GSTR_InsertChar(m.g, '!');
  std::string text = TextOf(*m.g);
  EXPECT_EQ(GSTR_2HugeStr(m.g), text);
  char buffer[16];
  Made q("abcdef", 3, 0);
  GSTR_QuerySubStr(q.g, buffer, 1, 4);
  EXPECT_STREQ(buffer, "bcde");
  GSTR_QuerySubStr(q.g, buffer, 4, 9);  // the part outside the text is left out
  EXPECT_STREQ(buffer, "ef");
  std::strcpy(buffer, "kept");
  GSTR_WWQuerySubStr(q.g, buffer, 0, 2);
  EXPECT_STREQ(buffer, "kept");
}

TEST_F(GStrTest, PositionsAndCharacters) {
  Made e("", 0, 0);
  GSTR_GoLast(e.g);
  EXPECT_EQ(e.g->cursor, 0);
  EXPECT_TRUE(GSTR_IsOff(e.g));
  Made m("ab\xe9", 1, 0);
  GSTR_GoPrevWrap(m.g);
  EXPECT_EQ(GSTR_CurIndex(m.g), 3);
  EXPECT_TRUE(GSTR_IsOff(m.g));
  EXPECT_EQ(GSTR_CurChar(m.g), 0);  // off the text
  GSTR_GoNextWrap(m.g);
  EXPECT_EQ(m.g->cursor, 0);
  GSTR_GoNextWrap(m.g);
  EXPECT_EQ(m.g->cursor, 1);
  EXPECT_TRUE(GSTR_IsOn(m.g));
  GSTR_GoLast(m.g);
  EXPECT_EQ(m.g->cursor, 2);
  EXPECT_EQ(GSTR_CurChar(m.g), -23);  // a signed byte, read behind the gap
  EXPECT_EQ(GSTR_CharAt(m.g, 0), 'a');
  EXPECT_EQ(GSTR_WWCharAt(m.g, -1), 0);
  char two[2];
  GSTR_QueryWCharAt(m.g, 0, two);
  EXPECT_EQ(std::string(two, 2), "ab");
  GSTR_QueryCurWChar(m.g, two);
  EXPECT_EQ(two[0], '\xe9');
  EXPECT_EQ(two[1], 0);
  m.g->alt = 1;
  GSTR_GoAlt(m.g);
  EXPECT_EQ(m.g->cursor, 1);
  EXPECT_EQ(m.g->alt, 2);
  EXPECT_EQ(GSTR_NthToIndex(m.g, 2), 2);
  EXPECT_EQ(GSTR_IndexToNth(m.g, 2), 2);
  GSTR_GoToNth(m.g, 2);
  EXPECT_EQ(GSTR_GetN(m.g), 2);
  EXPECT_EQ(GSTR_WWCharWidthAt(m.g, 0), 1);
  EXPECT_EQ(GSTR_HasWide(m.g), 0);
  GSTR_SetQuoteChar(m.g, '"' | 0x100);
  GSTR_SetEscapeChar(m.g, '%');
  GSTR_SetMatchCase(m.g, 7);
  EXPECT_EQ(GSTR_2QuoteChar(m.g), '"');
  EXPECT_EQ(GSTR_2EscapeChar(m.g), '%');
  EXPECT_EQ(GSTR_2MatchCase(m.g), 7);
}

// ---- words and paragraphs ----

struct Move {
  const char* text;
  int from;
  void (*move)(GapString*);
  int to;
};

void ExpectMoves(std::initializer_list<Move> moves) {
  for (const Move& c : moves) {
    // The gap anywhere must not matter.
    for (int gapAt : {0, c.from < 0 ? 0 : c.from, int(std::strlen(c.text))}) {
      Made m(c.text, std::min(gapAt, int(std::strlen(c.text))), c.from);
      c.move(m.g);
      EXPECT_EQ(m.g->cursor, c.to) << "'" << c.text << "' from " << c.from << " gap " << gapAt;
    }
  }
}

TEST_F(GStrTest, WordMoves) {
  ExpectMoves({
      {"one two", 5, GSTR_GoPrevWordBeg, 4},
      {"one two", 4, GSTR_GoPrevWordBeg, 0},
      {"one  two", 5, GSTR_GoPrevWordBeg, 0},
      {"a,b", 2, GSTR_GoPrevWordBeg, 1},      // stops on the separator before any word byte
      {"x,ab", 4, GSTR_GoPrevWordBeg, 2},     // just after the separator ending the word
      {"one two", 0, GSTR_GoPrevWordBeg, 4},  // from 0 round to the last word
      {"one two", 5, GSTR_GoWordBeg, 4},
      {"one two", 7, GSTR_GoWordBeg, 4},  // from the off position, one step back first
      {"x,ab", 3, GSTR_GoWordBeg, 1},     // a separator stops on it
      {"one two", 5, GSTR_GoPrevWordEnd, 3},
      {"one, two", 6, GSTR_GoPrevWordEnd, 4},  // a separator after blanks: just after it
      {"one,two", 5, GSTR_GoPrevWordEnd, 3},   // a separator without blanks: on it
      {"one two", 0, GSTR_GoPrevWordEnd, 7},
      {"one two", 0, GSTR_GoNextWordBeg, 4},
      {"a,b", 0, GSTR_GoNextWordBeg, 1},
      {"a,b", 1, GSTR_GoNextWordBeg, 3},
      {"ab   ", 0, GSTR_GoNextWordBeg, 5},
      {"one two", 0, GSTR_GoNextWordEnd, 3},
      {"  one two", 0, GSTR_GoNextWordEnd, 5},
      {"a;b c", 1, GSTR_GoNextWordEnd, 3},  // a first separator counts as a word byte
      {"ab;c", 0, GSTR_GoNextWordEnd, 2},
      {"one two", 1, GSTR_GoWordEnd, 3},
      {"one two", 3, GSTR_GoWordEnd, 3},  // on the blank, with a word before it
      {"one two", 4, GSTR_GoWordEnd, 7},
      {" two", 0, GSTR_GoWordEnd, 4},
      {"ab(c", 0, GSTR_GoWordEnd, 2},
  });
}

TEST_F(GStrTest, ParagraphMoves) {
  ExpectMoves({
      {"l1\nl2", 4, GSTR_GoPrevPrgBeg, 3},
      {"l1\nl2", 3, GSTR_GoPrevPrgBeg, 0},
      {"l1\nl2\n", 6, GSTR_GoPrevPrgBeg, 3},  // the newline stepped back onto does not stop
      {"l1\nl2", 0, GSTR_GoPrevPrgBeg, 3},
      {"l1\nl2", 4, GSTR_GoPrevPrgEnd, 2},
      {"l1\nl2", 2, GSTR_GoPrevPrgEnd, 0},
      {"\nab", 2, GSTR_GoPrevPrgEnd, 0},  // position 0 is never examined
      {"l1\nl2", 0, GSTR_GoNextPrgBeg, 3},
      {"l1\nl2", 2, GSTR_GoNextPrgBeg, 3},
      {"l1\nl2", 3, GSTR_GoNextPrgBeg, 5},
      {"l1\nl2\n", 2, GSTR_GoNextPrgEnd, 5},  // the newline at the cursor does not stop
      {"l1\nl2", 0, GSTR_GoNextPrgEnd, 2},
      {"l1\nl2", 3, GSTR_GoNextPrgEnd, 5},
  });
}

// ---- quoted skipping, matching and searching ----

TEST_F(GStrTest, QuotedSkippingPassesWholeStretches) {
  struct Case {
    const char* text;
    int from;
    bool forward;
    int to;
  } cases[] = {
      {"ab\"c;d\"e", 2, true, 7},    {"ab\"c;d\"e", 0, true, 1},
      {"a\"b\\\"c\"d", 1, true, 7},  // an escaped quote does not close
      {"a\"bc", 1, true, 4},         // no closing quote: the off position
      {"ab\"c;d\"e", 6, false, 1},   {"ab\"c;d\"e", 3, false, 2},
      {"a\"b\\\"c\"d", 6, false, 0},  // passes the quote after the escape backwards
      {"\"ab\"", 3, false, 4},        // the opening quote at 0: the off position
      {"ab", 0, false, 2},
  };
  for (const Case& c : cases) {
    Made m(c.text, 2, c.from);
    GSTR_SetQuoteChar(m.g, '"');
    (c.forward ? GSTR_GoNextSkipQuoted : GSTR_GoPrevSkipQuoted)(m.g);
    EXPECT_EQ(m.g->cursor, c.to) << c.text << " from " << c.from;
  }
}

TEST_F(GStrTest, MatchesUnderTheCaseSetting) {
  Made m("xABCy", 2, 1);
  EXPECT_FALSE(GSTR_MatchesStr(m.g, "abc"));
  EXPECT_EQ(m.g->alt, 0);
  EXPECT_TRUE(GSTR_MatchesStr(m.g, "ABC"));
  EXPECT_EQ(m.g->alt, 4);
  EXPECT_EQ(m.g->cursor, 1);
  GSTR_SetMatchCase(m.g, 1);
  EXPECT_TRUE(GSTR_MatchesWStr(m.g, "abc"));
  EXPECT_TRUE(GSTR_MatchesChar(m.g, 'a'));
  EXPECT_EQ(m.g->alt, 2);
  EXPECT_FALSE(GSTR_MatchesStr(m.g, "abcyz"));  // the text ends first
  m.g->alt = -1;
  EXPECT_TRUE(GSTR_MatchesStr(m.g, ""));
  EXPECT_EQ(m.g->alt, 1);
  Made other("bcY", 1, 0);
  m.g->cursor = 2;
  EXPECT_TRUE(GSTR_MatchesGStr(m.g, other.g));
  EXPECT_EQ(other.g->before, 3);
  EXPECT_TRUE(GSTR_MatchesGStr(m.g, m.g) == 0);
  m.g->cursor = 0;
  EXPECT_TRUE(GSTR_MatchesGStr(m.g, m.g));
  EXPECT_EQ(m.g->alt, 5);
}

struct SearchCase {
  const char* text;
  int from;
  const char* pattern;
  bool forward;
  int to;  // -1: not found, at the off position
  char quote = 0;
  int matchCase = 0;
};

TEST_F(GStrTest, SearchesInBothDirections) {
  const SearchCase cases[] = {
      {"abcabc", 0, "bc", true, 1},
      {"abcabc", 2, "bc", true, 4},
      {"abcabc", 5, "bc", false, 4},
      {"abcabc", 3, "bc", false, 1},
      {"abcabc", 0, "cab", true, 2},
      {"abcabc", 0, "abd", true, -1},
      {"abcabc", 5, "abd", false, -1},
      {"abcabc", 6, "a", false, -1},  // from the off position nothing is found
      {"abcabc", 4, "c", false, 2},
      {"aXbc", 0, "xB", true, 1, 0, 1},
      {"aXbc", 3, "xB", false, 1, 0, 1},
      {"aXbc", 0, "xB", true, -1},
      {"ab\"c;d\"e;", 0, ";", true, 8, '"'},
      {"ab\"c;d\"e", 0, ";", true, -1, '"'},
      {"x;ab\"c;d\"e", 9, ";", false, 1, '"'},
      {"ab\"c;d\"e", 0, "\"c", true, 2, '"'},  // a match may start on the opening quote
      {"ab\"c;d\"e", 3, ";", true, 4, '"'},    // from inside a stretch, before its end
      {"abc", 1, "", true, 1},
  };
  for (const SearchCase& c : cases) {
    int len = int(std::strlen(c.text));
    for (int gapAt = 0; gapAt <= len; ++gapAt) {
      Made m(c.text, gapAt, c.from);
      m.g->quoteChar = static_cast<unsigned char>(c.quote);
      m.g->matchCase = c.matchCase;
      m.g->alt = -7;
      int found = (c.forward ? GSTR_SearchStrForward : GSTR_SearchStrBackward)(m.g, c.pattern);
      std::string where =
          std::string(c.text) + " for " + c.pattern + " gap " + std::to_string(gapAt);
      EXPECT_EQ(found, c.to >= 0) << where;
      EXPECT_EQ(m.g->cursor, c.to >= 0 ? c.to : len) << where;
      EXPECT_EQ(m.g->alt, c.to >= 0 ? c.to + int(std::strlen(c.pattern)) : -7) << where;
    }
  }
}

TEST_F(GStrTest, CharAndGapStringSearches) {
  Made m("one two three", 5, 0);
  EXPECT_TRUE(GSTR_SearchCharForward(m.g, 't'));
  EXPECT_EQ(m.g->cursor, 4);
  EXPECT_EQ(m.g->alt, 5);
  m.g->cursor = 12;
  EXPECT_TRUE(GSTR_SearchCharBackward(m.g, 'o'));
  EXPECT_EQ(m.g->cursor, 6);
  Made pattern("thr", 1, 0);
  m.g->cursor = 0;
  EXPECT_TRUE(GSTR_SearchGStrForward(m.g, pattern.g));
  EXPECT_EQ(m.g->cursor, 8);
  m.g->cursor = 12;
  EXPECT_TRUE(GSTR_SearchGStrBackward(m.g, pattern.g));
  EXPECT_EQ(m.g->cursor, 8);
  m.g->cursor = 0;
  EXPECT_TRUE(GSTR_SearchWStrForward(m.g, "ee"));
  EXPECT_EQ(m.g->cursor, 11);
  EXPECT_FALSE(GSTR_SearchWStrBackward(m.g, "ee!"));
  EXPECT_EQ(m.g->cursor, 13);
}

// Long texts take the vector scan: matches on either side of the gap, across it, near the
// ends of each half, found in both directions and in either case.
TEST_F(GStrTest, LongSearchesFindEveryPlacement) {
  const std::string pattern = "needle-XY";
  for (int gapAt : {0, 37, 100, 163, 200}) {
    for (int at : {0, 1, 15, 16, 17, 33, 95, 96, 97, 98, 99, 100, 150, 191}) {
      std::string text(200, 'n');
      text.replace(size_t(at), pattern.size(), pattern);
      Made m(text, gapAt, 0);
      EXPECT_TRUE(GSTR_SearchStrForward(m.g, pattern.c_str())) << gapAt << " " << at;
      EXPECT_EQ(m.g->cursor, at);
      m.g->cursor = 199;
      EXPECT_TRUE(GSTR_SearchStrBackward(m.g, pattern.c_str()));
      EXPECT_EQ(m.g->cursor, at);
      m.g->matchCase = 1;
      m.g->cursor = 199;
      EXPECT_TRUE(GSTR_SearchStrBackward(m.g, "NEEDLE-xy"));
      EXPECT_EQ(m.g->cursor, at);
      m.g->cursor = 0;
      EXPECT_TRUE(GSTR_SearchStrForward(m.g, "NEEDLE-xy"));
      EXPECT_EQ(m.g->cursor, at);
      m.g->cursor = at + 1;
      EXPECT_FALSE(GSTR_SearchStrForward(m.g, "needle-xy"));
    }
  }
}

// A gap string record over a block of exactly its size, so that any read past either end of
// the text is outside the allocation (AddressSanitizer reports it).
struct Exact {
  std::unique_ptr<char[]> block;
  GapString g{};
  Exact(const std::string& text, int gap) : block(new char[text.size() + size_t(gap)]) {
    std::memcpy(block.get(), text.data(), text.size());
    g.data = block.get();
    g.before = int(text.size());
    g.gap = gap;
    g.escapeChar = '\\';
    g.changes = 1;
  }
};

TEST_F(GStrTest, NothingIsReadOutsideTheTextAtEitherEnd) {
  Exact e("ab\"cd\"", 0);
  e.g.quoteChar = '"';
  e.g.cursor = 6;
  EXPECT_FALSE(GSTR_MatchesChar(&e.g, 0));
  EXPECT_FALSE(GSTR_MatchesStr(&e.g, "x"));
  EXPECT_FALSE(GSTR_SearchCharForward(&e.g, 0));
  EXPECT_EQ(e.g.cursor, 6);
  e.g.cursor = 5;
  EXPECT_FALSE(GSTR_MatchesStr(&e.g, "\"\""));
  EXPECT_FALSE(GSTR_SearchCharBackward(&e.g, 'x'));
  EXPECT_EQ(e.g.cursor, 6);
  e.g.cursor = 0;
  GSTR_GoPrevSkipQuoted(&e.g);
  EXPECT_EQ(e.g.cursor, 6);
  GSTR_GoPrevWordBeg(&e.g);
  GSTR_GoPrevWordEnd(&e.g);
  GSTR_GoPrevPrgBeg(&e.g);
  GSTR_GoPrevPrgEnd(&e.g);
  e.g.cursor = 0;
  GSTR_GoWordEnd(&e.g);

  Exact q("\"ab\"", 0);
  q.g.quoteChar = '"';
  q.g.cursor = 3;
  GSTR_GoPrevSkipQuoted(&q.g);  // the opening quote at 0 has nothing before it
  EXPECT_EQ(q.g.cursor, 4);
  q.g.cursor = 0;
  GSTR_GoNextSkipQuoted(&q.g);
  EXPECT_EQ(q.g.cursor, 4);

  setenv("ZR_GSTR_V", "v", 1);
  Exact r("$(ZR_GSTR_V)", 0);
  GSTR_ReplaceEnvVars(&r.g);  // the reference at 0 ends the scan
  EXPECT_EQ(TextOf(r.g), "v");
  EXPECT_EQ(r.g.cursor, 1);
}

// ---- case, blanks and environment references ----

TEST_F(GStrTest, CaseChangesCountAlteredBytesAndKeepTheCursor) {
  Made m("abC-dEf", 3, 5);
  GSTR_UpCaseSub(m.g, 1, 6);
  EXPECT_EQ(TextOf(*m.g), "aBC-DEf");
  EXPECT_EQ(m.g->changes, 3);
  EXPECT_EQ(m.g->cursor, 5);
  GSTR_DownCase(m.g);
  EXPECT_EQ(TextOf(*m.g), "abc-def");
  EXPECT_EQ(m.g->changes, 7);
  GSTR_UpCase(m.g);
  EXPECT_EQ(TextOf(*m.g), "ABC-DEF");
  GSTR_DownCaseSub(m.g, -4, 2);
  EXPECT_EQ(TextOf(*m.g), "abC-DEF");
  GSTR_UpCaseSub(m.g, 0, 99);
  EXPECT_EQ(TextOf(*m.g), "ABC-DEF");
  EXPECT_EQ(m.g->cursor, 5);
}

TEST_F(GStrTest, RemoveBlanksAsIfByteByByte) {
  Made m(" a \tb\n", 2, 0);
  GSTR_RemoveBlanks(m.g);
  EXPECT_EQ(TextOf(*m.g), "ab");
  EXPECT_EQ(m.g->cursor, 2);
  EXPECT_EQ(m.g->changes, 5);
  EXPECT_EQ(m.g->before, 2);  // where the last one was
  Made n("x\vy\r\f z\xa0", 7, 1);
  GSTR_RemoveBlanks(n.g);
  EXPECT_EQ(TextOf(*n.g), "xyz\xa0");
  EXPECT_EQ(n.g->before, 2);
  EXPECT_EQ(n.g->cursor, 4);
  Made none("abc", 1, 0);
  GSTR_RemoveBlanks(none.g);
  EXPECT_EQ(none.g->changes, 1);
  EXPECT_EQ(none.g->cursor, 3);
}

class GStrEnvTest : public GStrTest {
 protected:
  void SetUp() override {
    GStrTest::SetUp();
    setenv("ZR_GSTR_HOME", "/u", 1);
    setenv("ZR_GSTR_REF", "$(ZR_GSTR_HOME)", 1);
    unsetenv("ZR_GSTR_UNSET");
  }
};

TEST_F(GStrEnvTest, ReferencesAreReplacedFromTheEnd) {
  struct Case {
    const char* text;
    const char* result;
    char quote = 0;
  } cases[] = {
      {"x$(ZR_GSTR_HOME)/y", "x/u/y"},
      {"x$(ZR_GSTR_HOME", "x$(ZR_GSTR_HOME"},
      {"$(ZR_GSTR_HOME)$(ZR_GSTR_HOME)", "/u/u"},
      {"$(ZR_GSTR_REF)", "$(ZR_GSTR_HOME)"},  // a value is not scanned again
      {"'$(ZR_GSTR_UNSET)' $(ZR_GSTR_HOME)", "'$(ZR_GSTR_UNSET)' /u", '\''},
      {"", ""},
  };
  for (const Case& c : cases) {
    Made m(c.text, 1 < std::strlen(c.text) ? 1 : 0, 0);
    m.g->quoteChar = static_cast<unsigned char>(c.quote);
    GSTR_ReplaceEnvVars(m.g);
    EXPECT_EQ(TextOf(*m.g), c.result);
    EXPECT_EQ(m.g->cursor, GSTR_Len(m.g));
  }
}

TEST_F(GStrEnvTest, AnUnsetVariableRaisesAfterTheLaterOnesAreReplaced) {
  zrtest::UseTexts({{"Sys", "Errors", 0, "call %s: %s"}});
  Made m("$(ZR_GSTR_UNSET) $(ZR_GSTR_HOME)", 3, 0);
  zrtest::Failure failure;
  EXPECT_TRUE(zrtest::Raises([&] { GSTR_ReplaceEnvVars(m.g); }, &failure));
  EXPECT_EQ(failure.module, "Sys");
  EXPECT_EQ(failure.message, 0);
  EXPECT_THAT(failure.text, testing::StartsWith("call getenv: "));
  EXPECT_EQ(TextOf(*m.g), "$(ZR_GSTR_UNSET) /u");
}

// ---- the 64 KB switch ----

TEST_F(GStrTest, EverySizeWorksWithThe64KSwitchOnAndOff) {
  for (bool on : {true, false}) {
    gaptest::SetLimit64K(on);
    for (int n : {65510, 65511, 65512, 65515, 65519, 65520, 65521}) {
      std::string text(size_t(n), 'z');
      GapString* volatile g = nullptr;
      EXPECT_FALSE(zrtest::Raises([&] { g = GSTR_NewSetStr(text.c_str()); })) << n << on;
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->huge, n >= 65511) << n;
      EXPECT_TRUE(BlockIsSound(*g));
      GapString* copy = GSTR_NewSetGStr(g);
      EXPECT_EQ(TextOf(*copy), text);
      GSTR_Dispose(copy);
      GSTR_Dispose(g);
    }
  }
  gaptest::SetLimit64K(false);
}

}  // namespace
