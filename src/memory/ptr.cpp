// The checked allocator: blocks behind a size header, statistics, the failure procedures and
// the byte utilities.
#include <zrcore/ptr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zrcore/err.h>

#include "ptr_grow.h"
#include "ptr_internal.h"

// Every block carries a header before the caller's bytes. Callers see the size they asked
// for; the header also records how many bytes the system block really holds, so that a block
// grown a little at a time (an array gaining one element per append) is reallocated only now
// and then. The header is 16 bytes so that the caller's bytes stay aligned for any type.

namespace zrptr {

Stats stats;
int limit64k = 0;
Pending pending;

void SettlePendingBlock() {
  Header* h = HeaderOf(pending.block);
  CountSize((long long)pending.size - h->size);
  h->size = int(pending.size);
  pending.block = nullptr;
}

void MakePending(void* block) {
  SettlePending();
  Header* h = HeaderOf(block);
  pending.block = block;
  pending.size = unsigned(h->size);
  // The largest size below the 64 KB limit when it is on: size + 8 < 65520.
  pending.room = limit64k && h->capacity > 65511u ? 65511u : h->capacity;
}

bool GrowInPlace(void* block, unsigned size) {
  SettlePending();
  Header* h = HeaderOf(block);
  if (size > h->capacity || size < unsigned(h->size) || OverLimit(size)) return false;
  std::memset(reinterpret_cast<char*>(block) + h->size, 0, size - unsigned(h->size));
  CountSize((long long)size - h->size);
  h->size = int(size);
  return true;
}

}  // namespace zrptr

namespace {

using zrptr::CountSize;
using zrptr::Header;
using zrptr::HeaderOf;
using zrptr::limit64k;
using zrptr::OverLimit;
using zrptr::SettlePending;
using zrptr::stats;

constexpr size_t kSmallBlock = 16384;

PtrFailProc failProc = nullptr;
PtrMemFailProc memFailProc = nullptr;

inline void* BlockOf(Header* h) {
  return h + 1;
}

void* Fail(int code, int size) {
  return failProc ? failProc(code, size) : nullptr;
}

void* OutOfMemory(int size) {
  if (memFailProc) memFailProc();
  return Fail(0, size);
}

void* Allocate(unsigned size) {
  if (size > PTR_MAX_SIZE) return Fail(0, int(size));
  // Small blocks come from malloc's per-thread cache and are cleared here; large ones from
  // calloc, which gets fresh pages already zero.
  size_t total = sizeof(Header) + size;
  Header* h;
  if (total <= kSmallBlock) {
    h = static_cast<Header*>(std::malloc(total));
    __asm__("" : "+r"(h));  // keep the compiler from folding this back into calloc
    if (h) std::memset(h, 0, total);
  } else {
    h = static_cast<Header*>(std::calloc(1, total));
  }
  if (!h) return OutOfMemory(int(size));
  h->size = int(size);
  h->capacity = size;
  if (++stats.number > stats.peakNumber) stats.peakNumber = stats.number;
  CountSize(size);
  return BlockOf(h);
}

void* Resize(void* block, unsigned size) {
  if (!block) return Allocate(size);
  if (size > PTR_MAX_SIZE) return Fail(0, int(size));
  Header* h = HeaderOf(block);
  unsigned old = unsigned(h->size);
  if (size > h->capacity || (h->capacity > 4096 && size < h->capacity / 4)) {
    // Growth by small steps gets half as much again, so that repeated growth is amortised.
    unsigned room = size;
    if (size > h->capacity && size - h->capacity < h->capacity / 2) {
      unsigned long long wanted = h->capacity + h->capacity / 2ull;
      room = wanted > PTR_MAX_SIZE ? unsigned(PTR_MAX_SIZE) : unsigned(wanted);
    }
    Header* moved = static_cast<Header*>(std::realloc(h, sizeof(Header) + room));
    if (!moved && room != size) {
      room = size;
      moved = static_cast<Header*>(std::realloc(h, sizeof(Header) + room));
    }
    if (!moved) return OutOfMemory(int(size));
    h = moved;
    h->capacity = room;
  }
  if (size > old) std::memset(static_cast<char*>(BlockOf(h)) + old, 0, size - old);
  h->size = int(size);
  CountSize((long long)size - old);
  return BlockOf(h);
}

void Release(void* block) {
  if (!block) {
    Fail(2, 0);
    return;
  }
  Header* h = HeaderOf(block);
  stats.size -= h->size;
  --stats.number;
  std::free(h);
}

int Clamp(long long v) {
  return v > 0x7fffffff ? 0x7fffffff : int(v);
}

}  // namespace

void* PTR_New(unsigned int size) {
  SettlePending();
  if (OverLimit(size)) return Fail(1, int(size));
  return Allocate(size);
}

void* PTR_HugeNew(int size) {
  SettlePending();
  if (size < 0) return Fail(0, size);
  return Allocate(unsigned(size));
}

void* PTR_SetSize(void* block, unsigned int size) {
  SettlePending();
  if (OverLimit(size)) return Fail(1, int(size));
  return Resize(block, size);
}

void* PTR_HugeSetSize(void* block, int size) {
  SettlePending();
  if (size < 0) return Fail(0, size);
  return Resize(block, unsigned(size));
}

void PTR_Dispose(void* block) {
  SettlePending();
  Release(block);
}
void PTR_HugeDispose(void* block) {
  SettlePending();
  Release(block);
}

void PTR_SetFailProc(PtrFailProc proc) {
  failProc = proc;
}
PtrFailProc PTR_GetFailProc(void) {
  return failProc;
}

void* PTR_DefFailProc(int code, int size) {
  switch (code) {
    case 1:
      ERR_Fail("Ptr", 1, size);
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
      ERR_Fail("Ptr", code);
    default:
      return nullptr;
  }
}

void PTR_SetMemFailProc(PtrMemFailProc proc) {
  memFailProc = proc;
}

void PTR_QueryStats(PtrStats* out) {
  SettlePending();
  out->size = Clamp(stats.size);
  out->number = Clamp(stats.number);
  out->peakSize = Clamp(stats.peakSize);
  out->peakNumber = Clamp(stats.peakNumber);
}

void PTR_StatsOutput(void) {
  SettlePending();
  std::printf("Ptrs:\tNumber(Peak)\tSize(Peak)\n");
  std::printf("\t%ld(%ld)\t\t%ld(%ld)\n", long(stats.number), long(stats.peakNumber),
              long(stats.size), long(stats.peakSize));
}

void PTR_Init(void) {
  failProc = PTR_DefFailProc;
}

void PTR_SetLimit64K(int on) {
  SettlePending();  // its room was bounded under the old limit
  limit64k = on ? 1 : 0;
}

int PTR_GetLimit64K(void) {
  return limit64k;
}

int PTR_GetSize(const void* block) {
  SettlePending();
  return static_cast<const Header*>(block)[-1].size;
}

// ---- byte utilities ----

void PTR_InvertBytes(unsigned char* buffer, int length) {
  for (int i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(~buffer[i]);
}

void PTR_SwapBits(unsigned char* buffer, int length) {
  for (int i = 0; i < length; ++i) {
    unsigned b = buffer[i];
    b = (b & 0xF0u) >> 4 | (b & 0x0Fu) << 4;
    b = (b & 0xCCu) >> 2 | (b & 0x33u) << 2;
    b = (b & 0xAAu) >> 1 | (b & 0x55u) << 1;
    buffer[i] = static_cast<unsigned char>(b);
  }
}

void PTR_SwapHalfBytes(unsigned char* buffer, int length) {
  for (int i = 0; i < length; ++i)
    buffer[i] = static_cast<unsigned char>(buffer[i] >> 4 | buffer[i] << 4);
}

void PTR_SwapBytes(unsigned char* buffer, int length) {
  for (int i = 0; i + 1 < length; i += 2) {
    unsigned char t = buffer[i];
    buffer[i] = buffer[i + 1];
    buffer[i + 1] = t;
  }
}

void PTR_SwapDoubleBytes(unsigned char* buffer, int length) {
  for (int i = 0; i + 3 < length; i += 4) {
    unsigned char a = buffer[i], b = buffer[i + 1];
    buffer[i] = buffer[i + 3];
    buffer[i + 1] = buffer[i + 2];
    buffer[i + 2] = b;
    buffer[i + 3] = a;
  }
}
