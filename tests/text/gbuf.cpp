// Gap buffers: insertion, removal, the growth rule and the choice of huge blocks.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

#include "gap_check.h"
#include "raises.h"
#include "texts.h"

namespace {

using gaptest::BlockIsSound;
using gaptest::Stats;
using gaptest::TextOf;

// Allocator totals are taken before GBUF_Init and compared after GBUF_End, so a block leaked by an
// edit fails the test. TearDown checks the block first, while it still exists.
class GBufTest : public testing::Test {
 protected:
  void SetUp() override {
    before_ = Stats();
    GBUF_Init(&b_);
  }
  void TearDown() override {
    EXPECT_TRUE(BlockIsSound(b_));
    GBUF_End(&b_);
    EXPECT_EQ(Stats().number, before_.number);
    EXPECT_EQ(Stats().size, before_.size);
  }
  void Insert(const std::string& s) { GBUF_Insert(&b_, int(s.size()), s.data()); }
  PtrStats before_;
  GapBuffer b_;
};

TEST_F(GBufTest, InitGivesAOneByteGap) {
  EXPECT_EQ(b_.before, 0);
  EXPECT_EQ(b_.after, 0);
  EXPECT_EQ(b_.gap, 1);
  EXPECT_EQ(b_.cursor, 0);
  EXPECT_EQ(b_.huge, 0);
  EXPECT_EQ(PTR_GetSize(b_.data), 1);
}

// The figures fit spare = min(32 + t/2, 128 + t/8) in whole numbers, t being the text length after
// the insertion: for 10 that is min(37, 129), so the block is 47 bytes.
TEST_F(GBufTest, GrowthLeavesTheSpareRoomOfTheRule) {
  Insert("0123456789");  // t = 10: spare min(37, 129)
  EXPECT_EQ(TextOf(b_), "0123456789");
  EXPECT_EQ(b_.cursor, 10);
  EXPECT_EQ(b_.gap, 37);
  unsigned char* block = b_.data;
  Insert(std::string(37, 'x'));  // fits: no new block
  EXPECT_EQ(b_.data, block);
  EXPECT_EQ(b_.gap, 0);
  Insert("y");  // t = 48: spare min(56, 134)
  EXPECT_EQ(b_.gap, 1 + 56 - 1);
  EXPECT_EQ(TextOf(b_), "0123456789" + std::string(37, 'x') + "y");
}

TEST_F(GBufTest, GrowthKeepsTheGapAtTheCursor) {
  Insert("abcdef");
  // Setting cursor moves no bytes; the next call brings the gap there, which is why before ends up
  // as 2 + 100.
  b_.cursor = 2;
  Insert(std::string(100, '-'));
  EXPECT_EQ(b_.before, 102);
  EXPECT_EQ(b_.after, 4);
  EXPECT_EQ(TextOf(b_), "ab" + std::string(100, '-') + "cdef");
}

TEST_F(GBufTest, InsertWithoutBytesOpensTextAfterTheCursor) {
  Insert("abcd");
  b_.cursor = 2;
  // With null the three bytes are opened but not filled, so only the text around them can be
  // checked. The cursor stays in front of them.
  GBUF_Insert(&b_, 3, nullptr);
  EXPECT_EQ(b_.cursor, 2);
  std::string t = TextOf(b_);
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t.substr(0, 2), "ab");
  EXPECT_EQ(t.substr(5), "cd");
  // The opened bytes are the first ones after the gap.
  b_.data[b_.before + b_.gap] = 'X';
  EXPECT_EQ(TextOf(b_)[2], 'X');
}

TEST_F(GBufTest, RemoveOnEitherSideOfTheCursor) {
  Insert("abcdefgh");
  b_.cursor = 4;
  // The sign picks the side: -2 takes cd from before the cursor and moves it back to 2, then 3
  // takes efg from after it.
  GBUF_Remove(&b_, -2);
  EXPECT_EQ(TextOf(b_), "abefgh");
  EXPECT_EQ(b_.cursor, 2);
  GBUF_Remove(&b_, 3);
  EXPECT_EQ(TextOf(b_), "abh");
  EXPECT_EQ(b_.cursor, 2);
  int gap = b_.gap;
  GBUF_Remove(&b_, 0);
  EXPECT_EQ(b_.gap, gap);
  // Removes b first, then inserts at cursor 1, which ends at 1 + 3 = 4.
  GBUF_Replace(&b_, -1, 3, "XYZ");
  EXPECT_EQ(TextOf(b_), "aXYZh");
  EXPECT_EQ(b_.cursor, 4);
}

TEST_F(GBufTest, TruncateAndClear) {
  Insert("abcdef");
  b_.cursor = 2;
  GBUF_Truncate(&b_);
  EXPECT_EQ(TextOf(b_), "ab");
  EXPECT_EQ(b_.cursor, 2);
  GBUF_Clear(&b_);
  EXPECT_EQ(TextOf(b_), "");
  EXPECT_EQ(b_.cursor, 0);
}

TEST_F(GBufTest, TmpInsertShowsBytesInTheGapOnly) {
  Insert("abcd");
  b_.cursor = 1;
  // The bytes are laid into the gap at offset before, and before, after and cursor do not count
  // them.
  GBUF_TmpInsert(&b_, 5, "12345");
  EXPECT_EQ(TextOf(b_), "abcd");
  EXPECT_EQ(b_.cursor, 1);
  EXPECT_EQ(b_.before, 1);
  ASSERT_GE(b_.gap, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b_.data) + 1, 5), "12345");
}

TEST_F(GBufTest, AFailureProcedureThatReturnsLeavesTheBufferAsItWas) {
  Insert("abc");
  b_.cursor = 1;
  static std::vector<std::pair<int, int>> calls;
  calls.clear();
  // The procedure is a plain function pointer, so the lambda can capture nothing; hence the static
  // calls.
  PTR_SetFailProc([](int code, int size) -> void* {
    calls.emplace_back(code, size);
    return nullptr;
  });
  GapBuffer copy = b_;
  // Three characters are already there, so the new length would be INT_MAX + 1, more than an int
  // holds.
  GBUF_Insert(&b_, INT_MAX - 2, nullptr);
  PTR_SetFailProc(PTR_DefFailProc);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 0);
  EXPECT_EQ(b_.data, copy.data);
  EXPECT_EQ(b_.before, copy.before);
  EXPECT_EQ(b_.after, copy.after);
  EXPECT_EQ(b_.gap, copy.gap);
  EXPECT_EQ(TextOf(b_), "abc");
  zrtest::UseTexts({{"Ptr", "Errors", 0, "no memory"}});
  zrtest::Failure failure;
  EXPECT_TRUE(zrtest::Raises([&] { GBUF_Insert(&b_, INT_MAX - 2, nullptr); }, &failure));
  EXPECT_EQ(failure.module, "Ptr");
  EXPECT_EQ(failure.message, 0);
}

// A fresh buffer given n bytes at once gets a block of n + spare bytes: these land on and
// around the sizes that an ordinary allocation refuses under the 64 KB limit.
TEST(GBufHugeTest, BlocksAnOrdinaryAllocationWouldRefuseAreHuge) {
  // By the growth rule 58119 gives 58119 + 128 + 7264 = 65511, the largest ordinary block. One
  // more byte raises both length and spare, giving 65513.
  struct Case {
    int length, block, huge;
  } cases[] = {{58119, 65511, 0},
               {58120, 65513, 1},
               {58126, 65519, 1},
               {58127, 65520, 1},
               {58128, 65522, 1}};
  for (bool on : {true, false}) {
    gaptest::SetLimit64K(on);
    for (const Case& c : cases) {
      GapBuffer b;
      GBUF_Init(&b);
      std::string text(size_t(c.length), 'q');
      EXPECT_FALSE(zrtest::Raises([&] { GBUF_Insert(&b, c.length, text.data()); }))
          << c.length << (on ? " on" : " off");
      EXPECT_EQ(PTR_GetSize(b.data), c.block);
      EXPECT_EQ(b.huge, c.huge) << c.length;
      EXPECT_EQ(TextOf(b), text);
      GBUF_End(&b);
    }
  }
  gaptest::SetLimit64K(false);
}

// Blocks an ordinary allocation would refuse under the 64 KB limit are huge, with the limit on
// and off, so that growth goes through every size.
TEST(GBufHugeTest, GrowthPassesThe64KLimitEitherWay) {
  for (bool on : {true, false}) {
    gaptest::SetLimit64K(on);
    GapBuffer b;
    GBUF_Init(&b);
    std::string model;
    bool raised = zrtest::Raises([&] {
      // Pieces of 1 to 61 bytes add up to 123545, well past 64 KB, in steps small enough to try
      // many sizes on the way.
      for (int i = 0; i < 4000; ++i) {
        std::string piece(1 + i % 61, char('a' + i % 26));
        GBUF_Insert(&b, int(piece.size()), piece.data());
        model += piece;
        // A failure here leaves only the lambda, so the buffer is still released below.
        ASSERT_TRUE(BlockIsSound(b)) << i;
      }
    });
    EXPECT_FALSE(raised) << (on ? "on" : "off");
    EXPECT_EQ(TextOf(b), model);
    EXPECT_EQ(b.huge, 1);
    GBUF_End(&b);
  }
  gaptest::SetLimit64K(false);
}

}  // namespace
