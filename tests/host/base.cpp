// Machine descriptors, the debugging hooks and the arithmetic helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <zrcore/zrcore.h>

namespace {

// Each table is listed in code order, so a name's position is its code, and code 0 is itself
// "UNKNOWN".
TEST(MchTest, CodesNameTheirTableEntriesAndAnythingElseIsUnknown) {
  struct Case {
    const char* (*lookup)(int);
    std::vector<const char*> names;
  };
  const std::vector<Case> cases = {
      {MCH_ChipCodeToStr,
       {"UNKNOWN", "MC68K", "I386", "SPARC", "VAX", "MIPS", "HPPA", "IBMRT", "RS6000"}},
      {MCH_OsCodeToStr, {"UNKNOWN", "UNIX", "VMS", "DOS", "OS2", "MAC"}},
      {MCH_WinCodeToStr, {"UNKNOWN", "X11", "PM", "MSWIN", "MAC"}},
  };
  for (const Case& c : cases) {
    const int count = int(c.names.size());
    for (int code = 0; code < count; ++code) EXPECT_STREQ(c.lookup(code), c.names[code]);
    // The count is the first code past the table: with nine chip names, 0 to 8 are valid and 9 is
    // not. The extreme values check that the range test holds for any int.
    for (int code : {-1, count, count + 100, INT32_MIN, INT32_MAX})
      EXPECT_STREQ(c.lookup(code), "UNKNOWN") << code;
  }
}

// Expectations depend on the target, and 64-bit x86 also reports "I386". On a platform matching
// neither condition the test checks nothing.
TEST(MchTest, TheBuildNamesItsOwnMachine) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_STREQ(MCH_ChipStr(), "I386");
#endif
#if defined(__unix__)
  EXPECT_STREQ(MCH_OsStr(), "UNIX");
  EXPECT_STREQ(MCH_WinStr(), "X11");
#endif
}

TEST(DbgTest, WhereEndsTheProcessWithStatusOne) {
  DBG_Msg(1, 2);  // does nothing, and so carries on
  // The pattern "^$" requires the child to leave stderr empty.
  EXPECT_EXIT(DBG_Where(1, 2), testing::ExitedWithCode(1), "^$");
}

TEST(MathTest, BitCounts) {
  struct Case {
    unsigned value;
    int on;
  };
  for (const Case& c : {Case{0u, 0}, Case{0xFFFFFFFFu, 32}, Case{1u, 1}, Case{0x80000000u, 1},
                        Case{0xF0F0u, 8}, Case{0x7FFFFFFFu, 31}}) {
    EXPECT_EQ(MATH_Int2NumBitsOn(c.value), c.on) << c.value;
    // On and off bits must add up to 32, so this assumes a 32-bit unsigned: 0xF0F0 has 8 on and 24
    // off.
    EXPECT_EQ(MATH_Int2NumBitsOff(c.value), 32 - c.on) << c.value;
  }
}

TEST(MathTest, PowersOfTwo) {
  struct Case {
    unsigned value, prev, next;
  };
  // A power of two is its own neighbour both ways, while 5 lies between 4 and 8. Zero gives zero.
  // Above 0x80000000 the next power would be 2^32, which doesn't fit, and the result is 0.
  for (const Case& c :
       {Case{0u, 0u, 0u}, Case{1u, 1u, 1u}, Case{2u, 2u, 2u}, Case{3u, 2u, 4u}, Case{5u, 4u, 8u},
        Case{8u, 8u, 8u}, Case{0x80000000u, 0x80000000u, 0x80000000u},
        Case{0x80000001u, 0x80000000u, 0u}, Case{0xFFFFFFFFu, 0x80000000u, 0u},
        Case{0x7FFFFFFFu, 0x40000000u, 0x80000000u}}) {
    EXPECT_EQ(MATH_Int2PrevPow2(c.value), c.prev) << c.value;
    EXPECT_EQ(MATH_Int2NextPow2(c.value), c.next) << c.value;
  }
}

TEST(MathTest, FModAddsTheDivisorOnceToANegativeRemainder) {
  struct Case {
    double a, b, r;
  };
  // The remainder takes the sign of a, and b is added only if it is negative: -5.5 mod 2 is -1.5 +
  // 2 = 0.5. With a negative divisor this moves away from zero, so -1 mod -3 gives -1 - 3 = -4,
  // while 1 mod -3 stays 1.
  for (const Case& c :
       {Case{-1.0, 3.0, 2.0}, Case{7.0, 3.0, 1.0}, Case{-1.0, -3.0, -4.0}, Case{-6.0, 3.0, 0.0},
        Case{5.5, 2.0, 1.5}, Case{-5.5, 2.0, 0.5}, Case{1.0, -3.0, 1.0}}) {
    EXPECT_DOUBLE_EQ(MATH_FMod(c.a, c.b), c.r) << c.a << " mod " << c.b;
  }
  // NaN equals nothing, itself included, so it needs isnan.
  EXPECT_TRUE(std::isnan(MATH_FMod(1.0, 0.0)));
}

}  // namespace
