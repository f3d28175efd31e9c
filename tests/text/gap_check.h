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

// The switch is taken from the environment when the allocator is initialised.
inline void SetLimit64K(bool on) {
  if (on)
    setenv("KVT_ENFORCE64KLIMIT", "TRUE", 1);
  else
    unsetenv("KVT_ENFORCE64KLIMIT");
  PTR_Init();
}

}  // namespace gaptest
