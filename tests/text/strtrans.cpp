// The lexical escape filter: escaping, pushing back at every depth, decoding, round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

constexpr int DEL = 0x7F;

// A source over a byte string with a push-back stack in front of it.
struct Source {
  std::string bytes;
  size_t next = 0;
  std::vector<int> pushed;  // pushed back, most recent last
  std::vector<int> log;     // every byte the filter pushed back

  static Source* current;
  static int Get() {
    Source& s = *current;
    if (!s.pushed.empty()) {
      int c = s.pushed.back();
      s.pushed.pop_back();
      return c;
    }
    return s.next < s.bytes.size() ? static_cast<unsigned char>(s.bytes[s.next++]) : 0;
  }
  static void PushBack(int c) {
    current->pushed.push_back(c);
    current->log.push_back(c);
  }
};
Source* Source::current = nullptr;

class LexTest : public testing::Test {
 protected:
  void Start(const std::string& bytes) {
    source_ = Source{bytes, 0, {}, {}};
    Source::current = &source_;
    STR_LexInit(Source::Get, Source::PushBack);
  }
  // Every character up to and including the terminating 0.
  std::vector<int> Drain() {
    std::vector<int> out;
    for (int c; (c = STR_LexGet()) != 0;) out.push_back(c);
    return out;
  }
  Source source_;
};

std::string Text(const std::vector<int>& v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

TEST_F(LexTest, HighBytesAndDelBecomeFiveCharacterSequences) {
  struct Case {
    std::string source;
    std::string filtered;
  } cases[] = {
      {"x\xE9y",
       "x\x7F"
       "bjo\x7Fy"},
      {"\xFF",
       "\x7F"
       "bpp\x7F"},  // a stored end-of-file byte is just another high byte
      {"\x80",
       "\x7F"
       "bai\x7F"},
      {"a\x7F"
       "bjo\x7F",
       "a\x7F"
       "bph\x7F"
       "bjo\x7F"
       "bph\x7F"},  // DEL is escaped too
      {"plain 7-bit text\n", "plain 7-bit text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filtered);
    Start(c.source);
    EXPECT_EQ(Text(Drain()), c.filtered);
    EXPECT_EQ(STR_LexGet(), 0);  // the end stays the end
  }
}

TEST_F(LexTest, UnGetUndoesTheLastCharactersAtEveryDepth) {
  // Source: x, 0xE9, DEL, y. Read k characters, push them all back in reverse order, and the
  // filter must hand out the same stream again and leave the source as it was.
  const std::string src = "x\xE9\x7Fy";
  Start(src);
  const std::vector<int> full = Drain();
  ASSERT_EQ(Text(full),
            "x\x7F"
            "bjo\x7F\x7F"
            "bph\x7Fy");
  for (size_t k = 0; k <= full.size(); ++k) {
    SCOPED_TRACE(k);
    for (size_t back = 1; back <= k; ++back) {
      Start(src);
      std::vector<int> got;
      for (size_t i = 0; i < k; ++i) got.push_back(STR_LexGet());
      for (size_t i = 0; i < back; ++i) EXPECT_EQ(STR_LexUnGet(got[k - 1 - i]), got[k - 1 - i]);
      if (back == k) {
        // Everything undone: the source must again hold all of its bytes, in order.
        std::string left;
        for (auto it = source_.pushed.rbegin(); it != source_.pushed.rend(); ++it)
          left += static_cast<char>(*it);
        EXPECT_EQ(left + src.substr(source_.next), src);
      }
      got.resize(k - back);
      for (int c : Drain()) got.push_back(c);
      EXPECT_EQ(got, full) << "after pushing back " << back;
    }
  }
}

TEST_F(LexTest, UnGetOfAWholeSequencePushesTheByteBack) {
  Start("\xE9z");
  EXPECT_EQ(STR_LexGet(), DEL);
  EXPECT_EQ(STR_LexGet(), 'b');
  EXPECT_EQ(STR_LexGet(), 'j');
  STR_LexUnGet('j');
  STR_LexUnGet('b');
  EXPECT_TRUE(source_.log.empty());
  STR_LexUnGet(DEL);
  EXPECT_EQ(source_.log, std::vector<int>{0xE9});
  EXPECT_EQ(Text(Drain()),
            "\x7F"
            "bjo\x7Fz");

  // A plain character goes straight back.
  Start("pq");
  EXPECT_EQ(STR_LexGet(), 'p');
  STR_LexUnGet('p');
  EXPECT_EQ(source_.log, std::vector<int>{'p'});
  EXPECT_EQ(Text(Drain()), "pq");
}

TEST_F(LexTest, DecodeTurnsSequencesBackIntoBytes) {
  struct Case {
    std::string text;
    std::string decoded;
  } cases[] = {
      {"x\x7F"
       "bjo\x7Fy",
       "x\xE9y"},
      {"\x7F"
       "bph\x7F",
       "\x7F"},
      {"x\x7F"
       "b",
       "x"},  // cut inside a sequence: the partial byte is dropped
      {"x\x7F"
       "bjo",
       "x"},
      {"x\x7F"
       "bjoZy",
       "x"},  // fifth character not DEL: decoding stops there
      {"x\x7F", "x"},
      {"\x7F"
       "zjo\x7F"
       "ab",
       "\xE9"
       "ab"},  // the byte-number character is ignored
      {"no escapes", "no escapes"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buf(c.text.begin(), c.text.end());
    buf.push_back('\0');
    EXPECT_EQ(STR_LexDecode(buf.data()), buf.data());
    EXPECT_EQ(std::string(buf.data()), c.decoded);
  }
}

TEST_F(LexTest, EveryNonZeroByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // Mixed with letters that look like the inside of a sequence.
  std::string src = all +
                    "\x7F"
                    "bph" +
                    all + "b\x7F\x7F";
  Start(src);
  std::vector<int> filtered = Drain();
  for (int c : filtered) ASSERT_LT(c, 0x80);
  std::string text = Text(filtered);
  EXPECT_EQ(std::string(STR_LexDecode(text.data())), src);
}

}  // namespace
