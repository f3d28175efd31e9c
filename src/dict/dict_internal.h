// Dictionary file layout shared by the dictionary, its text form and the verifier.
#pragma once

#include <cstdint>

namespace zrdict {

// Fixed fields of the header.
enum HeaderField {
  kHMagic = 0,
  kHVersion = 4,
  kHBlock = 6,
  kHSize = 8,
  kHMapSize = 10,
  kHIndex = 12,
  kHEntries = 14,
  kHKeyArea = 16,
  kHPage = 18,
  kHInline = 20,
  kHReserved = 22,
  kHData = 24,
  kHFixed = 26,
};

// Fixed fields of the map head.
enum MapField {
  kMKeyTotal = 0,
  kMDataTotal = 4,
  kMLarge = 8,
  kMBlocks = 10,
  kMMedium = 12,
  kMDescOff = 14,
  kMExtents = 16,
  kMExtOff = 18,
  kMFixed = 20,
};

constexpr uint32_t kMagic = 0xABCDDCBAu;
constexpr int kVersion = 1;
constexpr int kProbe = 28;  // bytes read first by an open
constexpr int kMaxKey = 127;
constexpr int kMaxData = 32767;
constexpr int kMaxBlocks = 32767;
constexpr int kFar = 255;     // data marker of a far reference
constexpr int kChain = 255;   // slot of a far reference naming a large-page chain
constexpr int kNoSlot = 255;  // end of a medium page's free-slot list

// Sizes a file made here uses; an open accepts others within the bounds of GeometryError.
constexpr int kBlock = 38;
constexpr int kPageBlocks = 8;
constexpr int kDataBlocks = 16;
constexpr int kInline = 8;

inline int Get16(const unsigned char* p) {
  return int16_t(uint16_t(p[0] << 8 | p[1]));
}
inline void Set16(unsigned char* p, int v) {
  p[0] = uint8_t(unsigned(v) >> 8);
  p[1] = uint8_t(v);
}
inline long Get32(const unsigned char* p) {
  return long(int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]));
}
inline void Set32(unsigned char* p, long v) {
  uint32_t u = uint32_t(v);
  p[0] = uint8_t(u >> 24);
  p[1] = uint8_t(u >> 16);
  p[2] = uint8_t(u >> 8);
  p[3] = uint8_t(u);
}

// The sizes fixed by a header.
struct Geometry {
  int B, H, M, S, D, inlineMax;
};

// Null when the header's sizes can be worked with, else what is wrong. `h` holds at least
// kProbe bytes.
const char* GeometryError(const unsigned char* h, Geometry* g);

// One entry of a secondary page, decoded against the length of the key before it.
struct Entry {
  int off;       // first byte
  int cut;       // 0 or negative
  int hasCut;    // a cut byte is present
  int suffix;    // offset of the suffix
  int sufLen;    // 1..127
  int keyLen;    // length of the decoded key
  int marker;    // offset of the data length byte (255: far reference)
  int dataLen;   // inline length, or 3 for a far reference
  int far;       // 1 for a far reference
  int farBlock;  // far reference: block and slot
  int farSlot;
  int end;  // first byte after the entry
};

// Decodes the entry at off of a page of `size` bytes; null when it is well formed, else what
// is wrong. A zero byte at off is not an entry (the caller tests for it first).
const char* ParseEntry(const unsigned char* page, int size, int off, int prevLen, int inlineMax,
                       Entry* e);

}  // namespace zrdict
