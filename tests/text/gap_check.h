// Test helpers for gap buffers and gap strings: the text across the gap, the block invariant,
// and the 64 KB switch.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <zrcore/zrcore.h>

namespace gaptest {

inline PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

template <class R>
std::string TextOf(const R& r) {
  const char* d = reinterpret_cast<const char*>(r.data);
  return std::string(d, size_t(r.before)) + std::string(d + r.before + r.gap, size_t(r.after));
}

// The block holds exactly the text and the gap, and is huge when it must be.
template <class R>
testing::AssertionResult BlockIsSound(const R& r) {
  if (r.before < 0 || r.after < 0 || r.gap < 0)
    return testing::AssertionFailure() << "negative field";
  int size = PTR_GetSize(r.data);
  if (size != r.before + r.gap + r.after)
    return testing::AssertionFailure()
           << "block of " << size << " for " << r.before << "+" << r.gap << "+" << r.after;
  if (size + 8 >= 65520 && !r.huge)
    return testing::AssertionFailure() << "block of " << size << " is not huge";
  return testing::AssertionSuccess();
}

// Whether an ordinary block of 65512 bytes is refused.
inline bool LimitIsOn() {
  static bool refused;
  refused = false;
  PtrFailProc old = PTR_GetFailProc();
  PTR_SetFailProc([](int code, int) -> void* {
    refused = refused || code == 1;
    return nullptr;
  });
  void* block = PTR_New(65512);
  PTR_SetFailProc(old);
  if (block) PTR_Dispose(block);
  return refused;
}

// Installation hands the switch down; the probe makes the tests fail, rather than pass
// without the limit, should the allocator stop honouring it.
inline void SetLimit64K(bool on) {
  PTR_SetLimit64K(on ? 1 : 0);
  EXPECT_EQ(LimitIsOn(), on) << "the 64 KB switch did not take effect";
}

}  // namespace gaptest
