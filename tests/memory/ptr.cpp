// The checked allocator: statistics, zero-fill, limits and the failure procedure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

#include <zrcore/zrcore.h>

#include "texts.h"

namespace {

// Checks the PTR_ allocator mostly by comparing counter snapshots taken before and after a step,
// so blocks that are already live do not disturb the figures. Refused requests are watched through
// the installable failure procedure: Recorder logs each call and returns null, which lets a test
// carry on and inspect the log. The procedure stays installed until it is replaced, so the PtrTest
// fixture empties the log before each test and puts the default back afterwards. Cases that must
// end the process or cap its memory run in a death test's child.
PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

// Records failure-procedure calls and returns null instead of raising.
struct Recorder {
  // Static because a failure procedure is a plain function pointer with no context argument. Each
  // pair is (code, size), in call order.
  static inline std::vector<std::pair<int, int>> calls;
  static void* Proc(int code, int size) {
    calls.emplace_back(code, size);
    return nullptr;
  }
};

class PtrTest : public testing::Test {
 protected:
  void SetUp() override { Recorder::calls.clear(); }
  // Runs even after a failed ASSERT, so a recording procedure cannot leak into the next test.
  void TearDown() override { PTR_SetFailProc(PTR_DefFailProc); }
};

TEST_F(PtrTest, StatisticsFollowBlocksAndPeaks) {
  PtrStats before = Stats();
  void* a = PTR_New(10);
  void* b = PTR_New(20);
  PTR_Dispose(a);
  PtrStats s = Stats();
  // 10 + 20 - 10 leaves 20 bytes in one block. Both blocks were live together, so the peaks must
  // reach 30 bytes and two blocks above the start; they may be higher from earlier use, hence GE.
  EXPECT_EQ(s.size - before.size, 20);
  EXPECT_EQ(s.number - before.number, 1);
  EXPECT_GE(s.peakSize, before.size + 30);
  EXPECT_GE(s.peakNumber, before.number + 2);
  PTR_Dispose(b);
  EXPECT_EQ(Stats().size, before.size);
  EXPECT_EQ(Stats().number, before.number);
}

TEST_F(PtrTest, ZeroSizeBlocksAreDistinct) {
  PtrStats before = Stats();
  void* a = PTR_New(0);
  void* b = PTR_New(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  // An empty block counts in the number but adds nothing to the size, and it still has to be
  // disposed of.
  EXPECT_EQ(Stats().number - before.number, 2);
  EXPECT_EQ(Stats().size, before.size);
  PTR_Dispose(a);
  PTR_Dispose(b);
}

TEST_F(PtrTest, BlocksAreZeroedAndAligned) {
  // Sizes such as 1, 7 and 100 show that PTR_GetSize reports the requested size, not one rounded
  // up for alignment.
  for (unsigned n : {1u, 7u, 16u, 100u, 4096u}) {
    unsigned char* p = static_cast<unsigned char*>(PTR_New(n));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(max_align_t), 0u);
    for (unsigned i = 0; i < n; ++i) ASSERT_EQ(p[i], 0) << n;
    EXPECT_EQ(PTR_GetSize(p), int(n));
    PTR_Dispose(p);
  }
}

TEST_F(PtrTest, ResizeKeepsContentAndZeroesGrowth) {
  PtrStats before = Stats();
  char* p = static_cast<char*>(PTR_New(4));
  // "abc" and its terminator fill all 4 bytes, so bytes 4 to 7 after the resize are pure growth.
  std::strcpy(p, "abc");
  p = static_cast<char*>(PTR_SetSize(p, 8));
  EXPECT_STREQ(p, "abc");
  for (int i = 4; i < 8; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(Stats().size - before.size, 8);
  p = static_cast<char*>(PTR_SetSize(p, 2));
  // The shrink to 2 bytes cuts off the terminator, so a string comparison would read past the
  // block.
  EXPECT_EQ(std::memcmp(p, "ab", 2), 0);
  EXPECT_EQ(Stats().size - before.size, 2);
  // Bytes given up by a shrink come back as zero when the block grows again.
  std::memset(p, 'x', 2);
  p = static_cast<char*>(PTR_SetSize(p, 6));
  EXPECT_EQ(std::memcmp(p, "xx\0\0\0\0", 6), 0);
  // The block was resized three times, possibly moving, yet it still counts as one.
  EXPECT_EQ(Stats().number - before.number, 1);
  PTR_Dispose(p);
}

TEST_F(PtrTest, GrowingByOneElementKeepsEveryByte) {
  // Many small growths take the amortised path; content and zero-fill must survive it.
  unsigned char* p = nullptr;
  // The first round passes a null block, which starts the allocation. Each new last byte must read
  // zero before it is overwritten with n modulo 256, so n = 257 stores 1.
  for (unsigned n = 1; n <= 20000; ++n) {
    p = static_cast<unsigned char*>(PTR_HugeSetSize(p, int(n)));
    ASSERT_EQ(p[n - 1], 0);
    p[n - 1] = static_cast<unsigned char>(n);
  }
  // Checked again after the last growth, so a byte lost in any of the moves shows up.
  for (unsigned n = 1; n <= 20000; ++n) ASSERT_EQ(p[n - 1], static_cast<unsigned char>(n));
  PTR_Dispose(p);
}

TEST_F(PtrTest, NullBlockResizeAllocates) {
  PtrStats before = Stats();
  void* p = PTR_SetSize(nullptr, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Stats().size - before.size, 16);
  EXPECT_EQ(Stats().number - before.number, 1);
  PTR_Dispose(p);
}

TEST_F(PtrTest, SizesOutsideTheRangeGoToTheFailureProcedure) {
  PTR_SetFailProc(Recorder::Proc);
  PtrStats before = Stats();
  EXPECT_EQ(PTR_New(unsigned(INT_MAX)), nullptr);
  EXPECT_EQ(PTR_New(UINT_MAX - 3), nullptr);  // would wrap into a tiny block
  EXPECT_EQ(PTR_HugeNew(-1), nullptr);
  void* p = PTR_New(8);
  EXPECT_EQ(PTR_HugeSetSize(p, -5), nullptr);
  // 0x80000000 is INT_MAX + 1, the first unsigned value that has no positive int counterpart.
  EXPECT_EQ(PTR_SetSize(p, 0x80000000u), nullptr);
  EXPECT_EQ(PTR_GetSize(p), 8);  // left as it was
  PTR_Dispose(p);
  // Two PTR_New calls, one PTR_HugeNew and two resizes were refused; the valid request for 8 bytes
  // logs nothing. All the refusals carry code 0.
  EXPECT_EQ(Recorder::calls.size(), 5u);
  for (auto& c : Recorder::calls) EXPECT_EQ(c.first, 0);
  EXPECT_EQ(Stats().number, before.number);
}

TEST_F(PtrTest, DisposeNullCallsTheFailureProcedure) {
  PTR_SetFailProc(Recorder::Proc);
  PTR_Dispose(nullptr);
  ASSERT_EQ(Recorder::calls.size(), 1u);
  EXPECT_EQ(Recorder::calls[0], std::make_pair(2, 0));
}

TEST_F(PtrTest, DefaultFailureProcedureRaises) {
  // Fixed texts make the expected reports independent of the shipped wording. The failure code
  // picks the entry: code 2 gives "null block", and code 1 formats the size into "too big: %d".
  zrtest::UseTexts({{"Ptr", "Errors", 1, "too big: %d"},
                    {"Ptr", "Errors", 2, "null block"},
                    {"Err", "Severities", 4, "Error"}});
  ERR_ResIsReady();
  EXPECT_EQ(PTR_GetFailProc(), &PTR_DefFailProc);
  // Code 6 does not raise: the default procedure just returns null and the test goes on.
  EXPECT_EQ(PTR_DefFailProc(6, 0), nullptr);
  EXPECT_EXIT(PTR_Dispose(nullptr), testing::ExitedWithCode(2),
              testing::HasSubstr("\nError           null block\n"));
  EXPECT_EXIT(PTR_DefFailProc(1, 65512), testing::ExitedWithCode(2),
              testing::HasSubstr("\nError           too big: 65512\n"));
}

TEST_F(PtrTest, ShortageIsHeardAndLeavesTheBlockIntact) {
#ifdef ZR_SANITIZED
  GTEST_SKIP() << "an address-space limit breaks the sanitizer runtime";
#endif
  // Called only inside EXPECT_EXIT, so the address-space limit binds the child and not the test
  // program.
  auto body = [] {
    rlimit limit = {1ull << 30, 1ull << 30};  // 1 GB of address space
    setrlimit(RLIMIT_AS, &limit);
    PTR_SetFailProc([](int code, int size) -> void* {
      std::fprintf(stderr, "fail %d %d\n", code, size);
      return nullptr;
    });
    // The expected output fixes the order: the shortage notice comes first, then the failure
    // procedure with code 0.
    PTR_SetMemFailProc([] { std::fprintf(stderr, "shortage\n"); });
    char* p = static_cast<char*>(PTR_New(16));
    std::strcpy(p, "kept");
    // 1 << 30 is the whole 1 GB limit, part of which the process already uses, so the request
    // cannot succeed. Exit codes 3 and 4 tell which call did.
    if (PTR_HugeNew(1 << 30) != nullptr) std::exit(3);
    if (PTR_HugeSetSize(p, 1 << 30) != nullptr) std::exit(4);
    std::fprintf(stderr, "%s %d\n", p, PTR_GetSize(p));
    std::exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0),
              testing::Eq("shortage\nfail 0 1073741824\nshortage\nfail 0 1073741824\nkept 16\n"));
}

TEST(PtrLimitTest, SwitchLimitsOrdinaryAllocationsOnly) {
  for (int on : {1, 0}) {
    PTR_SetLimit64K(on);
    EXPECT_EQ(PTR_GetLimit64K(), on);
    PTR_SetFailProc(Recorder::Proc);
    Recorder::calls.clear();
    void* ok = PTR_New(65511);
    void* big = PTR_New(65512);
    ASSERT_NE(ok, nullptr);
    // With the switch on, 65511 is the largest size granted and 65512 is refused; with it off,
    // both succeed.
    EXPECT_EQ(big == nullptr, on == 1);
    if (on) {
      EXPECT_EQ(Recorder::calls.at(0), std::make_pair(1, 65512));
      void* grown = PTR_SetSize(ok, 70000);
      EXPECT_EQ(grown, nullptr);
      void* huge = PTR_HugeNew(65512);
      EXPECT_NE(huge, nullptr);
      PTR_Dispose(huge);
      // The refused PTR_SetSize left ok valid, so it can be resized here. The block may move, so
      // ok takes the new pointer for the disposal below.
      huge = PTR_HugeSetSize(ok, 70000);
      EXPECT_NE(huge, nullptr);
      ok = huge;
    }
    PTR_Dispose(ok);
    // big is null in the first round, and disposing of null would call the failure procedure.
    if (big) PTR_Dispose(big);
  }
  PTR_Init();
}

// Installation reads the switch from the environment: a death test's child installs afresh
// with the environment it is started with.
TEST(PtrLimitTest, InstallationReadsTheSwitch) {
  struct Case {
    const char* value;
    int on;
  } cases[] = {{"TRUE", 1}, {"true", 1}, {"TrUe", 1}, {"yes", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("KVT_ENFORCE64KLIMIT", c.value, 1);
    else
      unsetenv("KVT_ENFORCE64KLIMIT");
    // The child's exit status carries the switch value back to the parent.
    EXPECT_EXIT(std::exit(PTR_GetLimit64K()), testing::ExitedWithCode(c.on), "")
        << (c.value ? c.value : "unset");
  }
  unsetenv("KVT_ENFORCE64KLIMIT");
}

TEST(PtrStatsTest, OutputFormat) {
  testing::internal::CaptureStdout();
  PTR_StatsOutput();
  std::string out = testing::internal::GetCapturedStdout();
  PtrStats s = Stats();
  char expected[200];
  std::snprintf(expected, sizeof expected, "Ptrs:\tNumber(Peak)\tSize(Peak)\n\t%d(%d)\t\t%d(%d)\n",
                s.number, s.peakNumber, s.size, s.peakSize);
  EXPECT_EQ(out, expected);
}

TEST(PtrBytesTest, ByteUtilities) {
  unsigned char b[] = {0x01, 0xF0, 0x12};
  // A count of 2 must leave the third byte alone. Reversal turns 0x01 into 0x80 and 0xF0 into
  // 0x0F.
  PTR_SwapBits(b, 2);
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[1], 0x0F);
  EXPECT_EQ(b[2], 0x12);
  // Every bit goes to its mirror place, the middle ones included.
  unsigned char bits[] = {0x08, 0x10, 0x0C, 0x3B};
  PTR_SwapBits(bits, 4);
  EXPECT_THAT(bits, testing::ElementsAre(0x10, 0x08, 0x30, 0xDC));
  PTR_SwapHalfBytes(b + 2, 1);
  EXPECT_EQ(b[2], 0x21);
  unsigned char d[] = {1, 2, 3, 4, 5};
  // Reverses whole groups of four; the fifth byte has no full group and stays. PTR_SwapBytes does
  // likewise with pairs.
  PTR_SwapDoubleBytes(d, 5);
  EXPECT_THAT(d, testing::ElementsAre(4, 3, 2, 1, 5));
  unsigned char s[] = {1, 2, 3, 4, 5};
  PTR_SwapBytes(s, 5);
  EXPECT_THAT(s, testing::ElementsAre(2, 1, 4, 3, 5));
  unsigned char i[] = {0x00, 0x5A};
  PTR_InvertBytes(i, 2);
  EXPECT_THAT(i, testing::ElementsAre(0xFF, 0xA5));
  // Zero and negative counts must leave the bytes unchanged.
  PTR_InvertBytes(i, 0);
  PTR_SwapBytes(i, -1);
  EXPECT_THAT(i, testing::ElementsAre(0xFF, 0xA5));
}

}  // namespace
