// The case maps of the string utilities, shared with the other text modules so that every
// case-insensitive operation of the library folds the same bytes.
#pragma once

#include <array>

namespace zrstr {

using ByteTable = std::array<unsigned char, 256>;

constexpr ByteTable MakeCaseMap(unsigned char from, unsigned char to) {
  ByteTable map{};
  for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 26; ++i) map[from + i] = static_cast<unsigned char>(to + i);
  return map;
}

// Only "a" to "z" and "A" to "Z" change, whatever the locale.
inline constexpr ByteTable kUpper = MakeCaseMap('a', 'A');
inline constexpr ByteTable kLower = MakeCaseMap('A', 'a');

}  // namespace zrstr
