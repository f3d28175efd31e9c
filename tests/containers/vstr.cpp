// Value strings and arrays of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

// Exercises value strings, which keep their text, length and allocated room together, and arrays
// of such strings. The fixture takes the allocator's counts before a test and compares them
// afterwards, so a test that fails to dispose a string, buffer or array fails in TearDown. The
// tests also read the fields directly: len counts the terminating zero, while VSTR_GetLen does
// not.
PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

class VStrTest : public testing::Test {
 protected:
  void SetUp() override { before_ = Stats(); }
  void TearDown() override {
    PtrStats after = Stats();
    EXPECT_EQ(after.number, before_.number);
    EXPECT_EQ(after.size, before_.size);
  }
  PtrStats before_;
};

TEST_F(VStrTest, NewIsTheEmptyText) {
  VStr* v = VSTR_New();
  EXPECT_EQ(VSTR_GetLen(v), 0);
  EXPECT_STREQ(VSTR_GetStr(v), "");
  EXPECT_EQ(v->len, 1);
  EXPECT_TRUE(ArrayIsInline(v));
  VSTR_Dispose(v);
}

TEST_F(VStrTest, StrCatAppendsAndGrowsByTheRule) {
  VStr* v = VSTR_NewSetStr("xy");
  EXPECT_EQ(v->len, 3);
  EXPECT_EQ(v->alloc, 3);
  EXPECT_TRUE(ArrayIsInline(v));
  // The joined text needs 6 bytes and 3 are allocated, so the room becomes twice the need, 12.
  EXPECT_EQ(VSTR_StrCat(v, "abc"), v);
  EXPECT_STREQ(VSTR_GetStr(v), "xyabc");
  EXPECT_EQ(VSTR_GetLen(v), 5);
  EXPECT_EQ(v->len, 6);
  EXPECT_EQ(v->alloc, 12);
  VSTR_StrCat(v, "");
  EXPECT_STREQ(VSTR_GetStr(v), "xyabc");
  VSTR_Dispose(v);
}

TEST_F(VStrTest, SetStrBeyondTheInlineRoomMovesTheText) {
  VStr* v = VSTR_NewSetStr("ab");
  VSTR_SetStr(v, "a");  // fits: stays inline
  EXPECT_TRUE(ArrayIsInline(v));
  EXPECT_EQ(v->len, 2);
  EXPECT_EQ(v->alloc, 3);
  std::string longer(40, 'q');
  EXPECT_EQ(VSTR_SetStr(v, longer.c_str()), v);
  EXPECT_FALSE(ArrayIsInline(v));
  EXPECT_EQ(VSTR_GetStr(v), longer);
  // 40 characters and the terminator need 41 bytes, doubled to 82.
  EXPECT_EQ(v->alloc, 82);
  // The string itself and the separate buffer its text moved to.
  EXPECT_EQ(Stats().number, before_.number + 2);
  VSTR_Dispose(v);
  EXPECT_EQ(Stats().number, before_.number);
}

TEST_F(VStrTest, TextFromItsOwnBufferIsSafe) {
  // Growing may move the buffer the text is read from.
  VStr* v = VSTR_NewSetStr("abcd");
  // The result needs 9 bytes and 5 are allocated, so the source buffer is outgrown during the
  // call. The next append reads from the middle of the text, and the SetStr after it copies
  // between overlapping parts of one buffer.
  VSTR_StrCat(v, VSTR_GetStr(v));
  EXPECT_STREQ(VSTR_GetStr(v), "abcdabcd");
  VSTR_StrCat(v, VSTR_GetStr(v) + 6);
  EXPECT_STREQ(VSTR_GetStr(v), "abcdabcdcd");
  VSTR_SetStr(v, VSTR_GetStr(v) + 4);
  EXPECT_STREQ(VSTR_GetStr(v), "abcdcd");
  VSTR_Dispose(v);
}

TEST_F(VStrTest, Truncate) {
  VStr* v = VSTR_NewSetStr("hello");
  VSTR_Truncate(v, 2);
  EXPECT_STREQ(VSTR_GetStr(v), "he");
  EXPECT_EQ(v->len, 3);
  VSTR_Truncate(v, 0);
  EXPECT_STREQ(VSTR_GetStr(v), "");
  EXPECT_EQ(VSTR_GetLen(v), 0);
  VSTR_Dispose(v);
}

TEST_F(VStrTest, CloneIsInlineAndIndependent) {
  VStr* v = VSTR_NewSetStr("x");
  VSTR_StrCat(v, "yz");
  VStr* c = VSTR_Clone(v);
  // The clone is sized to the text, 3 characters and the terminator, and does not take over the
  // spare room v gained by growing.
  EXPECT_TRUE(ArrayIsInline(c));
  EXPECT_EQ(c->len, 4);
  EXPECT_EQ(c->alloc, 4);
  VSTR_SetStr(v, "other");
  EXPECT_STREQ(VSTR_GetStr(c), "xyz");
  VSTR_Dispose(c);
  VSTR_Dispose(v);
}

TEST_F(VStrTest, ArraysOfValueStrings) {
  EXPECT_EQ(VSTR_ArrayClone(nullptr), nullptr);
  EXPECT_EQ(VSTR_ArrayReset(nullptr), nullptr);
  EXPECT_EQ(VSTR_ArrayDispose(nullptr), nullptr);

  Array* a = ARRAY_New();
  ARRAY_AddElt(a, reinterpret_cast<intptr_t>(VSTR_NewSetStr("one")));
  ARRAY_AddElt(a, reinterpret_cast<intptr_t>(VSTR_NewSetStr("two")));
  Array* c = VSTR_ArrayClone(a);
  ASSERT_EQ(ARRAY_GetLen(c), 2);
  auto at = [](Array* x, int i) { return reinterpret_cast<VStr*>(ARRAY_GetElt(x, i)); };
  EXPECT_NE(at(c, 0), at(a, 0));
  VSTR_SetStr(at(a, 0), "changed");
  EXPECT_STREQ(VSTR_GetStr(at(c, 0)), "one");
  EXPECT_STREQ(VSTR_GetStr(at(c, 1)), "two");

  // Reset disposes the strings but keeps the array usable. The string added next is left for
  // ArrayDispose to release, which TearDown's counts confirm.
  EXPECT_EQ(VSTR_ArrayReset(c), c);
  EXPECT_EQ(ARRAY_GetLen(c), 0);
  ARRAY_AddElt(c, reinterpret_cast<intptr_t>(VSTR_NewSetStr("three")));
  EXPECT_EQ(VSTR_ArrayDispose(c), c);
  EXPECT_EQ(VSTR_ArrayDispose(a), a);
}

}  // namespace
