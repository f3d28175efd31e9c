// Fails chosen allocations of the checked allocator, and sweeps a scenario over every one.
//
// The test program stands in front of the library's allocating entry points (PTR_New,
// PTR_HugeNew, PTR_SetSize, PTR_HugeSetSize); an injected failure does what an exhausted system
// allocator does: the installed failure procedure gets code 0 and its result is returned.
#pragma once

#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include "raises.h"

namespace zrtest {

namespace allocfail {
// Counting starts at Arm; allocation number n fails, and with `persistent` every later one too.
void Arm(int n, bool persistent);
void Disarm();
int Injected();  // failures injected since Arm
// Counting is paused outside Sweep::Do, so checks may allocate freely.
void Pause(bool paused);
}  // namespace allocfail

// One run of a sweep: which allocation fails, whether later ones fail too, and whether the
// failure procedure raises (the default, "Ptr" 0) or returns null.
struct Sweep {
  int n = 0;
  bool persistent = false;
  bool raising = false;

  // Runs a step of the scenario with failures armed; true when none was injected into it. A
  // raise is caught here (it must be "Ptr" 0). The step must hold no object with a destructor.
  template <class Body>
  bool Do(Body&& body) {
    int before = allocfail::Injected();
    allocfail::Pause(false);
    if (raising) {
      Failure f;
      if (Raises(body, &f)) {
        EXPECT_EQ(f.module, "Ptr");
        EXPECT_EQ(f.message, 0);
      }
    } else {
      body();
    }
    allocfail::Pause(true);
    return allocfail::Injected() == before;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Sweep& s) {
  return os << "allocation " << s.n << (s.persistent ? " and later" : " once")
            << (s.raising ? ", raising" : ", null result");
}

namespace allocfail {
inline void* NullForOutOfMemory(int code, int size) {
  return code == 0 ? nullptr : PTR_DefFailProc(code, size);
}
inline int LiveBlocks() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s.number;
}
}  // namespace allocfail

// Runs scenario(sweep) with allocation n failing, for n = 1, 2, ... until a run has nothing
// injected, in each of the four modes. The scenario builds its structure, runs its steps
// through Sweep::Do, checks the structure after each, and disposes of it; every block it took
// must have been given back.
template <class Scenario>
void SweepAllocFailures(Scenario&& scenario) {
  for (bool raising : {false, true}) {
    for (bool persistent : {false, true}) {
      PtrFailProc saved = PTR_GetFailProc();
      PTR_SetFailProc(raising ? PTR_DefFailProc : allocfail::NullForOutOfMemory);
      int runs = 0;
      for (int n = 1;; ++n) {
        Sweep s{n, persistent, raising};
        SCOPED_TRACE(testing::Message() << s);
        int live = allocfail::LiveBlocks();
        allocfail::Arm(n, persistent);
        allocfail::Pause(true);
        scenario(s);
        int injected = allocfail::Injected();
        allocfail::Disarm();
        EXPECT_EQ(allocfail::LiveBlocks(), live) << "blocks left behind";
        if (testing::Test::HasFailure() || injected == 0) break;
        ++runs;
      }
      PTR_SetFailProc(saved);
      // A scenario that never allocates inside its steps proves nothing.
      EXPECT_GT(runs, 0);
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace zrtest
