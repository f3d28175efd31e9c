// CRC-32C for the zr commands: the processor's instruction where it has one, else tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78): the processor's instruction where it
// has one, which keeps the checksum a small part of the time; else eight tables.
inline constexpr std::array<std::array<uint32_t, 256>, 8> kZrCrcTables = [] {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[0][i] = c;
  }
  for (int j = 1; j < 8; ++j)
    for (int i = 0; i < 256; ++i) t[j][i] = (t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF];
  return t;
}();

inline uint32_t ZrCrc32cByTables(uint32_t c, const unsigned char* p, size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    uint32_t lo =
        c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    c = kZrCrcTables[7][lo & 0xFF] ^ kZrCrcTables[6][(lo >> 8) & 0xFF] ^
        kZrCrcTables[5][(lo >> 16) & 0xFF] ^ kZrCrcTables[4][lo >> 24] ^ kZrCrcTables[3][p[4]] ^
        kZrCrcTables[2][p[5]] ^ kZrCrcTables[1][p[6]] ^ kZrCrcTables[0][p[7]];
  }
  while (n--) c = (c >> 8) ^ kZrCrcTables[0][(c ^ *p++) & 0xFF];
  return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) inline uint32_t ZrCrc32cByInstruction(uint32_t c,
                                                                        const unsigned char* p,
                                                                        size_t n) {
  uint64_t c64 = c;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c64 = __builtin_ia32_crc32di(c64, v);
  }
  c = uint32_t(c64);
  while (n--) c = __builtin_ia32_crc32qi(c, *p++);
  return c;
}
inline const bool kZrCrcInstruction = [] {
  __builtin_cpu_init();  // may run before the library's own constructor
  return __builtin_cpu_supports("sse4.2") != 0;
}();
#endif

// Continues `crc` (0 to start) over n bytes.
inline uint32_t ZrCrc32c(uint32_t crc, const unsigned char* p, size_t n) {
  uint32_t c = ~crc;
#if defined(__x86_64__)
  if (kZrCrcInstruction) return ~ZrCrc32cByInstruction(c, p, n);
#endif
  return ~ZrCrc32cByTables(c, p, n);
}
