// Helpers shared by the compression codecs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <zrcore/pack.h>

namespace zrpack {

// What a decoding pass did: a PACK_ result and the bytes read and written.
struct DecodeResult {
  int status;
  size_t consumed;
  size_t produced;
};

// Record lengths are ints; a negative one counts as 0.
inline size_t Length(int n) {
  return n > 0 ? size_t(n) : 0;
}

// Completes a record after bounded decoding.
inline int Report(PackRec* pack, const DecodeResult& r) {
  pack->packedLen = int(r.consumed);
  pack->plainLen = int(r.produced);
  return r.status;
}

// --- a word of eight bytes at a time, byte k of a word being the byte at address k -----------

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline uint64_t Broadcast(unsigned char b) {
  return kOnes * b;
}

// Index of the first zero byte of a word, 8 when there is none.
inline size_t FirstZeroByte(uint64_t v) {
  const uint64_t t = (v - kOnes) & ~v & kHighs;
  return t ? size_t(std::countr_zero(t)) >> 3 : 8;
}

// Length of the run of bytes equal to p[0], at most limit (limit >= 1).
inline size_t RunLength(const unsigned char* p, size_t limit) {
  const uint64_t b = Broadcast(p[0]);
  size_t n = 0;
  while (limit - n >= 8) {
    const uint64_t diff = Load64(p + n) ^ b;
    if (diff) return n + (size_t(std::countr_zero(diff)) >> 3);
    n += 8;
  }
  while (n < limit && p[n] == p[0]) ++n;
  return n;
}

// --- copies in whole 16-byte moves -------------------------------------------------------

constexpr size_t kMove = 16;

// The bytes CopyInMoves and FillInMoves touch for n bytes.
inline size_t MovedSize(size_t n) {
  return (n + kMove - 1) & ~(kMove - 1);
}

// Copies n bytes front to back, reading and writing up to MovedSize(n): the caller
// guarantees both lie within the buffers. A source that ends at or before dst may run into
// it: what is read past the source's n bytes lands past dst's n bytes.
inline void CopyInMoves(unsigned char* dst, const unsigned char* src, size_t n) {
  for (size_t i = 0; i < n; i += kMove) {
    unsigned char move[kMove];
    std::memcpy(move, src + i, kMove);
    std::memcpy(dst + i, move, kMove);
  }
}

// Writes n copies of b, writing up to MovedSize(n).
inline void FillInMoves(unsigned char* dst, unsigned char b, size_t n) {
  const uint64_t v = Broadcast(b);
  for (size_t i = 0; i < n; i += kMove) {
    std::memcpy(dst + i, &v, 8);
    std::memcpy(dst + i + 8, &v, 8);
  }
}

// Copies n bytes (source and destination apart as for CopyInMoves), in whole moves when
// `room` bytes may be read at src and written at dst.
inline void CopyBytes(unsigned char* dst, const unsigned char* src, size_t n, size_t room) {
  if (MovedSize(n) <= room)
    CopyInMoves(dst, src, n);
  else
    std::memcpy(dst, src, n);
}

// Writes n copies of b, in whole moves when `room` bytes may be written at dst.
inline void FillBytes(unsigned char* dst, unsigned char b, size_t n, size_t room) {
  if (MovedSize(n) <= room)
    FillInMoves(dst, b, n);
  else
    std::memset(dst, b, n);
}

}  // namespace zrpack
