// Dictionary text form: the saved lines, loading, and the failures of malformed texts.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "raises.h"
#include "texts.h"

namespace {

// Each test gets a fresh directory with an open, empty dictionary in it. Save and Load pass text
// through files in that directory, and Walk reads the entries back for comparison. A test may
// close d_ and create it again, but must leave it open, because TearDown closes it before
// disposing of it.
class DictText : public testing::Test {
 protected:
  void SetUp() override {
    // The message texts are set here so that the tests can compare whole failure strings. The
    // precision in "%0.100s" limits the quoted piece of input to 100 characters.
    zrtest::UseTexts({
        {"Dict", "Errors", 3, "key \"%0.100s\" already in dictionary"},
        {"Dict", "Errors", 12, "eol expected at line %d near \"%0.100s\""},
        {"Dict", "Errors", 13, "error line %d near \"%0.100s\""},
        {"Dict", "Errors", 14, "unexpected end of file"},
        {"Dict", "Errors", 15, "invalid escape sequence %0.4s at line %d"},
        {"Dict", "Errors", 16, "zero byte in a key at line %d"},
    });
    char tmpl[] = "/tmp/zrdicttextXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    d_ = DICT_New((dir_ + "/d.dict").c_str());
    DICT_Create(d_);
  }
  void TearDown() override {
    DICT_Close(d_);
    DICT_Dispose(d_);
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  std::string Save() {
    std::string p = dir_ + "/out.txt";
    DICT_TextSave(d_, p.c_str());
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Loads the text; returns the failure text, empty when it loaded.
  std::string Load(const std::string& text) {
    std::string p = dir_ + "/in.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(p, std::ios::binary) << text;
    zrtest::Failure f;
    if (!zrtest::Raises([&] { DICT_TextLoad(d_, p.c_str()); }, &f)) return "";
    return f.text;
  }
  // Returns the entries in the order the dictionary walks them. Keys must fit the 128-byte buffer
  // with their ending zero; data is taken by length, so it may hold zero bytes.
  std::vector<std::pair<std::string, std::string>> Walk() {
    std::vector<std::pair<std::string, std::string>> out;
    for (DICT_GoFirst(d_); DICT_IsOn(d_); DICT_GoNext(d_)) {
      char k[128];
      unsigned char* p;
      int n;
      DICT_CurQueryKey(d_, k);
      DICT_CurQueryData(d_, &p, &n);
      out.emplace_back(k, std::string(reinterpret_cast<char*>(p), size_t(n)));
      // The string above already holds a copy, so the block handed out by the query is freed here.
      if (p) PTR_Dispose(p);
    }
    return out;
  }
  std::string dir_;
  Dict* d_;
};

TEST_F(DictText, SaveEscapesBytes) {
  DICT_AddNew(d_, "abc", "\x01\nA", 3);
  EXPECT_EQ(Save(), "\"abc\"\t\"\\001\\nA\"\n");
  DICT_AddNew(d_, "e", nullptr, 0);
  // Quote, backslash and tab have short escapes; other bytes outside printable ASCII become three
  // octal digits, so 0x7f is \177 and 0xe9 is \351.
  DICT_AddNew(d_, "q\"\\\t\x7f\xe9", "\x00\xff", 2);
  EXPECT_EQ(Save(),
            "\"abc\"\t\"\\001\\nA\"\n"
            "\"e\"\t\"\"\n"
            "\"q\\\"\\\\\\t\\177\\351\"\t\"\\000\\377\"\n");
}

TEST_F(DictText, SavedTextLoadsBack) {
  std::string big(5000, 0);
  // The step of 7 shares no factor with 256, so the 5000 bytes take on every byte value, quotes,
  // backslashes and zeros included.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  DICT_AddNew(d_, "big", big.data(), int(big.size()));
  for (int i = 0; i < 300; ++i) {
    std::string k = "key" + std::to_string(i), v(size_t(i % 20), char(i));
    DICT_AddNew(d_, k.c_str(), v.data(), int(v.size()));
  }
  auto before = Walk();
  std::string text = Save();
  // Creating the dictionary again empties it; otherwise the load would fail on the first key
  // already there.
  DICT_Close(d_);
  DICT_Create(d_);
  ASSERT_EQ(Load(text), "");
  EXPECT_EQ(Walk(), before);
}

TEST_F(DictText, LoadAcceptsBlanks) {
  EXPECT_EQ(Load("\n\n   \"a\" \t  \"1\"\n\t\"b\"\t\"\\062\\t\"\n\n"), "");
  EXPECT_EQ(Walk(), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2\t"}}));
}

TEST_F(DictText, MalformedTextsFail) {
  struct Case {
    const char* text;
    const char* failure;
    // A failed load keeps what it has added. In the first case the entry goes in before the
    // missing line end is noticed, hence 1.
    size_t loaded;  // entries added before the failure
  } cases[] = {
      {"\"a\"\t\"1\"", "eol expected at line 1 near \"\"", 1},
      {"\"a\"\t\"1\"\n\"b\"\t\"2\" \"c\"\t\"3\"\n",
       "eol expected at line 2 near \"\"c\"\t\"3\"\n\"", 2},
      {"\"a\"\t\"1\"\n\"a\"\t\"2\"\n", "key \"a\" already in dictionary", 1},
      {"\"a\"\n\"1\"\n", "error line 1 near \"\n\"1\"\n\"", 0},
      {"a\t\"1\"\n", "error line 1 near \"a\t\"1\"\n\"", 0},
      {"\"a\"\t\"1\n", "unexpected end of file", 0},
      {"\"a\"\t\"\\x41\"\n", "invalid escape sequence \\x41 at line 1", 0},
      {"\"a\"\t\"\\18x\"\n", "invalid escape sequence \\18x at line 1", 0},
      {"\"a\\000b\"\t\"1\"\n", "zero byte in a key at line 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DICT_Close(d_);
    DICT_Create(d_);
    EXPECT_EQ(Load(c.text), c.failure);
    EXPECT_EQ(Walk().size(), c.loaded);
  }
}

// \101 is 65, 'A'. \001 ends after three digits, so the 9 is plain data. \189 gives 1, and \777 is
// 511, of which the low byte 0xff is kept.
TEST_F(DictText, OctalEscapesTakeThreeDigits) {
  // Reading stops at the first digit that is not octal; all three are consumed.
  EXPECT_EQ(Load("\"k\"\t\"\\101\\0019\\189\\777\"\n"), "");
  // The literal is split because "\x019" would be read as a single hex escape.
  EXPECT_EQ(Walk()[0].second, std::string("A\x01"
                                          "9\x01\xff",
                                          5));
}

TEST_F(DictText, LongLinesCrossTheWindow) {
  std::string v(3000, 'x');
  std::string text;
  for (int i = 0; i < 5; ++i) text += "\"k" + std::to_string(i) + "\"\t\"" + v + "\"\n";
  ASSERT_EQ(Load(text), "");
  auto all = Walk();
  ASSERT_EQ(all.size(), 5u);
  // All five values are equal, so this check does not depend on the order of the walk.
  EXPECT_EQ(all[4].second, v);
}

}  // namespace
