// Fragment pools: fixed-size slots handed out from pooled fragments, with statistics.
#include <zrcore/pool.h>

#include <zrcore/ptr.h>

#include <initializer_list>

namespace {

constexpr int kHeader = 8;  // the slot's first word: owning fragment, or free-list link

inline int AtLeastOne(int count) {
  return count < 1 ? 1 : count;
}

inline void Unlink(PoolFrag*& list, PoolFrag* f) {
  if (f->prev)
    f->prev->next = f->next;
  else
    list = f->next;
  if (f->next) f->next->prev = f->prev;
}

inline void PushFront(PoolFrag*& list, PoolFrag* f, int state) {
  f->state = state;
  f->prev = nullptr;
  f->next = list;
  if (list) list->prev = f;
  list = f;
}

// The block comes first: if the allocator raises, nothing is left half made.
PoolFrag* NewFrag(int slotSize, int count) {
  long long size = (long long)slotSize * count;
  char* block = static_cast<char*>(PTR_HugeNew(size > PTR_MAX_SIZE ? -1 : int(size)));
  if (!block) return nullptr;
  auto* f = static_cast<PoolFrag*>(PTR_New(sizeof(PoolFrag)));
  if (!f) {
    PTR_HugeDispose(block);
    return nullptr;
  }
  f->blockSize = int(size);
  f->capacity = count;
  f->block = block;
  return f;
}

void FreeFrag(PoolFrag* f) {
  PTR_HugeDispose(f->block);
  PTR_Dispose(f);
}

void FreeList(PoolFrag* f) {
  while (f) {
    PoolFrag* next = f->next;
    FreeFrag(f);
    f = next;
  }
}

// A reused slot is zeroed after its header, which the caller overwrites at once. (The empty
// asm keeps the compiler from turning the loop into a call, which costs more at these sizes.)
inline void ZeroElement(char* slot, int slotSize) {
  auto* w = reinterpret_cast<unsigned long long*>(slot + kHeader);
  for (int i = 0, n = (slotSize - kHeader) / 8; i < n; ++i) {
    w[i] = 0;
    __asm__("" : : "r"(w));
  }
}

inline char* PopFree(PoolFrag* f, int slotSize) {
  char* slot = static_cast<char*>(f->freeHead);
  f->freeHead = *reinterpret_cast<void**>(slot);
  ZeroElement(slot, slotSize);
  return slot;
}

// Moves a fragment that has just received its first element onto the available list, or
// onto the full list when that element filled it.
inline void Occupied(Pool* p, PoolFrag* f) {
  if (f->live == f->capacity) {
    PushFront(p->full, f, 2);
  } else {
    PushFront(p->avail, f, 1);
  }
}

}  // namespace

Pool* POOL_New(const PoolInfo* info) {
  PoolInfo copy = *info;
  if (copy.eltSize < 0) copy.eltSize = 0;
  copy.firstCount = AtLeastOne(copy.firstCount);
  copy.nextCount = AtLeastOne(copy.nextCount);
  long long slot = ((long long)copy.eltSize + 7) / 8 * 8 + kHeader;
  int slotSize = slot > PTR_MAX_SIZE ? PTR_MAX_SIZE : int(slot);
  PoolFrag* first = NewFrag(slotSize, copy.firstCount);
  if (!first) return nullptr;
  auto* p = static_cast<Pool*>(PTR_New(sizeof(Pool)));
  if (!p) {
    FreeFrag(first);
    return nullptr;
  }
  p->info = copy;
  p->slotSize = slotSize;
  PushFront(p->avail, first, 1);
  return p;
}

void POOL_QueryInfo(const Pool* pool, PoolInfo* info) {
  *info = pool->info;
}

// The common cases (a fragment that stays on its list) are kept small; everything that moves
// fragments between lists, makes them or releases them is out of line.

namespace {

__attribute__((noinline)) void* NewMoving(Pool* p) {
  char* slot;
  PoolFrag* f = p->avail;
  if (f) {
    // The last free slot of the first available fragment: it becomes full.
    if (f->fresh < f->capacity)
      slot = f->block + (long long)f->fresh++ * p->slotSize;
    else
      slot = PopFree(f, p->slotSize);
    ++f->live;
    Unlink(p->avail, f);
    PushFront(p->full, f, 2);
  } else if ((f = p->empty)) {
    slot = PopFree(f, p->slotSize);
    f->live = 1;
    Unlink(p->empty, f);
    Occupied(p, f);
  } else {
    f = NewFrag(p->slotSize, p->info.nextCount);
    if (!f) return nullptr;
    slot = f->block;
    f->fresh = 1;
    f->live = 1;
    Occupied(p, f);
  }
  *reinterpret_cast<PoolFrag**>(slot) = f;
  return slot + kHeader;
}

// Fragments join the available list only while it is empty (new ones, or empty ones taken
// back) and leave it when they fill or empty, so it never holds more than one: its free
// room is that fragment's.
long long AvailFree(const Pool* p) {
  long long n = 0;
  for (PoolFrag* f = p->avail; f; f = f->next) n += f->capacity - f->live;
  return n;
}

__attribute__((noinline)) void DisposeMoving(Pool* p, PoolFrag* f) {
  if (--f->live == 0) {
    Unlink(f->state == 1 ? p->avail : p->full, f);
    PushFront(p->empty, f, 0);
  }
  if (p->info.threshold >= 0 && p->empty && p->avail && AvailFree(p) >= p->info.threshold) {
    FreeList(p->empty);
    p->empty = nullptr;
  }
}

}  // namespace

void* POOL_NewPtr(Pool* p) {
  PoolFrag* f = p->avail;
  if (!f || f->live + 1 == f->capacity) return NewMoving(p);
  char* slot;
  if (f->fresh < f->capacity)
    slot = f->block + (long long)f->fresh++ * p->slotSize;
  else
    slot = PopFree(f, p->slotSize);
  ++f->live;
  *reinterpret_cast<PoolFrag**>(slot) = f;
  return slot + kHeader;
}

void POOL_DisposePtr(Pool* p, void* element) {
  char* slot = static_cast<char*>(element) - kHeader;
  PoolFrag* f = *reinterpret_cast<PoolFrag**>(slot);
  *reinterpret_cast<void**>(slot) = f->freeHead;
  f->freeHead = slot;
  // Without an empty fragment the release check cannot fire.
  if (f->live == 1 || (p->empty && p->info.threshold >= 0)) return DisposeMoving(p, f);
  --f->live;
}

void POOL_Dispose(Pool* p) {
  FreeList(p->full);
  FreeList(p->avail);
  FreeList(p->empty);
  PTR_Dispose(p);
}

void POOL_QueryStats(const Pool* p, PoolStats* stats) {
  stats->capacity = 0;
  stats->live = 0;
  for (PoolFrag* list : {p->full, p->avail, p->empty}) {
    for (PoolFrag* f = list; f; f = f->next) {
      stats->capacity += f->capacity;
      stats->live += f->live;
      if (!stats->frags) continue;
      auto* rec = static_cast<PoolFragStats*>(PTR_New(sizeof(PoolFragStats)));
      rec->capacity = f->capacity;
      rec->live = f->live;
      ARRAY_AddElt(stats->frags, reinterpret_cast<intptr_t>(rec));
    }
  }
}

void POOL_ResetStats(PoolStats* stats) {
  if (stats->frags) {
    for (int i = 0; i < stats->frags->len; ++i)
      PTR_Dispose(reinterpret_cast<void*>(ARRAY_GetElt(stats->frags, i)));
    stats->frags->len = 0;
  }
  stats->capacity = 0;
  stats->live = 0;
}
