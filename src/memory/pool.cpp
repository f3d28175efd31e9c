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

// A reused slot is zeroed after its header, which the caller overwrites at once.
inline void ZeroElement(char* slot, int slotSize) {
  auto* w = reinterpret_cast<unsigned long long*>(slot + kHeader);
  for (int i = 0, n = (slotSize - kHeader) / 8; i < n; ++i) w[i] = 0;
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
    p->availFree_ += f->capacity - f->live;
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
  p->availFree_ = first->capacity;
  return p;
}

void POOL_QueryInfo(const Pool* pool, PoolInfo* info) {
  *info = pool->info;
}

void* POOL_NewPtr(Pool* p) {
  char* slot;
  PoolFrag* f = p->avail;
  if (f) {
    if (f->fresh < f->capacity)
      slot = f->block + (long long)f->fresh++ * p->slotSize;
    else
      slot = PopFree(f, p->slotSize);
    --p->availFree_;
    if (++f->live == f->capacity) {
      Unlink(p->avail, f);
      PushFront(p->full, f, 2);
    }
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

void POOL_DisposePtr(Pool* p, void* element) {
  char* slot = static_cast<char*>(element) - kHeader;
  PoolFrag* f = *reinterpret_cast<PoolFrag**>(slot);
  *reinterpret_cast<void**>(slot) = f->freeHead;
  f->freeHead = slot;
  if (f->state == 1) ++p->availFree_;
  if (--f->live == 0) {
    if (f->state == 1) {
      Unlink(p->avail, f);
      p->availFree_ -= f->capacity;
    } else {
      Unlink(p->full, f);
    }
    PushFront(p->empty, f, 0);
  }
  if (p->info.threshold >= 0 && p->empty && p->avail && p->availFree_ >= p->info.threshold) {
    FreeList(p->empty);
    p->empty = nullptr;
  }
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
