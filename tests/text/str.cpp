// String utilities and numeric conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {

using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Texts that show every argument of the module's reports.
void UseStrTexts() {
  // Expected strings in the tests below are these formats filled in: message 0 raised for "x" with
  // the 16-bit range reads "int <x> [-32768, 32767]", and a warning line on stderr begins with the
  // text given here for severity 2.
  zrtest::UseTexts({
      {"Err", "Severities", 2, "Warning"},
      {"Err", "Severities", 4, "Error"},
      {"Str", "Errors", 0, "int <%s> %s"},
      {"Str", "Errors", 1, "double <%s>"},
      {"Str", "Errors", 2, "unquote <%s>"},
      {"Str", "Errors", 3, "name <%s>"},
      {"Str", "Warnings", 0, "escape <%c>"},
  });
  ERR_ResIsReady();
}

// Every test in the file uses this fixture, so the texts are installed before each test body and
// the handlers are cleared after it, even when the body stops early at an ASSERT.
class StrTest : public testing::Test {
 protected:
  void SetUp() override { UseStrTexts(); }
  void TearDown() override { zrtest::ClearHandlers(); }
};

// ---- bounded operations stay inside their capacity ----

const char kLong[] = "ab\"c\td\\e fgh";

// Gives operations with different argument orders and extra arguments one shape, so a single loop
// can drive them. The lambdas capture nothing and therefore convert to a plain function pointer.
// Their status results are dropped because only memory effects are checked here.
struct BoundedOp {
  const char* name;
  bool appends;  // the destination starts as an empty text
  void (*run)(char* destination, int size);
};

// kLong has 12 characters, more than the largest tested size of 9, so copying, appending and
// quoting it must be cut short at every size. Its quote, tab and backslash grow to two characters
// each when escaped, which puts a sequence right at the edge for some sizes. A new bounded
// operation is covered by adding a row.
const BoundedOp kBoundedOps[] = {
    {"NCpyGetStatus", false, [](char* d, int n) { STR_NCpyGetStatus(d, kLong, n); }},
    {"UpperNCpy", false, [](char* d, int n) { STR_UpperNCpy(d, kLong, n); }},
    {"LowerNCpy", false, [](char* d, int n) { STR_LowerNCpy(d, kLong, n); }},
    {"NCatGetStatus", true, [](char* d, int n) { STR_NCatGetStatus(d, kLong, n); }},
    {"CharNCatGetStatus", true, [](char* d, int n) { STR_CharNCatGetStatus(d, 'x', n); }},
    {"Quote", false, [](char* d, int n) { STR_Quote(kLong, d, n); }},
    {"NormalToEscaped", false, [](char* d, int n) { STR_NormalToEscaped(kLong, d, n); }},
    {"EscapedToNormal", false,
     [](char* d, int n) { STR_EscapedToNormal("ab\\tc\\\\d\\101efgh", d, n); }},
};

// Places each destination between two guard zones and checks after the call that both zones are
// intact and that a NUL lies inside the capacity.
TEST_F(StrTest, BoundedOperationsWriteOnlyInsideTheirCapacity) {
  // The guard value is neither NUL nor a byte of the source texts, so a stray terminator and a
  // stray copied byte both show up.
  const unsigned char kGuard = 0xA5;
  const int kMargin = 8;
  for (const BoundedOp& op : kBoundedOps) {
    for (int size = 0; size <= 9; ++size) {
      SCOPED_TRACE(std::string(op.name) + " size " + std::to_string(size));
      // For size 3 the layout is 8 guard bytes at 0 to 7, the destination at 8 to 10, and 8 guard
      // bytes at 11 to 18.
      std::vector<unsigned char> buffer(size + 2 * kMargin, kGuard);
      char* d = reinterpret_cast<char*>(buffer.data() + kMargin);
      // Appending needs a terminated text to start from. With size 0 there is no byte for the NUL,
      // and writing one here would damage the guard zone itself.
      if (op.appends && size > 0) d[0] = '\0';
      op.run(d, size);
      for (int i = 0; i < kMargin; ++i) EXPECT_EQ(buffer[i], kGuard) << "before, " << i;
      // The index shown is relative to d, so a failure at index equal to size means exactly one
      // byte too many was written.
      for (int i = kMargin + size; i < size + 2 * kMargin; ++i)
        EXPECT_EQ(buffer[i], kGuard) << "at index " << i - kMargin;
      // A capacity of 0 leaves no room for a terminator, so the NUL is demanded only from size 1
      // up.
      if (size > 0) {
        EXPECT_NE(std::memchr(d, 0, size), nullptr) << "no NUL inside";
      }
#ifdef ZR_SANITIZED
      // A block of exactly the capacity: the sanitizer reports any write past it.
      std::unique_ptr<char[]> exact(new char[size]);
      // The operation runs a second time on a fresh block, which needs its own empty text before
      // an append.
      if (op.appends && size > 0) exact[0] = '\0';
      op.run(exact.get(), size);
#endif
    }
  }
}

// ---- copying and appending ----

struct CopyCase {
  const char* source;
  // Counts the terminating NUL, so size 4 holds three characters.
  int size;
  const char* expected;
  // 1 when the whole source fitted, 2 when something was left out.
  int status;
};

TEST_F(StrTest, NCpyGetStatusKeepsWhatFits) {
  const CopyCase cases[] = {
      {"abc", 4, "abc", 1}, {"abcd", 4, "abc", 2}, {"", 1, "", 1},
      {"a", 1, "", 2},      {"ab", 2, "a", 2},
  };
  for (const CopyCase& c : cases) {
    // The filler has no NUL among its first 15 bytes, so a match with the expected text proves
    // that the call wrote the terminator itself.
    char d[16] = "zzzzzzzzzzzzzzz";
    EXPECT_EQ(STR_NCpyGetStatus(d, c.source, c.size), c.status) << c.source << " " << c.size;
    EXPECT_STREQ(d, c.expected) << c.source << " " << c.size;
  }
  char d[4] = "xyz";
  EXPECT_EQ(STR_NCpyGetStatus(d, "", 0), 2);  // no room even for the NUL
  EXPECT_STREQ(d, "xyz");
}

// The size is the capacity of the whole destination, not the number of bytes to add: "ab" plus
// "cd" at size 4 becomes "abc" with status 2. A start text that is already too long is cut, so
// "abcdef" at size 4 becomes "abc" with status 2 even when nothing is appended. A size of 0 or
// less leaves the text alone and returns 1, whereas the copy functions return 2 there.
TEST_F(StrTest, NCatGetStatusAppendsBelowTheSize) {
  struct {
    const char* start;
    const char* source;
    int size;
    const char* expected;
    int status;
  } const cases[] = {
      {"ab", "cd", 5, "abcd", 1}, {"ab", "cd", 4, "abc", 2},   {"abc", "", 4, "abc", 1},
      {"abc", "d", 4, "abc", 2},  {"abcdef", "", 4, "abc", 2}, {"abcdef", "x", 3, "ab", 2},
      {"", "abc", 1, "", 2},      {"ab", "cd", 0, "ab", 1},    {"ab", "cd", -3, "ab", 1},
  };
  for (const auto& c : cases) {
    char d[16];
    std::strcpy(d, c.start);
    EXPECT_EQ(STR_NCatGetStatus(d, c.source, c.size), c.status) << c.start << "+" << c.source;
    EXPECT_STREQ(d, c.expected) << c.start << "+" << c.source << " " << c.size;
  }
}

// "abc" already fills a size of 4 together with its NUL, so 'd' is refused and the text stays as
// it was. Raising the size to 5 makes room for one more byte.
TEST_F(StrTest, CharNCatGetStatusAppendsWhileRoomRemains) {
  char d[8] = "ab";
  EXPECT_EQ(STR_CharNCatGetStatus(d, 'c', 4), 1);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(STR_CharNCatGetStatus(d, 'd', 4), 2);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(STR_CharNCatGetStatus(d, 0xE9, 5), 1);
  EXPECT_STREQ(d, "abc\xE9");
}

TEST_F(StrTest, UnboundedCopyAppendAndLength) {
  char d[32];
  EXPECT_EQ(STR_Cpy(d, "ab"), d);
  EXPECT_EQ(STR_Cat(d, "cd"), d);
  EXPECT_EQ(STR_CharCat(d, 'e'), d);
  EXPECT_STREQ(d, "abcde");
  EXPECT_EQ(STR_Len(d), 5);
  EXPECT_EQ(STR_Len(""), 0);
}

TEST_F(StrTest, CloneMakesACheckedBlockOfLengthPlusOne) {
  // Three snapshots are compared with each other rather than with fixed numbers, because other
  // checked blocks may be live while the test runs.
  PtrStats before, during, after;
  PTR_QueryStats(&before);
  char* copy = STR_Clone("hello");
  PTR_QueryStats(&during);
  EXPECT_STREQ(copy, "hello");
  EXPECT_EQ(PTR_GetSize(copy), 6);
  EXPECT_EQ(during.number, before.number + 1);
  PTR_Dispose(copy);
  PTR_QueryStats(&after);
  EXPECT_EQ(after.number, before.number);
  // Number and size must both return to their starting values, so the 6 bytes of "hello" and its
  // NUL are fully given back.
  EXPECT_EQ(after.size, before.size);
}

// ---- case mapping ----

TEST_F(StrTest, CaseMapsChangeOnlyAsciiLetters) {
  // Starts at 1 because byte 0 would make an empty text. All other byte values are tried, so
  // anything outside the 26 letters, including bytes from 0x80 up, has to pass through unchanged.
  for (int c = 1; c < 256; ++c) {
    char one[2] = {static_cast<char>(c), 0}, up[2], low[2];
    STR_UpperCpy(up, one);
    STR_LowerCpy(low, one);
    // Upper and lower case ASCII letters lie 32 apart: 'a' is 97 and 'A' is 65.
    int wantUp = c >= 'a' && c <= 'z' ? c - 32 : c;
    int wantLow = c >= 'A' && c <= 'Z' ? c + 32 : c;
    EXPECT_EQ(static_cast<unsigned char>(up[0]), wantUp) << c;
    EXPECT_EQ(static_cast<unsigned char>(low[0]), wantLow) << c;
    EXPECT_EQ(up[1], 0);
  }
  // A writable array, since both functions change the text in place and return it. The lower-case
  // call therefore works on the result of the upper-case one.
  char s[] = "MiXed 9_\xC9\xE9";
  EXPECT_STREQ(STR_UpperCase(s), "MIXED 9_\xC9\xE9");
  EXPECT_STREQ(STR_LowerCase(s), "mixed 9_\xC9\xE9");
}

TEST_F(StrTest, BoundedCaseCopiesReportLeftovers) {
  struct {
    // The upper and lower variants share one signature, so a pointer per row lets one loop check
    // both.
    int (*copy)(char*, const char*, int);
    const char* source;
    int size;
    const char* expected;
    int status;
  } const cases[] = {
      {STR_UpperNCpy, "aBc\xE9", 10, "ABC\xE9", 1},
      {STR_UpperNCpy, "abc", 4, "ABC", 1},
      {STR_UpperNCpy, "abc", 3, "AB", 2},
      {STR_UpperNCpy, "abc", 1, "", 2},
      {STR_UpperNCpy, "", 1, "", 1},
      {STR_LowerNCpy, "ABC", 3, "ab", 2},
      {STR_LowerNCpy, "AbC", 4, "abc", 1},
  };
  for (const auto& c : cases) {
    char d[16] = "zzzzzzzzzzzzzzz";
    EXPECT_EQ(c.copy(d, c.source, c.size), c.status) << c.source << " " << c.size;
    EXPECT_STREQ(d, c.expected) << c.source << " " << c.size;
  }
  char d[2] = "q";
  // With a size of 0 or below nothing is written, not even a NUL, and the whole source counts as
  // left over.
  EXPECT_EQ(STR_UpperNCpy(d, "abc", 0), 2);
  EXPECT_EQ(STR_LowerNCpy(d, "abc", -1), 2);
  EXPECT_STREQ(d, "q");
}

// ---- comparison ----

TEST_F(StrTest, ComparisonsGiveMinusOneZeroOrOne) {
  // Bytes compare as unsigned values, so "\xE9" sorts after "z". The case-insensitive order folds
  // to upper case, which matters for characters between the two alphabets: "_" is 95, below "a" at
  // 97 but above "A" at 65, hence -1 exact and 1 folded. Only ASCII letters fold, so "\xE9" and
  // "\xC9" stay different.
  struct {
    const char* a;
    const char* b;
    int cmp, icmp;
  } const cases[] = {
      {"abc", "ABD", 1, -1},    {"abc", "ABC", 1, 0},      {"abc", "abc", 0, 0},
      {"ab", "abc", -1, -1},    {"abc", "ab", 1, 1},       {"", "", 0, 0},
      {"\xE9", "z", 1, 1},      {"\xE9", "\x7F", 1, 1},    {"_", "a", -1, 1},  // "_" > "A"
      {"a\xE9", "A\xC9", 1, 1}, {"Zebra", "apple", -1, 1}, {"", "a", -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(STR_Cmp(c.a, c.b), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(STR_ICmp(c.a, c.b), c.icmp) << c.a << " " << c.b;
    // Swapping the operands must negate the result, which catches a comparison that treats its two
    // sides differently.
    EXPECT_EQ(STR_Cmp(c.b, c.a), -c.cmp) << c.b << " " << c.a;
    EXPECT_EQ(STR_ICmp(c.b, c.a), -c.icmp) << c.b << " " << c.a;
  }
}

// The case-insensitive walk as the rules state it, to check the fast comparison against.
int ReferenceICmp(const char* a, const char* b, int n = INT_MAX) {
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and would
  // sort before ASCII.
  auto upper = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - 32 : u;
  };
  // The walk stops at index n - 1 at the latest, and the byte there is still compared below. A
  // limit of 0 or less therefore still compares the first byte. The end of b needs no test of its
  // own: its NUL differs from a non-zero byte of a and ends the loop.
  int i = 0;
  while (i < n - 1 && a[i] && upper(a[i]) == upper(b[i])) ++i;
  // The difference of the two comparisons gives exactly 1, 0 or -1, whatever the distance between
  // the bytes.
  return (upper(a[i]) > upper(b[i])) - (upper(a[i]) < upper(b[i]));
}

// Builds pairs that are mostly equal apart from case, so the comparison often has to run deep into
// the text before it finds a difference. The fixed seed makes a failure repeatable.
TEST_F(StrTest, ICmpAgreesWithTheByteWalkAtAnyLengthAndAlignment) {
  std::mt19937 random(99);
  // Contains the direct neighbours of the letter ranges, '@' and '[' around the capitals and '`'
  // and '{' around the small letters, where a wrong range test in the folding would show.
  const char alphabet[] = "aAzZ@[`{_0\x7f\x80\xc9\xe9\xff";
  std::vector<char> area(512);
  for (int i = 0; i < 100000; ++i) {
    int length = random() % 70;
    // Text a begins at offset 0 to 63 and ends by 132, while b begins at 200 or later, so the two
    // never overlap although both alignments vary freely.
    char* a = area.data() + random() % 64;
    char* b = area.data() + 200 + random() % 64;
    // The sizeof includes the closing NUL of the alphabet. Subtracting 1 keeps it from being
    // drawn, which would shorten the text by accident.
    for (int k = 0; k < length; ++k) a[k] = alphabet[random() % (sizeof alphabet - 1)];
    a[length] = 0;
    std::memcpy(b, a, length + 1);
    // Change case everywhere, then perhaps one byte or the length.
    for (int k = 0; k < length; ++k) {
      // Setting bit 0x20 maps capitals onto small letters, so one range test finds both. The
      // neighbours stay outside the range: '@' becomes '`' and '[' becomes '{'.
      char folded = static_cast<char>(b[k] | 0x20);
      if (folded >= 'a' && folded <= 'z' && random() % 2) b[k] ^= 0x20;
    }
    // The replacement may equal the old byte or its other case, so some pairs stay equal after
    // this step.
    if (length && random() % 2) b[random() % length] = alphabet[random() % (sizeof alphabet - 1)];
    if (length && random() % 4 == 0) b[random() % (length + 1)] = 0;
    ASSERT_EQ(STR_ICmp(a, b), ReferenceICmp(a, b)) << a << " / " << b;
    ASSERT_EQ(STR_ICmp(b, a), ReferenceICmp(b, a)) << b << " / " << a;
    // Gives limits from -5 to 74, covering zero, negative values and limits beyond the longest
    // text of 69 bytes.
    int n = random() % 80 - 5;
    ASSERT_EQ(STR_NICmp(a, b, n), ReferenceICmp(a, b, n)) << a << " / " << b << " " << n;
  }
}

// Texts that end just before an unmapped page: comparing them reads nothing beyond the NUL's page.
TEST_F(StrTest, ComparisonsStayOffTheNextPage) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char* area = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  // The two pages are mapped together and the second is then closed, which guarantees that the
  // unreadable page directly follows the readable one.
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  char* end = area + page;  // first unreadable byte
  char other[128];
  for (int length = 0; length < 100; ++length) {
    // Puts the NUL of a on the last readable byte, at end - 1. As the length grows to 99, the
    // start moves back through every alignment.
    char* a = end - length - 1;
    for (int k = 0; k < length; ++k) a[k] = "aBcD"[k % 4];
    a[length] = 0;
    // Same letters in opposite case, so the folded comparison has to reach the NUL to report
    // equality.
    for (int k = 0; k < length; ++k) other[k] = "AbCd"[k % 4];
    other[length] = 0;
    EXPECT_EQ(STR_ICmp(a, other), 0) << length;
    EXPECT_EQ(STR_ICmp(other, a), 0) << length;
    // Compares a with its own tail, so both operands end at the protected page but start one byte
    // apart. For length 0 the offset is 0, because a + 1 would already be the unreadable byte.
    EXPECT_EQ(STR_ICmp(a, a + (length > 0)), length > 0 ? ReferenceICmp(a, a + 1) : 0);
    // The limit lies far beyond both texts, so the NUL has to stop the comparison.
    EXPECT_EQ(STR_NICmp(a, other, 1000), 0);
    EXPECT_EQ(STR_IPatMatch(a, "*"), 1);
  }
  munmap(area, 2 * page);
}

TEST_F(StrTest, BoundedComparisonsStopAfterNBytes) {
  // The two functions differ when n is 0 or negative: for "b" and "a" the exact one returns 0
  // without comparing, while the folded one still looks at the first byte and returns 1. A text
  // that ends within the limit is the smaller one, so "ab" against "abc" gives 0 at n = 2 and -1
  // at n = 3.
  struct {
    const char* a;
    const char* b;
    int n, ncmp, nicmp;
  } const cases[] = {
      {"abcX", "abcy", 3, 0, 0}, {"abX", "aby", 3, -1, -1}, {"abX", "ABy", 3, 1, -1},
      {"ab", "aC", 1, 0, 0},     {"b", "a", 0, 0, 1},       {"b", "a", -5, 0, 1},
      {"ab", "abc", 2, 0, 0},    {"ab", "abc", 3, -1, -1},  {"abc", "abc", 99, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(STR_NCmp(c.a, c.b, c.n), c.ncmp) << c.a << " " << c.b << " " << c.n;
    EXPECT_EQ(STR_NICmp(c.a, c.b, c.n), c.nicmp) << c.a << " " << c.b << " " << c.n;
  }
}

// ---- search ----

TEST_F(StrTest, CharFindAndSubStringSearch) {
  EXPECT_EQ(STR_CharFind("abcb", 'b'), 1);
  EXPECT_EQ(STR_CharFind("abc", 'x'), -1);
  // The terminator is not a findable character.
  EXPECT_EQ(STR_CharFind("abc", 0), -1);
  EXPECT_EQ(STR_CharFind("a\xE9", '\xE9'), 1);  // a negative char finds its byte
  EXPECT_EQ(STR_CharFind("a\xE9", 0xE9), 1);

  // An empty pattern is found at 0 in a non-empty text but not in an empty one. Folding can move
  // the first hit forward: "bc" in "ABCabc" is at 4 exactly and at 1 when case is ignored.
  struct {
    const char* s;
    const char* pattern;
    int exact, folded;
  } const cases[] = {
      {"", "", -1, -1},        {"x", "", 0, 0},
      {"hello", "ll", 2, 2},   {"hello", "LL", -1, 2},
      {"abc", "abcd", -1, -1}, {"aab", "ab", 1, 1},
      {"ABCabc", "bc", 4, 1},  {"\xE9t\xC9", "\xC9", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(STR_FindSubStr(c.s, c.pattern), c.exact) << c.s << " / " << c.pattern;
    // The last argument does not affect the result, and this function respects case: both 0 and 7
    // must give the index of the exact search.
    EXPECT_EQ(STR_FindSubStrI(c.s, c.pattern, 0), c.exact);
    EXPECT_EQ(STR_FindSubStrI(c.s, c.pattern, 7), c.exact);
    EXPECT_EQ(STR_IFindSubStr(c.s, c.pattern), c.folded) << c.s << " / " << c.pattern;
  }
}

// The matcher as the rules state it, recursion and all, to check the real one against.
int ReferenceMatch(const unsigned char* s, const unsigned char* p, bool fold) {
  auto same = [fold](unsigned char a, unsigned char b) {
    if (fold) {
      if (a >= 'a' && a <= 'z') a -= 32;
      if (b >= 'a' && b <= 'z') b -= 32;
    }
    return a == b;
  };
  for (;;) {
    // At the end of the subject only an empty pattern or one single final star matches. That is
    // why "**" fails on an empty text and "x**" fails on "x".
    if (*s == 0) return p[0] == 0 || (p[0] == '*' && p[1] == 0);
    if (*p == 0) return 0;
    if (*p == '*') {
      if (p[1] == 0) return 1;
      // The star may take no characters, as t starts at s, but t never reaches the NUL, so
      // whatever follows the star must begin on a real byte. For "xy" and "x**" the first star
      // takes nothing and the last one takes "y", which matches.
      for (const unsigned char* t = s; *t; ++t)
        if (ReferenceMatch(t, p + 1, fold)) return 1;
      return 0;
    }
    if (*p == '?') {
      ++s, ++p;
      continue;
    }
    // A backslash makes the next pattern byte literal, so "\*" matches only a star. A backslash at
    // the very end has nothing to quote and fails.
    if (*p == '\\' && *++p == 0) return 0;
    if (!same(*p, *s)) return 0;
    ++s, ++p;
  }
}

TEST_F(StrTest, PatMatchCases) {
  struct {
    const char* subject;
    const char* pattern;
    int exact, folded;
  } const cases[] = {
      {"abc", "a*", 1, 1},
      {"abc", "a?c", 1, 1},
      {"abc", "*b*", 1, 1},
      {"", "*", 1, 1},
      {"", "**", 0, 0},
      {"", "", 1, 1},
      {"x", "", 0, 0},
      {"a*c", "a\\*c", 1, 1},
      {"abc", "a\\*c", 0, 0},
      {"x", "x**", 0, 0},
      {"x", "x*", 1, 1},
      {"xy", "x**", 1, 1},
      {"ab", "*b**", 0, 0},
      {"a?", "a\\?", 1, 1},
      {"ab", "a\\?", 0, 0},
      {"a\\", "a\\\\", 1, 1},
      {"a", "a\\", 0, 0},
      {"ab", "a\\", 0, 0},
      {"ABC", "abc", 0, 1},
      {"abcbc", "*bc", 1, 1},
      {"ab", "a?*", 1, 1},
      {"a", "a?*", 0, 0},
      {"mississippi", "m*iss*ppi", 1, 1},
      {"mississippi", "M*ISS*x", 0, 0},
      {"\xE9", "\xC9", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(STR_PatMatch(c.subject, c.pattern), c.exact) << c.subject << " ~ " << c.pattern;
    EXPECT_EQ(STR_IPatMatch(c.subject, c.pattern), c.folded) << c.subject << " ~ " << c.pattern;
  }
  // A null subject or pattern is a mismatch, not an error, even with "*".
  EXPECT_EQ(STR_PatMatch(nullptr, "*"), 0);
  EXPECT_EQ(STR_PatMatch("a", nullptr), 0);
  EXPECT_EQ(STR_IPatMatch(nullptr, nullptr), 0);
}

TEST_F(StrTest, PatMatchAgreesWithTheRecursiveRules) {
  std::mt19937 random(12345);
  // Six characters, half of them special to the matcher, keep stars, wildcards and escapes
  // frequent and real matches likely in texts of at most 7 bytes. The short length also keeps the
  // recursive reference fast.
  const char alphabet[] = "aAb*?\\";
  auto make = [&](int maxLength) {
    // The + 1 lets the length run from 0 to maxLength, so empty subjects and patterns are drawn as
    // well.
    std::string s(random() % (maxLength + 1), ' ');
    for (char& c : s) c = alphabet[random() % (sizeof alphabet - 1)];
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string subject = make(7), pattern = make(7);
    auto s = reinterpret_cast<const unsigned char*>(subject.c_str());
    auto p = reinterpret_cast<const unsigned char*>(pattern.c_str());
    ASSERT_EQ(STR_PatMatch(subject.c_str(), pattern.c_str()), ReferenceMatch(s, p, false))
        << subject << " ~ " << pattern;
    ASSERT_EQ(STR_IPatMatch(subject.c_str(), pattern.c_str()), ReferenceMatch(s, p, true))
        << subject << " ~ " << pattern;
  }
}

// With five stars and no 'b' in the subject, trying every split as ReferenceMatch does would take
// work growing with the fifth power of 20000. The test finishes in reasonable time only if the
// matcher gives up earlier stars once a later one has been reached.
TEST_F(StrTest, PatMatchManyStarsOnALongSubject) {
  std::string subject(20000, 'a');
  EXPECT_EQ(STR_PatMatch(subject.c_str(), "*a*a*a*a*b"), 0);
  EXPECT_EQ(STR_PatMatch(subject.c_str(), "*a*a*a*a*a"), 1);
  subject += 'b';
  EXPECT_EQ(STR_PatMatch(subject.c_str(), "*a*a*a*a*b"), 1);
  EXPECT_EQ(STR_IPatMatch(subject.c_str(), "*A*A*A*A*B"), 1);
}

// ---- quoted text and escapes ----

TEST_F(StrTest, CharQFindSkipsQuotedStretches) {
  // Quotes are never reported themselves, an unclosed quote hides the rest of the text, and a
  // backslash outside quotes hides nothing. Inside quotes, a quote directly after a backslash does
  // not close the stretch, even if that backslash follows another one: in the row expecting 7, the
  // quote at index 3 is passed over and the one at 6 closes.
  struct {
    const char* s;
    char c;
    int index;
  } const cases[] = {
      {"a\";\";b", ';', 4},     {"a\\;b", ';', 2},
      {"\"a\"", '"', -1},       {"a\\b", '\\', -1},
      {"\"a\\\";\";x", ';', 6}, {"\"\\\\\";x\";y", ';', 7},
      {"\"open;", ';', -1},     {"x", 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(STR_CharQFind(c.s, c.c), c.index) << c.s;
}

TEST_F(StrTest, GetQLenCountsBothQuotes) {
  // Uses the same closing rule as STR_CharQFind. A stretch without a closing quote counts up to
  // the end of the text, so "\"abc" gives 4.
  struct {
    const char* s;
    int length;
  } const cases[] = {
      {"\"ab\" x", 4}, {"\"a\\\"b\"c", 6}, {"\"abc", 4}, {"\"\\\\\"x\"", 6}, {"\"\"", 2}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(STR_GetQLen(c.s), c.length) << c.s;
}

TEST_F(StrTest, UnQuoteReplacesTheStretchByItsContent) {
  // Only a backslash directly before a quote is removed, so a doubled backslash before another
  // character stays doubled. Text behind the closing quote is dropped along with it.
  struct {
    const char* s;
    const char* expected;
  } const cases[] = {
      {"\"a\\\"b\" r", "a\"b"},
      {"\"\"", ""},
      {"\"a\\\\b\"", "a\\\\b"},
      {"\"x\\\\\"y\"", "x\\\"y"},
  };
  for (const auto& c : cases) {
    char s[32];
    std::strcpy(s, c.s);
    EXPECT_EQ(STR_UnQuote(s), s);
    EXPECT_STREQ(s, c.expected) << c.s;
  }
}

TEST_F(StrTest, UnQuoteWithoutClosingQuoteFailsAndKeepsTheText) {
  // Static storage lets the lambda below use the text without capturing it. The last quote follows
  // a backslash and so does not close the stretch.
  static char s[] = "\"abc\\\"";
  zrtest::Failure failure;
  EXPECT_TRUE(zrtest::Raises([] { STR_UnQuote(s); }, &failure));
  EXPECT_EQ(failure.module, "Str");
  EXPECT_EQ(failure.message, 2);
  EXPECT_EQ(failure.text, "unquote <\"abc\\\">");
  EXPECT_STREQ(s, "\"abc\\\"");
}

TEST_F(StrTest, QuoteWritesWhatFitsWithTheClosingQuote) {
  // Room for the closing quote and the NUL is set aside before each character, and an escaped
  // quote is written whole or not at all. The full result for a"b needs 6 characters plus NUL, so
  // size 7 succeeds. At size 5 the two-character escape no longer fits, and only "a" in quotes
  // remains. Below size 3 there is no room for both quotes.
  struct {
    const char* source;
    int size;
    const char* expected;
    int status;
  } const cases[] = {
      {"a\"b", 10, "\"a\\\"b\"", 1},
      {"a\"b", 7, "\"a\\\"b\"", 1},
      {"a\"b", 6, "\"a\\\"\"", 2},
      {"a\"b", 5, "\"a\"", 2},
      {"a\"b", 4, "\"a\"", 2},
      {"", 3, "\"\"", 1},
      {"ab", 3, "\"\"", 2},
      {"x", 2, "\"", 2},
      {"x", 1, "", 2},
  };
  for (const auto& c : cases) {
    char d[16] = "zzzzzzzzzzzzzzz";
    EXPECT_EQ(STR_Quote(c.source, d, c.size), c.status) << c.source << " " << c.size;
    EXPECT_STREQ(d, c.expected) << c.source << " " << c.size;
  }
  char d[4] = "zzz";
  EXPECT_EQ(STR_Quote("x", d, 0), 2);
  EXPECT_STREQ(d, "zzz");
}

TEST_F(StrTest, NormalToEscapedWritesSequences) {
  // A character is taken only while a two-character sequence and the NUL would still fit, whether
  // or not it needs escaping. At size 4 "abcdef" therefore stops after "ab": at position 2 the
  // test would need 2 + 2 + 1 = 5 bytes. For the same reason size 2 gives an empty text.
  struct {
    const char* source;
    int size;
    const char* expected;
  } const cases[] = {
      {"a\tb\"\\\n\rc", 32, "a\\tb\\\"\\\\\\n\\rc"},
      {"abcdef", 4, "ab"},
      {"\t\t", 4, "\\t"},
      {"a\tb", 4, "a\\t"},
      {"abc", 1, ""},
      {"abc", 2, ""},
  };
  for (const auto& c : cases) {
    char d[32];
    EXPECT_EQ(STR_NormalToEscaped(c.source, d, c.size), c.source);
    EXPECT_STREQ(d, c.expected) << c.source << " " << c.size;
  }
}

TEST_F(StrTest, EscapedToNormalDecodesSequences) {
  // Up to three digits form one byte, each step multiplying by 8: "\101" is 64 + 1 = 65, the
  // letter A. The digit 9 is accepted with its own value, so "\19" is 8 + 9 = 17, or 0x11. "\777"
  // is 511, of which the low byte 0xFF is kept. The output limit follows the same reserve as
  // STR_NormalToEscaped.
  struct {
    const char* source;
    int size;
    const char* expected;
  } const cases[] = {
      {"A\\101\\n", 10, "AA\n"}, {"a\\tb\\r\\\"\\\\", 16, "a\tb\r\"\\"},
      {"a\\\nb", 10, "ab"},  // line continuation
      {"\\0619", 10, "19"},  // at most three digits
      {"\\19x", 10, "\x11x"},    {"\\777", 10, "\xFF"},
      {"abcdef", 4, "ab"},       {"abc", 2, ""},
  };
  CaptureStderr();
  for (const auto& c : cases) {
    char d[32];
    STR_EscapedToNormal(c.source, d, c.size);
    EXPECT_STREQ(d, c.expected) << c.source << " " << c.size;
  }
  // All sequences above are known ones, so none may print a warning.
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(StrTest, EscapedToNormalWarnsOfUnknownEscapes) {
  char d[16];
  CaptureStderr();
  STR_EscapedToNormal("a\\qb", d, sizeof d);
  std::string printed = GetCapturedStderr();
  // An unknown escape loses its backslash but keeps its character, and decoding goes on.
  EXPECT_STREQ(d, "aqb");
  EXPECT_EQ(printed, "\nWarning         escape <q>\n");

  CaptureStderr();
  STR_EscapedToNormal("ab\\", d, sizeof d);
  printed = GetCapturedStderr();
  EXPECT_STREQ(d, "ab");
  EXPECT_THAT(printed, HasSubstr("Warning         escape <"));
  // Warnings alone leave the severity at 0.
  EXPECT_EQ(ERR_GetSeverity(), 0);
}

// ---- names and characters ----

TEST_F(StrTest, NamesStartWithALetter) {
  // Bytes from 0x80 up count as letters, also in first place. Digits and underscores are accepted
  // only after the first character.
  struct {
    const char* s;
    int isName;
  } const cases[] = {
      {"a", 1}, {"a_9", 1}, {"\xE9t\xE9", 1}, {"9a", 0},
      {"", 0},  {"_a", 0},  {"a-b", 0},       {"Ab c", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(STR_IsName(c.s), c.isName) << c.s;

  char d[16];
  // Returns 1 when at least one character had to be replaced by an underscore, and 0 when the name
  // was copied unchanged.
  EXPECT_EQ(STR_CvtToName("a-b c", d), 1);
  EXPECT_STREQ(d, "a_b_c");
  EXPECT_EQ(STR_CvtToName("ok_9\xE9", d), 0);
  EXPECT_STREQ(d, "ok_9\xE9");
}

TEST_F(StrTest, CvtToNameFailsWithoutALeadingLetter) {
  for (const char* source : {"9a", "", "_x"}) {
    // The lambda captures nothing, so source and destination reach it through statics that are set
    // again in each round.
    static char d[16];
    static const char* s;
    s = source;
    // Old content makes visible that the destination is emptied before the failure is raised.
    std::strcpy(d, "junk");
    zrtest::Failure failure;
    EXPECT_TRUE(zrtest::Raises([] { STR_CvtToName(s, d); }, &failure)) << source;
    EXPECT_EQ(failure.message, 3);
    EXPECT_EQ(failure.text, std::string("name <") + source + ">");
    EXPECT_STREQ(d, "");
  }
}

TEST_F(StrTest, CharToAZAndWideCharacters) {
  // Letters map to their capital. Other values go to the nearer end: those below 'A' give 'A', and
  // those above 'Z' give 'Z'. A negative value such as -23, which is byte 0xE9 in a signed char,
  // also gives 'Z'.
  struct {
    int c, az;
  } const cases[] = {
      {0x80, 'Z'}, {0xFF, 'Z'}, {'a', 'A'}, {'z', 'Z'},  {'@', 'A'}, {0, 'A'},   {'0', 'A'},
      {'[', 'Z'},  {'`', 'Z'},  {'{', 'Z'}, {0x7F, 'Z'}, {'M', 'M'}, {-23, 'Z'},
  };
  for (const auto& c : cases) EXPECT_EQ(STR_CharToAZ(c.c), c.az) << c.c;
  EXPECT_EQ(STR_WWLen("ab\xE9"), 3);
  EXPECT_EQ(STR_WWLen(""), 0);
  EXPECT_EQ(STR_WWCharWidth(0xE9), 1);
}

// ---- numeric conversion ----

const int64_t kUntouched = 0x5A5A;

// Taking the conversion as a template argument turns functions with different result types into
// one signature, so they can share a table. The result is widened to int64_t, which holds the full
// range of every type used.
template <class T, int (*F)(const char*, T*)>
int Call(const char* text, int64_t* value) {
  T v = static_cast<T>(kUntouched);
  int ok = F(text, &v);
  *value = v;
  return ok;
}

struct NoFailCase {
  const char* function;
  int (*call)(const char*, int64_t*);
  const char* text;
  int ok;
  int64_t value;
};

// Fills two table fields at once, the function's name for failure messages and the matching Call
// instance.
#define NOFAIL(F, T) #F, Call < T, F>

TEST_F(StrTest, NoFailConversions) {
  // The int and unsigned int versions are held to 16-bit ranges, whatever the width of the type. A
  // number may be followed by white space and then anything, but not preceded by white space.
  // Signed decimals accept "-+5" and yield 5, while unsigned and hexadecimal forms accept no sign.
  // Hexadecimal input does not wrap into negative values: "8000" is out of range for int.
  const NoFailCase cases[] = {
      {NOFAIL(STR_StrToIntNoFail, int), "32767", 1, 32767},
      {NOFAIL(STR_StrToIntNoFail, int), "-32768", 1, -32768},
      {NOFAIL(STR_StrToIntNoFail, int), "32768", 0, 0},
      {NOFAIL(STR_StrToIntNoFail, int), "-32769", 0, 0},
      {NOFAIL(STR_StrToIntNoFail, int), "12 abc", 1, 12},
      {NOFAIL(STR_StrToIntNoFail, int), "12\t", 1, 12},
      {NOFAIL(STR_StrToIntNoFail, int), " 12", 0, 0},
      {NOFAIL(STR_StrToIntNoFail, int), "12a", 0, 0},
      {NOFAIL(STR_StrToIntNoFail, int), "", 0, 0},
      {NOFAIL(STR_StrToIntNoFail, int), "-", 0, 0},
      {NOFAIL(STR_StrToIntNoFail, int), "-+5", 1, 5},
      {NOFAIL(STR_StrToIntNoFail, int), "+5", 1, 5},
      {NOFAIL(STR_StrToIntNoFail, int), "--5", 0, 0},
      {NOFAIL(STR_StrToIntNoFail, int), "0000000000032767", 1, 32767},
      {NOFAIL(STR_StrToIntNoFail, int), "12\xA0", 0, 0},  // white space only below 0x80
      {NOFAIL(STR_HexStrToIntNoFail, int), "7fff", 1, 32767},
      {NOFAIL(STR_HexStrToIntNoFail, int), "8000", 0, 0},
      {NOFAIL(STR_HexStrToIntNoFail, int), "-1", 0, 0},
      {NOFAIL(STR_HexStrToIntNoFail, int), "0x1", 0, 0},
      {NOFAIL(STR_HexStrToIntNoFail, int), "aB\n", 1, 0xAB},
      {NOFAIL(STR_StrToInt16NoFail, int16_t), "-32768", 1, -32768},
      {NOFAIL(STR_StrToInt16NoFail, int16_t), "40000", 0, 0},
      {NOFAIL(STR_HexStrToInt16NoFail, int16_t), "7FFF", 1, 32767},
      {NOFAIL(STR_HexStrToInt16NoFail, int16_t), "FFFF", 0, 0},
      {NOFAIL(STR_StrToUIntNoFail, unsigned int), "65535", 1, 65535},
      {NOFAIL(STR_StrToUIntNoFail, unsigned int), "65536", 0, 0},
      {NOFAIL(STR_StrToUIntNoFail, unsigned int), "+1", 0, 0},
      {NOFAIL(STR_StrToUIntNoFail, unsigned int), "-0", 0, 0},
      {NOFAIL(STR_HexStrToUIntNoFail, unsigned int), "ffff", 1, 65535},
      {NOFAIL(STR_HexStrToUIntNoFail, unsigned int), "10000", 0, 0},
      {NOFAIL(STR_StrToUInt16NoFail, uint16_t), "65535", 1, 65535},
      {NOFAIL(STR_StrToUInt16NoFail, uint16_t), "65536", 0, 0},
      {NOFAIL(STR_HexStrToUInt16NoFail, uint16_t), "FfFf", 1, 65535},
      {NOFAIL(STR_HexStrToUInt16NoFail, uint16_t), "g", 0, 0},
      {NOFAIL(STR_StrToInt32NoFail, int32_t), "-2147483648", 1, INT32_MIN},
      {NOFAIL(STR_StrToInt32NoFail, int32_t), "2147483647", 1, INT32_MAX},
      {NOFAIL(STR_StrToInt32NoFail, int32_t), "2147483648", 0, 0},
      {NOFAIL(STR_StrToInt32NoFail, int32_t), "-2147483649", 0, 0},
      {NOFAIL(STR_HexStrToInt32NoFail, int32_t), "7FFFFFFF", 1, INT32_MAX},
      {NOFAIL(STR_HexStrToInt32NoFail, int32_t), "80000000", 0, 0},
      {NOFAIL(STR_StrToUInt32NoFail, uint32_t), "4294967295", 1, UINT32_MAX},
      {NOFAIL(STR_StrToUInt32NoFail, uint32_t), "4294967296", 0, 0},
      {NOFAIL(STR_StrToUInt32NoFail, uint32_t), "99999999999999999999999", 0, 0},
      {NOFAIL(STR_HexStrToUInt32NoFail, uint32_t), "FFFFFFFF", 1, UINT32_MAX},
      {NOFAIL(STR_HexStrToUInt32NoFail, uint32_t), "100000000", 0, 0},
  };
  for (const NoFailCase& c : cases) {
    int64_t value;
    EXPECT_EQ(c.call(c.text, &value), c.ok) << c.function << "(\"" << c.text << "\")";
    // After a failure the caller's variable must still hold its old value.
    EXPECT_EQ(value, c.ok ? c.value : kUntouched) << c.function << "(\"" << c.text << "\")";
  }
}

TEST_F(StrTest, DoubleConversion) {
  // Unlike the integer versions, a failure here stores 0. A point without digits counts as 0, an
  // exponent needs digits, and a value too large for a double fails. As with integers, white space
  // ends the number.
  struct {
    const char* text;
    int ok;
    double value;
  } const cases[] = {
      {"1.5e2", 1, 150}, {"-0.25", 1, -0.25}, {"1.2.3", 0, 0},     {"1e", 0, 0},
      {".", 1, 0},       {"-+2", 1, 2},       {"0.3", 1, 0.3},     {"1e-+2", 1, 100},
      {"2.5 x", 1, 2.5}, {"1E5\tq", 1, 1e5},  {"12e-3", 1, 0.012}, {"1e99999", 0, 0},
      {"1e5x", 0, 0},    {"1x", 0, 0},        {" 1", 0, 0},        {"", 0, 0},
      {"-", 0, 0},       {"e5", 0, 0},        {"-.", 1, 0},        {"123456789", 1, 123456789},
  };
  for (const auto& c : cases) {
    // Starting from 99 tells a stored 0 apart from a variable left alone.
    double value = 99;
    EXPECT_EQ(STR_StrToDoubleNoFail(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;  // 0 after a failure
  }
}

// Counterpart of Call for the functions that return the value directly and raise on bad input.
template <class T, T (*F)(const char*)>
int64_t Plain(const char* text) {
  return F(text);
}

#define PLAIN(F, T) #F, Plain < T, F>

TEST_F(StrTest, RaisingConversionsReportTextAndRange) {
  struct {
    const char* function;
    int64_t (*call)(const char*);
    const char* good;
    int64_t value;
    const char* bad;
    // The range text belongs to the result type, so the hexadecimal signed versions report the
    // negative limit too, although they take no minus sign.
    const char* range;
  } const cases[] = {
      {PLAIN(STR_StrToInt, int), "-32768", -32768, "x", "[-32768, 32767]"},
      {PLAIN(STR_HexStrToInt, int), "7FFF", 32767, "8000", "[-32768, 32767]"},
      {PLAIN(STR_StrToUInt, unsigned int), "65535", 65535, "-1", "[0, 65535]"},
      {PLAIN(STR_HexStrToUInt, unsigned int), "ffff", 65535, "10000", "[0, 65535]"},
      {PLAIN(STR_StrToInt32, int32_t), "-2147483648", INT32_MIN, "2147483648",
       "[-2147483648, 2147483647]"},
      {PLAIN(STR_HexStrToInt32, int32_t), "7fffffff", INT32_MAX, "80000000",
       "[-2147483648, 2147483647]"},
      {PLAIN(STR_StrToUInt32, uint32_t), "4294967295", UINT32_MAX, "4294967296", "[0, 4294967295]"},
      {PLAIN(STR_HexStrToUInt32, uint32_t), "FFFFFFFF", UINT32_MAX, "", "[0, 4294967295]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(c.good), c.value) << c.function;
    // Statics again, since the lambda captures nothing. Both are assigned before each call to
    // Raises.
    static int64_t (*call)(const char*);
    static const char* bad;
    call = c.call;
    bad = c.bad;
    zrtest::Failure failure;
    ASSERT_TRUE(zrtest::Raises([] { call(bad); }, &failure)) << c.function;
    EXPECT_EQ(failure.module, "Str");
    EXPECT_EQ(failure.message, 0);
    EXPECT_EQ(failure.text, std::string("int <") + c.bad + "> " + c.range) << c.function;
  }

  EXPECT_EQ(STR_StrToDouble("-1.5"), -1.5);
  zrtest::Failure failure;
  ASSERT_TRUE(zrtest::Raises([] { STR_StrToDouble("1..2"); }, &failure));
  EXPECT_EQ(failure.message, 1);
  // The report for doubles shows the text alone, without a range.
  EXPECT_EQ(failure.text, "double <1..2>");
}

TEST_F(StrTest, UncaughtConversionFailureEndsTheProcess) {
  // The line numbers in the traceback shift with edits to the library source, so they are masked
  // before the comparison. All other output must match exactly.
  auto normalize = [](const std::string& s) {
    return std::regex_replace(s, std::regex("line [0-9]+"), "line #");
  };
  // The statement runs in a child process, so its exit with code 2 does not end the test program.
  EXPECT_EXIT(
      STR_StrToInt("x"), ExitedWithCode(2),
      testing::ResultOf(normalize,
                        testing::Eq("\n------------------- TRACEBACK -------------------------\n"
                                    "Module \"Str  \" Message   0: file \"err.cpp   \" line #\n"
                                    "Module \"Err  \" Message  -1: file \"err.cpp   \" line #\n"
                                    "-------------------------------------------------------\n"
                                    "\nError           int <x> [-32768, 32767]\n"
                                    "EXITING         cannot recover from error\n")));
}

TEST_F(StrTest, NumbersToText) {
  char buffer[400];
  EXPECT_EQ(STR_IntToStr(-42, buffer), -42);
  EXPECT_STREQ(buffer, "-42");
  // Output is not limited to 16 bits: 4000000000 is written in full, although STR_StrToUInt
  // accepts nothing above 65535.
  EXPECT_EQ(STR_UIntToStr(4000000000u, buffer), 4000000000u);
  EXPECT_STREQ(buffer, "4000000000");
  EXPECT_EQ(STR_Int32ToStr(INT32_MIN, buffer), INT32_MIN);
  EXPECT_STREQ(buffer, "-2147483648");
  EXPECT_EQ(STR_UInt32ToStr(UINT32_MAX, buffer), UINT32_MAX);
  EXPECT_STREQ(buffer, "4294967295");
  EXPECT_EQ(STR_DoubleToStr(2.5, buffer), 2.5);
  // Doubles are written with six decimals, so -1/3 becomes "-0.333333" and reading the text back
  // may lose precision.
  EXPECT_STREQ(buffer, "2.500000");
  STR_DoubleToStr(-1.0 / 3, buffer);
  EXPECT_STREQ(buffer, "-0.333333");
}

TEST_F(StrTest, FormatArguments) {
  // The signature holds one letter per argument the format consumes, in order. Each star takes an
  // int of its own, so "%*.*s" gives "iis". Types narrower than int count as 'i', since they are
  // promoted when passed, and "%%" takes nothing. Counting with %n, numbered arguments, unknown
  // conversions and mismatched length modifiers are refused, and the signature is then empty even
  // if earlier parts were valid.
  struct Case {
    const char* format;
    int ok;
    const char* signature;
  } cases[] = {
      {"plain text, 100%% sure", 1, ""},
      {"%s:%d: %s", 1, "sis"},
      {"%-10s|%05.2f|%Lg|%c|%p", 1, "sdDip"},
      {"%ld %lld %zu %jd %td %hhx %hu %lu %lf", 1, "llllliild"},
      {"%*.*s %ls %lc", 1, "iiswi"},
      {"Counted %d%n", 0, ""},
      {"%1$s", 0, ""},
      {"%.*1$d", 0, ""},
      {"%y", 0, ""},
      {"%Ld", 0, ""},
      {"%llf", 0, ""},
      {"trailing %", 0, ""},
  };
  for (const Case& c : cases) {
    char signature[16] = "junk";
    EXPECT_EQ(STR_FormatArgs(c.format, signature, sizeof signature), c.ok) << c.format;
    EXPECT_STREQ(signature, c.signature) << c.format;
  }
  // Holds two letters and the NUL. A third argument makes the call fail with an empty signature
  // instead of returning a shortened one.
  char small[3];
  EXPECT_EQ(STR_FormatArgs("%d%d", small, sizeof small), 1);
  EXPECT_STREQ(small, "ii");
  EXPECT_EQ(STR_FormatArgs("%d%d%d", small, sizeof small), 0);  // more than it can hold
  EXPECT_STREQ(small, "");
}

}  // namespace
