// Dictionary files: byte layout, operations, cursors, mended faults and bad input.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "dict/dict_internal.h"
#include "raises.h"
#include "texts.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Tests dictionary files at three levels: the exact bytes on disk, the operations and cursor
// moves, and the refusal of damaged files. The fixture keeps one Dict and its path; Put, Get, Key,
// Data and Walk work through the object, while File, Index and MapField decode the file itself and
// Check runs the verifier on it. Changes may still be in memory, so a test flushes or closes
// before it looks at the file. Many tests close and reopen to make sure that state comes back from
// disk, and the last one compares random operations with a std::map.
std::map<std::string, std::string> AsMap(const Pairs& p) {
  return {p.begin(), p.end()};
}

// Gives the error numbers short known texts, so that tests can compare a failure's whole message,
// including the key, size or path put into it.
void UseDictTexts() {
  zrtest::UseTexts({
      {"Dict", "Errors", 0, "Invalid magic number"},
      {"Dict", "Errors", 1, "Invalid version number"},
      {"Dict", "Errors", 2, "key \"%0.100s\" not found in dictionary"},
      {"Dict", "Errors", 3, "key \"%0.100s\" already in dictionary"},
      {"Dict", "Errors", 4, "key size %d"},
      {"Dict", "Errors", 5, "data size %d"},
      {"Dict", "Errors", 6, "full %s"},
      {"Dict", "Errors", 7, "no entry"},
      {"Dict", "Errors", 8, "damaged %s: %s"},
      {"Dict", "Errors", 9, "locked %s"},
      {"Dict", "Errors", 10, "not open"},
      {"Dict", "Errors", 11, "read only %s"},
  });
}

class DictTest : public testing::Test {
 protected:
  void SetUp() override {
    UseDictTexts();
    char tmpl[] = "/tmp/zrdictXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/d.dict";
  }
  // Closes d_ even if the test has already done so, and therefore relies on DICT_Close accepting a
  // closed object.
  void TearDown() override {
    if (d_) {
      DICT_Close(d_);
      DICT_Dispose(d_);
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Overwrites d_, so a test that calls this twice must dispose the first object itself. To empty
  // the file with the same object, tests call DICT_Close and DICT_Create instead.
  Dict* Create() {
    d_ = DICT_New(path_.c_str());
    DICT_Create(d_);
    return d_;
  }
  // Keeps the same Dict object, so anything it wrongly remembers from the previous opening shows
  // up.
  Dict* Reopen(int writable = 1) {
    DICT_Close(d_);
    DICT_Open(d_, writable);
    return d_;
  }
  Bytes File() {
    std::ifstream f(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  void WriteFile(const Bytes& b) {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  // Returns an empty string for a good file and the verifier's message otherwise, so a failed
  // comparison prints the reason.
  std::string Check() {
    char msg[256];
    return DICT_CheckFile(path_.c_str(), msg, sizeof msg) ? "" : msg;
  }
  std::string Data() {
    unsigned char* p;
    int n;
    // The buffer handed back belongs to the caller and is freed here.
    DICT_CurQueryData(d_, &p, &n);
    std::string s(reinterpret_cast<char*>(p), size_t(n));
    if (p) PTR_Dispose(p);
    return s;
  }
  std::string Key() {
    // Room for the longest key accepted, 127 characters, and its terminator.
    char k[128];
    DICT_CurQueryKey(d_, k);
    return k;
  }
  // Moves the cursor and leaves it past the last entry, so a test has to position it again before
  // using the current entry.
  std::vector<std::pair<std::string, std::string>> Walk() {
    std::vector<std::pair<std::string, std::string>> out;
    for (DICT_GoFirst(d_); DICT_IsOn(d_); DICT_GoNext(d_)) out.emplace_back(Key(), Data());
    return out;
  }
  // Adds the key or replaces its data, unlike DICT_AddNew, which raises if the key is present.
  void Put(const std::string& k, const std::string& v) {
    DICT_Add(d_, k.c_str(), v.data(), int(v.size()));
  }
  std::string Get(const std::string& k) {
    // The marker keeps a missing key apart from a key with empty data.
    if (!DICT_Lookup(d_, k.c_str())) return "<absent>";
    return Data();
  }
  // The primary index as (key, free bytes), read from the file's header.
  std::vector<std::pair<std::string, int>> Index() {
    Bytes f = File();
    int H = zrdict::Get16(&f[8]), idx = zrdict::Get16(&f[12]), n = zrdict::Get16(&f[14]);
    // The header need not be contiguous. Its further blocks are listed as 2-byte numbers from byte
    // 26, so they are joined here into one array. The list itself may run on into the second
    // block: the seventh number is at byte 38, which has been appended by the time it is read.
    Bytes h(f.begin(), f.begin() + 38);
    for (int i = 1; i < H / 38; ++i) {
      int b = zrdict::Get16(&h[26 + 2 * (i - 1)]);
      h.insert(h.end(), f.begin() + b * 38, f.begin() + b * 38 + 38);
    }
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < n; ++i) {
      // An index entry takes 6 bytes. The first two give the distance of its key from the end of
      // the header, and the last two the free bytes of its page.
      const unsigned char* e = &h[size_t(idx + 6 * i)];
      out.emplace_back(reinterpret_cast<const char*>(&h[size_t(H - zrdict::Get16(e))]),
                       zrdict::Get16(e + 4));
    }
    return out;
  }
  // The map head starts at block 1, byte 38. The temporary vector lives until Get16 has read from
  // it.
  int MapField(int field) { return zrdict::Get16(&File()[size_t(38 + field)]); }

  std::string dir_, path_;
  Dict* d_ = nullptr;
};

TEST_F(DictTest, NewFileIsTwoExactBlocks) {
  Create();
  DICT_Close(d_);
  // Numbers are stored high byte first: 0x0026 is the block size 38, and the index offset 0x001A
  // is 26.
  Bytes want = {0xAB, 0xCD, 0xDC, 0xBA, 0x00, 0x01, 0x00, 0x26, 0x00, 0x26, 0x00, 0x26, 0x00,
                0x1A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0x00, 0x08, 0x00, 0x08, 0x02, 0x60};
  want.resize(38);
  Bytes map = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x26, 0, 0, 0, 0x14};
  map.resize(38);
  want.insert(want.end(), map.begin(), map.end());
  EXPECT_EQ(File(), want);
  EXPECT_EQ(Check(), "");
}

TEST_F(DictTest, FirstKeyTakesBlocksTwoToNine) {
  Create();
  DICT_AddNew(d_, "k000", "abcd", 4);
  DICT_Close(d_);
  EXPECT_EQ(MapField(zrdict::kMBlocks), 10);
  EXPECT_EQ(File().size(), 380u);
  // The 11 bytes used are the key length, 4 key bytes, the data length, 4 data bytes and the
  // page's terminating byte. Eight blocks of 38 bytes give the 304.
  EXPECT_EQ(Index(), (std::vector<std::pair<std::string, int>>{{"k000", 304 - 11}}));
  EXPECT_EQ(Check(), "");
}

// The free counts follow from front coding. The first page holds k000 to k036: 10 bytes for its
// first key, 8 for each of 33 keys that differ in the last digit, 9 for each of 3 that start a new
// ten, and the terminating byte, 302 of 304 in all. The next key does not fit in the 2 bytes left.
TEST_F(DictTest, HundredKeysSplitAsDocumented) {
  struct Case {
    bool ascending;
    std::vector<std::pair<std::string, int>> index;
  } cases[] = {
      {true, {{"k000", 2}, {"k037", 1}, {"k074", 91}}},
      {false, {{"k000", 2}, {"k037", 82}, {"k064", 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ascending ? "ascending" : "descending");
    Create();
    for (int i = 0; i < 100; ++i) {
      char k[8];
      std::snprintf(k, sizeof k, "k%03d", c.ascending ? i : 99 - i);
      DICT_AddNew(d_, k, "dddd", 4);
    }
    DICT_Close(d_);
    EXPECT_EQ(Index(), c.index);
    // 27 blocks: the two initial ones, three pages of 8, and one more for the header, since three
    // index entries from byte 26 already pass byte 38.
    EXPECT_EQ(File().size(), 1026u);
    EXPECT_EQ(Check(), "");
    DICT_Open(d_, 0);
    auto all = Walk();
    ASSERT_EQ(all.size(), 100u);
    for (int i = 0; i < 100; ++i) {
      char k[8];
      std::snprintf(k, sizeof k, "k%03d", i);
      EXPECT_EQ(all[size_t(i)].first, k);
    }
    DICT_Close(d_);
    DICT_Dispose(d_);
    // The next round's Create makes a new object, and TearDown must not touch a disposed one if
    // that fails.
    d_ = nullptr;
  }
}

TEST_F(DictTest, KeysAreFrontCodedAgainstThePreviousKey) {
  Create();
  DICT_AddNew(d_, "abc", nullptr, 0);
  DICT_AddNew(d_, "abd", nullptr, 0);
  DICT_Flush(d_);
  Bytes f = File();
  // The first page starts at block 2.
  Bytes page(f.begin() + 2 * 38, f.begin() + 2 * 38 + 10);
  EXPECT_EQ(page, (Bytes{3, 'a', 'b', 'c', 0, 0xFF, 1, 'd', 0, 0}));
  DICT_AddNew(d_, "ab", nullptr, 0);
  DICT_Flush(d_);
  f = File();
  page.assign(f.begin() + 2 * 38, f.begin() + 2 * 38 + 13);
  // Putting ab in front changes how abc is stored: it now shares ab with its neighbour and keeps
  // only the c. The bytes of abd stay the same, because the key before it is still abc.
  EXPECT_EQ(page, (Bytes{2, 'a', 'b', 0, 1, 'c', 0, 0xFF, 1, 'd', 0, 0, 0}));
  EXPECT_EQ(Index()[0].first, "ab");
}

TEST_F(DictTest, LookupPlacesTheCursor) {
  Create();
  for (const char* k : {"b", "d", "f"}) DICT_AddNew(d_, k, k, 1);
  EXPECT_EQ(DICT_Lookup(d_, "a"), 0);  // before every key: not on an entry
  EXPECT_FALSE(DICT_IsOn(d_));
  EXPECT_EQ(DICT_Lookup(d_, "g"), 0);  // after every key: on the last terminating byte
  EXPECT_FALSE(DICT_IsOn(d_));
  EXPECT_EQ(DICT_Lookup(d_, "c"), 0);  // between: on the next key
  // The cursor is on an entry although the lookup returned 0. A caller has to judge by the return
  // value, not by DICT_IsOn, whether the key was found.
  ASSERT_TRUE(DICT_IsOn(d_));
  EXPECT_EQ(Key(), "d");
  EXPECT_EQ(DICT_Lookup(d_, "d"), 1);
  EXPECT_EQ(Data(), "d");
  zrtest::Failure f;
  EXPECT_TRUE(zrtest::Raises([&] { DICT_Find(d_, "e"); }, &f));
  EXPECT_EQ(f.text, "key \"e\" not found in dictionary");
  EXPECT_TRUE(zrtest::Raises([&] { DICT_AddNew(d_, "b", "x", 1); }, &f));
  EXPECT_EQ(f.text, "key \"b\" already in dictionary");
}

TEST_F(DictTest, PrefixLookupFindsTheLongestKeyPrefix) {
  Create();
  for (const char* k : {"a", "abc", "abd"}) DICT_AddNew(d_, k, nullptr, 0);
  EXPECT_EQ(DICT_LookupPrefix(d_, "abcdef"), 3);
  EXPECT_EQ(Key(), "abc");
  // The nearest key before abz is abd, which is not a prefix of it, so the search has to go
  // further back to reach a.
  EXPECT_EQ(DICT_LookupPrefix(d_, "abz"), 1);
  EXPECT_EQ(Key(), "a");
  EXPECT_EQ(DICT_LookupPrefix(d_, "b"), 0);
  DICT_Close(d_);
  DICT_Create(d_);
  for (const char* k : {"b", "c"}) DICT_AddNew(d_, k, nullptr, 0);
  // The text sorts before both keys, so there is nothing to look back at.
  EXPECT_EQ(DICT_LookupPrefix(d_, "abcdef"), 0);
}

TEST_F(DictTest, PrefixLookupLooksBackAcrossPages) {
  Create();
  DICT_AddNew(d_, "p", "1", 1);
  char k[64];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(k, sizeof k, "p%04d", i);
    DICT_AddNew(d_, k, "12345678", 8);
  }
  DICT_Flush(d_);
  EXPECT_GT(Index().size(), 3u);
  // pzzz sorts after all the other keys, and the only one that is a prefix of it is the very
  // first, several pages back.
  EXPECT_EQ(DICT_LookupPrefix(d_, "pzzz"), 1);
  EXPECT_EQ(Key(), "p");
  EXPECT_EQ(DICT_LookupPrefix(d_, "p0299x"), 5);
  EXPECT_EQ(Key(), "p0299");
}

TEST_F(DictTest, CursorWalksBothWays) {
  Create();
  std::vector<std::string> keys;
  // 7919 and 500 have no common factor, so this gives 500 different keys in scrambled order. The
  // sort below is by text, with key10 before key2, as the dictionary orders them.
  for (int i = 0; i < 500; ++i) keys.push_back("key" + std::to_string(i * 7919 % 500));
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) Put(*it, *it);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> fwd, back;
  for (DICT_GoFirst(d_); DICT_IsOn(d_); DICT_GoNext(d_)) fwd.push_back(Key());
  for (DICT_GoLast(d_); DICT_IsOn(d_); DICT_GoPrev(d_)) back.push_back(Key());
  EXPECT_EQ(fwd, keys);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, keys);
  // The backward walk has left the cursor before the first key. Moving on from there raises and
  // does not start again at the front.
  EXPECT_TRUE(zrtest::Raises([&] { DICT_GoNext(d_); }));
  zrtest::Failure f;
  EXPECT_TRUE(zrtest::Raises([&] { Data(); }, &f));
  EXPECT_EQ(f.text, "no entry");
}

TEST_F(DictTest, ReplacingDataKeepsTheOtherKeys) {
  Create();
  for (const char* k : {"a", "b", "c"}) Put(k, std::string(4, k[0]));
  Put("b", "XYZW");  // same length
  Reopen();
  EXPECT_EQ(Get("b"), "XYZW");
  Put("b", "Q");  // shorter
  EXPECT_EQ(Get("b"), "Q");
  Put("b", std::string(700, 'L'));  // far
  Put("a", "");                     // empty
  Reopen();
  EXPECT_EQ(Walk(), (std::vector<std::pair<std::string, std::string>>{
                        {"a", ""}, {"b", std::string(700, 'L')}, {"c", "cccc"}}));
  DICT_Add(d_, "c", nullptr, 5);  // present, no data: nothing
  EXPECT_EQ(Get("c"), "cccc");
  DICT_Close(d_);
  EXPECT_EQ(Check(), "");
}

TEST_F(DictTest, FarDataSizesAndRelease) {
  Create();
  // Far data is cut into large pages of 600 bytes, with the rest in a medium page: 601 is 600 + 1,
  // and the longest datum, 32767, is 54 × 600 + 367.
  std::string medium(600, 'm'), large(601, 'l'), huge(32767, 'h');
  // The pattern repeats every 23 bytes, which does not divide 600, so large pages read in the
  // wrong order would show.
  for (size_t i = 0; i < huge.size(); ++i) huge[i] = char('a' + i % 23);
  Put("m", medium);
  Put("l", large);
  DICT_Close(d_);
  // One medium page alone for 600 bytes; one large page and a 1-byte medium datum for 601.
  EXPECT_EQ(MapField(zrdict::kMMedium), 2);
  EXPECT_EQ(MapField(zrdict::kMLarge), 1);
  EXPECT_EQ(Check(), "");
  DICT_Open(d_, 1);
  Put("h", huge);
  for (int len : {0, 1, 8, 9, 300, 1200, 5000})
    Put("v" + std::to_string(len), std::string(size_t(len), 'v'));
  Reopen();
  EXPECT_EQ(Get("m"), medium);
  EXPECT_EQ(Get("l"), large);
  EXPECT_EQ(Get("h"), huge);
  DICT_Close(d_);
  EXPECT_EQ(Check(), "");
  long size = long(File().size());
  int largeCount = MapField(zrdict::kMLarge);
  DICT_Open(d_, 1);
  // There is no DICT_GoNext here: removing an entry leaves the cursor on the one after it, and the
  // loop ends when none is left.
  for (DICT_GoFirst(d_); DICT_IsOn(d_);) DICT_CurRemove(d_);
  DICT_GoFirst(d_);
  EXPECT_FALSE(DICT_IsOn(d_));
  DICT_Close(d_);
  EXPECT_EQ(Check(), "");
  // Back to two blocks, nothing free, no medium page; the totals and the file stay.
  EXPECT_EQ(MapField(zrdict::kMBlocks), 2);
  EXPECT_EQ(MapField(zrdict::kMExtents), 0);
  EXPECT_EQ(MapField(zrdict::kMMedium), 0);
  EXPECT_EQ(MapField(zrdict::kMLarge), largeCount);
  EXPECT_EQ(long(File().size()), size);
  Bytes f = File();
  // The key total adds up the lengths of the keys as they were added, from m, l and h to v5000.
  // Removing them does not lower it.
  EXPECT_EQ(zrdict::Get32(&f[38]), 1 + 1 + 1 + 2 + 2 + 2 + 2 + 4 + 5 + 5);
}

TEST_F(DictTest, BlockAllocationIsFirstFitAndMerges) {
  // 600-byte data: each takes a medium page of 16 blocks of its own.
  Create();
  std::string v(600, 'x');
  for (const char* k : {"a", "b", "c", "d", "e"}) Put(k, v);
  DICT_Close(d_);
  int blocks = MapField(zrdict::kMBlocks);
  DICT_Open(d_, 1);
  auto remove = [&](const char* k) {
    ASSERT_TRUE(DICT_Lookup(d_, k));
    DICT_CurRemove(d_);
  };
  remove("a");
  remove("c");
  DICT_Flush(d_);
  EXPECT_EQ(MapField(zrdict::kMExtents), 2);
  remove("b");  // between two free runs: all three merge
  DICT_Flush(d_);
  EXPECT_EQ(MapField(zrdict::kMExtents), 1);
  remove("e");  // the run at the end shortens the file instead
  DICT_Flush(d_);
  // The datum of d still lies between the merged run and the end, so the two are not joined.
  EXPECT_EQ(MapField(zrdict::kMExtents), 1);
  EXPECT_EQ(MapField(zrdict::kMBlocks), blocks - 16);
  auto extent = [&] {
    Bytes f = File();
    // Byte 18 of the map head gives the offset of the extent table. An extent is a block count
    // followed by its first block.
    const unsigned char* e = &f[size_t(38 + zrdict::Get16(&f[38 + 18]))];
    return std::make_pair(zrdict::Get16(e), zrdict::Get16(e + 2));
  };
  auto before = extent();
  Put("f", std::string(100, 'y'));  // 16 blocks from the front of the extent
  DICT_Close(d_);
  EXPECT_EQ(extent(), std::make_pair(before.first - 16, before.second + 16));
  EXPECT_EQ(Check(), "");
}

TEST_F(DictTest, HeaderGrowsAndShrinks) {
  Create();
  char k[128];
  // Long keys fill the key area: the header takes further blocks, listed from byte 26.
  for (int i = 0; i < 40; ++i) {
    // Keys of 123 characters that differ within the first three digits, so front coding saves
    // little, and the header keeps a full first key for each page.
    std::snprintf(k, sizeof k, "%03d%0120d", i, 0);
    DICT_AddNew(d_, k, "12345678", 8);
  }
  DICT_Close(d_);
  Bytes f = File();
  int H = zrdict::Get16(&f[8]);
  EXPECT_GT(H, 38);
  // The block list sits between the fixed 26 bytes and the index, which moves up by 2 for each
  // further block: a header of 76 bytes has its index at 28.
  EXPECT_EQ(zrdict::Get16(&f[12]), 26 + 2 * (H / 38 - 1));
  EXPECT_EQ(Check(), "");
  int pages = int(Index().size());
  DICT_Open(d_, 1);
  for (DICT_GoFirst(d_); DICT_IsOn(d_);) DICT_CurRemove(d_);
  DICT_Close(d_);
  // At most one block per page removed.
  int after = zrdict::Get16(&File()[8]);
  EXPECT_LT(after, H);
  EXPECT_GE(after, H - 38 * pages);
  EXPECT_EQ(Check(), "");
}

// Keys may have 1 to 127 bytes and data 0 to 32767. The file is compared after a close in write
// mode, so a refused call must not leave a change behind to be written.
TEST_F(DictTest, BoundsAreRefusedBeforeAnythingChanges) {
  Create();
  Put("a", "1");
  DICT_Close(d_);
  Bytes before = File();
  DICT_Open(d_, 1);
  std::string longKey(128, 'k'), data(32768, 'd');
  struct Case {
    std::function<void()> op;
    const char* text;
  } cases[] = {
      {[&] { DICT_AddNew(d_, longKey.c_str(), "x", 1); }, "key size 128"},
      {[&] { DICT_AddNew(d_, "", "x", 1); }, "key size 0"},
      {[&] { DICT_AddNew(d_, "b", data.data(), 32768); }, "data size 32768"},
      {[&] { DICT_AddNew(d_, "b", "x", -1); }, "data size -1"},
      {[&] {
         // DICT_CurSetData works on the current entry, so the cursor has to be on one first.
         DICT_Lookup(d_, "a");
         DICT_CurSetData(d_, data.data(), 32768);
       },
       "data size 32768"},
  };
  for (const Case& c : cases) {
    zrtest::Failure f;
    EXPECT_TRUE(zrtest::Raises(c.op, &f));
    EXPECT_EQ(f.text, c.text);
  }
  DICT_Close(d_);
  EXPECT_EQ(File(), before);
}

TEST_F(DictTest, TheBlockLimitIsRefusedBeforeAnythingChanges) {
  Create();
  // Such a datum fills at least 863 blocks of 38 bytes, so fewer than 38 of them fit under the
  // limit of 32767 blocks and 60 attempts must reach it.
  std::string big(32767, 'b');
  zrtest::Failure f;
  int added = 0;
  bool full = zrtest::Raises(
      [&] {
        for (; added < 60; ++added) Put("k" + std::to_string(100 + added), big);
      },
      &f);
  ASSERT_TRUE(full);
  EXPECT_EQ(f.text, "full " + path_);
  EXPECT_GT(added, 30);
  // The counter advances after a Put has finished, so it leaves out the refused key, and so must
  // the dictionary's own count.
  EXPECT_EQ(DICT_GetLen(d_), added);
  Put("small", "fits");  // what needs no new blocks still goes in
  DICT_Close(d_);
  EXPECT_EQ(Check(), "");
  EXPECT_LE(MapField(zrdict::kMBlocks), 32767);
  DICT_Open(d_, 0);
  EXPECT_EQ(Walk().size(), size_t(added) + 1);
}

// A write the file cannot take (past the file-size limit) fails as the named file's write
// call, with its reason, and is never taken for done.
TEST_F(DictTest, AWriteTheFileRefusesIsTheNamedFilesFailure) {
  // Runs in the child process of EXPECT_EXIT, so the ignored signal, the size limit and the exit
  // do not affect the other tests.
  auto child = [&] {
    zrtest::UseTexts(
        {{"Sys", "Errors", 0, "call %s: %s"}, {"Sys", "UnixErrors", EFBIG, "File too large"}});
    // By default this signal ends the process. With it ignored, the write fails with EFBIG
    // instead.
    std::signal(SIGXFSZ, SIG_IGN);
    Create();
    for (int i = 0; i < 40; ++i) Put("k" + std::to_string(100 + i), "v");
    rlimit saved, limit;
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    // The first key page already reaches past byte 100, so the flush has to cross the limit.
    limit.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    zrtest::Failure f;
    bool raised = zrtest::Raises([&] { DICT_Flush(d_); }, &f);
    setrlimit(RLIMIT_FSIZE, &saved);  // the report goes to a file too
    std::fprintf(stderr, "%d %s\n", raised, f.text.c_str());
    // _Exit does not flush streams, and the parent matches what arrives on stderr.
    std::fflush(stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "^1 call write: File too large\n$");
}

TEST_F(DictTest, ReadOnlyObjectRefusesChanges) {
  Create();
  Put("a", "1");
  Reopen(0);
  zrtest::Failure f;
  EXPECT_TRUE(zrtest::Raises([&] { Put("b", "2"); }, &f));
  EXPECT_EQ(f.text, "read only " + path_);
  EXPECT_EQ(Get("a"), "1");
}

TEST_F(DictTest, KeyCountIsPerObject) {
  Create();
  Put("a", "1");
  Put("b", "2");
  EXPECT_EQ(DICT_GetLen(d_), 2);
  DICT_Close(d_);
  Dict* other = DICT_New(path_.c_str());
  DICT_Open(other, 0);
  // DICT_GetLen counts what was added through this object. The file holds two keys, but a newly
  // opened object starts from 0.
  EXPECT_EQ(DICT_GetLen(other), 0);
  DICT_Close(other);
  DICT_Dispose(other);
}

TEST_F(DictTest, SecondWriterIsRefused) {
  Create();
  Put("a", "1");
  DICT_Flush(d_);
  Dict* other = DICT_New(path_.c_str());
  zrtest::Failure f;
  EXPECT_TRUE(zrtest::Raises([&] { DICT_Open(other, 1); }, &f));
  EXPECT_EQ(f.text, "locked " + path_);
  // Create must get the lock before it empties the file, or a refused call would destroy the
  // writer's data.
  EXPECT_TRUE(zrtest::Raises([&] { DICT_Create(other); }, &f));
  EXPECT_TRUE(zrtest::Raises([&] { DICT_Open(other, 0); }, &f));
  DICT_Close(d_);
  DICT_Open(other, 0);  // once the writer is gone
  Dict* reader = DICT_New(path_.c_str());
  DICT_Open(reader, 0);  // readers share
  EXPECT_EQ(DICT_Lookup(reader, "a"), 1);
  DICT_Close(reader);
  DICT_Dispose(reader);
  DICT_Close(other);
  DICT_Dispose(other);
  EXPECT_EQ(File().size(), 380u);  // the refused Create emptied nothing
}

// Changes whose bookkeeping was easy to get wrong, each of which lost or corrupted data.

TEST_F(DictTest, AddingToTheCurrentPageKeepsTheTotals) {
  Create();
  Put("a", "12");
  Reopen();
  Put("b", "345");  // no block allocated: only the totals change in the map head
  DICT_Close(d_);
  Bytes f = File();
  EXPECT_EQ(zrdict::Get32(&f[38 + zrdict::kMKeyTotal]), 2);
  // The 2 bytes of a, read back from the file, and the 3 of b.
  EXPECT_EQ(zrdict::Get32(&f[38 + zrdict::kMDataTotal]), 5);
}

// b and c share one medium page, so removing b changes that page without freeing it. The change
// has to reach the file, or the reopened dictionary would misread c or place d wrongly.
TEST_F(DictTest, ReleasingAMediumDatumRecordsTheDescriptor) {
  Create();
  Put("a", "1");
  Put("b", std::string(20, 'b'));
  Put("c", std::string(30, 'c'));
  Reopen();
  ASSERT_TRUE(DICT_Lookup(d_, "b"));
  DICT_CurRemove(d_);  // the medium page keeps c's datum
  DICT_Close(d_);
  EXPECT_EQ(Check(), "");
  DICT_Open(d_, 1);
  EXPECT_EQ(Get("c"), std::string(30, 'c'));
  Put("d", std::string(40, 'd'));
  DICT_Close(d_);
  EXPECT_EQ(Check(), "");
}

// The replaced keys alternate with kept ones, so their freed pages cannot merge into one run and
// the table needs more entries. The header stores the map head's size at byte 10, and it must be
// rewritten although no key page changed its size.
TEST_F(DictTest, MapHeadGrowthIsRecordedInTheHeader) {
  Create();
  std::string v(1300, 'x');  // two large pages and a medium part each
  for (int i = 0; i < 10; ++i) Put("k" + std::to_string(i), v);
  Reopen();
  int mapSize = zrdict::Get16(&File()[10]);
  // Far data replaced by three inline bytes changes no page size; the freed large pages fill
  // the extent table and the map head grows.
  for (int i : {1, 3, 5, 7}) Put("k" + std::to_string(i), "abc");
  DICT_Close(d_);
  Bytes f = File();
  EXPECT_GT(zrdict::Get16(&f[10]), mapSize);
  EXPECT_EQ(Check(), "");
  DICT_Open(d_, 0);
  for (int i = 0; i < 10; ++i) {
    std::string want = i % 2 && i < 8 ? "abc" : v;
    EXPECT_EQ(Get("k" + std::to_string(i)), want);
  }
}

TEST_F(DictTest, ReinsertedDataIsCodedAgainstTheKeyBefore) {
  Create();
  // A full page of keys sharing long prefixes; the replaced entries are reached by a prefix
  // lookup and by cursor moves, which leave the matched length stale.
  char k[64];
  for (int i = 0; i < 60; ++i) {
    std::snprintf(k, sizeof k, "shared-prefix-%03d", i);
    DICT_AddNew(d_, k, "", 0);
  }
  std::map<std::string, std::string> model;
  // The model is filled from the dictionary itself and then updated along with it by set.
  for (DICT_GoFirst(d_); DICT_IsOn(d_); DICT_GoNext(d_)) model[Key()] = "";
  auto set = [&](const char* data) {
    model[Key()] = data;
    DICT_CurSetData(d_, data, 8);
  };
  // The 60 keys use 261 of the 304 bytes. Five data of 8 bytes bring that to 301, so the next one
  // no longer fits in place.
  for (int i = 30; i < 60; i += 6) {  // in place, until the page is full
    std::snprintf(k, sizeof k, "shared-prefix-%03d", i);
    DICT_Lookup(d_, k);
    set("ABCDEFGH");
  }
  ASSERT_EQ(DICT_LookupPrefix(d_, "shared-prefix-010zzz"), 17);
  set("12345678");  // removed and added again
  ASSERT_EQ(DICT_LookupPrefix(d_, "shared-prefix-005zzz"), 17);
  // The cursor now goes to key 003, while the last matched length still belongs to the lookup of
  // 005. Coding the reinserted key with that length would damage it.
  DICT_GoFirst(d_);
  for (int i = 0; i < 3; ++i) DICT_GoNext(d_);
  set("abcdefgh");
  DICT_Close(d_);
  EXPECT_EQ(Check(), "");
  DICT_Open(d_, 0);
  auto all = Walk();
  EXPECT_EQ(AsMap(all), model);
  // A map drops repeated keys, so the sizes are compared too, to catch an entry that occurs twice.
  EXPECT_EQ(all.size(), model.size());
}

TEST_F(DictTest, ReopenedObjectRereadsTheLargePage) {
  Create();
  std::string big(900, 'b');  // one large page and a medium part
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31);
  Put("big", big);
  EXPECT_EQ(Get("big"), big);  // the large page is loaded now
  // The large page held in memory belongs to the previous opening, so the object must load it
  // again.
  Reopen(0);
  EXPECT_EQ(Get("big"), big);
}

// The same object is used for a new, empty file while its cursor still remembers a place in the
// old one. The first key must go to the start of the new page, both through DICT_Add and through a
// lookup followed by DICT_CurAdd.
TEST_F(DictTest, ReusedObjectInsertsTheFirstKeyAtTheStart) {
  Create();
  for (const char* k : {"a", "b", "c"}) Put(k, k);
  Walk();  // the cursor ends far into the page
  DICT_Close(d_);
  DICT_Create(d_);
  Put("x", "1");
  Reopen(0);
  EXPECT_EQ(Get("x"), "1");
  DICT_Close(d_);
  DICT_Open(d_, 1);
  for (const char* k : {"a", "b", "c"}) Put(k, k);
  DICT_GoLast(d_);
  DICT_Close(d_);
  DICT_Create(d_);
  EXPECT_EQ(DICT_Lookup(d_, "m"), 0);  // a lookup in an empty dictionary
  DICT_CurAdd(d_, "m", "2", 1);
  Reopen(0);
  EXPECT_EQ(Walk(), (std::vector<std::pair<std::string, std::string>>{{"m", "2"}}));
}

// Bad files.

TEST_F(DictTest, ForeignFilesFailCleanly) {
  Create();
  Put("abc", "1");
  DICT_Close(d_);
  Bytes good = File();
  // The good file has one index entry at byte 26. Its key distance is 4, for abc and the
  // terminator, so changing it to 2 makes the primary key c. Its page block is at byte 28.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* text;  // start of the failure text
  } cases[] = {
      {"magic", [](Bytes& b) { b[0] = 0; }, "Invalid magic number"},
      {"empty", [](Bytes& b) { b.clear(); }, "Invalid magic number"},
      {"version", [](Bytes& b) { b[5] = 2; }, "Invalid version number"},
      {"probe", [](Bytes& b) { b.resize(20); }, "damaged"},
      {"block size", [](Bytes& b) { b[7] = 4; }, "damaged"},
      {"header size", [](Bytes& b) { b[9] = 0x27; }, "damaged"},
      {"index", [](Bytes& b) { b[15] = 40; }, "damaged"},
      {"truncated page", [](Bytes& b) { b.resize(200); }, "damaged"},
      {"page block", [](Bytes& b) { b[26 + 3] = 1; }, "damaged"},
      // The primary key "c" at the end of the header, shorter than its page's first key.
      {"primary key", [](Bytes& b) { b[26 + 1] = 2; }, "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    c.damage(b);
    WriteFile(b);
    zrtest::Failure f;
    // The fault may be raised by the open or by the lookup, depending on which of them reads the
    // damaged part.
    EXPECT_TRUE(zrtest::Raises(
        [&] {
          DICT_Open(d_, 1);
          DICT_Lookup(d_, "abc");
        },
        &f));
    // Compares the beginning only, because the text for damage goes on with the file and the
    // reason.
    EXPECT_EQ(f.text.rfind(c.text, 0), 0u) << f.text;
    DICT_Close(d_);
    // The file was opened for writing, so this also shows that closing after a failure writes
    // nothing back.
    EXPECT_EQ(File(), b);  // nothing written
    EXPECT_NE(Check(), "");
  }
}

// Few stems and a four-letter alphabet make repeated keys and shared prefixes frequent. At least
// one letter is added, since an empty key is refused.
std::string RandKey(std::mt19937& rng) {
  static const char* const stems[] = {"", "a", "ab", "abc", "key/", "key/sub/", "zz"};
  std::string k = stems[rng() % 7];
  int n = 1 + int(rng() % 4);
  for (int i = 0; i < n; ++i) k += char('a' + rng() % 4);
  return k;
}

std::string RandData(std::mt19937& rng) {
  // The sizes include empty data and both sides of the 600-byte cut. The bytes are arbitrary,
  // zeros among them, so lengths cannot come from a terminator.
  static const int sizes[] = {0, 1, 3, 8, 9, 40, 300, 600, 601, 1300, 2500};
  std::string v(size_t(sizes[rng() % 11]), 0);
  for (char& c : v) c = char(rng());
  return v;
}

// Random operations against std::map, with reopening and the verifier.
TEST_F(DictTest, RandomOperationsMatchAModel) {
  // The fixed seed repeats the same sequence in each run, so a failing step can be reproduced.
  std::mt19937 rng(1234);
  Create();
  std::map<std::string, std::string> model;
  for (int step = 0; step < 6000; ++step) {
    // About half the steps add or replace, three in ten remove and two in ten look up.
    int op = int(rng() % 10);
    std::string k = RandKey(rng);
    if (op < 5) {
      std::string v = RandData(rng);
      Put(k, v);
      model[k] = v;
    } else if (op < 8) {
      if (DICT_Lookup(d_, k.c_str())) DICT_CurRemove(d_);
      model.erase(k);
    } else {
      ASSERT_EQ(Get(k), model.count(k) ? model[k] : "<absent>") << k;
    }
    // Happens six times, the last at step 5999, so the final state is checked as well. Closing
    // first puts the pending changes in the file that Check reads.
    if (step % 1000 == 999) {
      DICT_Close(d_);
      ASSERT_EQ(Check(), "") << "step " << step;
      DICT_Open(d_, 1);
      auto all = Walk();
      ASSERT_EQ(AsMap(all), model);
      ASSERT_EQ(all.size(), model.size());
    }
  }
}

}  // namespace
