// Dynamic arrays: the inline first buffer, the growth rule, search, ordered insertion and the
// quicksort.
#include <zrcore/array.h>
#include <zrcore/err.h>
#include <zrcore/ptr.h>

#include "memory/ptr_grow.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

using Elt = intptr_t;

// A size the allocator refuses: sizes that do not fit go to its failure procedure instead of
// being wrapped into a small block.
constexpr unsigned kRejectedSize = PTR_MAX_SIZE + 1u;

// Byte size of `count` elements of `size` bytes plus `extra`, or kRejectedSize when that is
// negative or more than the allocator can hold.
unsigned BlockBytes(int count, int size, long long extra) {
  long long bytes = static_cast<long long>(count) * size + extra;
  if (count < 0 || size < 0 || bytes > PTR_MAX_SIZE) return kRejectedSize;
  return static_cast<unsigned>(bytes);
}

char* InlineRoom(const Array* array) {
  return const_cast<char*>(reinterpret_cast<const char*>(array)) + sizeof(Array);
}

bool IsInline(const Array* array) {
  return array->buf == InlineRoom(array);
}

// A record and its first buffer in one block; null only when the allocator's failure procedure
// returned null instead of raising.
Array* NewInline(int count, int len, int size) {
  auto* array = static_cast<Array*>(PTR_New(BlockBytes(count, size, sizeof(Array))));
  if (array == nullptr) return nullptr;
  array->len = len;
  array->alloc = count;
  array->buf = InlineRoom(array);
  return array;
}

// If the failure procedure returns instead of raising, the array is left as it was.
void SetAlloc(Array* array, int count, int size) {
  unsigned bytes = BlockBytes(count, size, 0);
  if (!IsInline(array)) {
    // Growth by one element at a time mostly fits the room the block already has.
    if (zrptr::GrowInPlace(array->buf, bytes)) {
      array->alloc = count;
      return;
    }
    void* buf = PTR_SetSize(array->buf, bytes);
    if (buf == nullptr) return;
    array->buf = buf;
  } else if (count > array->alloc) {
    void* buf = PTR_New(bytes == 0 ? 1 : bytes);
    if (buf == nullptr) return;
    std::memcpy(buf, array->buf, static_cast<size_t>(array->len) * size);
    array->buf = buf;
  }
  array->alloc = count;
}

// The growth rule; returns false when the room could not be had.
bool Grow(Array* array, int n, int size) {
  if (array->alloc >= n) return true;
  SetAlloc(array, n < 16383 ? 2 * n : n, size);
  return array->alloc >= n;
}

Elt* Elts(const Array* array) {
  return static_cast<Elt*>(array->buf);
}

// Past 16382 elements the growth rule adds exactly one element, which the buffer's room
// usually holds already: the allocator then lets it grow without a call.
inline bool GrowOneInPlace(Array* array, int n) {
  return zrptr::GrowPending(array->buf, unsigned(n) * sizeof(Elt));
}

// Out of line so that an append with room needs no stack frame.
[[gnu::noinline]] int AddGrowing(Array* array, Elt element) {
  int n = array->len + 1;
  if (!Grow(array, n, sizeof(Elt))) return 0;
  if (n >= 16383 && !IsInline(array)) zrptr::MakePending(array->buf);
  array->len = n;
  Elts(array)[n - 1] = element;
  return 1;
}

void Dispose(Array* array) {
  if (!IsInline(array)) PTR_Dispose(array->buf);
  PTR_Dispose(array);
}

int Lookup(const Array* array, Elt element) {
  const Elt* elts = Elts(array);
  for (int i = 0; i < array->len; i++)
    if (elts[i] == element) return i;
  return -1;
}

void CheckIndex(const Array* array, int index) {
  if (index < 0 || index >= array->len) ERR_Fail("Array", 0, index, array->len);
}

// ---- sorting ----

// Heapsort of [lo, hi): the fallback once a quicksort range is nested too deep. Sift-down walks
// the hole to a leaf along the greater children, then lifts the element back up: about one
// comparison per level instead of two.
void SiftDown(Elt* heap, size_t root, size_t n, ArrayCmpProc compare) {
  Elt value = heap[root];
  size_t hole = root;
  size_t child;
  while ((child = 2 * hole + 1) + 1 < n) {
    // The next level's four candidates are adjacent: fetch them while this level compares.
    __builtin_prefetch(heap + 2 * child + 1);
    child += compare(heap[child], heap[child + 1]) == -1;
    heap[hole] = heap[child];
    hole = child;
  }
  if (child < n) {
    heap[hole] = heap[child];
    hole = child;
  }
  while (hole > root) {
    size_t parent = (hole - 1) / 2;
    if (compare(heap[parent], value) != -1) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = value;
}

void HeapSort(Elt* lo, Elt* hi, ArrayCmpProc compare) {
  size_t n = static_cast<size_t>(hi - lo);
  if (n < 2) return;
  for (size_t i = n / 2; i-- > 0;) SiftDown(lo, i, n, compare);
  for (size_t end = n - 1; end > 0; end--) {
    std::swap(lo[0], lo[end]);
    SiftDown(lo, 0, end, compare);
  }
}

// Quicksort of [lo, hi): the pivot is the greater of the first two unequal values. Recursion
// goes into the smaller part and the loop carries on with the larger, so the stack stays
// logarithmic; a range nested deeper than `depthLeft` allows is finished by heapsort.
void QuickSort(Elt* lo, Elt* hi, int depthLeft, ArrayCmpProc compare) {
  for (;;) {
    if (depthLeft < 0) {
      HeapSort(lo, hi, compare);
      return;
    }
    depthLeft--;
    Elt pivot;
    Elt* p = lo + 1;
    for (;; p++) {
      if (p >= hi) return;  // every element equals the first
      int c = compare(*lo, *p);
      if (c == 1) {
        pivot = *lo;
        break;
      }
      if (c == -1) {
        pivot = *p;
        break;
      }
    }
    Elt* r = lo;
    Elt* q = hi - 1;
    for (;;) {
      while (compare(*r, pivot) == -1) r++;
      while (compare(*q, pivot) != -1) q--;
      if (r == q + 1) break;
      std::swap(*r, *q);
      r++;
      q--;
    }
    if (r - lo < hi - r) {
      QuickSort(lo, r, depthLeft, compare);
      lo = r;
    } else {
      QuickSort(r, hi, depthLeft, compare);
      hi = r;
    }
  }
}

}  // namespace

// ---- generic operations ----

Array* ArrayNewSetAlloc(int count, int size) {
  return NewInline(count, 0, size);
}

Array* ArrayNewSetLen(int count, int size) {
  return NewInline(count, count, size);
}

Array* ArrayClone(const Array* array, int size) {
  Array* clone = NewInline(array->len, array->len, size);
  if (clone != nullptr && array->len > 0)
    std::memcpy(clone->buf, array->buf, static_cast<size_t>(array->len) * size);
  return clone;
}

void ArraySetAlloc(Array* array, int count, int size) {
  SetAlloc(array, count, size);
}

int ArrayIsInline(const Array* array) {
  return IsInline(array);
}

void ArrayGrow(Array* array, int n, int size) {
  Grow(array, n, size);
}

// ---- word elements ----

Array* ARRAY_New(void) {
  return NewInline(0, 0, sizeof(Elt));
}

Array* ARRAY_NewSetLen(int count) {
  return NewInline(count, count, sizeof(Elt));
}

Array* ARRAY_Clone(const Array* array) {
  return ArrayClone(array, sizeof(Elt));
}

void ARRAY_Copy(Array* destination, const Array* source) {
  int n = source->len;
  if (!Grow(destination, n, sizeof(Elt))) return;
  destination->len = n;
  if (n > 0) std::memmove(destination->buf, source->buf, static_cast<size_t>(n) * sizeof(Elt));
}

void ARRAY_Dispose(Array* array) {
  Dispose(array);
}

void ARRAY_Reset(Array* array) {
  array->len = 0;
}

int ARRAY_GetLen(const Array* array) {
  return array->len;
}

intptr_t ARRAY_GetElt(const Array* array, int index) {
  CheckIndex(array, index);
  return Elts(array)[index];
}

void ARRAY_SetElt(Array* array, int index, intptr_t element) {
  CheckIndex(array, index);
  Elts(array)[index] = element;
}

int ARRAY_AddElt(Array* array, intptr_t element) {
  int n = array->len + 1;
  if (array->alloc < n) [[unlikely]] {
    if (!GrowOneInPlace(array, n)) return AddGrowing(array, element);
    array->alloc = n;
  }
  array->len = n;
  Elts(array)[n - 1] = element;
  return 1;
}

void ARRAY_UniqAddElt(Array* array, intptr_t element) {
  if (Lookup(array, element) < 0) ARRAY_AddElt(array, element);
}

int ARRAY_LookupElt(const Array* array, intptr_t element) {
  return Lookup(array, element);
}

int ARRAY_FindElt(const Array* array, intptr_t element) {
  int index = Lookup(array, element);
  if (index < 0) ERR_Fail("Array", 1);
  return index;
}

int ARRAY_Contains(const Array* array, intptr_t element) {
  return Lookup(array, element) >= 0;
}

void ARRAY_RemoveElt(Array* array, intptr_t element) {
  ARRAY_RemoveIndex(array, ARRAY_FindElt(array, element));
}

void ARRAY_RemoveIndex(Array* array, int index) {
  array->len--;
  Elts(array)[index] = Elts(array)[array->len];
}

void ARRAY_RemoveDupls(Array* array) {
  if (array->len == 0) return;
  Elt* elts = Elts(array);
  int kept = 1;
  for (int i = 1; i < array->len; i++) {
    int j = 0;
    while (j < kept && elts[j] != elts[i]) j++;
    if (j == kept) elts[kept++] = elts[i];
  }
  array->len = kept;
}

void ARRAY_SortedAddIndex(Array* array, int index, intptr_t element) {
  int n = array->len + 1;
  if (!Grow(array, n, sizeof(Elt))) return;
  Elt* elts = Elts(array);
  std::memmove(elts + index + 1, elts + index,
               static_cast<size_t>(array->len - index) * sizeof(Elt));
  elts[index] = element;
  array->len = n;
}

void ARRAY_SortedRemoveIndex(Array* array, int index) {
  Elt* elts = Elts(array);
  array->len--;
  std::memmove(elts + index, elts + index + 1,
               static_cast<size_t>(array->len - index) * sizeof(Elt));
}

namespace {

// Ordered input is common and the quicksort's worst case: one pass over the neighbours finds
// a range already in order (which the quicksort would leave as it is) or strictly descending
// (whose reversal is the only sorted order), and gives up at the first pair that rules out both.
bool SortedByRunCheck(Elt* lo, Elt* hi, ArrayCmpProc compare) {
  bool ascending = true, descending = true;
  for (Elt* p = lo + 1; p < hi; p++) {
    int c = compare(p[-1], *p);
    ascending = ascending && c != 1;
    descending = descending && c == 1;
    if (!ascending && !descending) return false;
  }
  if (descending) std::reverse(lo, hi);
  return true;
}

}  // namespace

void ARRAY_SortDS(Array* array, ArrayCmpProc compare, void*) {
  int n = array->len;
  if (n < 2) return;
  if (SortedByRunCheck(Elts(array), Elts(array) + n, compare)) return;
  int depthBound = 2 * (std::bit_width(static_cast<unsigned>(n)) - 1);
  QuickSort(Elts(array), Elts(array) + n, depthBound, compare);
}

int ARRAY_IsSortedDS(const Array* array, ArrayCmpProc compare, void*) {
  const Elt* elts = Elts(array);
  for (int i = 0; i + 1 < array->len; i++)
    if (compare(elts[i], elts[i + 1]) == 1) return 0;
  return 1;
}

int ARRAY_SortedLookupKeyDS(const Array* array, intptr_t key, ArrayCmpProc compare, void*,
                            int* index) {
  const Elt* elts = Elts(array);
  int lo = 0;
  int hi = array->len - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = compare(elts[mid], key);
    if (c == 0) {
      *index = mid;
      return 1;
    }
    if (c == 1)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  *index = lo;
  return 0;
}

int ARRAY_SortedFindKeyDS(const Array* array, intptr_t key, ArrayCmpProc compare,
                          void* clientData) {
  int index;
  if (!ARRAY_SortedLookupKeyDS(array, key, compare, clientData, &index)) ERR_Fail("Array", 1);
  return index;
}
