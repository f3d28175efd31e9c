// The allocation gate of allocfail.h: the program's definitions of the allocator's entry
// points, which the library's own calls reach too, forwarding to the library's.
#include "allocfail.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

int target = 0;  // 0: disarmed
bool persistent = false;
bool paused = false;
int seen = 0;
int injected = 0;

template <class F>
F Next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    std::fprintf(stderr, "allocfail: no %s after the program\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

// True when this allocation is to fail.
bool Fails() {
  if (!target || paused) return false;
  ++seen;
  if (seen == target || (persistent && seen > target)) {
    ++injected;
    return true;
  }
  return false;
}

void* OutOfMemory(int size) {
  PtrFailProc proc = PTR_GetFailProc();
  return proc ? proc(0, size) : nullptr;
}

}  // namespace

namespace zrtest::allocfail {

void Arm(int n, bool p) {
  target = n;
  persistent = p;
  seen = 0;
  injected = 0;
}
void Disarm() {
  target = 0;
  paused = false;
}
int Injected() {
  return injected;
}
void Pause(bool p) {
  paused = p;
}

}  // namespace zrtest::allocfail

extern "C" {

void* PTR_New(unsigned int size) {
  static auto next = Next<void* (*)(unsigned)>("PTR_New");
  return Fails() ? OutOfMemory(int(size)) : next(size);
}
void* PTR_HugeNew(int size) {
  static auto next = Next<void* (*)(int)>("PTR_HugeNew");
  return Fails() ? OutOfMemory(size) : next(size);
}
void* PTR_SetSize(void* block, unsigned int size) {
  static auto next = Next<void* (*)(void*, unsigned)>("PTR_SetSize");
  return Fails() ? OutOfMemory(int(size)) : next(block, size);
}
void* PTR_HugeSetSize(void* block, int size) {
  static auto next = Next<void* (*)(void*, int)>("PTR_HugeSetSize");
  return Fails() ? OutOfMemory(size) : next(block, size);
}
}
