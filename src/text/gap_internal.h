// Gap movement, growth and block allocation shared by gap buffers and gap strings, and a
// read-only view of their text across the gap.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <zrcore/ptr.h>

namespace zrgap {

// A block of this many bytes is huge when an ordinary block of that size would be refused
// under the 64 KB limit (size + 8 >= 65520). The choice does not depend on the switch, so
// every size up to the huge limit works with the limit on and off.
inline bool NeedsHuge(long long size) {
  return size + 8 >= 65520;
}

// A zero-filled block of size bytes, huge when the size needs it or huge is already 1 (it is
// then set). Null when the allocator's failure procedure returned instead of raising.
unsigned char* NewBlock(long long size, int& huge);

inline void FreeBlock(void* block, int huge) {
  if (huge)
    PTR_HugeDispose(block);
  else
    PTR_Dispose(block);
}

template <class R>
unsigned char* Bytes(const R& r) {
  return reinterpret_cast<unsigned char*>(r.data);
}

// The text of a record: index i lies at data[i] in front of the gap, data[i + gap] behind it.
struct Text {
  const unsigned char* data;
  int before, gap, len;
  unsigned char At(int i) const { return data[i < before ? i : i + gap]; }
  const unsigned char* Behind() const { return data + before + gap; }
};

template <class R>
Text TextOf(const R& r) {
  return {Bytes(r), r.before, r.gap, r.before + r.after};
}

// Copies count bytes of text from index start; the destination may be the record's own gap.
inline void CopyOut(const Text& t, int start, int count, unsigned char* destination) {
  if (count <= 0) return;
  int front = std::clamp(t.before - start, 0, count);
  if (front) std::memcpy(destination, t.data + start, size_t(front));
  if (count > front)
    std::memcpy(destination + front, t.data + t.gap + start + front, size_t(count - front));
}

// memmove for the few bytes an editing cursor usually moves by, without a call: every load
// happens before the first store, so the stretches may overlap.
inline void MoveBytes(unsigned char* to, const unsigned char* from, int n) {
  if (n > 16) {
    std::memmove(to, from, size_t(n));
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    unsigned char a = from[0], b = from[n / 2], c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  }
}

template <class R>
void MoveGap(R& r, int p) {
  unsigned char* d = Bytes(r);
  if (p > r.before) {
    int n = p - r.before;
    MoveBytes(d + r.before, d + r.before + r.gap, n);
    r.after -= n;
  } else if (p < r.before) {
    int n = r.before - p;
    MoveBytes(d + p + r.gap, d + p, n);
    r.after += n;
  }
  r.before = p;
}

// Moves the gap to index at with room for n bytes. A block too small is replaced by one with
// room to spare, the gap placed at once so that the text is copied only once. False (and the
// record unchanged) when no block could be had.
template <class R>
bool Reserve(R& r, int n, int at) {
  if (r.gap >= n) {
    MoveGap(r, at);
    return true;
  }
  int len = r.before + r.after;
  long long t = (long long)len + n;
  long long size = t + std::min((t + 64) / 2, (t + 1024) / 8);
  if (size > PTR_MAX_SIZE && t <= PTR_MAX_SIZE) size = PTR_MAX_SIZE;
  int huge = r.huge;
  unsigned char* block = NewBlock(size, huge);
  if (!block) return false;
  int gap = int(size - len);
  Text old = TextOf(r);
  CopyOut(old, 0, at, block);
  CopyOut(old, at, len - at, block + at + gap);
  if (r.data) FreeBlock(r.data, r.huge);
  r.data = reinterpret_cast<decltype(r.data)>(block);
  r.before = at;
  r.after = len - at;
  r.gap = gap;
  r.huge = huge;
  return true;
}

}  // namespace zrgap
